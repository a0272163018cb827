#pragma once

#include "standin_audio.h"
#include "standin_mix.h"
#include "standin_music.h"
#include "support/fake_http.h"

#include <QHash>
#include <QString>

#include <functional>

class FakeCatalogue;
class FakeService;

// The stand-in's real audio: voices synthesised from the client's SSML, the seeded music tracks,
// the mix and the exported MP3 files (tools/standin-audio), and the files it serves under
// /static/audio/ and /static/works/ with ranges. The dubbing job routes use it when it is set on
// their FakeJobs; without it they answer with cheap tone content.
class FakeDubbingAudio {
public:
    // The data folder: $MIRAVO_STANDIN_DATA when set (ctest sets a folder in the build tree), else
    // one in the temporary folder.
    static QString defaultDataFolder();

    explicit FakeDubbingAudio(FakeService &service, QString dataFolder = defaultDataFolder());

    // The URL path of a seeded music track ("/static/audio/melody_1.mp3") and of a speaker's sample.
    static QString musicPath(const QString &trackName);
    static QString speakerSamplePath(int speakerId);
    static QString workPath(const QString &workId);
    static QString templatePath(const QString &templateId);

    // Serves `path` (only paths put in this table are ever served): the bytes are made at the first
    // request and kept.
    void addFile(const QString &path, std::function<QByteArray()> make);
    // The bytes of a path in the table, made when needed; empty for any other path.
    QByteArray file(const QString &path);
    bool hasFile(const QString &path) const { return m_makers.contains(path); }
    // The path of a URL that the stand-in serves (its own address, or a bare "/static/…" path);
    // empty for any other URL.
    QString ownPath(const QString &url) const;

    // A finished dubbing under `path`: `ssml` in the voice of `speakerId` mixed with the seeded track
    // `trackName` as `mix` asks (the mix an export makes), encoded when first asked for and kept.
    void addMixFile(const QString &path, const QString &ssml, int speakerId, const QString &trackName,
                    const standin::MixSettings &mix);
    // The user's uploaded tracks of `catalogue` are served from this table (with ranges), so a
    // dubbing can use them as its music.
    void serveUserTracksOf(FakeCatalogue &catalogue);
    // A seeded track decoded to samples, kept after the first time; null for any other name.
    standin::SharedPcm trackSamples(const QString &trackName);

    standin::MusicLibrary music;

    struct Voice {
        standin::SharedPcm pcm;
        QString ssml;
        int speakerId = 0;
        int textLength = 0;
    };
    struct Music {
        standin::SharedPcm pcm;
        QString url;
        QString name;
    };
    QHash<QString, Voice> voices; // by tts id
    QHash<QString, Music> musics; // by bgm id

private:
    FakeService &m_service;
    QHash<QString, std::function<QByteArray()>> m_makers;
    QHash<QString, QByteArray> m_files;
    QHash<QString, standin::SharedPcm> m_trackSamples;
};
