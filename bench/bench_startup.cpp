// Times the application's start under the offscreen platform against the stand-in service,
// beside its floor (startup_floor: a Qt Quick window with controls and Chinese text that quits on
// its first frame), the two started in turn in every run:
// - process start → the splash's first frame, and the floor's first frame (goal: at most 1.1×
//   the floor's);
// - → the home route on screen (goal: the first frame, the splash's own minimum of 800 ms and
//   at most 50 ms more);
// - the peak resident memory with home on screen, and the floor's at its first frame (goal: at
//   most 1.5× the floor's).
// Absolute times move with the machine's load; the ratios of a run's pair hold. The figures are
// medians over the runs; a ratio is the median of the runs' ratios. What the first frames wait
// for is printed too: the median moment of each step of both starts (the process and its
// libraries up to main, the application object, the configuration with the engine, the root
// view loaded and shown, the first frame drawn).
//
// Each start runs in a child process of its own (the application as the entry starts it, with
// in-memory preferences whose terms are already agreed and a secret store in memory), against
// the stand-in service as a program of its own (miravo-dev-service), measured from just before
// the child is started, so process creation and library loading count. This executable links
// what the application links and nothing more (the stand-in's audio libraries stay in the
// stand-in's process); standin/test_app_links holds it to that.
//
//   bench_startup [runs]          # default 9 runs
//   bench_startup --map           # one start: what is resident at home, by mapping and by kind

#include "app_bench.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

// The kind of a mapping of /proc/self/smaps, by its path.
QString mappingKind(const QString &path, const QString &executable)
{
    static const QStringList sound = {"gstreamer", "libgst", "libpulse", "libdb-", "libsndfile", "libvorbis", "libFLAC",
                                      "libopus", "libmp3lame", "libmpg123", "libogg", "libasound", "libasyncns",
                                      "libQt6Multimedia", "libspeex", "libsoxr", "liborc"};
    if (path == executable)
        return QStringLiteral("the executable");
    if (path.isEmpty() || path.startsWith(QLatin1String("[anon")) || path == QLatin1String("[heap]"))
        return QStringLiteral("heap and anonymous");
    if (path.startsWith(QLatin1Char('[')))
        return QStringLiteral("stacks and kernel");
    for (const QString &word : sound) {
        if (path.contains(word))
            return QStringLiteral("sound stack");
    }
    if (path.contains(QLatin1String("/libQt6")) || path.contains(QLatin1String("/qt6/")))
        return QStringLiteral("Qt libraries and plugins");
    if (path.contains(QLatin1String("/fonts/")) || path.contains(QLatin1String("fontconfig")))
        return QStringLiteral("fonts");
    if (path.contains(QLatin1String(".so")))
        return QStringLiteral("other shared libraries");
    return QStringLiteral("other files");
}

// What is resident now, summed by mapping and by kind, largest first, on stderr.
void printResidentMap()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QMap<QString, qint64> byPath;
    QMap<QString, qint64> byKind;
    QString path;
    qint64 total = 0;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(0).contains('-') && !fields.at(0).endsWith(':')) {
            path = fields.size() >= 6 ? QString::fromLocal8Bit(fields.mid(5).join(' ')) : QString();
            continue;
        }
        if (fields.value(0) != "Rss:")
            continue;
        const qint64 kb = fields.value(1).toLongLong();
        byPath[path.isEmpty() ? QStringLiteral("[anonymous]") : path] += kb;
        byKind[mappingKind(path, executable)] += kb;
        total += kb;
    }
    auto largestFirst = [](const QMap<QString, qint64> &map) {
        QList<std::pair<qint64, QString>> list;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            list.append({it.value(), it.key()});
        std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        return list;
    };
    std::fprintf(stderr, "resident at home: %.1f MB (VmHWM %.1f MB), threads %d\n", total / 1024.0,
                 benchResidentKb() / 1024.0,
                 int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()));
    for (const auto &[kb, kind] : largestFirst(byKind))
        std::fprintf(stderr, "  %-28s %7.1f MB\n", qPrintable(kind), kb / 1024.0);
    std::fprintf(stderr, "largest mappings:\n");
    int shown = 0;
    for (const auto &[kb, name] : largestFirst(byPath)) {
        if (++shown > 40 || kb < 100)
            break;
        std::fprintf(stderr, "  %7.1f MB  %s\n", kb / 1024.0, qPrintable(name));
    }
}

int runChild(int argc, char **argv, const QString &serviceUrl, bool map)
{
    qint64 firstFrameNs = 0;
    qint64 homeRouteNs = 0;
    bool homeShown = false;
    QList<std::pair<const char *, qint64>> phases;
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
                if (map)
                    printResidentMap();
                std::printf("first_frame_ns=%lld\nhome_route_ns=%lld\nhome_ns=%lld\npeak_rss_kb=%lld\n", firstFrameNs,
                            homeRouteNs, now, benchResidentKb());
                for (qsizetype i = 0; i < phases.size(); ++i)
                    std::printf("phase_%d_%s_ns=%lld\n", int(i), phases.at(i).first, phases.at(i).second);
                std::fflush(stdout);
                homeShown = false;
                QCoreApplication::exit(0);
            }
        },
        [&](const char *name) { phases.append({name, benchMonotonicNs()}); });
}

// The steps a start printed (phase_<n>_<step>_ns), in order, as milliseconds from `startNs`;
// the first frame last.
QList<std::pair<QByteArray, double>> phasesOf(const QHash<QByteArray, QByteArray> &values, qint64 startNs)
{
    QMap<int, std::pair<QByteArray, double>> ordered;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QList<QByteArray> parts = it.key().split('_');
        if (parts.size() < 4 || parts.first() != "phase" || parts.last() != "ns")
            continue;
        const QByteArray name = parts.mid(2, parts.size() - 3).join(' ');
        ordered.insert(parts.at(1).toInt(), {name, (it.value().toLongLong() - startNs) / 1e6});
    }
    QList<std::pair<QByteArray, double>> list = ordered.values();
    list.append({QByteArrayLiteral("first frame"), (values.value("first_frame_ns").toLongLong() - startNs) / 1e6});
    return list;
}

// Collects the runs' step moments by step, and prints their medians in the steps' order.
struct PhaseMedians {
    QList<QByteArray> order;
    QHash<QByteArray, std::vector<double>> moments;

    void add(const QList<std::pair<QByteArray, double>> &phases)
    {
        for (const auto &[name, ms] : phases) {
            if (!order.contains(name))
                order.append(name);
            moments[name].push_back(ms);
        }
    }

    QByteArray text() const
    {
        QByteArrayList parts;
        for (const QByteArray &name : order)
            parts.append(name + ' ' + QByteArray::number(benchMedian(moments.value(name)), 'f', 1));
        return parts.join(", ");
    }
};

struct Run {
    double firstFrameMs = 0;
    double homeRouteMs = 0; // the boot's go to /home, before the shell is built and drawn
    double homeMs = 0;
    double peakMb = 0;
    QList<std::pair<QByteArray, double>> phases;
};

struct FloorRun {
    double firstFrameMs = 0;
    double peakMb = 0;
    QList<std::pair<QByteArray, double>> phases;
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
    return Run{(firstFrameNs - startNs) / 1e6, (homeRouteNs - startNs) / 1e6, (homeNs - startNs) / 1e6, peakKb / 1024.0,
               phasesOf(*values, startNs)};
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
    return FloorRun{(firstFrameNs - startNs) / 1e6, peakKb / 1024.0, phasesOf(*values, startNs)};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]), argc >= 4 && qstrcmp(argv[3], "--map") == 0);

    QCoreApplication app(argc, argv);
    const bool map = argc >= 2 && qstrcmp(argv[1], "--map") == 0;
    const int runs = argc >= 2 && !map ? std::max(1, QByteArray(argv[1]).toInt()) : 9;

    const BenchStandInProgram standIn(QStringLiteral(MIRAVO_DEV_SERVICE_PATH));
    const QString serviceUrl = standIn.url();
    if (serviceUrl.isEmpty()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }

    if (map)
        return benchRunChild({QStringLiteral("--child"), serviceUrl, QStringLiteral("--map")}) ? 0 : 1;

    std::vector<double> firstFrame, home, homeAfterFrame, peak, floorFrame, floorPeak, frameRatio, peakRatio;
    PhaseMedians floorPhases, phases;
    for (int i = 0; i < runs; ++i) {
        // Turns about, so a drift of the machine's load weighs on both alike.
        std::optional<FloorRun> floor;
        std::optional<Run> run;
        if (i % 2 == 0) {
            floor = runFloor();
            run = floor ? runOnce(serviceUrl) : std::nullopt;
        } else {
            run = runOnce(serviceUrl);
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
        homeAfterFrame.push_back(run->homeMs - run->firstFrameMs);
        peak.push_back(run->peakMb);
        floorFrame.push_back(floor->firstFrameMs);
        floorPeak.push_back(floor->peakMb);
        floorPhases.add(floor->phases);
        phases.add(run->phases);
        frameRatio.push_back(run->firstFrameMs / floor->firstFrameMs);
        peakRatio.push_back(run->peakMb / floor->peakMb);
    }
    const double frameRatioMedian = benchMedian(frameRatio);
    const double peakRatioMedian = benchMedian(peakRatio);
    // The splash shows 800 ms from its first frame; home may come at most 50 ms after.
    constexpr double homeGoalAfterFrame = 800 + 50;
    const double homeAfterFrameMedian = benchMedian(homeAfterFrame);
    std::printf("median of %d: floor: first frame %.1f ms, peak RSS %.1f MB\n", runs, benchMedian(floorFrame),
                benchMedian(floorPeak));
    std::printf("median of %d: Miravo: first frame %.1f ms, home %.1f ms, %.1f ms after the first frame (goal ≤ %.0f), "
                "peak RSS at home %.1f MB\n",
                runs, benchMedian(firstFrame), benchMedian(home), homeAfterFrameMedian, homeGoalAfterFrame,
                benchMedian(peak));
    std::printf("median of %d: steps up to the first frame, ms from the start: floor: %s\n", runs,
                floorPhases.text().constData());
    std::printf("median of %d: steps up to the first frame, ms from the start: Miravo: %s\n", runs,
                phases.text().constData());
    std::printf("median of %d: Miravo/floor: first frame %.2f× (goal ≤ 1.10), peak RSS %.2f× (goal ≤ 1.50)\n", runs,
                frameRatioMedian, peakRatioMedian);
    return frameRatioMedian <= 1.1 && peakRatioMedian <= 1.5 && homeAfterFrameMedian <= homeGoalAfterFrame ? 0 : 1;
}
