#include "standin_codec.h"

#include <lame.h>
#include <mpg123.h>

#include <algorithm>

namespace standin {

namespace {

// One encoder for one file; the parameters must be set before the first frame.
class LameEncoder {
public:
    LameEncoder(int sampleRate, int channels, int kbps)
        : m_flags(lame_init())
    {
        lame_set_in_samplerate(m_flags, sampleRate);
        lame_set_out_samplerate(m_flags, sampleRate);
        lame_set_num_channels(m_flags, channels);
        lame_set_mode(m_flags, channels == 1 ? MONO : JOINT_STEREO);
        lame_set_brate(m_flags, kbps);
        lame_set_quality(m_flags, 7); // fast; the stand-in's files are for listening tests
        // This reserves a header frame at the start of the stream, which finish fills in once the
        // totals are known.
        lame_set_bWriteVbrTag(m_flags, 1);
        // If the encoder rejects any parameter, ok() stays false and both encoders return an empty
        // array instead of encoding.
        m_ok = lame_init_params(m_flags) >= 0;
    }
    ~LameEncoder() { lame_close(m_flags); }
    LameEncoder(const LameEncoder &) = delete;
    LameEncoder &operator=(const LameEncoder &) = delete;

    bool ok() const { return m_ok; }
    lame_global_flags *flags() const { return m_flags; }

    // The buffer a call may need: 1.25 × samples + 7200, as the encoder documents.
    static int bufferFor(qsizetype frames) { return int(frames + frames / 4 + 7200); }

    QByteArray finish(QByteArray out)
    {
        std::vector<unsigned char> tail(7200);
        // Flushing emits the samples still held inside the encoder plus the final padded frame;
        // 7200 bytes is the bound the encoder gives for a flush.
        const int n = lame_encode_flush(m_flags, tail.data(), int(tail.size()));
        if (n > 0)
            out.append(reinterpret_cast<const char *>(tail.data()), n);
        // The Xing/LAME header at the front carries the encoder's delay and padding, so decoders
        // that honour it give back the exact length.
        std::vector<unsigned char> tag(lame_get_lametag_frame(m_flags, nullptr, 0));
        // The first call, with no buffer, asks for the header's size. The header is copied only
        // when it comes back whole and the stream is at least that long, overwriting the reserved
        // frame at the front.
        if (!tag.empty() && lame_get_lametag_frame(m_flags, tag.data(), tag.size()) == tag.size()
            && out.size() >= qsizetype(tag.size()))
            std::copy(tag.begin(), tag.end(), out.begin());
        return out;
    }

private:
    lame_global_flags *m_flags;
    bool m_ok = false;
};

constexpr qsizetype kEncodeStep = 16384; // frames per encoder call

} // namespace

QByteArray encodeMp3(const Pcm &pcm, int kbps)
{
    LameEncoder encoder(kSampleRate, 1, kbps);
    if (!encoder.ok())
        return {};
    QByteArray out;
    // With 16384-frame steps the buffer holds 16384 + 4096 + 7200 = 27680 bytes, enough for any
    // one call.
    std::vector<unsigned char> buffer(size_t(LameEncoder::bufferFor(kEncodeStep)));
    Pcm chunk;
    for (qsizetype at = 0; at < qsizetype(pcm.size()); at += kEncodeStep) {
        const qsizetype count = std::min<qsizetype>(kEncodeStep, qsizetype(pcm.size()) - at);
        chunk.assign(pcm.begin() + at, pcm.begin() + at + count);
        // The same chunk goes in as both channel buffers; the encoder is set up for one channel.
        const int n = lame_encode_buffer(encoder.flags(), chunk.data(), chunk.data(), int(count), buffer.data(),
                                         int(buffer.size()));
        // A negative count is an encoder error; the partial output is dropped and the caller gets
        // an empty array.
        if (n < 0)
            return {};
        out.append(reinterpret_cast<const char *>(buffer.data()), n);
    }
    return encoder.finish(std::move(out));
}

QByteArray encodeMp3(const std::vector<float> &interleaved, int sampleRate, int channels, int kbps)
{
    LameEncoder encoder(sampleRate, channels, kbps);
    if (!encoder.ok() || channels < 1 || channels > 2)
        return {};
    QByteArray out;
    std::vector<unsigned char> buffer(size_t(LameEncoder::bufferFor(kEncodeStep)));
    // Integer division drops a trailing partial frame of the interleaved data.
    const qsizetype frames = qsizetype(interleaved.size()) / channels;
    std::vector<float> left(kEncodeStep);
    std::vector<float> right(kEncodeStep);
    for (qsizetype at = 0; at < frames; at += kEncodeStep) {
        const qsizetype count = std::min(kEncodeStep, frames - at);
        for (qsizetype i = 0; i < count; ++i) {
            left[size_t(i)] = interleaved[size_t((at + i) * channels)];
            // For one channel, channels - 1 is 0, so right repeats left; for two channels, frame 3
            // reads left from index 6 and right from index 7.
            right[size_t(i)] = interleaved[size_t((at + i) * channels + channels - 1)];
        }
        const int n = lame_encode_buffer_ieee_float(encoder.flags(), left.data(), right.data(), int(count),
                                                    buffer.data(), int(buffer.size()));
        if (n < 0)
            return {};
        out.append(reinterpret_cast<const char *>(buffer.data()), n);
    }
    return encoder.finish(std::move(out));
}

std::optional<Pcm> decodeMp3(const QByteArray &mp3)
{
    int error = MPG123_OK;
    mpg123_handle *handle = mpg123_new(nullptr, &error);
    if (!handle)
        return std::nullopt;
    // The decoder mixes stereo files down to mono, and gapless mode trims the encoder's delay and
    // padding using the header that finish writes.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_MONO_MIX | MPG123_GAPLESS, 0);
    // Float mono at whatever rate the file has; the resampler makes 24 kHz of it.
    mpg123_format_none(handle);
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    // Every rate the library supports is allowed, but only as mono 32-bit float, so the read
    // buffer can be treated as floats.
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO, MPG123_ENC_FLOAT_32);

    std::vector<float> samples;
    long rate = 0;
    bool failed = mpg123_open_feed(handle) != MPG123_OK
        || mpg123_feed(handle, reinterpret_cast<const unsigned char *>(mp3.constData()), size_t(mp3.size()))
            != MPG123_OK;
    std::vector<unsigned char> buffer(65536);
    while (!failed) {
        size_t done = 0;
        const int result = mpg123_read(handle, buffer.data(), buffer.size(), &done);
        // A format change carries no samples to keep; it records the rate that the resampler later
        // starts from.
        if (result == MPG123_NEW_FORMAT) {
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(handle, &rate, &channels, &encoding);
            continue;
        }
        const auto *floats = reinterpret_cast<const float *>(buffer.data());
        // done counts bytes, so a full 65536-byte buffer holds 16384 float samples.
        samples.insert(samples.end(), floats, floats + done / sizeof(float));
        // Samples from the final read are kept before stopping; any status other than OK ends the
        // loop as a failure.
        if (result == MPG123_NEED_MORE || result == MPG123_DONE)
            break;
        if (result != MPG123_OK)
            failed = true;
    }
    mpg123_delete(handle);
    // A missing format event, no samples or a decode error all give no result.
    if (failed || rate <= 0 || samples.empty())
        return std::nullopt;
    return toPcm(resample(samples, rate, kSampleRate));
}

} // namespace standin
