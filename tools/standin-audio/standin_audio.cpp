#include "standin_audio.h"

#include <syn123.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace standin {

int durationMsOf(qsizetype samples)
{
    // The count is widened to 64 bits before multiplying by 1000, so long buffers do not overflow
    // int; 36000 samples give 36000000 / 24000 = 1500 ms.
    return int(qint64(samples) * 1000 / kSampleRate);
}

QList<int> peaksOf(const Pcm &pcm, int perSecond)
{
    QList<int> peaks;
    if (perSecond <= 0)
        return peaks;
    // At 20 per second a window is 1200 samples, so 2500 samples give peaks over 1200, 1200 and
    // 100 samples; rates above 24000 per second clamp to one-sample windows rather than zero.
    const qsizetype window = std::max<qsizetype>(1, kSampleRate / perSecond);
    peaks.reserve(qsizetype(pcm.size()) / window + 1);
    for (qsizetype at = 0; at < qsizetype(pcm.size()); at += window) {
        const qsizetype end = std::min<qsizetype>(qsizetype(pcm.size()), at + window);
        int peak = 0;
        for (qsizetype i = at; i < end; ++i)
            peak = std::max(peak, std::abs(int(pcm[size_t(i)])));
        peaks.append(peak);
    }
    return peaks;
}

std::vector<float> resample(const std::vector<float> &in, long inRate, long outRate)
{
    // Equal rates or no input return an untouched copy; a failed handle or resampler setup yields
    // an empty vector.
    if (inRate == outRate || in.empty())
        return in;
    int error = 0;
    syn123_handle *handle = syn123_new(outRate, 1, MPG123_ENC_FLOAT_32, 0, &error);
    if (!handle)
        return {};
    std::vector<float> out;
    if (syn123_setup_resample(handle, inRate, outRate, 1, 0, 0) == SYN123_OK) {
        const size_t step = std::min<size_t>(syn123_resample_maxincount(inRate, outRate), 65536);
        out.reserve(size_t(syn123_resample_total(inRate, outRate, off_t(in.size()))) + 16);
        std::vector<float> source;
        std::vector<float> buffer(syn123_resample_count(inRate, outRate, step) + 16);
        for (size_t at = 0; at < in.size(); at += step) {
            const size_t count = std::min(step, in.size() - at);
            // The resampler's source is not const; it reads a copy.
            source.assign(in.begin() + qsizetype(at), in.begin() + qsizetype(at + count));
            const size_t made = syn123_resample(handle, buffer.data(), source.data(), count);
            out.insert(out.end(), buffer.begin(), buffer.begin() + qsizetype(made));
        }
    }
    syn123_del(handle);
    return out;
}

Pcm toPcm(const std::vector<float> &samples)
{
    Pcm out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), [](float v) {
        // Clamping first makes out-of-range floats saturate; 0.5 gives lround(16383.5) = 16384,
        // and -1.0 gives -32767, never -32768.
        return qint16(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    });
    return out;
}

} // namespace standin
