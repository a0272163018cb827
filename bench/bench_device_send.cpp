// The send page's whole send sequence (connect, binding check, storage, upload of a 5 MB file,
// disconnect) against the simulated central and loudspeaker, with zero link latency and an MTU
// of 247, on the system clock. Figures: client CPU time per MiB (goal: within the upload's 20 ms
// per MiB), how often the dialog's percent changed (goal: at most 30 per second plus the last,
// at most 101 in all), and the longest event-loop stall seen by a 10 ms probe timer (goal: at
// most 50 ms).

#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "timed_peripheral.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/device/pages/device_send_page_state.h"
#include "features/device/providers/device_connection.h"
#include "shared/core/api_client.h"
#include "shared/core/router.h"
#include "shared/models/device_info.h"
#include "shared/providers/global_providers.h"
#include "shared/services/dialog_service.h"
#include "support/fake_auth_routes.h"
#include "support/fake_device_routes.h"
#include "support/fake_dialog_service.h"
#include "support/fake_platform.h"
#include "support/fake_service.h"
#include "support/fake_toaster.h"
#include "utils/logger.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    appLog().setConsoleSink([](const QString &) {});
    appLog().setSink([](const QString &) {});

    FakeService service;
    FakeAuthRoutes::install(service);
    addDeviceBindingRoutes(service);
    if (!service.start()) {
        std::fprintf(stderr, "stand-in service did not start\n");
        return 1;
    }
    ProviderContainer container;
    container.overrideWith<KeyValueStore>(keyValueStoreProvider, std::make_shared<MemoryKeyValueStore>());
    container.overrideWith<SecretStore>(secretStoreProvider, std::make_shared<FakeSecretStore>());
    container.overrideWith(deviceInfoProvider, std::make_shared<DeviceInfo>());
    container.overrideWith<Toaster>(toasterProvider, std::make_shared<FakeToaster>());
    container.overrideWith<DialogService>(dialogServiceProvider, std::make_shared<FakeDialogService>());
    const QUrl base = service.baseUrl();
    container.overrideWith(apiClientProvider, Provider<ApiClient>::Factory([base](ProviderContainer &c) {
        return std::make_shared<ApiClient>(c.handle(deviceInfoProvider), c.read(tokenStorageProvider),
                                           c.read(clockProvider), base);
    }));
    auto central = std::make_shared<SimCentral>(container.read(clockProvider));
    container.overrideWith<BleCentral>(bleCentralProvider, central);
    container.overrideWith(deviceConnectionProvider, Provider<DeviceConnection>::Factory([](ProviderContainer &c) {
        return std::make_shared<DeviceConnection>(c.read(bleCentralProvider), c.read(clockProvider),
                                                  SimLoudspeaker::testSecretsLoader());
    }));
    SimAdvertising ad;
    ad.pid = 0x03E8;
    SimLoudspeaker *speaker = SimLoudspeaker::create(*central, ad.macText(), ad);
    speaker->addStorage(1);
    speaker->device().mtu = 247;
    speaker->advNotifyInterval.reset();
    TimedPeripheral timed;
    timed.inner = speaker;
    speaker->device().peripheral = &timed;

    AuthNotifier &auth = container.read(authProvider);
    QCoro::waitFor(auth.initialized());
    QCoro::waitFor(auth.loginWithPhoneCode(QStringLiteral("13800000000"), QLatin1String(FakeAuthRoutes::devCode)));
    if (!auth.isAuthenticated()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }

    constexpr int sizeBytes = 5 * 1024 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("work.mp3"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(sizeBytes, 'x'));
    }
    const QVariantMap extra{{"filePath", path}, {"fileName", QStringLiteral("work.mp3")}};
    [[maybe_unused]] auto shown = container.read(routerProvider).pushNamed(QStringLiteral("deviceSend"), extra);
    DeviceSendPageState page;
    page.setArgs(container.read(routerProvider).rootStack().last().args);
    page.setContainer(&container);
    page.attach();
    QElapsedTimer wait;
    wait.start();
    while (page.deviceCount() == 0 && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (page.deviceCount() == 0) {
        std::fprintf(stderr, "no loudspeaker found\n");
        return 1;
    }
    page.toggleSelection(0);

    // The probe: the longest gap between two ticks of a 10 ms timer, minus its interval.
    qint64 longestStallMs = 0;
    QElapsedTimer probeClock;
    probeClock.start();
    qint64 lastTick = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.elapsed();
        longestStallMs = std::max(longestStallMs, now - lastTick - 10);
        lastTick = now;
    });

    const int writesBefore = page.progress().percentWrites();
    QElapsedTimer wall;
    wall.start();
    const double cpuStart = benchProcessCpuMs();
    timed.spentMs = 0;
    lastTick = probeClock.elapsed();
    probe.start(10);
    QCoro::waitFor(page.sendFile());
    probe.stop();
    const double cpu = benchProcessCpuMs() - cpuStart;
    const qint64 wallMs = wall.elapsed();
    const int writes = page.progress().percentWrites() - writesBefore;
    const bool stored = speaker->fileBytes(1, QStringLiteral("work.mp3")).size() == sizeBytes;

    const double mib = double(sizeBytes) / (1024.0 * 1024.0);
    std::printf("stored: %s\n", stored ? "yes" : "NO");
    std::printf("wall: %lld ms, process CPU: %.1f ms (%.1f ms per MiB); client share: %.1f ms per MiB (goal <= 20)\n",
                static_cast<long long>(wallMs), cpu, cpu / mib, (cpu - timed.spentMs) / mib);
    std::printf("percent writes: %d in %.2f s = %.1f per second (goal <= 30 per second + 1, <= 101 in all)\n", writes,
                wallMs / 1000.0, wallMs > 0 ? writes * 1000.0 / wallMs : 0.0);
    std::printf("longest event-loop stall: %lld ms (goal <= 50)\n", static_cast<long long>(longestStallMs));
    return stored ? 0 : 1;
}
