// SseParser over the text of job event streams cut at random points.
// Prints MB/s of event text (its UTF-8 size) per CPU second, the best of five runs; the goal is
// at least 200 MB/s. The
// stream's bytes, checked as UTF-8 on the way as the stream reader does, are the figure that
// counts; decoded text handed in as UTF-16 is shown beside it.
#include "features/dubbing/services/sse_parser.h"
#include "features/dubbing/services/utf8_piece_checker.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>

namespace {
// CPU seconds of this process: the machine may be shared, so wall time says little.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A synthesis as the service streams it: progress events, then a done event with its peaks.
QString jobStream(int progressEvents, int peaks)
{
    QString text;
    for (int i = 0; i < progressEvents; ++i) {
        text += QStringLiteral("event: progress\r\ndata: {\"percent\": %1, \"message\": \"语音合成中，请稍候\"}\r\n\r\n")
                    .arg(i * 100 / progressEvents);
        if (i % 10 == 0)
            text += QStringLiteral(": keep-alive\n\n");
    }
    QString list;
    for (int i = 0; i < peaks; ++i)
        list += QString::number((i * 7919) % 32768) + (i + 1 < peaks ? QStringLiteral(",") : QString());
    text += QStringLiteral("event: done\ndata: {\"tts_id\": \"tts-8f1c\", \"peaks\": [%1], \"peaks_per_second\": 50, "
                           "\"duration_ms\": 60000, \"expires_at\": \"2026-01-05T10:00:00Z\"}\n\n")
                .arg(list);
    return text;
}

QList<QStringView> cut(const QString &text, QRandomGenerator &random, int meanPiece)
{
    QList<QStringView> pieces;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype length = std::min<qsizetype>(random.bounded(1, 2 * meanPiece), text.size() - at);
        pieces.append(QStringView(text).sliced(at, length));
        at += length;
    }
    return pieces;
}

struct Figure {
    double mbPerSecond;
    qsizetype events;
};

Figure run(const QString &text, int meanPiece, int rounds)
{
    QRandomGenerator random(42);
    const QList<QStringView> pieces = cut(text, random, meanPiece);
    const double megabytes = double(text.toUtf8().size()) / 1e6;
    qsizetype events = 0;
    const double start = cpuSeconds();
    for (int r = 0; r < rounds; ++r) {
        SseParser parser;
        for (const QStringView piece : pieces)
            events += parser.parseChunk(piece).size();
    }
    const double seconds = cpuSeconds() - start;
    return {megabytes * rounds / seconds, events / rounds};
}

// The stream's bytes, checked as UTF-8 and read as they come, as the stream reader does.
Figure runBytes(const QString &text, int meanPiece, int rounds)
{
    const QByteArray bytes = text.toUtf8();
    QRandomGenerator random(43);
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = std::min<qsizetype>(random.bounded(1, 2 * meanPiece), bytes.size() - at);
        pieces.append(bytes.mid(at, length));
        at += length;
    }
    qsizetype events = 0;
    const double start = cpuSeconds();
    for (int r = 0; r < rounds; ++r) {
        SseParser parser;
        Utf8PieceChecker checker;
        for (const QByteArray &piece : pieces) {
            if (checker.check(piece))
                events += parser.parseUtf8(piece).size();
        }
    }
    const double seconds = cpuSeconds() - start;
    return {double(bytes.size()) / 1e6 * rounds / seconds, events / rounds};
}
// What Qt's JSON reader alone takes for the data lines of the same text, per MB of event text.
double runJsonOnly(const QString &text, int rounds)
{
    QList<QByteArray> lines;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (line.startsWith(u"data:"))
            lines.append(line.sliced(5).trimmed().toUtf8());
    }
    qsizetype objects = 0;
    const double start = cpuSeconds();
    for (int r = 0; r < rounds; ++r) {
        for (const QByteArray &line : lines)
            objects += QJsonDocument::fromJson(line).isObject();
    }
    const double seconds = cpuSeconds() - start;
    return objects ? double(text.toUtf8().size()) / 1e6 * rounds / seconds : 0;
}
// The best of five measurements: on a shared machine the slower ones say more about the
// neighbours than about the parser.
template<typename Measure>
Figure bestOf(Measure measure)
{
    Figure best = measure();
    for (int i = 1; i < 5; ++i) {
        const Figure f = measure();
        if (f.mbPerSecond > best.mbPerSecond)
            best = f;
    }
    return best;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    struct Case {
        const char *name;
        QString text;
        int rounds;
    };
    const Case cases[] = {
        {"synthesis, 100 progress + 3000 peaks", jobStream(100, 3000), 400},
        {"progress only, 2000 events", jobStream(2000, 1), 60},
    };
    // An optional argument picks one piece size.
    const int only = argc > 1 ? std::atoi(argv[1]) : 0;
    for (const Case &c : cases) {
        for (const int meanPiece : {16, 256, 4096}) {
            if (only && meanPiece != only)
                continue;
            const Figure bytes = bestOf([&] { return runBytes(c.text, meanPiece, c.rounds); });
            const Figure text = bestOf([&] { return run(c.text, meanPiece, c.rounds); });
            std::printf("%-40s pieces ~%4d: bytes %7.1f MB/s (%lld events), decoded text %7.1f MB/s\n", c.name,
                        meanPiece, bytes.mbPerSecond, static_cast<long long>(bytes.events), text.mbPerSecond);
        }
        const Figure json = bestOf([&] { return Figure{runJsonOnly(c.text, c.rounds), 0}; });
        std::printf("%-40s QJsonDocument alone on its data lines: %7.1f MB/s\n", c.name, json.mbPerSecond);
    }
    return 0;
}
