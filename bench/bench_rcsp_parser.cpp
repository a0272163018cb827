// Frame parsing throughput of the RCSP codec over a stream of mixed frames (commands and
// responses, payloads from empty to a full data packet, some line noise between them) cut at
// random points, as notifications arrive. Goal: at least 200 MB/s.

#include "features/device/services/jieli_rcsp/protocol/rcsp_frame_codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QRandomGenerator rng(2024);

    // About 16 MiB of frames.
    RcspFrameCodec builder;
    QByteArray stream;
    int frameCount = 0;
    while (stream.size() < 16 * 1024 * 1024) {
        const int kind = rng.bounded(10);
        QByteArray payload;
        if (kind < 5)
            payload = QByteArray(rng.bounded(200, 260), char(rng.bounded(256))); // file data / browse pieces
        else if (kind < 9)
            payload = QByteArray(rng.bounded(0, 24), char(rng.bounded(256)));    // replies and notifications
        if (kind == 9)
            stream += QByteArray(rng.bounded(1, 16), '\x42');                     // noise between frames
        const bool response = rng.bounded(2) == 0;
        stream += builder.buildFrame(rng.bounded(256), {.data = payload, .isResponse = response});
        ++frameCount;
    }

    // Cut points chosen up front so only the parser is timed.
    QList<QByteArrayView> chunks;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = std::min<qsizetype>(rng.bounded(1, 245), stream.size() - at);
        chunks << QByteArrayView(stream).sliced(at, n);
        at += n;
    }

    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    RcspFrameCodec codec;
    qint64 parsed = 0;
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        for (QByteArrayView chunk : std::as_const(chunks))
            parsed += codec.parseData(chunk).size();
    }
    const qint64 ns = timer.nsecsElapsed();

    const double megabytes = double(stream.size()) * rounds / (1024.0 * 1024.0);
    const double seconds = double(ns) / 1e9;
    std::printf("rcsp frame parser: %.1f MB/s (%.1f MiB in %d rounds, %lld chunks/round, %.3f s)\n",
                megabytes / seconds, megabytes, rounds, static_cast<long long>(chunks.size()), seconds);
    if (parsed != qint64(frameCount) * rounds) {
        std::printf("frame count mismatch: %lld parsed, %lld expected\n", static_cast<long long>(parsed),
                    static_cast<long long>(qint64(frameCount) * rounds));
        return 1;
    }
    return 0;
}
