#pragma once

#include "support/fake_http.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class FakeDubbingAudio;
class FakeService;

// The dubbing endpoints of the stand-in service with small in-memory content: jobs as event
// streams, the mix preview as raw audio, works and drafts, the voice catalogue. Each add…Routes
// function registers its endpoints on the service and gives back the content it serves, which a
// test may change; special answers are scripted with FakeService::enqueue / failNext as usual.

// Stored works and drafts, newest first. Ids are "w1", "w2", ...
// A record made through the service (saved, exported) belongs to the account that made it and only
// that account lists, changes or deletes it; a record a test adds without an owner is everyone's.
class FakeWorks {
public:
    QList<QJsonObject> items;       // {"id", "status", "param", "created_at", "updated_at"}
    QHash<QString, QString> owners; // work id → user

    // Adds a record in front and gives its id; `id` empty picks the next free one.
    QString add(const QString &status, const QJsonObject &param, const QString &id = {}, const QString &owner = {});
    const QJsonObject *find(const QString &id) const;
    int count(const QString &status) const;
    bool visibleTo(const QJsonObject &item, const QString &user) const;
    // A few works and drafts for a developer to look at, owned by `owner` (none: everyone's).
    void seedSamples(const QString &owner = {});
    // Each account gets its own samples when it is first seen (the dev service).
    bool seedEachAccount = false;
    void seeAccount(const QString &user);

    // Everything above as JSON, and back (kept by the dev service across restarts).
    QJsonObject toJson() const;
    void restore(const QJsonObject &saved);

    Clock *clock = nullptr; // for the times; the wall clock when none
    int serial = 0;
    QSet<QString> seeded; // accounts that got their samples
};

// The voice catalogue: categories in order, each with its voices' ids.
class FakeSpeakers {
public:
    QList<QJsonObject> categories;            // {"id", "name"}
    QHash<QString, QList<int>> categoryIds;   // category id → speaker ids in order
    QList<QJsonObject> speakers;              // {"id", "name", "des", ...}

    const QJsonObject *find(int id) const;
    // Three categories and twenty-five voices, so the first category has two pages.
    void seedSamples();
};

// What the job endpoints remember: the synthesised voices and analysed music they still hold.
class FakeJobs {
public:
    struct Track {
        int durationMs = 0;
    };
    QHash<QString, Track> tts; // "tts-1", ...
    QHash<QString, Track> bgm; // "bgm-1", ...
    int serial = 0;

    Clock *clock = nullptr;
    int pieceDelayMs = 0;  // between two pieces of an event stream or of the preview audio
    int previewPieces = 8; // the tone preview goes out in this many pieces

    // Real audio (synthesis, music, mix, MP3 export) when set; tone content otherwise.
    std::shared_ptr<FakeDubbingAudio> audio;
    std::shared_ptr<FakeSpeakers> speakers; // a synthesis for a voice not listed fails (real audio)
    // A work was exported (the dev console prints its URL and keeps the file).
    std::function<void(const QString &workId, const QString &audioUrl, const QByteArray &mp3)> onExported;

    // How the real preview goes on the wire; each is also set through POST /__fake/dubbing.
    struct PreviewScript {
        int pieceBytes = 4800;    // 100 ms; an odd size splits samples between pieces
        double pace = 0;          // × real time between pieces; 0: pieceDelayMs
        int firstDelayMs = 0;     // before the head goes out (slow first bytes)
        int pauseAtMs = -1;       // once the audio up to here went out, wait pauseMs (an underrun)
        int pauseMs = 0;
        int stallAfterMs = -1;    // head and this much audio, then nothing
        int cutAfterMs = -1;      // this much audio, then the connection closes
        QString durationHeader;   // "" exact, "missing", "abc", "longer", "shorter"
    } preview;

    // The service dropped every cached track: later previews and exports answer
    // tts_cache_expired / bgm_cache_expired.
    void expireAll();
};

std::shared_ptr<FakeWorks> addWorkRoutes(FakeService &service, Clock *clock = nullptr);
std::shared_ptr<FakeSpeakers> addSpeakerRoutes(FakeService &service);
// An export also stores a completed work in `works` when given. The work is stored and the quota
// charged as the stream reaches its end: an export cut before (the service stopped, the client
// gone) makes no work and costs nothing.
std::shared_ptr<FakeJobs> addDubbingJobRoutes(FakeService &service, std::shared_ptr<FakeWorks> works = {},
                                              Clock *clock = nullptr);

struct FakeDubbingContent {
    std::shared_ptr<FakeWorks> works;
    std::shared_ptr<FakeSpeakers> speakers;
    std::shared_ptr<FakeJobs> jobs;
};
// All of the above at once.
FakeDubbingContent addDubbingRoutes(FakeService &service, Clock *clock = nullptr);
// Turns real audio on for `content`'s jobs: voices, the seeded music under /static/audio/, each
// speaker's sample sentence in its own voice, exported files under /static/works/. `dataFolder`
// empty: FakeDubbingAudio::defaultDataFolder().
std::shared_ptr<FakeDubbingAudio> addDubbingAudio(FakeService &service, FakeDubbingContent &content,
                                                  const QString &dataFolder = {});

namespace fakedubbing {
// The event-stream text of one event: "event: <name>\ndata: <json>\n\n".
QByteArray event(const QByteArray &name, const QJsonObject &data);
// The data of the events of one name in an event-stream body, in order.
QList<QJsonObject> eventsNamed(const QByteArray &body, const QByteArray &name);
// A done event's data of a synthesis / music analysis.
QJsonObject ttsDone(const QString &ttsId, int durationMs = 1500);
QJsonObject bgmDone(const QString &bgmId, int durationMs = 30000);
// Raw PCM of the preview format: a quiet tone of `durationMs`.
QByteArray previewAudio(int durationMs);
} // namespace fakedubbing
