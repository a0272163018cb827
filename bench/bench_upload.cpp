// Client CPU time per MiB uploaded to the simulated loudspeaker through the simulated central,
// with zero link latency and an MTU of 247 (244-byte data packets, 4 KiB device requests).
// Goal: at most 20 ms per MiB. The real link is far slower; the client must never be the brake.
//
// Two figures: the whole process's CPU time (client and simulator), and the client's share, which
// leaves out the CPU time spent inside the simulated loudspeaker's handling of each write
// (reassembly, storing, its own CRC check). The simulator's small timer work stays in the client
// figure, so that one is still an upper bound.

#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "support/await_task.h"
#include "support/manual_clock.h"
#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "timed_peripheral.h"
#include "utils/logger.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs the event loop, moving the manual clock only when nothing is left to do.
template<typename T>
T drive(ManualClock &clock, QCoro::Task<T> &task)
{
    while (!task.isReady()) {
        QCoreApplication::sendPostedEvents();
        if (!task.isReady())
            clock.advance(1ms);
    }
    return awaitTask(task);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    appLog().setConsoleSink([](const QString &) {});

    constexpr int mib = 8;
    QByteArray source(mib * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(42);
    rng.generate(reinterpret_cast<quint32 *>(source.data()),
                 reinterpret_cast<quint32 *>(source.data() + source.size()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("source.mp3"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(source) != source.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    ManualClock clock;
    SimCentral central(clock);
    SimLoudspeaker *speaker = SimLoudspeaker::create(central, QStringLiteral("C4:AC:05:00:00:01"));
    speaker->device().mtu = 247;
    speaker->addStorage(1);
    speaker->upload.packetSize = 244;
    speaker->upload.bufferSize = 4096;
    speaker->advNotifyInterval.reset();
    speaker->device().recordWrites = false;
    TimedPeripheral timed;
    timed.inner = speaker;
    speaker->device().peripheral = &timed;
    JieliRcspService service(central, clock, SimLoudspeaker::testSecretsLoader());

    auto connect = service.connect(speaker->bleDevice(), false);
    if (drive(clock, connect).isErr()) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    auto storages = service.getStorageDevices();
    drive(clock, storages);

    std::vector<double> perMib;
    std::vector<double> clientPerMib;
    for (int run = 0; run < 5; ++run) {
        const QString name = QStringLiteral("run%1.mp3").arg(run);
        // The simulator records every frame and upload (its writes are not recorded); start each
        // run with empty records so the figure is not their growth.
        speaker->clearRecords();
        speaker->uploads.clear();
        timed.spentMs = 0;
        const double start = benchProcessCpuMs();
        auto upload = service.uploadFile(path, {}, name);
        const auto result = drive(clock, upload);
        const double spent = benchProcessCpuMs() - start;
        if (result.isErr() || speaker->fileBytes(1, name) != source) {
            std::fprintf(stderr, "upload %d failed: %s\n", run,
                         result.isErr() ? qPrintable(result.error().message()) : "stored file differs");
            return 1;
        }
        const double client = spent - timed.spentMs;
        perMib.push_back(spent / mib);
        clientPerMib.push_back(client / mib);
        std::printf("run %d: %d MiB, process %.1f ms CPU (%.2f ms/MiB), client %.1f ms (%.2f ms/MiB)\n", run, mib,
                    spent, spent / mib, client, client / mib);
    }
    std::sort(perMib.begin(), perMib.end());
    std::sort(clientPerMib.begin(), clientPerMib.end());
    std::printf("client: median %.2f ms/MiB, best %.2f ms/MiB (goal <= 20); whole process: median %.2f ms/MiB\n",
                clientPerMib[clientPerMib.size() / 2], clientPerMib.front(), perMib[perMib.size() / 2]);
    return clientPerMib[clientPerMib.size() / 2] <= 20 ? 0 : 1;
}
