/*
 * Checks that OceanEngineTracker sends each event on two tracks: a call on the SDK channel and,
 * once an AdsApiService has been set, a POST to the ads track-event path. AppFixture provides the
 * signed-in app, the recorded channel calls and a fake HTTP service whose replies can fail on
 * demand. The tests also show that a refused or impossible track only reaches the log: it neither
 * invalidates the session nor stops the SDK call.
 */
#include "shared/services/ads_api_service.h"
#include "shared/services/ocean_engine_sdk_service.h"
#include "shared/services/ocean_engine_tracker.h"
#include "support/app_fixture.h"

#include <QSignalSpy>

class TestOceanEngineTracker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void purchaseGoesOutOnBothTracks()
    {
        AppFixture f;
        f.signedIn();
        // Only the channel calls made by trackPurchase are counted below.
        f.channel->calls.clear(); // the sign-in's own registration
        f.enableAdsTrack();
        // The amount 990 and the package id and name are passed through as they are, while content
        // type, count, payment channel, currency and success are filled in by the tracker.
        f.container.read(oceanEngineTrackerProvider).trackPurchase(990, "pkg-9", "配音包100条");

        QCOMPARE(f.channel->calls.size(), 1);
        QCOMPARE(f.channel->calls[0].method, QStringLiteral("trackPurchase"));
        QCOMPARE(f.channel->calls[0].arguments, (ChannelArguments{
                                                    {"amount", qint64(990)},
                                                    {"contentType", QStringLiteral("dubbing_package")},
                                                    {"contentName", QStringLiteral("配音包100条")},
                                                    {"contentId", QStringLiteral("pkg-9")},
                                                    {"contentNum", 1},
                                                    {"paymentChannel", QStringLiteral("wechat")},
                                                    {"currency", QStringLiteral("¥")},
                                                    {"isSuccess", true},
                                                }));
        // The ads POST goes out in the background, so its arrival is polled; its body carries only
        // the event type and the amount.
        QTRY_COMPARE(f.service.count("POST", AdsApiService::trackEventPath), 1);
        QCOMPARE(f.service.requests("POST", AdsApiService::trackEventPath)[0].body,
                 QByteArray(R"({"event_type":"purchase","amount":990})"));
    }

    // One row sets an AdsApiService whose POST the server refuses; the other tracks before any
    // AdsApiService is set.
    void failuresStayInTheLog_data()
    {
        QTest::addColumn<bool>("adsApiSet");
        QTest::newRow("service refuses the track") << true;
        QTest::newRow("before the boot set the service") << false;
    }
    void failuresStayInTheLog()
    {
        QFETCH(bool, adsApiSet);
        AppFixture f;
        f.signedIn();
        f.channel->calls.clear();
        OceanEngineTracker &tracker = f.container.read(oceanEngineTrackerProvider);
        std::shared_ptr<AdsApiService> ads;
        if (adsApiSet) {
            ads = std::make_shared<AdsApiService>(f.api());
            tracker.setAdsApi(ads);
        }
        // The next POST to the track path gets a 500; the spy below checks that such a refusal
        // never emits sessionInvalid.
        f.service.failNext("POST", AdsApiService::trackEventPath, 500, "internal_server_error");
        QSignalSpy invalid(&f.api(), &ApiClient::sessionInvalid);
        tracker.trackRegister();
        QCOMPARE(f.channel->calls.size(), 1); // the SDK track goes out either way
        // With no AdsApiService set there is nothing to POST, yet the SDK call above still went
        // out.
        if (!adsApiSet) {
            QCOMPARE(f.service.count("POST", AdsApiService::trackEventPath), 0);
            return;
        }
        // The background track holds the service until it has handled the refusal.
        QTRY_COMPARE(ads.use_count(), 2);
        QCOMPARE(f.service.count("POST", AdsApiService::trackEventPath), 1);
        QCOMPARE(invalid.count(), 0);
    }

    void withoutTheSdkOnlyTheErrorLineIsWritten()
    {
        // The app log's sink collects every written line, so the count below shows that nothing
        // but one line was written.
        QStringList lines;
        appLog().setSink([&](const QString &line) { lines << line; });
        // A channel with no SDK behind it: the register track fails with a missing-plugin error.
        AbsentOceanEngineChannel absent;
        OceanEngineSDKService sdk(absent);
        QCoro::waitFor(sdk.trackRegister());
        appLog().setSink(nullptr);
        QCOMPARE(lines.size(), 1);
        // The line is written at error level and ends with the channel's missing-plugin message.
        QVERIFY(lines[0].startsWith("[E] "));
        QVERIFY(lines[0].endsWith("注册事件上报失败: MissingPluginException(No implementation found for method "
                                  "trackRegister on channel ocean_engine_sdk)"));
    }
};

QTEST_GUILESS_MAIN(TestOceanEngineTracker)
#include "test_ocean_engine_tracker.moc"
