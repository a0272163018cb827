/*
 * Waits for the boot sequence once the page calls start, and moves to /home when the sequence's
 * premise says the application may go on. processCallback is the only way out of the page; it does
 * nothing when the page's scope ended first or the premise is false.
 */
#include "features/splash/splash_page_state.h"

#include "app/boot_sequence.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "utils/logger.h"

SplashPageState::SplashPageState(QObject *parent) : RoutedPageState(parent) {}

void SplashPageState::start()
{
    if (m_started)
        return;
    setContainer(ProviderContainer::of(this, container()));
    // Without a container the call logs and returns before m_started is set, so a later start can
    // try again.
    if (!container()) {
        appLog().w(QStringLiteral("[Splash] no provider container; the boot cannot start"));
        return;
    }
    attach();
    m_started = true;
    // The returned task is not awaited; start returns while the boot is still pending.
    processCallback();
}

QString SplashPageState::launchImage(bool dark)
{
    return dark ? QStringLiteral("qrc:/assets/images/launch_image_night.png")
                : QStringLiteral("qrc:/assets/images/launch_image.png");
}

QCoro::Task<> SplashPageState::processCallback()
{
    BootSequence &boot = container()->read(bootSequenceProvider);
    // A page that is gone (the location changed meanwhile) no longer decides where to go.
    const std::optional<bool> goOn = co_await within(scope(), boot.premise());
    // No value means the page's scope ended before the premise settled.
    if (!goOn)
        co_return;
    if (!*goOn) {
        appLog().w(QStringLiteral("初始化失败"));
        co_return;
    }
    // The move waits until this page is on top, so a page the boot opened over the splash is not
    // replaced.
    navigateWhenOnTop([this] { router()->go(QStringLiteral("/home")); });
}
