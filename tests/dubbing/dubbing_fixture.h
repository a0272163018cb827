/*
 * Sets up dubbing tests. DubbingFixture builds on AppFixture, adds dubbing routes to the fake
 * service, swaps in a recording toaster, optionally signs in, and then clears recorded requests so
 * tests see only their own calls. Its helpers seed voice and music jobs that the service still
 * holds and read back the last request body for a method and path. StateLog collects every state
 * the dubbing notifier emits.
 */
#pragma once

#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/services/dubbing_api_service.h"
#include "support/app_fixture.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_toaster.h"

#include <QJsonDocument>

// Readable QCOMPARE failures (found by argument-dependent lookup).
inline char *toString(const DubbingState &state)
{
    // qstrdup hands QTest a heap copy that it frees after printing; returning the temporary
    // QByteArray's data would leave a dangling pointer.
    return qstrdup(dubbingStateToString(state).toUtf8().constData());
}

// A signed-in app container against the stand-in service with its dubbing routes, and a toaster
// that records what it shows.
struct DubbingFixture : AppFixture {
    static inline const QString ttsPath = QStringLiteral("/api/v1/dubbing/tts");
    static inline const QString bgmPath = QStringLiteral("/api/v1/dubbing/bgm");
    static inline const QString exportPath = QStringLiteral("/api/v1/dubbing/export");
    static inline const QString worksPath = QStringLiteral("/api/v1/dubbing-works");
    static inline const QString profilePath = QStringLiteral("/api/v1/users/profile");

    // Members initialise after the AppFixture base, so service and clock already exist here;
    // content.jobs is what the held helpers seed.
    FakeDubbingContent content = addDubbingRoutes(service, &clock);
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();

    explicit DubbingFixture(bool signIn = true)
    {
        // The override comes before sign-in, so toasts raised from then on reach the recording
        // toaster.
        container.overrideWith<Toaster>(toasterProvider, toaster);
        if (signIn)
            signedIn();
        // Dropping the sign-in traffic makes request counts start at zero for each test.
        service.clearRequests();
    }

    DubbingNotifier &dubbing() { return container.read(dubbingProvider); }

    static Speaker speaker(int id, int maxSampleRate = 24000)
    {
        Speaker s;
        s.id = id;
        s.name = QStringLiteral("voice %1").arg(id);
        s.maxSampleRate = maxSampleRate;
        return s;
    }

    // A voice the stand-in still holds, so previews and exports of it go through.
    TtsResult heldTts(const QString &id = QStringLiteral("tts-a"))
    {
        content.jobs->tts.insert(id, {1500});
        return TtsResult{id, {1, 2, 3}, 10, 1500, QDateTime::fromString("2026-01-05T10:00:00Z", Qt::ISODate)};
    }
    BgmResult heldBgm(const QString &id = QStringLiteral("bgm-a"))
    {
        content.jobs->bgm.insert(id, {30000});
        return BgmResult{id,  QStringLiteral("https://cdn.example/a.mp3"), QStringLiteral("晴天"), {4, 5}, 10, 30000,
                         QDateTime::fromString("2026-01-05T10:00:00Z", Qt::ISODate)};
    }

    QJsonObject lastBody(const QByteArray &method, const QString &path) const
    {
        // QList::value on the last index returns the newest request; with no matching requests the
        // index is -1, so a default request and an empty object come back.
        return service.requests(method, path).value(service.count(method, path) - 1).json.toObject();
    }
    QByteArray lastRawBody(const QByteArray &method, const QString &path) const
    {
        return service.requests(method, path).value(service.count(method, path) - 1).body;
    }
};

// Every state the notifier passes through, in order.
struct StateLog {
    QList<DubbingState> states;
    QMetaObject::Connection connection;

    explicit StateLog(DubbingNotifier &notifier)
    {
        // The notifier is the context object, so the connection ends if the notifier goes first,
        // and the destructor disconnects if the log dies first.
        connection = QObject::connect(&notifier, &DubbingNotifier::stateChanged, &notifier,
                                      [this, &notifier] { states.append(notifier.state()); });
    }
    ~StateLog() { QObject::disconnect(connection); }

    // The messages of the exporting states, in order.
    QStringList exportingMessages() const
    {
        QStringList out;
        for (const DubbingState &s : states) {
            // Only exporting states contribute a message; all other states are skipped.
            if (const auto *e = std::get_if<DubbingStateExporting>(&s))
                out.append(e->message);
        }
        return out;
    }
};
