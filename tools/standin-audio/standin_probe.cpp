// Prints what an MP3 holds, decoded as the stand-in decodes it: length, peak and level per second.
//   miravo-standin-probe <file.mp3>
#include "standin_audio.h"
#include "standin_codec.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Exactly one argument is accepted. Exit code 2 means wrong usage, and 1 means the file cannot
    // be read or holds no decodable MP3 audio.
    if (argc != 2) {
        std::fprintf(stderr, "usage: miravo-standin-probe <file.mp3>\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::optional<standin::Pcm> pcm = standin::decodeMp3(file.readAll());
    if (!pcm) {
        std::fprintf(stderr, "no MP3 audio in %s\n", argv[1]);
        return 1;
    }
    // The peak is the largest absolute sample. It is taken in int so that -32768 has a positive
    // magnitude, and it is divided by 32768 to put it in 0..1.
    int peak = 0;
    for (const qint16 s : *pcm)
        peak = std::max(peak, std::abs(int(s)));
    std::printf("length %.3f s at %d Hz mono, peak %.3f\n", double(pcm->size()) / standin::kSampleRate,
                standin::kSampleRate, peak / 32768.0);
    std::printf("RMS per second:");
    // Each window holds kSampleRate samples, which is one second. The last window may be shorter
    // and is divided by its own length, so 1.5 s of audio prints two values, the second over half
    // a second.
    for (size_t at = 0; at < pcm->size(); at += standin::kSampleRate) {
        const size_t end = std::min(pcm->size(), at + standin::kSampleRate);
        double sum = 0;
        for (size_t i = at; i < end; ++i)
            sum += double((*pcm)[i]) * (*pcm)[i];
        std::printf(" %.3f", std::sqrt(sum / double(end - at)) / 32768.0);
    }
    std::printf("\n");
    return 0;
}
