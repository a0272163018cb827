#include "shared/core/platform_modules.h"
#include "shared/services/media_player_backend.h"
#include "support/await_task.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_service.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// The real player, from the sound module as the app loads it.
std::unique_ptr<MediaPlayerBackend> makeModulePlayer()
{
    auto *make = MIRAVO_PLATFORM_FUNCTION(miravo_sound, miravoMakeMediaPlayerBackend, nullptr);
    return std::unique_ptr<MediaPlayerBackend>(make ? make() : nullptr);
}
} // namespace

// Every audio track the stand-in serves plays in the real player backend with its length.
class TestCatalogueMedia : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void servedAudioPlaysWithItsLength_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("speech_1") << "speech_1" << 7186;
        QTest::newRow("speech_2") << "speech_2" << 5801;
        QTest::newRow("speech_3") << "speech_3" << 5775;
        QTest::newRow("voice_sample") << "voice_sample" << 4469;
        QTest::newRow("music_1") << "music_1" << 8048;
        QTest::newRow("music_2") << "music_2" << 8048;
        QTest::newRow("music_3") << "music_3" << 8048;
    }
    void servedAudioPlaysWithItsLength()
    {
        QFETCH(QString, name);
        QFETCH(int, durationMs);
        FakeService service;
        QVERIFY(service.start());
        auto catalogue = addCatalogueRoutes(service);
        catalogue->seedSamples();
        const std::unique_ptr<MediaPlayerBackend> made = makeModulePlayer();
        QVERIFY(made);
        MediaPlayerBackend &player = *made;
        std::optional<std::chrono::milliseconds> length;
        connect(&player, &MediaPlayerBackend::durationChanged, this,
                [&](std::chrono::milliseconds d) { length = d; });
        QString failure;
        connect(&player, &MediaPlayerBackend::errorOccurred, this, [&](const QString &message) { failure = message; });
        // A machine without a sound device may refuse to play; the track must still load.
        auto playing = player.play(service.url(QStringLiteral("/static/audio/%1.mp3").arg(name)), 0.0);
        QVERIFY2(spinUntil([&] { return length.has_value() && length->count() > 0; }), qPrintable(failure));
        awaitTask(playing);
        player.stop();
        // Decoders differ by a frame or two at the ends.
        QVERIFY2(std::abs(int(length->count()) - durationMs) <= 120,
                 qPrintable(QStringLiteral("%1 ms").arg(length->count())));
    }

    // The media framework starts at the first play, not when the player is made: the settings
    // given before it wait for it.
    // The app's player (the provider's) loads the sound module at that play too.
    void thePlatformPlayerWaitsForTheFirstPlay_data()
    {
        QTest::addColumn<bool>("provided");
        QTest::newRow("the module's player") << false;
        QTest::newRow("the app's player") << true;
    }
    void thePlatformPlayerWaitsForTheFirstPlay()
    {
        QFETCH(bool, provided);
        FakeService service;
        QVERIFY(service.start());
        auto catalogue = addCatalogueRoutes(service);
        catalogue->seedSamples();
        ProviderContainer container;
        const std::unique_ptr<MediaPlayerBackend> made = provided ? nullptr : makeModulePlayer();
        QVERIFY(provided || made);
        MediaPlayerBackend &player = provided ? container.read(mediaPlayerBackendProvider) : *made;
        player.setVolume(0.25);
        player.setLooping(true);
        player.seek(1s);
        player.pause();
        player.stop();
        awaitTask(player.resume());
        QVERIFY(!player.duration());
        QVERIFY(!player.findChild<QMediaPlayer *>());

        auto playing = player.play(service.url(QStringLiteral("/static/audio/music_1.mp3")), 0.5);
        auto *platform = player.findChild<QMediaPlayer *>();
        QVERIFY(platform);
        QCOMPARE(platform->loops(), int(QMediaPlayer::Infinite));
        QCOMPARE(platform->audioOutput()->volume(), 0.5f);
        player.stop();
        QVERIFY(awaitTask(playing).isOk());
    }

    // A stop while the track still loads ends the start; the load's own outcome, coming later,
    // must not resume the start that has ended.
    void aStopWhileLoadingEndsTheStartOnce()
    {
        FakeService service;
        QVERIFY(service.start());
        auto catalogue = addCatalogueRoutes(service);
        catalogue->seedSamples();
        const std::unique_ptr<MediaPlayerBackend> made = makeModulePlayer();
        QVERIFY(made);
        MediaPlayerBackend &player = *made;
        auto playing = player.play(service.url(QStringLiteral("/static/audio/music_1.mp3")), 0.0);
        player.stop();
        QVERIFY(awaitTask(playing).isOk());
        auto *platform = player.findChild<QMediaPlayer *>();
        QVERIFY(platform);
        // The outcome of the load the stop left behind, and the events it posts.
        QVERIFY(spinUntil([&] { return platform->mediaStatus() != QMediaPlayer::LoadingMedia; }));
        int turns = 0;
        QVERIFY(spinUntil([&] { return ++turns > 20; }));
        auto again = player.play(service.url(QStringLiteral("/static/audio/music_2.mp3")), 0.0);
        QVERIFY(awaitTask(again).isOk());
        player.stop();
    }
};

QTEST_MAIN(TestCatalogueMedia)
#include "test_catalogue_media.moc"
