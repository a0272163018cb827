#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/works/models/work.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class MusicPlayer;

// The work player: plays one work in a loop on the shared player, with play and pause, loop,
// mute, a seek slider and 下载MP3. Every way of leaving stops the player and resets its volume.
class WorkPlayerPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)
    Q_PROPERTY(QString text READ text NOTIFY stateChanged)
    Q_PROPERTY(bool hasAudio READ hasAudio NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playerChanged)
    Q_PROPERTY(bool loop READ loop NOTIFY playerChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY playerChanged)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY playerChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY playerChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY playerChanged)
public:
    explicit WorkPlayerPageState(QObject *parent = nullptr);
    ~WorkPlayerPageState() override;

    QVariantMap args() const { return m_args; }
    void setArgs(const QVariantMap &args);

    const std::optional<Work> &work() const { return m_work; }
    QString name() const;
    QString text() const;
    // A playable link: the work's audio, http or https only.
    bool hasAudio() const;
    bool playing() const;
    bool loop() const;
    bool muted() const { return m_muted; }
    double sliderValue() const;
    QString positionText() const;
    QString durationText() const;
    std::optional<double> dragValue() const { return m_drag; }

    // After the first frame: starts the work, looping.
    Q_INVOKABLE void start();
    QCoro::Task<> runStart();
    Q_INVOKABLE void togglePlay();
    QCoro::Task<> runTogglePlay();
    Q_INVOKABLE void toggleLoop();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void dragTo(double value);
    Q_INVOKABLE void dragEnd(double value);
    QCoro::Task<> runDragEnd(double value);
    Q_INVOKABLE void downloadMp3();
    // The back arrow, Esc, Alt+Left, the mouse back button.
    Q_INVOKABLE void stopAndPop();
    QCoro::Task<> runStopAndPop();

Q_SIGNALS:
    void stateChanged();
    void playerChanged();

protected:
    void onAttached() override;

private:
    QString audioUrl() const;
    QCoro::Task<> play(bool loop);
    // Stops the work when the session it is played in ends.
    void stopWithSession();

    QVariantMap m_args;
    std::optional<Work> m_work;
    std::shared_ptr<MusicPlayer> m_player;
    std::optional<double> m_drag;
    bool m_muted = false;
    double m_volumeBeforeMute = 1.0;
    bool m_started = false;
    bool m_leaving = false;
    int m_backInterceptor = 0;
    std::weak_ptr<WorkScope> m_playSession;
};
