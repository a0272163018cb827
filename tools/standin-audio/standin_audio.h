#pragma once

#include <QList>
#include <QtGlobal>

#include <memory>
#include <vector>

// Audio of the local stand-in service: everything is mono 16-bit at the preview rate.
namespace standin {

constexpr int kSampleRate = 24000;
constexpr int kPeaksPerSecond = 20;

using Pcm = std::vector<qint16>;
using SharedPcm = std::shared_ptr<const Pcm>;

// Length in whole milliseconds (rounded down).
int durationMsOf(qsizetype samples);
inline qsizetype samplesOfMs(qint64 ms)
{
    return qsizetype(ms * kSampleRate / 1000);
}
// The largest |sample| of each window of 1/perSecond s (the last window may be shorter).
QList<int> peaksOf(const Pcm &pcm, int perSecond = kPeaksPerSecond);
// Band-limited resampling of mono float samples (libsyn123).
std::vector<float> resample(const std::vector<float> &in, long inRate, long outRate);
Pcm toPcm(const std::vector<float> &samples);

} // namespace standin
