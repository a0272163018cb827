/*
 * Builds the preview and export mix of a voice and optional music. fromJson turns request
 * parameters into clamped MixSettings. The MixRenderer constructor time-scales the voice with
 * changeSpeed and fixes the layout: delay, repeat period, total length and fade. From then on,
 * render depends only on the sample index: per sample it sums voice and ducked, faded music
 * through a soft limiter, so blocks can be rendered in any order.
 */
#include "standin_mix.h"

#include <sonic.h>

#include <algorithm>
#include <cmath>

namespace standin {

namespace {

constexpr qsizetype kDuckRamp = kSampleRate / 10;  // 100 ms into and out of the ducked level
constexpr qsizetype kFadeOut = kSampleRate;        // 1 s
constexpr float kLimiterKnee = 0.8f;

// Below the knee the signal passes unchanged; above it approaches full scale without reaching it,
// so loud sums never wrap round.
float limit(float x)
{
    const float a = std::abs(x);
    if (a <= kLimiterKnee)
        return x;
    const float room = 1.0f - kLimiterKnee;
    const float y = kLimiterKnee + room * std::tanh((a - kLimiterKnee) / room);
    return std::copysign(y, x);
}

} // namespace

MixSettings MixSettings::fromJson(const QJsonObject &params)
{
    MixSettings s;
    // Negative delays, starts and gaps become 0; volumes are held to 0–2 and speed to 0.25–4.
    s.voiceDelayMs = std::max(0, params.value(QLatin1String("voice_delay_ms")).toInt(s.voiceDelayMs));
    s.bgmStartMs = std::max(0, params.value(QLatin1String("bgm_start_ms")).toInt(s.bgmStartMs));
    s.voiceVolume = std::clamp(params.value(QLatin1String("voice_volume")).toDouble(s.voiceVolume), 0.0, 2.0);
    s.bgmVolume = std::clamp(params.value(QLatin1String("bgm_volume")).toDouble(s.bgmVolume), 0.0, 2.0);
    s.voiceLoop = params.value(QLatin1String("voice_loop_mode")).toBool(s.voiceLoop);
    s.voiceGapMs = std::max(0, params.value(QLatin1String("voice_gap_ms")).toInt(s.voiceGapMs));
    s.bgmVolumeDown = params.value(QLatin1String("bgm_volume_down")).toBool(s.bgmVolumeDown);
    s.voiceSpeed = std::clamp(params.value(QLatin1String("voice_speed")).toDouble(s.voiceSpeed), 0.25, 4.0);
    return s;
}

Pcm changeSpeed(const Pcm &pcm, double speed)
{
    // A speed within 1e-6 of 1, or an empty input, returns a copy without touching the library.
    if (std::abs(speed - 1.0) < 1e-6 || pcm.empty())
        return pcm;
    sonicStream stream = sonicCreateStream(kSampleRate, 1);
    sonicSetSpeed(stream, float(speed));
    Pcm in = pcm; // the library's writer takes a non-const buffer
    Pcm out;
    // Output length is about input / speed, so speed 2 halves it; the slack covers the flushed
    // tail.
    out.reserve(size_t(double(pcm.size()) / speed) + 4096);
    Pcm buffer(8192);
    const auto drain = [&] {
        int n = 0;
        while ((n = sonicReadShortFromStream(stream, buffer.data(), int(buffer.size()))) > 0)
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    };
    constexpr qsizetype step = 16384;
    for (qsizetype at = 0; at < qsizetype(in.size()); at += step) {
        // Writing in 16384-sample steps and draining after each keeps the stream's internal buffer
        // small; the final flush pushes out whatever samples the stream still holds.
        sonicWriteShortToStream(stream, in.data() + at, int(std::min<qsizetype>(step, qsizetype(in.size()) - at)));
        drain();
    }
    sonicFlushStream(stream);
    drain();
    sonicDestroyStream(stream);
    return out;
}

// m_period reads m_voice.size(), which works because m_voice is declared first and is already
// time-scaled. A 2 s voice with the default 3000 ms gap repeats every 48000 + 72000 = 120000
// samples.
MixRenderer::MixRenderer(SharedPcm voice, SharedPcm music, const MixSettings &settings)
    : m_voice(voice ? changeSpeed(*voice, settings.voiceSpeed) : Pcm())
    , m_music(std::move(music))
    , m_settings(settings)
    , m_delay(samplesOfMs(settings.voiceDelayMs))
    , m_period(qsizetype(m_voice.size()) + samplesOfMs(settings.voiceGapMs))
    , m_musicFrom(samplesOfMs(settings.bgmStartMs))
{
    // Looping needs music; without it voiceLoop is ignored and the mix is just the delayed voice.
    m_loops = m_music && settings.voiceLoop;
    if (m_loops) {
        // A looping mix runs to the end of the music from its start offset, or is empty if the
        // offset lies past the music's end.
        m_length = std::max<qsizetype>(0, qsizetype(m_music->size()) - m_musicFrom);
    } else {
        m_length = m_delay + qsizetype(m_voice.size());
        if (m_music)
            m_fade = std::min(kFadeOut, m_length);
    }
}

QList<qsizetype> MixRenderer::voiceStarts() const
{
    QList<qsizetype> starts;
    if (m_voice.empty())
        return starts;
    // With delay 0, period 120000 and length 300000, the starts are 0, 120000 and 240000; a delay
    // at or past the end gives none.
    for (qsizetype s = m_delay; s < m_length; s += m_period) {
        starts.append(s);
        if (!m_loops || m_period <= 0)
            break;
    }
    return starts;
}

double MixRenderer::duckGain(qsizetype t) const
{
    if (!m_settings.bgmVolumeDown || m_voice.empty())
        return 1.0;
    const qsizetype v = qsizetype(m_voice.size());
    // How deep in a repetition t lies (0 outside, 1 inside, ramps at both edges).
    const auto depthIn = [&](qsizetype start) -> double {
        if (start < 0 || start >= m_length)
            return 0.0;
        // Ducking starts kDuckRamp (100 ms) before each repetition and lasts until kDuckRamp after
        // it ends; repetitions starting past the end never duck.
        if (t < start - kDuckRamp || t >= start + v + kDuckRamp)
            return 0.0;
        if (t < start)
            return double(t - (start - kDuckRamp)) / double(kDuckRamp);
        if (t < start + v)
            return 1.0;
        return 1.0 - double(t - (start + v)) / double(kDuckRamp);
    };
    double depth = 0.0;
    if (!m_loops || m_period <= 0) {
        depth = depthIn(m_delay);
    } else {
        const qsizetype k = t < m_delay ? 0 : (t - m_delay) / m_period;
        // Besides the repetition t falls in, the next one may already be ramping in. With a gap
        // shorter than the ramp, the previous one may still be ramping out.
        depth = std::max({depthIn(m_delay + k * m_period), depthIn(m_delay + (k + 1) * m_period),
                          k > 0 ? depthIn(m_delay + (k - 1) * m_period) : 0.0});
    }
    // Full depth gives kDuckedLevel, 0.3; halfway through a ramp gives 1 - 0.7 × 0.5 = 0.65.
    return 1.0 - (1.0 - kDuckedLevel) * depth;
}

void MixRenderer::render(qsizetype from, qsizetype count, qint16 *out) const
{
    const qsizetype v = qsizetype(m_voice.size());
    // Dividing by 32768 maps 16-bit samples to [-1, 1) before the volume applies.
    const float voiceGain = float(m_settings.voiceVolume) / 32768.0f;
    const float musicGain = float(m_settings.bgmVolume) / 32768.0f;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype t = from + i;
        if (t < 0 || t >= m_length) {
            out[i] = 0;
            continue;
        }
        float sum = 0.0f;
        if (v > 0 && t >= m_delay) {
            // When looping, the position is taken modulo the period, so the voice is silent during
            // the gap after each repetition.
            const qsizetype into = m_loops && m_period > 0 ? (t - m_delay) % m_period : t - m_delay;
            if (into < v)
                sum += float(m_voice[size_t(into)]) * voiceGain;
        }
        if (m_music) {
            const qsizetype at = m_musicFrom + t;
            if (at < qsizetype(m_music->size())) {
                float gain = musicGain * float(duckGain(t));
                if (m_fade > 0 && t >= m_length - m_fade)
                    gain *= float(m_length - t) / float(m_fade);
                sum += float((*m_music)[size_t(at)]) * gain;
            }
        }
        // Samples are scaled back by 32767 after limiting, so the limiter's output below 1 always
        // fits in qint16.
        out[i] = qint16(std::lround(limit(sum) * 32767.0f));
    }
}

Pcm MixRenderer::renderAll() const
{
    Pcm out(static_cast<size_t>(m_length));
    render(0, m_length, out.data());
    return out;
}

} // namespace standin
