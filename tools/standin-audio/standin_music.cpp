#include "standin_music.h"

#include "standin_codec.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cmath>
#include <numbers>

namespace standin {

namespace {

// Deterministic noise for the hi-hat (the same bytes on every machine).
struct MusicNoise {
    quint32 state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state are scaled into [-1, 1).
        return float(state >> 8) / float(1u << 24) * 2.0f - 1.0f;
    }
};

double noteHz(int midi)
{
    // Note 69 maps to 440 Hz and each step is a semitone, so 57 gives 220 Hz.
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

} // namespace

std::vector<float> makeMusic(quint32 seed, int durationMs, int sampleRate)
{
    const qsizetype frames = qsizetype(qint64(durationMs) * sampleRate / 1000);
    std::vector<float> out(size_t(frames) * 2, 0.0f);
    const int key = 57 + int(seed % 7);                // A3 … D#4
    // Seed 11 gives key 57 + 4 = 61 and 88 + 143 % 40 = 111 beats per minute.
    const double bpm = 88.0 + double((seed * 13) % 40); // 88–127
    const double beat = 60.0 / bpm;
    // I – V – vi – IV, one chord per bar of four beats.
    static const int roots[] = {0, 7, 9, 5};
    static const bool minor[] = {false, false, true, false};
    MusicNoise noise{seed * 2654435761u + 1};
    const double twoPi = 2.0 * std::numbers::pi;

    for (qsizetype i = 0; i < frames; ++i) {
        const double t = double(i) / sampleRate;
        const double beatPos = t / beat;
        const int beatIndex = int(beatPos);
        const double inBeat = (beatPos - beatIndex) * beat; // seconds since the beat
        const int bar = beatIndex / 4;
        // The chord changes every bar, and the progression repeats every four bars.
        const int chord = bar % 4;
        const int root = key + roots[chord];
        const int third = root + (minor[chord] ? 3 : 4);
        const int fifth = root + 7;

        const double barStart = bar * 4 * beat;
        // The pad swells in over 80 ms at the start of each bar.
        const double attack = std::min(1.0, (t - barStart) / 0.08);
        double pad = 0.0;
        for (const int note : {root, third, fifth, root + 12})
            pad += std::sin(twoPi * noteHz(note) * t) + 0.3 * std::sin(twoPi * 2 * noteHz(note) * t);
        pad *= 0.06 * attack;

        const double bassEnv = std::exp(-inBeat * 4.0);
        const double bass = 0.22 * bassEnv * std::sin(twoPi * noteHz(root - 12) * t);

        double kick = 0.0;
        if (beatIndex % 2 == 0) {
            // The kick sounds on every other beat, and its pitch drops from 140 Hz toward 50 Hz.
            const double f = 50.0 + 90.0 * std::exp(-inBeat * 30.0);
            kick = 0.45 * std::exp(-inBeat * 12.0) * std::sin(twoPi * f * inBeat);
        }
        double hat = 0.0;
        const double offBeat = beatPos - beatIndex - 0.5;
        // The hi-hat plays only in the second half of each beat, and noise is drawn only there, so
        // the noise sequence depends only on the seed and the sample count.
        if (offBeat >= 0.0)
            hat = 0.08 * std::exp(-offBeat * beat * 60.0) * noise.next();

        // A short fade at both ends so the track starts and ends cleanly.
        const double edge = std::min({1.0, t / 0.5, (double(frames - i) / sampleRate) / 1.5});
        const float left = float((pad + bass + kick + 0.6 * hat) * edge);
        // The hat is louder on the right than on the left, which gives a slight stereo width.
        const float right = float((pad + bass + kick + 1.0 * hat) * edge);
        out[size_t(i) * 2] = left;
        out[size_t(i) * 2 + 1] = right;
    }
    return out;
}

MusicLibrary::MusicLibrary(QString folder)
    : m_folder(std::move(folder))
{
}

const QList<MusicLibrary::Track> &MusicLibrary::tracks()
{
    static const QList<Track> list = {
        {QStringLiteral("melody_1"), QStringLiteral("晨光"), 32000, 11},
        {QStringLiteral("melody_2"), QStringLiteral("漫步"), 40000, 23},
        {QStringLiteral("melody_3"), QStringLiteral("跃动"), 48000, 37},
        {QStringLiteral("melody_4"), QStringLiteral("暖阳"), 60000, 41},
    };
    return list;
}

const MusicLibrary::Track *MusicLibrary::track(const QString &name)
{
    for (const Track &t : tracks()) {
        // The pointer refers into the static list, so it stays valid for the program's lifetime.
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

QString MusicLibrary::filePath(const QString &name) const
{
    return QDir(m_folder).filePath(name + QStringLiteral(".mp3"));
}

bool MusicLibrary::make(const Track &track) const
{
    // An existing file is taken as done without reading it.
    if (QFile::exists(filePath(track.name)))
        return true;
    if (!QDir().mkpath(m_folder))
        return false;
    // Library tracks are encoded as 44.1 kHz stereo at 128 kbps.
    const QByteArray mp3 = encodeMp3(makeMusic(track.seed, track.durationMs), 44100, 2, 128);
    // Written whole or not at all: two processes starting at once each write a complete file.
    QSaveFile file(filePath(track.name));
    return !mp3.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(mp3) == mp3.size() && file.commit();
}

bool MusicLibrary::ensure() const
{
    bool ok = true;
    for (const Track &t : tracks())
        ok = make(t) && ok;
    return ok;
}

QByteArray MusicLibrary::mp3(const QString &name) const
{
    const Track *t = track(name);
    // Unknown names and failed generation both return an empty array.
    if (!t || !make(*t))
        return {};
    QFile file(filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace standin
