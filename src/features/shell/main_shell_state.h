#pragma once

#include "shared/core/back_key.h"
#include "shared/pages/page_state.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

class AppExit;
class AuthNotifier;
class Clock;
class ClockTimer;
class LoginLauncher;
class MusicPlayer;
class ProviderContainer;
class Router;
class Toaster;

// The main shell's rules: the four tabs (works and device need a signed-in user), the centre
// button that opens the editor, and leaving the application by two back requests within 2 s.
class MainShellState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(bool exitArmed READ exitArmed NOTIFY exitArmedChanged)
    Q_PROPERTY(bool firstFrameDone READ firstFrameDone NOTIFY firstFrameDoneChanged)
public:
    static constexpr int tabCount = 4;
    static constexpr std::chrono::milliseconds exitWindow{2000};

    explicit MainShellState(QObject *parent = nullptr);
    // Stops the music player: nothing the shell started plays on without it.
    ~MainShellState() override;

    // Called once the shell exists: reads what it needs, readies the popups (the home tab's
    // check is already queued) and starts taking back requests.
    Q_INVOKABLE void start();
    // Once its first frame is on screen: the upgrade check. Once per shell.
    Q_INVOKABLE void afterFirstFrame();
    bool firstFrameDone() const { return m_firstFrameDone; }

    // A tap on tab `index` (0 home, 1 works, 2 device, 3 profile).
    Q_INVOKABLE void tapTab(int index);
    // The centre button: stops the preview and opens an empty editor.
    Q_INVOKABLE void tapCenter();
    // A back request that reached the shell; true when the shell took it. Esc (`dismiss`) on the
    // shell's own page does nothing: only the full back request arms and takes the exit.
    bool handleBack(BackKey key = BackKey::back);

    int currentIndex() const;
    bool exitArmed() const { return m_exitArmed; }

    // Whether tab `index` needs a signed-in user.
    static bool needsSignIn(int index) { return index == 1 || index == 2; }

Q_SIGNALS:
    void currentIndexChanged();
    void exitArmedChanged();
    void firstFrameDoneChanged();

private:
    void stopMusic();
    void setExitArmed(bool armed);
    void cancelDisarmTimer();

    std::shared_ptr<Router> m_router;
    std::shared_ptr<MusicPlayer> m_musicPlayer;
    std::shared_ptr<AuthNotifier> m_auth;
    std::shared_ptr<LoginLauncher> m_loginLauncher;
    std::shared_ptr<Toaster> m_toaster;
    std::shared_ptr<AppExit> m_appExit;
    std::shared_ptr<Clock> m_clock;
    QPointer<ClockTimer> m_disarmTimer;
    int m_backInterceptor = 0;
    bool m_exitArmed = false;
    bool m_firstFrameDone = false;
};
