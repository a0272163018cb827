#pragma once

#include "standin_audio.h"

#include <QJsonObject>

namespace standin {

// The mix values a preview or an export sends under "params".
struct MixSettings {
    int voiceDelayMs = 0;
    int bgmStartMs = 0;
    double voiceVolume = 1.0;
    double bgmVolume = 1.0;
    bool voiceLoop = true;
    int voiceGapMs = 3000;
    bool bgmVolumeDown = true;
    double voiceSpeed = 1.0;

    // Missing keys keep their defaults; values out of range are clamped.
    static MixSettings fromJson(const QJsonObject &params);
};

// Music lowered to this share of its level under the voice when ducking is on.
constexpr double kDuckedLevel = 0.3;

// One mix of a voice and optional music, rendered in any order of blocks so that a preview can be
// sent while it is made and an export made from the same samples. The voice is time-scaled
// (libsonic, pitch kept) once, when the renderer is made. With music and looping the voice repeats
// after each gap until the music ends; otherwise the mix ends with the voice and the music fades
// out under its last second.
class MixRenderer {
public:
    MixRenderer(SharedPcm voice, SharedPcm music, const MixSettings &settings);

    qsizetype length() const { return m_length; } // samples
    int durationMs() const { return durationMsOf(m_length); }
    // Where the voice's repetitions start, in samples of the mix.
    QList<qsizetype> voiceStarts() const;
    qsizetype voiceLength() const { return qsizetype(m_voice.size()); }

    // Samples [from, from + count) of the mix into `out` (the part past the end is silence).
    void render(qsizetype from, qsizetype count, qint16 *out) const;
    Pcm renderAll() const;

private:
    double duckGain(qsizetype t) const;

    Pcm m_voice; // time-scaled
    SharedPcm m_music;
    MixSettings m_settings;
    qsizetype m_delay = 0;
    qsizetype m_period = 0; // voice plus gap
    qsizetype m_length = 0;
    qsizetype m_musicFrom = 0;
    qsizetype m_fade = 0;   // music fade-out at the end, samples
    bool m_loops = false;
};

// Time-scales speech keeping its pitch.
Pcm changeSpeed(const Pcm &pcm, double speed);

} // namespace standin
