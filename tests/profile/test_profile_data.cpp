/*
 * Checks the profile data layer from JSON up to the providers: parsing and writing the profile
 * record, picking a display name, the profile notifier's status as sign-in changes, the WeChat
 * binding query, the profile API service's feedback and paged quota lists, and the cache-size
 * value. Most tests build an AppFixture, sign in, and shape the fake server first, with failNext,
 * enqueue, delay or the account values in routes. Only then do they read a provider from the
 * fixture's container. Delayed replies are released by advancing the fixture's fake clock. Results
 * are read by polling with QTRY_* or by waiting on the coroutine tasks with QCoro::waitFor or
 * awaitTask.
 */
#include "features/profile/providers/cache_size.h"
#include "features/profile/providers/profile_notifier.h"
#include "features/profile/providers/wechat_binding.h"
#include "features/profile/services/profile_api_service.h"
#include "support/app_fixture.h"
#include "utils/storage_manager.h"

#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using ProfileStatus = ProfileNotifier::Status;

namespace {
// Shared by route counts, injected failures and queued replies; it must match the path the service
// requests, or those helpers target a route that is never hit.
constexpr auto profilePath = "/api/v1/users/profile";

// Unwraps a JsonRead and aborts the whole run with qFatal on a parse error instead of failing one
// test, so it suits only JSON that must parse; the rejection cases call fromJson directly.
UserProfile read(const QJsonObject &json)
{
    const JsonRead<UserProfile> p = UserProfile::fromJson(json);
    if (!p)
        qFatal("unreadable profile: %s", qPrintable(p.error));
    return *p.value;
}
} // namespace

class TestProfileData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void profileRecord()
    {
        // With only open_id given, every other field takes its default: zero dubbings, not an
        // agency, and no nickname at all (nullopt, not an empty string).
        const UserProfile bare = read({{"open_id", "o1"}});
        QCOMPARE(bare.availableDubbings, 0);
        QVERIFY(!bare.isAgency);
        QCOMPARE(bare.nickName, std::nullopt);
        QCOMPARE(read({{"open_id", "o1"}, {"available_dubbings", 12.0}}).availableDubbings, 12);
        // A fractional count is accepted and cut toward zero, so 12.9 reads as 12, not 13.
        QCOMPARE(read({{"open_id", "o1"}, {"available_dubbings", 12.9}}).availableDubbings, 12);
        QVERIFY(!UserProfile::fromJson({{"nick_name", "n"}}));                          // open_id required
        QVERIFY(!UserProfile::fromJson({{"open_id", "o1"}, {"is_agency", 1}}));         // not a boolean
        // 1e19 is above the largest qint64 (about 9.22e18), so the read is refused rather than
        // wrapped or clamped.
        QVERIFY(!UserProfile::fromJson({{"open_id", "u1"}, {"available_dubbings", 1e19}})); // past every qint64
        const UserProfile full = read({{"open_id", "o1"}, {"nick_name", "n"}, {"avatar", "https://a/x.png"},
                                       {"phone_num", "138"}, {"invite_code", "I"}, {"available_dubbings", 3},
                                       {"is_agency", true}});
        // The expected bytes pin the key order and the compact form that toJson writes; reordering
        // the fields when writing breaks this comparison.
        QCOMPARE(full.toJson().toJson(),
                 QByteArray(R"({"open_id":"o1","nick_name":"n","avatar":"https://a/x.png","phone_num":"138",)"
                            R"("invite_code":"I","available_dubbings":3,"is_agency":true})"));
        // Writing and then parsing again gives a record equal to the original, so no field is lost
        // on the way.
        QCOMPARE(read(full.toJson().toJsonValue().toObject()), full);
    }

    // Rows give the order of preference: trimmed nickname, then phone, then open id. A nickname
    // that is present but empty, or becomes empty once characters are dropped, still wins and
    // gives "", with no fallback.
    void displayName_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("expected");
        // The spaces around the nickname are trimmed away.
        QTest::newRow("nickname") << QJsonObject{{"open_id", "o"}, {"nick_name", " 小明 "}, {"phone_num", "138"}} << "小明";
        QTest::newRow("phone when no nickname") << QJsonObject{{"open_id", "o"}, {"phone_num", "138"}} << "138";
        QTest::newRow("open id last") << QJsonObject{{"open_id", "o-1"}} << "o-1";
        QTest::newRow("empty nickname is used") << QJsonObject{{"open_id", "o"}, {"nick_name", ""}, {"phone_num", "1"}} << "";
        // Accented Latin, Cyrillic and the right-to-left override character are all dropped,
        // leaving nothing, and the empty result is kept.
        QTest::newRow("only removed characters") << QJsonObject{{"open_id", "o"}, {"nick_name", "\u00e9\u0416\u202e"}} << "";
        // Only the trailing accented letter goes; ASCII, CJK, full-width punctuation, emoji and
        // symbols stay.
        QTest::newRow("kept: ascii, cjk, full-width, emoji, symbols")
            << QJsonObject{{"open_id", "o"}, {"nick_name", "Ab1 中文，！😀☀✨é"}} << "Ab1 中文，！😀☀✨";
    }
    void displayName()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, expected);
        QCOMPARE(read(json).displayName(), expected);
    }

    void followsTheSignIn()
    {
        AppFixture f;
        // The quota is set before sign-in so that the first profile fetch already sees it.
        f.routes->account("u13800000000").quota = 42;
        ProfileNotifier &profile = f.container.read(profileProvider);
        // Read before any sign-in: the provider exists but waits, reporting Loading.
        QCOMPARE(profile.status(), ProfileStatus::Loading);
        AuthNotifier &auth = f.signedIn();
        // The load runs asynchronously after sign-in, so the status is polled rather than checked
        // once.
        QTRY_COMPARE(profile.status(), ProfileStatus::Loaded);
        QCOMPARE(profile.profile()->availableDubbings, 42);
        // The expected open id shows that the fake routes derive it from the account id with an
        // "open-" prefix.
        QCOMPARE(profile.profile()->openId, QStringLiteral("open-u13800000000"));

        // The logout is awaited in full so that the next check sees the reset status, not a
        // leftover Loaded.
        QCoro::waitFor(auth.logout());
        QCOMPARE(profile.status(), ProfileStatus::Loading);
    }

    void buildWhileSignedInLoadsRightAfter()
    {
        AppFixture f;
        f.signedIn();
        ProfileNotifier &profile = f.container.read(profileProvider);
        // Built while already signed in, it still starts at Loading; the fetch starts after
        // construction returns.
        QCOMPARE(profile.status(), ProfileStatus::Loading); // not inside the build
        QTRY_COMPARE(profile.status(), ProfileStatus::Loaded);
        // Exactly one GET: building while signed in must not fetch twice.
        QCOMPARE(f.service.count("GET", profilePath), 1);
    }

    void loadAndRefreshOutcomes()
    {
        AppFixture f;
        f.signedIn();
        ProfileNotifier &profile = f.container.read(profileProvider);
        QTRY_COMPARE(profile.status(), ProfileStatus::Loaded);

        // failNext affects only the next matching request; the ones after it reach the normal
        // route again.
        f.service.failNext("GET", profilePath, 500, "internal_server_error");
        // A failed refresh reports false but keeps the profile already shown.
        QVERIFY(!awaitTask(profile.refreshProfile()));
        QCOMPARE(profile.status(), ProfileStatus::Loaded); // a shown profile stays

        f.service.failNext("GET", profilePath, 403, "permission_error");
        QCoro::waitFor(profile.loadProfile());
        // A load, unlike a refresh, replaces the profile with an error state carrying the message
        // mapped from the permission_error code.
        QCOMPARE(profile.state(), ProfileState(ProfileStateError{"权限不足，无法执行此操作"}));

        f.routes->account("u13800000000").quota = 7;
        QVERIFY(awaitTask(profile.refreshProfile()));
        QCOMPARE(profile.profile()->availableDubbings, 7);

        // A 200 reply whose body lacks open_id; the parse failure is treated as a failed call.
        f.service.enqueue("GET", profilePath, FakeReply::json(200, QJsonObject{{"nick_name", "x"}}));
        QCoro::waitFor(profile.loadProfile());
        QCOMPARE(profile.status(), ProfileStatus::Error); // a body without open_id fails the call
    }

    void anAnswerArrivingAfterASignOutIsDropped_data()
    {
        QTest::addColumn<bool>("refresh");
        QTest::newRow("load") << false;
        QTest::newRow("refresh") << true;
    }
    void anAnswerArrivingAfterASignOutIsDropped()
    {
        // Runs the same scenario for loadProfile and refreshProfile.
        QFETCH(bool, refresh);
        AppFixture f;
        AuthNotifier &auth = f.signedIn();
        ProfileNotifier &profile = f.container.read(profileProvider);
        QTRY_COMPARE(profile.status(), ProfileStatus::Loaded);

        f.service.delay(profilePath, 500);
        // Two optionals because the two calls return different task types; only the one for the
        // row is started.
        std::optional<QCoro::Task<bool>> refreshing;
        std::optional<QCoro::Task<>> loading;
        if (refresh)
            refreshing.emplace(profile.refreshProfile());
        else
            loading.emplace(profile.loadProfile());
        // The first GET is the initial load; waiting for the second makes the sign-out fall
        // between the held request and its reply.
        QTRY_COMPARE(f.service.count("GET", profilePath), 2);
        QCoro::waitFor(auth.localLogout());
        QCOMPARE(profile.status(), ProfileStatus::Loading);
        // The fake clock, not real time, holds the delayed reply; advancing it by the full 500 ms
        // releases the reply after the sign-out.
        f.clock.advance(500ms);
        if (refreshing)
            QVERIFY(!awaitTask(*refreshing));
        else
            QCoro::waitFor(*loading);
        // The late reply leaves the status at Loading, so a signed-out user never gets the old
        // profile back.
        QCOMPARE(profile.status(), ProfileStatus::Loading);
    }

    void identitiesAndWechatBinding_data()
    {
        QTest::addColumn<bool>("wechat");
        QTest::addColumn<bool>("fails");
        QTest::newRow("bound") << true << false;
        QTest::newRow("not bound") << false << false;
        // The failing row uses an unbound account, so only the error flag is checked, not the
        // value.
        QTest::newRow("query fails") << false << true;
    }
    void identitiesAndWechatBinding()
    {
        QFETCH(bool, wechat);
        QFETCH(bool, fails);
        AppFixture f;
        f.signedIn();
        // Set after sign-in but before watching, since the binding query is sent only once the
        // provider is watched.
        f.routes->account("u13800000000").wechat = wechat;
        if (fails)
            f.service.failNext("GET", "/api/v1/user/identities", 500, "internal_server_error");
        const auto binding = f.container.watch(wechatBindingProvider);
        // Right after watching, the value is loading; the reply comes later through the event
        // loop.
        QVERIFY(binding->value().isLoading());
        QTRY_VERIFY(!binding->value().isLoading());
        QCOMPARE(binding->value().hasError(), fails);
        if (!fails)
            QCOMPARE(binding->value().value(), wechat);
        // QList::value(0) gives a default request when none was made, so a missing query shows up
        // as a mismatch here, not a crash.
        const FakeRequest request = f.service.requests("GET", "/api/v1/user/identities").value(0);
        QCOMPARE(request.query, (QList<std::pair<QString, QString>>{{"provider", "wechat"}}));

        ProfileApiService &api = f.container.read(profileApiServiceProvider);
        // An empty provider argument sends no query at all and returns every identity, the phone
        // one first.
        const auto all = awaitTask(api.getIdentities({}));
        QVERIFY(all.isOk());
        QCOMPARE(all.value().value(0), (Identity{"phone", "13800000000"}));
        // The second request is the direct getIdentities call, with no provider filter.
        QVERIFY(f.service.requests("GET", "/api/v1/user/identities").value(1).query.isEmpty());
    }

    // Nothing to see from outside: the value is gone, so the check is that its late answer
    // touches nothing that was freed (a crash, or a report under a memory checker).
    void aReleasedBindingsLateAnswerTouchesNothing()
    {
        AppFixture f;
        f.signedIn();
        // Both the binding's query and the direct call below are held for 100 ms of fake clock.
        f.service.delay("/api/v1/user/identities", 100);
        auto binding = f.container.watch(wechatBindingProvider);
        auto later = f.container.read(profileApiServiceProvider).getIdentities({});
        // Waits until both requests are in flight before the binding is released.
        QTRY_COMPARE(f.service.count("GET", "/api/v1/user/identities"), 2);
        // Drops the test's only handle while its reply is still pending.
        binding.reset();
        // Releases both held replies, the released binding's among them.
        f.clock.advance(100ms);
        QVERIFY(awaitTask(later).isOk()); // the released value's answer came in meanwhile
    }

    void feedbackSendsTheFixedPlatform()
    {
        AppFixture f;
        f.signedIn();
        ProfileApiService &api = f.container.read(profileApiServiceProvider);
        QVERIFY(awaitTask(api.submitFeedback("太好用了")).isOk());
        // The body's key order is content, then platform, and the platform is always "android",
        // whatever system runs the test.
        QCOMPARE(f.service.requests("POST", "/api/v1/users/feedback").value(0).body,
                 QByteArray(R"({"content":"太好用了","platform":"android"})"));
        // The fake server stores the content exactly as received.
        QCOMPARE(f.routes->feedback, QStringList{"太好用了"});
    }

    void quotaListsPage()
    {
        AppFixture f;
        f.signedIn();
        // 25 packages with a page size of 20 give a full first page and a second page of 5.
        f.routes->account("u13800000000").packages = 25;
        f.routes->setConsumptionsPerPackage(3);
        ProfileApiService &api = f.container.read(profileApiServiceProvider);

        const auto first = awaitTask(api.getUserDubbingPackages());
        QVERIFY(first.isOk());
        QCOMPARE(first.value().data.size(), 20);
        // The first package's price of 0 and the second's remaining count of 90 come from the fake
        // routes' seeded data.
        QCOMPARE(first.value().data[0].price, 0);
        QCOMPARE(first.value().data[1].remainCount, 90);
        // The cursor is the offset of the next item as text, "20" after one page of 20.
        QCOMPARE(first.value().pagination.nextCursor, std::optional<QString>("20"));
        const auto second = awaitTask(api.getUserDubbingPackages(first.value().pagination.nextCursor));
        QCOMPARE(second.value().data.size(), 5);
        QVERIFY(!second.value().pagination.hasMore());
        // Query pairs are compared in order: page_size first, then the cursor passed back from the
        // first page.
        QCOMPARE(f.service.requests("GET", "/api/v1/dubbing-packages").value(1).query,
                 (QList<std::pair<QString, QString>>{{"page_size", "20"}, {"next_cursor", "20"}}));

        // With three consumptions per package, reading pkg-2 from cursor "1" is expected to return
        // the remaining two.
        const auto records = awaitTask(api.getConsumptions("pkg-2", QStringLiteral("1")));
        QVERIFY(records.isOk());
        QCOMPARE(records.value().data.size(), 2);
        QCOMPARE(records.value().data[0].packageId, std::optional<QString>("pkg-2"));
        // user_package_id goes between page_size and next_cursor.
        QCOMPARE(f.service.requests("GET", "/api/v1/dubbing-packages/consumptions").value(0).query,
                 (QList<std::pair<QString, QString>>{{"page_size", "20"}, {"user_package_id", "pkg-2"}, {"next_cursor", "1"}}));
    }

    void quotaListBodies_data()
    {
        QTest::addColumn<QJsonObject>("body");
        // "more" matters only for rows that parse.
        QTest::addColumn<int>("items"); // -1: the call fails
        QTest::addColumn<bool>("more");
        QTest::newRow("no data, no pagination") << QJsonObject{} << 0 << false;
        QTest::newRow("empty next cursor") << QJsonObject{{"data", QJsonArray{QJsonObject{{"id", "p"}}}},
                                                          {"pagination", QJsonObject{{"next_cursor", ""}}}}
                                           << 1 << false;
        // An item without an id fails the whole page, not only that item.
        QTest::newRow("item without id") << QJsonObject{{"data", QJsonArray{QJsonObject{{"price", 1}}}}} << -1 << false;
        QTest::newRow("count as text") << QJsonObject{{"data", QJsonArray{QJsonObject{{"id", "p"}, {"total_count", "1"}}}}}
                                       << -1 << false;
        QTest::newRow("count past every integer")
            << QJsonObject{{"data", QJsonArray{QJsonObject{{"id", "p"}, {"total_count", 1e19}}}}} << -1 << false;
        // 3e9 is above the largest int (2147483647), so the page size is refused.
        QTest::newRow("page size past an int")
            << QJsonObject{{"data", QJsonArray{QJsonObject{{"id", "p"}}}}, {"pagination", QJsonObject{{"page_size", 3e9}}}}
            << -1 << false;
    }
    void quotaListBodies()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, items);
        QFETCH(bool, more);
        AppFixture f;
        f.signedIn();
        // The queued reply takes the place of the fake route's answer for this one request.
        f.service.enqueue("GET", "/api/v1/dubbing-packages", FakeReply::json(200, body));
        const auto page = awaitTask(f.container.read(profileApiServiceProvider).getUserDubbingPackages());
        QCOMPARE(page.isOk(), items >= 0);
        if (page.isOk()) {
            QCOMPARE(page.value().data.size(), items);
            QCOMPARE(page.value().pagination.hasMore(), more);
            if (items)
                QCOMPARE(page.value().data[0].status, QStringLiteral("active"));
        } else {
            // Every malformed body maps to the internalServer error type, whatever field was
            // wrong.
            QCOMPARE(page.error().type(), ApiErrorType::internalServer);
        }
    }

    void cacheSizeAndClear()
    {
        QTemporaryDir temp;
        // Set before the provider is created, since the folder is measured when the provider is
        // built.
        StorageManager::setTemporaryDirectory(temp.path());
        ProviderContainer container;
        auto size = container.watch(cacheSizeProvider);
        // No download folder at all is measured as zero, not reported as an error.
        QCOMPARE(size->value(), AsyncValue<QString>::data("0.0M")); // no folder yet

        QDir().mkpath(temp.filePath("download"));
        QFile file(temp.filePath("download/a.mp3"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 1,048,576 + 204,800 = 1,253,376 bytes, about 1.195 MiB, which shows as "1.2M" with one
        // decimal.
        file.write(QByteArray(1024 * 1024 + 1024 * 200, 'x'));
        file.close();
        // Releasing the last handle first makes the next watch build a new instance instead of
        // reusing the old one.
        size.reset();
        size = container.watch(cacheSizeProvider); // made afresh: measured again
        QCOMPARE(size->value(), AsyncValue<QString>::data("1.2M"));

        // The spy is attached after the second build, so only the change made by clear is counted.
        QSignalSpy changed(size.get(), &CacheSize::valueChanged);
        QCoro::waitFor(size->clear());
        QCOMPARE(size->value(), AsyncValue<QString>::data("0.0M"));
        QCOMPARE(changed.count(), 1);
        // Clearing empties the folder but keeps the folder itself.
        QVERIFY(QDir(temp.filePath("download")).exists());
        QVERIFY(QDir(temp.filePath("download")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProfileData)
#include "test_profile_data.moc"
