// The send page's whole send sequence (connect, binding check, storage, upload of a 5 MB file,
// disconnect) against the simulated central and loudspeaker, with zero link latency and an MTU
// of 247, on the system clock. Figures: client CPU time per MiB (goal: within the upload's 20 ms
// per MiB), how often the dialog's percent changed (goal: at most 30 per second plus the last,
// at most 101 in all), and the longest event-loop stall seen by a 10 ms probe timer (goal: at
// most 50 ms).

#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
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
#include "page_bench.h"
#include "timed_peripheral.h"
#include "utils/logger.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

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
        return std::make_shared<ApiClient>(c.handle(deviceInfoProvider), c.read(tokenSourceProvider),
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
    speaker->device().recordWrites = false;
    TimedPeripheral timed;
    timed.inner = speaker;
    speaker->device().peripheral = &timed;

    if (!benchSignIn(container, QStringLiteral("13800000000"))) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }

    constexpr int sizeBytes = 5 * 1024 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("work.mp3"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(sizeBytes, 'x')) != sizeBytes) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const double mib = double(sizeBytes) / (1024.0 * 1024.0);

    // One send through a fresh page, as the works list would open it. Runs differ only in the
    // name the file is stored under.
    struct Figures {
        bool stored = false;
        qint64 wallMs = 0;
        double cpuMs = 0;
        double clientMsPerMib = 0;
        int percentWrites = 0;
        qint64 longestStallMs = 0;
        double longestClientStallMs = 0; // less the simulator's time inside the gap
    };
    const auto sendOnce = [&](int run) {
        Figures figures;
        // The simulator records every frame and upload; each run starts with empty records so
        // their growth is not in the figures.
        speaker->clearRecords();
        speaker->uploads.clear();
        const QString name = QStringLiteral("work%1.mp3").arg(run);
        const QVariantMap extra{{"filePath", path}, {"fileName", name}};
        [[maybe_unused]] auto shown = container.read(routerProvider).pushNamed(QStringLiteral("deviceSend"), extra);
        DeviceSendPageState page;
        page.setArgs(container.read(routerProvider).rootStack().last().args);
        page.setContainer(&container);
        page.attach();
        if (!benchSpinFor([&] { return page.deviceCount() > 0; }, 10000)) {
            std::fprintf(stderr, "no loudspeaker found\n");
            return figures;
        }
        page.toggleSelection(0);

        // The probe: the longest gap between two ticks of a 10 ms timer, minus its interval.
        QElapsedTimer probeClock;
        probeClock.start();
        qint64 lastTick = 0;
        double simulatorAtLastTick = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        // Per phase (the dialog's status lines): CPU time and the longest stall, to show where the cost is.
        struct Phase {
            QString status;
            double cpuStartMs = 0;
            double cpuMs = 0;
            qint64 longestStallMs = 0;
        };
        std::vector<Phase> phases;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = probeClock.elapsed();
            const qint64 stall = now - lastTick - 10;
            figures.longestStallMs = std::max(figures.longestStallMs, stall);
            figures.longestClientStallMs =
                std::max(figures.longestClientStallMs, double(stall) - (timed.spentMs - simulatorAtLastTick));
            simulatorAtLastTick = timed.spentMs;
            if (!phases.empty())
                phases.back().longestStallMs = std::max(phases.back().longestStallMs, stall);
            lastTick = now;
        });
        const auto phaseStarts = [&](const QString &status) {
            const double now = benchProcessCpuMs();
            if (!phases.empty())
                phases.back().cpuMs = now - phases.back().cpuStartMs;
            phases.push_back(Phase{status, now, 0, 0});
        };
        QObject::connect(&page.progress(), &TransferProgressValues::statusChanged, [&] {
            if (probe.isActive())
                phaseStarts(page.progress().status());
        });

        const int writesBefore = page.progress().percentWrites();
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = benchProcessCpuMs();
        timed.spentMs = 0;
        timed.longestMs = 0;
        lastTick = probeClock.elapsed();
        simulatorAtLastTick = 0;
        probe.start(10);
        phaseStarts(QStringLiteral("(start)"));
        QCoro::waitFor(page.sendFile());
        probe.stop();
        phaseStarts(QStringLiteral("(end)"));
        phases.pop_back();
        figures.cpuMs = benchProcessCpuMs() - cpuStart;
        figures.wallMs = wall.elapsed();
        figures.clientMsPerMib = (figures.cpuMs - timed.spentMs) / mib;
        figures.percentWrites = page.progress().percentWrites() - writesBefore;
        figures.stored = speaker->fileBytes(1, name).size() == sizeBytes;

        std::printf("run %d: stored %s, wall %lld ms, process CPU %.1f ms (%.1f ms per MiB), client %.1f ms per MiB, "
                    "%d percent writes (%.1f per second), longest stall %lld ms (%.0f ms without the simulator's share)\n",
                    run, figures.stored ? "yes" : "NO", static_cast<long long>(figures.wallMs), figures.cpuMs,
                    figures.cpuMs / mib, figures.clientMsPerMib, figures.percentWrites,
                    figures.wallMs > 0 ? figures.percentWrites * 1000.0 / figures.wallMs : 0.0,
                    static_cast<long long>(figures.longestStallMs), figures.longestClientStallMs);
        std::printf("    the simulator's longest single write: %.1f ms\n", timed.longestMs);
        for (const Phase &phase : phases) {
            std::printf("    CPU %6.1f ms, longest stall %3lld ms: %s\n", phase.cpuMs,
                        static_cast<long long>(phase.longestStallMs), qPrintable(phase.status));
        }
        return figures;
    };

    // Five sends, as the upload bench runs five uploads: the median says what a send costs on a
    // machine that is busy with other work too.
    std::vector<Figures> runs;
    for (int run = 0; run < 5; ++run) {
        runs.push_back(sendOnce(run));
        if (!runs.back().stored)
            return 1;
    }
    std::vector<double> client;
    std::vector<double> stalls;
    std::vector<double> clientStalls;
    int mostWrites = 0;
    double mostWritesPerSecond = 0;
    bool writesWithinRate = true;
    for (const Figures &f : runs) {
        client.push_back(f.clientMsPerMib);
        stalls.push_back(double(f.longestStallMs));
        clientStalls.push_back(f.longestClientStallMs);
        mostWrites = std::max(mostWrites, f.percentWrites);
        mostWritesPerSecond = std::max(mostWritesPerSecond, f.wallMs > 0 ? f.percentWrites * 1000.0 / f.wallMs : 0.0);
        writesWithinRate = writesWithinRate && f.percentWrites <= 30 * f.wallMs / 1000.0 + 1;
    }
    std::printf("client CPU: median %.1f ms per MiB, best %.1f (goal <= 20)\n", benchMedian(client),
                *std::min_element(client.begin(), client.end()));
    std::printf("percent writes: at most %d in a send, %.1f per second (goal <= 30 per second + 1, <= 101 in all)\n",
                mostWrites, mostWritesPerSecond);
    std::printf("longest event-loop stall: median %.0f ms, worst %.0f ms (goal <= 50); without the simulator's "
                "share: median %.0f ms, worst %.0f ms\n",
                benchMedian(stalls), benchMax(stalls), benchMedian(clientStalls), benchMax(clientStalls));
    const bool met = benchMedian(client) <= 20 && writesWithinRate && mostWrites <= 101 && benchMax(stalls) <= 50;
    return met ? 0 : 1;
}
