// Times the application's start under the offscreen platform against the stand-in service,
// beside its floor (startup_floor: a Qt Quick window with controls and Chinese text that quits on
// its first frame), the two started in turn in every run:
// - process start → the splash's first frame, and the floor's first frame (goal: at most 1.1×
//   the floor's);
// - → the home route on screen (goal: 850 ms; the splash's own minimum is 800 ms);
// - the peak resident memory with home on screen, and the floor's at its first frame (goal: at
//   most 1.5× the floor's).
// Absolute times move with the machine's load; the ratios of a run's pair hold. The figures are
// medians over the runs; a ratio is the median of the runs' ratios.
//
// Each start runs in a child process of its own (the application as the entry starts it, with
// in-memory preferences whose terms are already agreed and a secret store in memory), against
// the stand-in service served here, measured from just before the child is started, so process
// creation and library loading count.
//
//   bench_startup [runs]          # default 9 runs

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

struct FloorRun {
    double firstFrameMs = 0;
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

std::optional<FloorRun> runFloor()
{
    qint64 startNs = 0;
    const std::optional<QHash<QByteArray, QByteArray>> values =
        benchRunProgram(QStringLiteral(MIRAVO_STARTUP_FLOOR_PATH), {}, &startNs);
    if (!values)
        return std::nullopt;
    const qint64 firstFrameNs = values->value("first_frame_ns").toLongLong();
    const qint64 peakKb = values->value("peak_rss_kb").toLongLong();
    if (!firstFrameNs || peakKb <= 0)
        return std::nullopt;
    return FloorRun{(firstFrameNs - startNs) / 1e6, peakKb / 1024.0};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const int runs = argc >= 2 ? std::max(1, QByteArray(argv[1]).toInt()) : 9;

    FakeService service;
    service.seedDev();
    if (!service.start()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }

    std::vector<double> firstFrame, home, peak, floorFrame, floorPeak, frameRatio, peakRatio;
    for (int i = 0; i < runs; ++i) {
        // Turns about, so a drift of the machine's load weighs on both alike.
        std::optional<FloorRun> floor;
        std::optional<Run> run;
        if (i % 2 == 0) {
            floor = runFloor();
            run = floor ? runOnce(service.baseUrl().toString()) : std::nullopt;
        } else {
            run = runOnce(service.baseUrl().toString());
            floor = run ? runFloor() : std::nullopt;
        }
        if (!floor || !run) {
            std::fprintf(stderr, "run %d failed (%s)\n", i + 1, floor ? "the application" : "the floor");
            return 1;
        }
        std::printf("run %d: floor: first frame %.1f ms, peak RSS %.1f MB | Miravo: first frame %.1f ms, home route "
                    "%.1f ms, home on screen %.1f ms, peak RSS %.1f MB | ratios: first frame %.2f, peak RSS %.2f\n",
                    i + 1, floor->firstFrameMs, floor->peakMb, run->firstFrameMs, run->homeRouteMs, run->homeMs,
                    run->peakMb, run->firstFrameMs / floor->firstFrameMs, run->peakMb / floor->peakMb);
        std::fflush(stdout);
        firstFrame.push_back(run->firstFrameMs);
        home.push_back(run->homeMs);
        peak.push_back(run->peakMb);
        floorFrame.push_back(floor->firstFrameMs);
        floorPeak.push_back(floor->peakMb);
        frameRatio.push_back(run->firstFrameMs / floor->firstFrameMs);
        peakRatio.push_back(run->peakMb / floor->peakMb);
    }
    const double frameRatioMedian = benchMedian(frameRatio);
    const double peakRatioMedian = benchMedian(peakRatio);
    const double homeMedian = benchMedian(home);
    std::printf("median of %d: floor: first frame %.1f ms, peak RSS %.1f MB\n", runs, benchMedian(floorFrame),
                benchMedian(floorPeak));
    std::printf("median of %d: Miravo: first frame %.1f ms, home %.1f ms (goal 850), peak RSS at home %.1f MB\n", runs,
                benchMedian(firstFrame), homeMedian, benchMedian(peak));
    std::printf("median of %d: Miravo/floor: first frame %.2f× (goal ≤ 1.10), peak RSS %.2f× (goal ≤ 1.50)\n", runs,
                frameRatioMedian, peakRatioMedian);
    return frameRatioMedian <= 1.1 && peakRatioMedian <= 1.5 && homeMedian <= 850 ? 0 : 1;
}
