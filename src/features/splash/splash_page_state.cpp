#include "features/splash/splash_page_state.h"

#include "app/boot_sequence.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "utils/logger.h"

SplashPageState::SplashPageState(QObject *parent) : QObject(parent) {}

void SplashPageState::start()
{
    if (m_started)
        return;
    ProviderContainer *container = ProviderContainer::of(this, m_container);
    if (!container) {
        appLog().w(QStringLiteral("[Splash] no provider container; the boot cannot start"));
        return;
    }
    m_started = true;
    processCallback(*container);
}

QString SplashPageState::launchImage(bool dark)
{
    return dark ? QStringLiteral("qrc:/assets/images/launch_image_night.png")
                : QStringLiteral("qrc:/assets/images/launch_image.png");
}

QCoro::Task<> SplashPageState::processCallback(ProviderContainer &container)
{
    QPointer<SplashPageState> self(this);
    QPointer<ProviderContainer> alive(&container);
    BootSequence &boot = container.read(bootSequenceProvider);
    const bool goOn = co_await boot.premise();
    // A page that is gone (the location changed meanwhile) no longer decides where to go.
    if (!self || !alive)
        co_return;
    if (!goOn) {
        appLog().w(QStringLiteral("初始化失败"));
        co_return;
    }
    alive->read(routerProvider).go(QStringLiteral("/home"));
}
