#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class MusicPlayer;
class ProviderContainer;

// The play button of a list row: previews one link (or local file) through the shared player.
// `playing` and `enabled` notify only when they change, so long lists do not re-evaluate on
// every position update of the player.
class MusicPlayButtonState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool isLocal READ isLocal WRITE setIsLocal NOTIFY urlChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
public:
    explicit MusicPlayButtonState(QObject *parent = nullptr);

    // Tests give the container directly; in QML it is the engine's.
    void setContainer(ProviderContainer *container);

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    bool isLocal() const { return m_isLocal; }
    void setIsLocal(bool isLocal);
    // A remote link counts only when it is a web address; a local file when a path is given.
    bool enabled() const { return m_enabled; }
    bool playing() const { return m_playing; }

    // Pauses this preview when it plays; else plays it once (resuming where it was paused). A
    // failure of the player is toasted with its text.
    Q_INVOKABLE void tap();

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void urlChanged();
    void enabledChanged();
    void playingChanged();

private:
    void update();
    MusicPlayer *player() const;

    QPointer<ProviderContainer> m_container;
    QPointer<MusicPlayer> m_player;
    QString m_url;
    bool m_isLocal = false;
    bool m_enabled = false;
    bool m_playing = false;
};
