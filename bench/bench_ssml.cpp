// Times the editor-text conversions on a 10,000-character text with pause and reading marks:
// toSSML and fromSSML (goal: under 1 ms each) and Words::fromString (goal: under 0.5 ms).

#include "features/dubbing/models/words.h"
#include "utils/ssml_converter.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// Plain text, polyphonic characters with and without readings, short and long pauses, line
// feeds, and a few characters that need no escaping in SSML.
QString sampleText(int length)
{
    static const QString pieces[] = {
        QStringLiteral("我们还要长大"), QStringLiteral("行[=xing2]不行[=hang2]"), QStringLiteral("[0.3秒]"),
        QStringLiteral("得了第一名的地方"), QStringLiteral("重[=chong2]新开始"), QStringLiteral("[1.5秒]"),
        QStringLiteral("，今天天气很好。"), QStringLiteral("Hello world "), QStringLiteral("[12秒]"),
        QStringLiteral("音乐[=yue4]和[=he2]朋友"), QStringLiteral("\n"), QStringLiteral("价格 > 100，"),
    };
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += pieces[(i * 7) % std::size(pieces)];
    return text.left(length);
}

struct Figures {
    double medianUs;
    double minUs;
    double cpuMedianUs;
};

// CPU time of this thread: on a busy machine the wall clock also counts the time others ran.
double threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

Figures measure(int rounds, const std::function<void()> &work)
{
    for (int i = 0; i < 20; ++i) // warm up caches and the lazily built tables
        work();
    std::vector<double> us;
    std::vector<double> cpu;
    us.reserve(rounds);
    cpu.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        const double cpuStart = threadCpuUs();
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        cpu.push_back(threadCpuUs() - cpuStart);
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(us.begin(), us.end());
    std::sort(cpu.begin(), cpu.end());
    return {us[us.size() / 2], us.front(), cpu[cpu.size() / 2]};
}

void report(const char *name, const Figures &f, double goalUs)
{
    std::printf("%-18s wall median %7.1f us  min %7.1f us  cpu median %7.1f us  goal < %4.0f us  %s\n", name,
                f.medianUs, f.minUs, f.cpuMedianUs, goalUs, f.cpuMedianUs < goalUs ? "ok" : "OVER");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString text = sampleText(10000);
    const QString ssml = SSMLConverter::toSSML(text);
    if (!SSMLConverter::fromSSML(ssml)) {
        std::fprintf(stderr, "the sample SSML does not parse\n");
        return 1;
    }
    std::printf("text: %lld UTF-16 units, SSML: %lld units, runs: %lld\n", (long long)text.size(),
                (long long)ssml.size(), (long long)Words::fromString(text).size());

    volatile qsizetype sink = 0;
    const int rounds = 300;
    report("toSSML", measure(rounds, [&] { sink = sink + SSMLConverter::toSSML(text).size(); }), 1000);
    report("fromSSML", measure(rounds, [&] { sink = sink + SSMLConverter::fromSSML(ssml)->customText.size(); }),
           1000);
    report("Words::fromString", measure(rounds, [&] { sink = sink + Words::fromString(text).size(); }), 500);
    return 0;
}
