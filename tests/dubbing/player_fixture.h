#pragma once

#include <QDeadlineTimer>
#include <functional>

#include "app/audio_engine.h"
#include "features/dubbing/providers/audio_player_notifier.h"
#include "features/dubbing/services/audio_player_service.h"
#include "features/dubbing/services/mix_preview_stream.h"

#include "dubbing_fixture.h"

// The dubbing fixture with the preview player on the manual clock: the engine has no device, so
// its clock-paced output consumes audio as the clock moves, and frames tick on the same clock.
struct PlayerFixture : DubbingFixture {
    static inline const QString mixPath = QStringLiteral("/api/v1/dubbing/mix-preview");

    explicit PlayerFixture(bool signIn = true) : DubbingFixture(signIn)
    {
        container.overrideWith(audioEngineProvider, Provider<AudioEngine>::Factory([](ProviderContainer &c) {
            return std::make_shared<AudioEngine>(c.read(clockProvider), AudioDeviceOpener{});
        }));
    }

    AudioPlayerService &playerService() { return container.read(audioPlayerServiceProvider); }
    AudioPlayerNotifier &player()
    {
        if (!m_player)
            m_player = container.watch(audioPlayerProvider);
        return *m_player;
    }

    // A preview answer of `pcm` in pieces of `pieceBytes`, `delayMs` apart, announcing `header`.
    static FakeReply previewReply(const QByteArray &pcm, qsizetype pieceBytes, int delayMs,
                                  std::optional<QByteArray> header)
    {
        QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/octet-stream"}};
        if (header)
            headers.append({"X-Duration-Ms", *header});
        FakeReply reply = FakeReply::raw(200, {}, headers);
        for (qsizetype at = 0; at < pcm.size(); at += pieceBytes)
            reply.pieces.append({pcm.mid(at, pieceBytes), reply.pieces.isEmpty() ? 0 : delayMs});
        return reply;
    }

    // Opens a scripted preview through the real client and gives its stream and announced duration.
    MixPreviewStreamResult openPreview(FakeReply reply)
    {
        service.enqueue("POST", mixPath, std::move(reply));
        DubbingApiService &api = container.read(dubbingApiServiceProvider);
        const auto result = awaitTask(api.mixPreviewStream(QStringLiteral("tts-a"), std::nullopt, MixParams{}));
        return result.isOk() ? result.value() : MixPreviewStreamResult{};
    }

    // Plays on until `done` holds. The stand-in's pieces are timed on the clock but travel through
    // real sockets: the clock moves in 16 ms steps while the player has audio to play or the
    // stand-in holds its next piece back on the clock, and stays while the player waits for bytes
    // already on their way. Moved on meanwhile, it ran ahead of the sockets on a busy machine (12 s
    // of clock in 60 ms) and into the preview's receive timeout. The wall-clock limit only ends a
    // test that would otherwise hang.
    bool playUntil(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(std::chrono::seconds(10));
        while (!done() && !deadline.hasExpired()) {
            if (waitsForBytesOnTheirWay()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
                continue;
            }
            clock.advance(std::chrono::milliseconds(16));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }

    // The player waits for the preview's next bytes (it is loading and still receiving), and the
    // stand-in has sent them: only the sockets can bring them, not the clock. The next piece held
    // back on the clock says nothing of the last one, which may still be on its way.
    bool waitsForBytesOnTheirWay()
    {
        const bool receiving = playerService().hasCachedAudio() && !playerService().hasCompleteAudio();
        if (player().state().status != PlayerStatus::loading || !receiving)
            return false;
        // The preview's format: 24 kHz mono, two bytes a sample.
        const qint64 received = playerService().bufferedDurationUs() * 48 / 1000;
        return !service.holdsPieces() || service.streamedBytes() > received + 1;
    }

    void play(std::chrono::milliseconds span)
    {
        for (qint64 at = 0; at < span.count(); at += 16) {
            clock.advance(std::chrono::milliseconds(std::min<qint64>(16, span.count() - at)));
            QCoreApplication::processEvents();
        }
    }

private:
    std::shared_ptr<AudioPlayerNotifier> m_player;
};

inline char *toString(const AudioPlayerState &state)
{
    return qstrdup(state.toString().toUtf8().constData());
}
