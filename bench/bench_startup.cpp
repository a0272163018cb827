// Times the application's start under the offscreen platform against the stand-in service:
// process start → the splash's first frame (goal: 250 ms), → the home route on screen (goal:
// 850 ms; the splash's own minimum is 800 ms), and the peak resident memory at that moment
// (goal: under 120 MB).
//
// The bench runs the start in a child process of its own (the same start as the entry, with
// in-memory preferences whose terms are already agreed and a secret store in memory), serves
// the stand-in service itself, and measures from just before the child is started, so process
// creation and library loading count.
//
//   bench_startup [runs]          # default 5 runs

#include "page_bench.h"
#include "support/fake_service.h"

#include <QCoreApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

int runChild(int argc, char **argv, const QString &serviceUrl)
{
    qint64 firstFrameNs = 0;
    qint64 homeRouteNs = 0;
    bool homeShown = false;
    return benchRunApplication(
        argc, argv, serviceUrl, {}, 15000,
        [&] {
            homeRouteNs = benchMonotonicNs();
            homeShown = true;
        },
        [&](ProviderContainer &) {
            const qint64 now = benchMonotonicNs();
            if (!firstFrameNs) {
                firstFrameNs = now;
                return;
            }
            if (homeShown) {
                std::printf("first_frame_ns=%lld\nhome_route_ns=%lld\nhome_ns=%lld\npeak_rss_kb=%lld\n", firstFrameNs,
                            homeRouteNs, now, benchResidentKb());
                std::fflush(stdout);
                homeShown = false;
                QCoreApplication::exit(0);
            }
        });
}

struct Run {
    double firstFrameMs = 0;
    double homeRouteMs = 0; // the boot's go to /home, before the shell is built and drawn
    double homeMs = 0;
    double peakMb = 0;
};

std::optional<Run> runOnce(const QString &serviceUrl)
{
    qint64 startNs = 0;
    const std::optional<QHash<QByteArray, QByteArray>> values =
        benchRunChild({QStringLiteral("--child"), serviceUrl}, &startNs);
    if (!values)
        return std::nullopt;
    const qint64 firstFrameNs = values->value("first_frame_ns").toLongLong();
    const qint64 homeRouteNs = values->value("home_route_ns").toLongLong();
    const qint64 homeNs = values->value("home_ns").toLongLong();
    const qint64 peakKb = values->value("peak_rss_kb").toLongLong();
    if (!firstFrameNs || !homeNs)
        return std::nullopt;
    return Run{(firstFrameNs - startNs) / 1e6, (homeRouteNs - startNs) / 1e6, (homeNs - startNs) / 1e6, peakKb / 1024.0};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const int runs = argc >= 2 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;

    FakeService service;
    service.seedDev();
    if (!service.start()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }

    std::vector<double> firstFrame, home, peak;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Run> run = runOnce(service.baseUrl().toString());
        if (!run) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        std::printf("run %d: first frame %.1f ms, home route %.1f ms, home on screen %.1f ms, peak RSS %.1f MB\n",
                    i + 1, run->firstFrameMs, run->homeRouteMs, run->homeMs, run->peakMb);
        firstFrame.push_back(run->firstFrameMs);
        home.push_back(run->homeMs);
        peak.push_back(run->peakMb);
    }
    std::printf("median of %d: first frame %.1f ms (goal 250), home %.1f ms (goal 850), peak RSS %.1f MB (goal 120)\n",
                runs, benchMedian(firstFrame), benchMedian(home), benchMedian(peak));
    return benchMedian(firstFrame) <= 250 && benchMedian(home) <= 850 && benchMedian(peak) < 120 ? 0 : 1;
}
