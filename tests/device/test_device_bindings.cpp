/*
 * Tests device bindings from JSON decoding of a single record up to the notifier that holds the
 * signed-in account's list. BindingsFixture signs in, serves the binding routes from a fake
 * service that shares the fixture's clock, and reads the notifier from the container. Every change
 * made through the notifier goes to the service and is followed by a reload. The tests show how
 * late, failed or overtaken loads are settled, so that the newest load wins and a binding the
 * service has confirmed is kept. Signing out resets the list and drops any answer still in flight.
 */
#include "features/device/providers/device_binding_notifier.h"
#include "features/device/services/device_binding_api_service.h"
#include "support/app_fixture.h"
#include "support/fake_device_routes.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace std::chrono_literals;

namespace {
const QString kBindingTestPath = QStringLiteral("/api/v1/device-bindings");
const QString kBindingTestUser = QStringLiteral("u13800000000");

// The vid 0x05D6 and pid 0x03E8 are 1494 and 1000 in decimal, the values that appear in the JSON
// expectations below.
QJsonObject bindingJson(const QString &mac, const QString &name, const QString &uuid = {})
{
    return QJsonObject{{"device_mac", mac}, {"device_name", name}, {"device_uuid", uuid}, {"vid", 0x05D6},
                       {"pid", 0x03E8}};
}

// A signed-in account with the binding routes; the notifier is built on first use.
struct BindingsFixture : AppFixture {
    // Initialized before the constructor body runs, so the routes are in place before signedIn()
    // triggers any load.
    std::shared_ptr<FakeDeviceBindings> bindings = addDeviceBindingRoutes(service, &clock);

    BindingsFixture() { signedIn(); }
    DeviceBindingNotifier &notifier() { return container.read(deviceBindingProvider); }
    DeviceBindingList loaded()
    {
        DeviceBindingNotifier &n = notifier();
        // Starts the load; the wait that follows returns once loading ends, and its result is
        // ignored because the list is read right after.
        n.build();
        (void)QTest::qWaitFor([&n] { return !n.state().isLoading(); });
        return n.bindings();
    }
    // Reads the notifier's list as it currently stands, without starting a load.
    QStringList macs()
    {
        QStringList out;
        for (const DeviceBindingResponse &b : container.read(deviceBindingProvider).bindings())
            out << b.deviceMac;
        return out;
    }
};
} // namespace

class TestDeviceBindings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Missing or null members fall back to 0 or empty, and a decimal vid is cut to its integer
    // part (1494.9 gives 1494). A member of the wrong JSON type rejects the whole record.
    void recordTyping_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<qint64>("vid");
        QTest::addColumn<QString>("displayName");
        QTest::newRow("full") << QByteArray(R"({"id":"b1","device_mac":"M","device_name":"N","device_uuid":"U",)"
                                            R"("vid":1494,"pid":1000,"remark":"R","created_at":"t"})")
                              << true << qint64(1494) << "R";
        QTest::newRow("missing members") << QByteArray(R"({"device_name":"N"})") << true << qint64(0) << "N";
        QTest::newRow("nulls") << QByteArray(R"({"device_name":"N","vid":null,"remark":null})") << true << qint64(0)
                               << "N";
        QTest::newRow("vid as 1494.0") << QByteArray(R"({"vid":1494.0})") << true << qint64(1494) << "";
        QTest::newRow("vid truncated") << QByteArray(R"({"vid":1494.9})") << true << qint64(1494) << "";
        // The remark is shown as the display name even when it is only spaces; device_name is used
        // only when no remark is present.
        QTest::newRow("blank remark shown") << QByteArray(R"({"device_name":"N","remark":"  "})") << true
                                            << qint64(0) << "  ";
        QTest::newRow("id as number") << QByteArray(R"({"id":42})") << false << qint64(0) << "";
        QTest::newRow("vid as text") << QByteArray(R"({"vid":"1494"})") << false << qint64(0) << "";
        QTest::newRow("remark as bool") << QByteArray(R"({"remark":true})") << false << qint64(0) << "";
    }
    void recordTyping()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QFETCH(qint64, vid);
        QFETCH(QString, displayName);
        // A JSON value that is not an object still reaches fromJson as an empty object, which
        // decodes with defaults.
        const JsonRead<DeviceBindingResponse> read = DeviceBindingResponse::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(bool(read), reads);
        if (!reads)
            return;
        QCOMPARE(read.value->vid, vid);
        QCOMPARE(read.value->displayName(), displayName);
        // Written back: the same eight keys.
        QCOMPARE(*DeviceBindingResponse::fromJson(read.value->toJson().toJsonValue().toObject()).value, *read.value);
    }

    // A single bad element, whether of the wrong type or not an object at all, fails the whole
    // list, as does a top-level object. An empty array decodes to zero bindings.
    void aWrongElementFailsTheWholeList()
    {
        QVERIFY(!DeviceBindingResponse::listFromJson(QJsonDocument::fromJson(R"([{"id":"b1"},{"id":42}])").array()));
        QVERIFY(!DeviceBindingResponse::listFromJson(QJsonDocument::fromJson(R"([{"id":"b1"},3])").array()));
        QVERIFY(!DeviceBindingResponse::listFromJson(QJsonDocument::fromJson(R"({"id":"b1"})").object()));
        QCOMPARE(DeviceBindingResponse::listFromJson(QJsonArray{}).value->size(), 0);
    }

    void createSendsTheKeysInOrder()
    {
        BindingsFixture f;
        DeviceBindingApiService api(f.api());
        // The arguments after the four strings are pid 1000, uid 1 and vid 0x05D6, as the expected
        // body confirms.
        const auto created = awaitTask(api.createBinding("C4:AC", "", "", "", 1000, 1, 0x05D6));
        QVERIFY(created.isOk());
        QCOMPARE(created.value().id, QStringLiteral("b1"));
        // The body keeps a fixed key order and sends empty strings rather than leaving keys out.
        QCOMPARE(f.service.requests("POST", kBindingTestPath).value(0).body,
                 QByteArray(R"({"device_mac":"C4:AC","device_name":"","device_uuid":"","vid":1494,"pid":1000,)"
                            R"("uid":1,"firmware_version":"","remark":""})"));
    }

    // An id that would not stay a single path segment is refused before any request is made.
    void idsThatAreNoPathSegmentSendNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("sent");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "b/1" << false;
        // A question mark is kept in the path as it stands rather than starting a query, so this
        // id is sent; its calls still fail because no binding has that id.
        QTest::newRow("question mark stays in the path") << "b?1" << true;
    }
    void idsThatAreNoPathSegmentSendNothing()
    {
        QFETCH(QString, id);
        QFETCH(bool, sent);
        BindingsFixture f;
        f.loaded();
        DeviceBindingNotifier &n = f.notifier();
        QVERIFY(!awaitTask(n.updateRemark(id, "x")));
        QVERIFY(!awaitTask(n.deleteBinding(id)));
        int requests = 0;
        // Counts only PUT and DELETE requests, so the initial GET load is left out of the count.
        for (const FakeRequest &request : f.service.requests()) {
            if (request.method == "PUT" || request.method == "DELETE") {
                ++requests;
                QCOMPARE(request.path, kBindingTestPath + "/" + id);
            }
        }
        // Two requests are expected when the id is sent: one for the remark update and one for the
        // delete.
        QCOMPARE(requests, sent ? 2 : 0);
    }

    void changesGoThroughTheServiceAndAReload()
    {
        BindingsFixture f;
        f.bindings->add(kBindingTestUser, bindingJson("M1", "S1"));
        f.bindings->add(kBindingTestUser, bindingJson("M2", "S2"));
        QCOMPARE(f.loaded().size(), 2);
        DeviceBindingNotifier &n = f.notifier();

        // The update reports success as soon as the service accepts it, and the new remark shows
        // only once the reload that follows lands.
        QVERIFY(awaitTask(n.updateRemark("b1", "店门口")));
        QTRY_COMPARE(n.bindings().value(0).displayName(), QStringLiteral("店门口"));
        QCOMPARE(f.service.requests("PUT", kBindingTestPath + "/b1").value(0).body, QByteArray(R"({"remark":"店门口"})"));

        QVERIFY(awaitTask(n.deleteBinding("b1")));
        QCOMPARE(n.bindings().size(), 2); // still there until the reload lands
        QTRY_COMPARE(f.macs(), QStringList{"M2"});

        // Deleting an unknown id fails because the fake service answers 404.
        QVERIFY(!awaitTask(n.deleteBinding("b9"))); // 404
        f.service.failNext("POST", kBindingTestPath, 500, "internal_server_error");
        // The forced 500 error applies to this call only, so the identical call after it succeeds.
        QCOMPARE(awaitTask(n.createBinding("M3", "S3", "U3", "1.0", 1, 1, 1)), std::nullopt);
        const auto created = awaitTask(n.createBinding("M3", "S3", "U3", "1.0", 1, 1, 1));
        QVERIFY(created);
        QCOMPARE(created->deviceUuid, QStringLiteral("U3"));
        QTRY_COMPARE(f.macs(), (QStringList{"M2", "M3"}));
    }

    // A failed first load leaves the notifier in the error state with an empty list. A failed
    // reload, whether from a bad body or a 503, keeps the last good list.
    void aFailedFirstLoadIsTheErrorAndAFailedReloadKeepsTheList()
    {
        BindingsFixture f;
        f.service.failNext("GET", kBindingTestPath, 500, "internal_server_error");
        DeviceBindingNotifier &n = f.notifier();
        auto first = n.firstLoad();
        QCOMPARE(awaitTask(first), std::nullopt);
        QVERIFY(n.state().hasError());
        QVERIFY(n.bindings().isEmpty());

        f.bindings->add(kBindingTestUser, bindingJson("M1", "S1"));
        // Invalidating starts a new load at once, so the state is loading right after the call.
        n.invalidate();
        QVERIFY(n.state().isLoading());
        QTRY_VERIFY(n.state().hasValue());
        QCOMPARE(awaitTask(n.firstLoad())->size(), 1);

        // The 200 answer carries a record whose id is a number, so decoding fails and the reload
        // counts as failed.
        f.service.rawNext("GET", kBindingTestPath, 200, R"([{"id":42}])");
        QCOMPARE(awaitTask(n.refresh()), PageOutcome::failed);
        QCOMPARE(f.macs(), QStringList{"M1"});
        f.service.failNext("GET", kBindingTestPath, 503, "service_unavailable");
        QCOMPARE(awaitTask(n.refresh()), PageOutcome::failed);
        QCOMPARE(f.macs(), QStringList{"M1"});
    }

    // Two reloads overlap and the older one answers last. Its answer is dropped as overtaken, so
    // it does not overwrite the newer list.
    void theReloadStartedLastWins()
    {
        BindingsFixture f;
        f.bindings->add(kBindingTestUser, bindingJson("M1", "S1"));
        f.loaded();
        DeviceBindingNotifier &n = f.notifier();
        // The older reload answers after the newer one.
        f.service.enqueue("GET", kBindingTestPath,
                          [] {
                              // This delay is measured on the fixture's clock, so the older answer
                              // lands only when the clock is advanced.
                              FakeReply slow = FakeReply::json(200, QJsonArray{QJsonObject{{"device_mac", "OLD"}}});
                              slow.delayMs = 500;
                              return slow;
                          }());
        f.service.enqueue("GET", kBindingTestPath, FakeReply::json(200, QJsonArray{QJsonObject{{"device_mac", "NEW"}}}));
        auto older = n.refresh();
        // Two GETs by now: the initial load and the older reload, which took the slow answer
        // queued first.
        QTRY_COMPARE(f.service.count("GET", kBindingTestPath), 2);
        auto newer = n.refresh();
        QCOMPARE(awaitTask(newer), PageOutcome::applied);
        QCOMPARE(f.macs(), QStringList{"NEW"});
        f.clock.advance(600ms);
        // The older reload's answer arrives after the newer one was applied, so it is reported as
        // overtaken and the list stays as it was.
        QCOMPARE(awaitTask(older), PageOutcome::overtaken);
        QCOMPARE(f.macs(), QStringList{"NEW"});
    }

    // A load is out (the first, or a reload) when the service confirms a binding;
    // the load answers late with the list as it was, and the change's own reload fails. What the
    // service confirmed stays, for the list and for the first load's waiters.
    void aConfirmedChangeOutlivesTheLoadsBeforeIt_data()
    {
        QTest::addColumn<bool>("firstLoadOut");
        QTest::newRow("bind while the first load is out") << true;
        QTest::newRow("bind while a reload is out") << false;
    }
    // One load is held for 8 s while a binding is created and that change's own reload fails. When
    // the stale answer finally arrives, the confirmed binding must still be in the list.
    void aConfirmedChangeOutlivesTheLoadsBeforeIt()
    {
        QFETCH(bool, firstLoadOut);
        BindingsFixture f;
        f.bindings->add(kBindingTestUser, bindingJson("M1", "S1"));
        // The list as the service holds it when asked: the next answer comes 8 s late, the later
        // ones fail.
        const auto slow = std::make_shared<int>(0); // 0 normal, 1 the next one slow, 2 failing
        // The answer holds the account's bindings as they are at request time, so the delayed
        // answer lacks M2.
        f.service.route("GET", kBindingTestPath, [&f, slow](const FakeRequest &) {
            if (*slow == 2)
                return FakeReply::error(500, QStringLiteral("internal_server_error"));
            QJsonArray held;
            for (const QJsonObject &binding : f.bindings->of(kBindingTestUser))
                held.append(binding);
            FakeReply reply = FakeReply::json(200, held);
            // Only the request made in state 1 is delayed, and it moves the state to 2, so every
            // later GET fails.
            if (*slow == 1) {
                reply.delayMs = 8000;
                *slow = 2;
            }
            return reply;
        });
        DeviceBindingNotifier &n = f.notifier();
        // In the reload case, the list is loaded first while the route still answers at once.
        if (!firstLoadOut)
            f.loaded();
        *slow = 1;
        std::optional<QCoro::Task<std::optional<DeviceBindingList>>> first;
        std::optional<QCoro::Task<PageOutcome>> reload;
        if (firstLoadOut)
            first.emplace(n.firstLoad());
        else
            reload.emplace(n.refresh());
        // The held request has been made once the route has moved the state to 2.
        QTRY_COMPARE(*slow, 2);
        const int asked = f.service.count("GET", kBindingTestPath);

        const QStringList expected{"M1", "M2"};
        QVERIFY(awaitTask(n.createBinding("M2", "S2", "U2", "1.0", 1, 1, 1)));
        QTRY_COMPARE(f.service.count("GET", kBindingTestPath), asked + 1); // the change's own reload, failed
        // Advancing 9 s passes the 8 s delay, so the stale answer with only M1 is delivered now.
        f.clock.advance(9s);
        // The stale reload still reports applied, yet the list below keeps M2.
        if (reload)
            QCOMPARE(awaitTask(*reload), PageOutcome::applied);
        const auto macsOf = [](const std::optional<DeviceBindingList> &list) {
            QStringList macs;
            for (const DeviceBindingResponse &binding : list.value_or(DeviceBindingList{}))
                macs << binding.deviceMac;
            return macs;
        };
        if (first)
            QCOMPARE(macsOf(awaitTask(*first)), expected);
        QCOMPARE(f.macs(), expected);
        // What the next send reads before it binds.
        QCOMPARE(macsOf(awaitTask(n.firstLoad())), expected);
    }

    // Signing out puts the notifier back to loading with nothing to find. An answer still in
    // flight from the old account is dropped when it lands.
    void aSignOutResetsAndDropsAnswersInFlight()
    {
        BindingsFixture f;
        f.bindings->add(kBindingTestUser, bindingJson("M1", "S1"));
        f.loaded();
        DeviceBindingNotifier &n = f.notifier();
        // Delays every answer on this path by 500 ms of fixture clock.
        f.service.delay(kBindingTestPath, 500);
        auto inFlight = n.refresh();
        // Two GETs: the initial load and the refresh now being held.
        QTRY_COMPARE(f.service.count("GET", kBindingTestPath), 2);
        QCoro::waitFor(f.auth().logout());
        QVERIFY(n.state().isLoading());
        QVERIFY(!n.findByMac("M1"));
        f.clock.advance(600ms);
        // The held answer arrives after sign-out, so it is reported as overtaken and the state
        // remains loading.
        QCOMPARE(awaitTask(inFlight), PageOutcome::overtaken);
        QVERIFY(n.state().isLoading());
        // The next account gets its own list.
        f.service.clearFaults(kBindingTestPath);
        // The new account has no bindings, so its own load ends with an empty list.
        f.signedIn("13900000000");
        QTRY_VERIFY(n.state().hasValue());
        QVERIFY(n.bindings().isEmpty());
    }

    // Lookup by MAC matches only whole, case-sensitive strings, and finds nothing until a load has
    // finished.
    void findByMacIsExactAndFindsNothingWhileLoading()
    {
        BindingsFixture f;
        f.bindings->add(kBindingTestUser, bindingJson("C4:AC:05:D6:00:01", "S1"));
        DeviceBindingNotifier &n = f.notifier();
        // build() starts the load without waiting, so the lookup right after it runs while the
        // notifier is still loading.
        n.build();
        QVERIFY(!n.findByMac("C4:AC:05:D6:00:01")); // still loading
        QTRY_VERIFY(n.state().hasValue());
        QVERIFY(n.findByMac("C4:AC:05:D6:00:01"));
        // Lower case does not match, so MACs are compared exactly as stored.
        QVERIFY(!n.findByMac("c4:ac:05:d6:00:01"));
        // A prefix of a stored MAC does not match.
        QVERIFY(!n.findByMac("C4:AC:05:D6:00:0"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceBindings)
#include "test_device_bindings.moc"
