#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace standin {

// A short piece of generated music: chords with a bass line and a simple beat, the same for the
// same seed. Interleaved stereo float at `sampleRate`.
std::vector<float> makeMusic(quint32 seed, int durationMs, int sampleRate = 44100);

// The stand-in's seeded music tracks as MP3 files in a data folder, made at first start and reused.
class MusicLibrary {
public:
    struct Track {
        QString name;        // file and URL name, "melody_1" ...
        QString displayName; // shown in the catalogue
        int durationMs = 0;
        quint32 seed = 0;
    };

    explicit MusicLibrary(QString folder);

    static const QList<Track> &tracks();
    static const Track *track(const QString &name);

    // Makes the files that are missing; false when the folder cannot be written.
    bool ensure() const;
    QString filePath(const QString &name) const;
    // The file of a seeded track, made when missing; empty for any other name.
    QByteArray mp3(const QString &name) const;

private:
    bool make(const Track &track) const;

    QString m_folder;
};

} // namespace standin
