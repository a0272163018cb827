#include "features/shell/main_shell_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/popup/popup_manager.h"
#include "shared/providers/global_providers.h"
#include "shared/services/app_exit.h"
#include "shared/services/clock.h"
#include "shared/services/login_launcher.h"
#include "shared/services/music_player.h"
#include "shared/services/toaster.h"
#include "shared/upgrade/update_dialog.h"
#include "shared/upgrade/upgrade_checker.h"
#include "utils/logger.h"

MainShellState::MainShellState(QObject *parent) : PageState(parent) {}

MainShellState::~MainShellState()
{
    cancelDisarmTimer();
    if (m_router && m_backInterceptor)
        m_router->removeBackInterceptor(m_backInterceptor);
    stopMusic();
}

void MainShellState::start()
{
    if (m_router)
        return;
    // Tests give the container directly; in QML it is the engine's.
    setContainer(ProviderContainer::of(this, PageState::container()));
    ProviderContainer *container = PageState::container();
    if (!container) {
        appLog().w(QStringLiteral("[MainShell] no provider container"));
        return;
    }
    m_router = container->handle(routerProvider);
    m_musicPlayer = container->handle(musicPlayerProvider);
    m_auth = container->handle(authProvider);
    m_loginLauncher = container->handle(loginLauncherProvider);
    m_toaster = container->handle(toasterProvider);
    m_appExit = container->handle(appExitProvider);
    m_clock = container->handle(clockProvider);
    // Before any popup check of the shell's tabs can run.
    container->read(popupManagerProvider)
        .init(container->read(apiClientProvider), container->read(appPreferencesProvider));
    // The shell's stay on the root stack owns the upgrade check.
    attachTab(shell);
    connect(m_router.get(), &Router::currentTabChanged, this, &MainShellState::currentIndexChanged);
    m_backInterceptor =
        m_router->addBackInterceptor(this, std::function<bool(BackKey)>([this](BackKey key) { return handleBack(key); }));
    Q_EMIT currentIndexChanged();
}

void MainShellState::afterFirstFrame()
{
    if (m_firstFrameDone || !m_router)
        return;
    ProviderContainer *container = PageState::container();
    if (!container)
        return;
    m_firstFrameDone = true;
    Q_EMIT firstFrameDoneChanged();
    std::shared_ptr<UpgradeChecker> checker = makeUpgradeChecker(*container);
    auto run = [](std::shared_ptr<UpgradeChecker> checker, WorkScopePtr shell) -> QCoro::Task<> {
        // The result does not matter to the shell; a failure stays inside the check.
        co_await checker->checkAndShowIfNeeded(shell);
    };
    run(checker, scope());
}

int MainShellState::currentIndex() const
{
    return m_router ? m_router->currentTab() : -1;
}

void MainShellState::tapTab(int index)
{
    if (!m_router || index < 0 || index >= tabCount)
        return;
    // Every case but signed in counts as signed out.
    if (needsSignIn(index) && !m_auth->isAuthenticated()) {
        m_loginLauncher->startLogin();
        return;
    }
    if (index != m_router->currentTab())
        stopMusic();
    m_router->goBranch(index);
}

void MainShellState::tapCenter()
{
    if (!m_router)
        return;
    stopMusic();
    // Not awaited: the editor gives nothing back.
    m_router->pushNamed(QStringLiteral("dubbing"));
}

bool MainShellState::handleBack(BackKey key)
{
    // Only a request meant for the shell itself: pages above it and deeper tab pages go first.
    if (!m_router || m_router->rootStack().isEmpty() || !m_router->rootStack().last().isShell)
        return false;
    const int tab = m_router->currentTab();
    if (tab >= 0 && m_router->tabStack(tab).size() > 1)
        return false;
    if (key == BackKey::dismiss)
        return false;

    if (m_exitArmed) {
        appLog().i(QStringLiteral("[MainShell] second back request, leaving"));
        // The window's own way out: work a page's leave started (the unsaved copy's save) ends
        // first under the window's cover, and the router then closes the window.
        if (!m_router->interceptWindowClose())
            m_appExit->exit(0);
        return true;
    }
    m_toaster->show(QStringLiteral("再次返回退出Miravo"));
    setExitArmed(true);
    cancelDisarmTimer();
    m_disarmTimer = m_clock->startTimer(exitWindow, false, this);
    connect(m_disarmTimer, &ClockTimer::timeout, this, [this] {
        cancelDisarmTimer();
        setExitArmed(false);
    });
    return true;
}

void MainShellState::stopMusic()
{
    if (m_musicPlayer)
        m_musicPlayer->stop(); // not awaited: the new page shows while the audio stops
}

void MainShellState::setExitArmed(bool armed)
{
    if (m_exitArmed == armed)
        return;
    m_exitArmed = armed;
    Q_EMIT exitArmedChanged();
}

void MainShellState::cancelDisarmTimer()
{
    if (!m_disarmTimer)
        return;
    m_disarmTimer->stop();
    m_disarmTimer->deleteLater();
    m_disarmTimer = nullptr;
}
