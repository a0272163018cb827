/*
 * Runs the start-up steps in a fixed order as one coroutine and shares its single answer among all
 * callers. premise returns a stored result, waits for the finished signal of a run already in
 * progress, or starts run itself. m_running and m_result are the state that tells these cases
 * apart. After each awaited step a QPointer check ends the coroutine with false if the object was
 * destroyed while it was suspended. A refused consent ends the run at once with false; otherwise
 * the run pads itself to minimumDuration and emits finished(true).
 */
#include "app/boot_sequence.h"

#include "app/audio_engine.h"
#include "app/payment_recovery.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/orders/services/order_api_service.h"
#include "shared/core/api_client.h"
#include "shared/models/device_info.h"
#include "shared/providers/app_setting_provider.h"
#include "shared/providers/global_providers.h"
#include "shared/services/ads_api_service.h"
#include "shared/services/app_exit.h"
#include "shared/services/app_preferences.h"
#include "shared/services/clock.h"
#include "shared/services/dialog_service.h"
#include "shared/services/ocean_engine_tracker.h"
#include "shared/services/storage_paths.h"
#include "shared/services/system_description.h"
#include "shared/widgets/shared_dialogs.h"
#include "utils/logger.h"
#include "utils/platform_utils.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

#include <exception>

namespace {
void logStepFailure(const char *step, const std::exception_ptr &error)
{
    // exceptionText turns the captured exception into the logged text after the step name.
    appLog().e(QStringLiteral("[Boot] %1 failed, going on: %2").arg(QLatin1String(step), exceptionText(error)));
}

// Runs a step that does not wait; a failure is logged and the sequence goes on.
template<typename Step>
void guarded(const char *name, Step &&step)
{
    try {
        // Only steps without co_await fit here, since a lambda cannot suspend the enclosing
        // coroutine; awaited steps use their own try blocks in run.
        step();
    } catch (...) {
        logStepFailure(name, std::current_exception());
    }
}
} // namespace

BootSequence::BootSequence(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container) {}

QCoro::Task<bool> BootSequence::premise()
{
    // A finished run answers every later call at once with its stored result.
    if (m_result)
        co_return std::as_const(*m_result);
    if (m_running) {
        // With a time-out argument (none) the answer is empty when the sequence goes away first.
        const std::optional<bool> answer = co_await qCoro(this, &BootSequence::finished, std::chrono::milliseconds(-1));
        co_return answer.value_or(false);
    }
    co_return co_await run();
}

void BootSequence::start()
{
    if (isStarted())
        return;
    // Not awaited: the splash page awaits the same run through premise().
    [[maybe_unused]] QCoro::Task<bool> running = premise();
}

QCoro::Task<bool> BootSequence::run()
{
    // Set before the first suspension, so a premise call arriving during the consent dialog or
    // sign-in wait joins this run instead of starting another.
    m_running = true;
    // Members may be gone after any co_await; self is checked before they are touched again.
    QPointer<BootSequence> self(this);
    ProviderContainer &c = m_container;
    Clock &clock = c.read(clockProvider);
    // Taken before the first step, so minimumDuration includes the steps' own time.
    const qint64 startedAt = clock.elapsedMs();

    guarded("storage", [&] {
        if (!c.read(storagePathsProvider).prepare())
            appLog().w(QStringLiteral("[Boot] storage is incomplete; downloads and exports may fail"));
    });

    // Both stay null when a provider read throws, and the consent and device-description steps are
    // then skipped.
    AppPreferences *preferences = nullptr;
    DeviceInfo *deviceInfo = nullptr;
    guarded("preferences", [&] {
        preferences = &c.read(appPreferencesProvider);
        deviceInfo = &c.read(deviceInfoProvider);
    });

    if (preferences && !preferences->userTermAgreed()) {
        std::optional<bool> agreed;
        try {
            DialogService &dialogs = c.read(dialogServiceProvider);
            AppExit &exit = c.read(appExitProvider);
            // agreed ends empty when the dialog throws (nothing stored, the run goes on), false
            // when refused, true when accepted and stored below.
            agreed = co_await UserTermDialog::requireConsent(dialogs, exit);
        } catch (...) {
            // Without a dialog there is no answer to store: the next start asks again.
            logStepFailure("terms consent", std::current_exception());
        }
        if (!self)
            co_return false;
        // A refusal skips every remaining step and the minimum duration.
        if (agreed == false) {
            m_result = false;
            m_running = false;
            Q_EMIT finished(false);
            co_return false;
        }
        if (agreed)
            preferences->setUserTermAgreed(true);
    }

    try {
        AuthNotifier &auth = c.read(authProvider);
        // The settled sign-in state is awaited before attribution and settings run.
        co_await auth.initialized();
    } catch (...) {
        logStepFailure("sign-in check", std::current_exception());
    }
    if (!self)
        co_return false;

    guarded("attribution", [&] {
        c.read(oceanEngineTrackerProvider).setAdsApi(std::make_shared<AdsApiService>(c.read(apiClientProvider)));
    });

    try {
        AppSettingNotifier &settings = c.read(appSettingProvider);
        co_await settings.load();
    } catch (...) {
        logStepFailure("settings", std::current_exception());
    }
    if (!self)
        co_return false;

    if (deviceInfo) {
        guarded("app version", [&] { deviceInfo->appVersion = PlatformUtils::getAppVersion(); });
        try {
            // Its failure is logged here separately, and the proxy step still runs after it.
            describePlatform(*deviceInfo, c.read(systemDescriptionProvider));
        } catch (...) {
            appLog().w(QStringLiteral("get platform information failed, ignore it: ")
                       + exceptionText(std::current_exception()));
        }
        guarded("proxy", [&] { deviceInfo->hasProxy = hasProxy(c.read(systemDescriptionProvider)); });
    }

    try {
        AudioEngine &engine = c.read(audioEngineProvider);
        co_await engine.start();
    } catch (...) {
        logStepFailure("audio engine", std::current_exception());
    }
    if (!self)
        co_return false;

    // The order service exists before recovery runs; recovery is not waited for and does
    // nothing in this build.
    guarded("payment recovery", [&] {
        c.read(orderApiServiceProvider);
        PaymentRecovery::recover();
    });

    const qint64 spent = clock.elapsedMs() - startedAt;
    // Example: steps took 300 ms, so the run sleeps the remaining 500 ms; after 900 ms it does not
    // sleep.
    if (spent < minimumDuration.count()) {
        const std::chrono::milliseconds rest(minimumDuration.count() - spent);
        co_await clock.sleep(rest);
        if (!self)
            co_return false;
    }

    // The result is stored before the signal, so a handler that calls isFinished or premise sees
    // the answer.
    m_result = true;
    m_running = false;
    Q_EMIT finished(true);
    co_return true;
}

void BootSequence::describePlatform(DeviceInfo &info, const SystemDescription &system)
{
    const QString product = system.productName();
#ifdef Q_OS_WIN
    // On Windows the display version is prefixed with "Windows ", while model and productName
    // still take the product name.
    info.osVersion = QStringLiteral("Windows ") + system.displayVersion();
#else
    // Elsewhere the product name already names the system and its version.
    info.osVersion = product;
#endif
    // Manufacturer is always left empty and isEmulator always false.
    info.manufacturer = QString();
    info.model = product;
    info.deviceName = system.computerName();
    info.productName = product;
    info.isEmulator = false;
}

bool BootSequence::hasProxy(const SystemDescription &system)
{
    // The first variable that exists ends the search: an empty http_proxy gives false even when
    // HTTPS_PROXY holds a value.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) {
        if (const std::optional<QString> value = system.environment(name))
            return !value->isEmpty();
    }
    return false;
}

const Provider<BootSequence> bootSequenceProvider{"bootSequenceProvider", [](ProviderContainer &c) {
    return std::make_shared<BootSequence>(c);
}};
