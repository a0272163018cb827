/*
 * Drives the device tab's page state against a scripted HTTP service, a virtual clock and a
 * simulated loudspeaker, covering list loading, manual refresh, binding, remarks, unbinding and
 * the 管理 connect flow. Each test builds a ListFixture, signs in, seeds bindings with bind(), opens
 * the page with open() and then moves the virtual clock with settle, runWithEvents or
 * clock.advance until a coroutine flow such as runAddDevice or runManageDevice reaches a chosen
 * point. The router stack, the toaster's texts and durations, dialog answers and the service's
 * request counts are what the tests compare. Data-driven tests pair an X_data slot that adds rows
 * with a slot X that QFETCHes them.
 */
#include "device/device_fixture.h"
#include "features/device/pages/device_list_page_state.h"
#include "features/device/pages/device_send_page_state.h"
#include "features/device/providers/device_binding_notifier.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "features/profile/providers/profile_notifier.h"

#include <QTemporaryDir>

using namespace std::chrono_literals;
using ListStatus = DeviceListPageState::Status;

namespace {
// Aliases of the fixture's account and bindings endpoint, so seeded bindings and request counts in
// this file use the same values the page uses.
const QString kListTestUser = DeviceFixture::user;
const QString kListTestBindingsPath = DeviceFixture::bindingsPath;

// The device tab over the stand-in service and the simulated loudspeaker.
struct ListFixture : DeviceFixture {
    // Holds the audio files that sendOnce writes; QTemporaryDir removes them when the fixture is
    // destroyed.
    QTemporaryDir files;
    // Empty until open() creates it; tests use page state only after calling open().
    std::unique_ptr<DeviceListPageState> page;

    // Gives the loudspeaker one storage unit, index 1, which the manage tests switch with
    // setStorageOnline(1, ...).
    ListFixture() { speaker->addStorage(1); }
    // Releases the page in the destructor body, before the other members and the base fixture that
    // owns the container the page was given.
    ~ListFixture() { page.reset(); }

    // The tab shown in the shell, as the user finds it.
    DeviceListPageState &open()
    {
        // The router is put on the tab before the page exists, so the page starts with /device as
        // the root location that its later pushes go over.
        router().go(QStringLiteral("/device"));
        page = std::make_unique<DeviceListPageState>();
        // Every test follows the same order: route, create the page, hand it the container, then
        // start it.
        page->setContainer(&container);
        page->start();
        return *page;
    }
    // Seeds one binding for the test user straight into the service's store, bypassing the page.
    // Duplicates are stored as given, as addDevice shows by binding M1 twice; an omitted uuid or
    // remark is stored as an empty string.
    void bind(const QString &mac, const QString &uuid = {}, const QString &remark = {})
    {
        bindings->add(kListTestUser, QJsonObject{{"device_mac", mac}, {"device_name", "Tallibox-S1"}, {"device_uuid", uuid},
                                         {"vid", 0x05D6}, {"pid", 0x03E8}, {"remark", remark}});
    }
    // Upper-case hex of the speaker's raw uuid bytes, the form the bindings store in device_uuid;
    // for example bytes 0xAB 0x01 give "AB01".
    QString uuidOfSpeaker() const { return QString::fromLatin1(speaker->uuid.toHex().toUpper()); }
    // Waits on the fixture clock, up to limit (30 s by default), for done() to hold; the tests
    // treat a true result as success.
    bool settle(const std::function<bool()> &done, std::chrono::milliseconds limit = 30s)
    {
        return settleWithEvents(clock, done, limit);
    }
    // Runs task on the fixture clock within limit; used for flows whose only checked outcome is
    // that they end.
    bool finish(QCoro::Task<> task, std::chrono::milliseconds limit = 30s) { return runWithEvents(clock, task, limit); }
};
} // namespace

// Qt Test case: each private slot is one test, and a slot named X_data supplies the rows that slot
// X runs once each.
class TestDeviceListPage : public QObject {
    Q_OBJECT

    // One send of a small file to the simulated loudspeaker, on a send page of its own, to its end.
    static bool sendOnce(ListFixture &f)
    {
        // A 100-byte file of 'a' keeps the transfer short enough for the 60 s limit below.
        const QString path = f.files.filePath(QStringLiteral("早安.mp3"));
        QFile file(path);
        // A file that cannot be created makes the whole send report failure.
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray(100, 'a'));
        file.close();
        const QVariantMap extra{{"filePath", path}, {"fileName", QStringLiteral("早安.mp3")}};
        // Pushes the send route on the router; the page state below is built separately with the
        // same args and does not depend on this push's result.
        [[maybe_unused]] auto shown = f.router().pushNamed(QStringLiteral("deviceSend"), extra);
        DeviceSendPageState send;
        send.setArgs(extra);
        send.setContainer(&f.container);
        send.attach();
        // Waits up to 5 s for at least one device to be listed, then selects row 0, the first one
        // found.
        if (!settleWithEvents(f.clock, [&] { return send.deviceCount() > 0; }, 5s))
            return false;
        send.toggleSelection(0);
        auto sending = send.sendFile();
        // True only when the send task ended within 60 s and "发送成功" is among the shown toasts. The
        // toast history is cumulative, so the second call in aBindingOutlivesTheReloadsBeforeIt
        // clears it first.
        return runWithEvents(f.clock, sending, 60s) && f.toaster->texts.contains(QStringLiteral("发送成功"));
    }

private Q_SLOTS:
    // With auth started but nobody signed in, opening the tab must not ask for bindings; signing
    // in afterwards is what triggers the load.
    void signedOutMakesNoRequest()
    {
        ListFixture f;
        f.startedAuth();
        DeviceListPageState &page = f.open();
        pumpEvents();
        QVERIFY(!page.signedIn());
        QCOMPARE(f.service.count("GET", kListTestBindingsPath), 0);
        // Signing in loads the list.
        f.bind("M1");
        // The binding is seeded before sign-in, so the load that sign-in triggers returns exactly
        // one row.
        f.signedIn();
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Data; }));
        QCOMPARE(page.bindingCount(), 1);
    }

    // Walks the page through Loading, Error and Data, then checks the recommendation rule and a
    // failed manual refresh.
    void listStatesAndRecommendation()
    {
        ListFixture f;
        f.signedIn();
        // failNext affects only the next GET, so the first load ends in Error while the later
        // retry() succeeds.
        f.service.failNext("GET", kListTestBindingsPath, 500, "internal_server_error");
        DeviceListPageState &page = f.open();
        // Loading is set synchronously by open(), before any event is pumped.
        QCOMPARE(page.status(), ListStatus::Loading);
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Error; }));
        QCOMPARE(page.bindingCount(), 0);

        f.bind("M1", {}, QStringLiteral("店门口"));
        // A binding with no vid, pid, remark or uuid, to check the generic product name used for
        // row 1.
        f.bindings->add(kListTestUser, QJsonObject{{"device_mac", "M2"}, {"device_name", "其他音箱"}});
        page.retry();
        // retry() also switches to Loading at once.
        QCOMPARE(page.status(), ListStatus::Loading);
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Data; }));
        DeviceBindingListModel &model = page.model();
        QCOMPARE(model.rowCount(), 2);
        // Rows keep the order they were added: row 0 (M1) shows its remark in place of the device
        // name, and its vid 0x05D6 with pid 0x03E8 gives "Tallibox（V1）"; row 1, without vid and
        // pid, gets "蓝牙设备".
        QCOMPARE(model.index(0).data(DeviceBindingListModel::DisplayNameRole).toString(), QStringLiteral("店门口"));
        QCOMPARE(model.index(0).data(DeviceBindingListModel::ProductNameRole).toString(), QStringLiteral("Tallibox（V1）"));
        QCOMPARE(model.index(1).data(DeviceBindingListModel::ProductNameRole).toString(), QStringLiteral("蓝牙设备"));

        // The recommendation needs a loaded profile of a user who is not an agency.
        QVERIFY(f.settle([&] { return f.container.read(profileProvider).profile() != nullptr; }));
        QVERIFY(page.showRecommendation());
        // Making the account an agency in the service takes effect on the page only after the
        // profile is refreshed.
        f.routes->account(kListTestUser).agency = true;
        QVERIFY(awaitTask(f.container.read(profileProvider).refreshProfile()));
        QVERIFY(!page.showRecommendation());

        // A failed pull keeps the list and says so.
        f.service.failNext("GET", kListTestBindingsPath, 500, "internal_server_error");
        // runRefresh resolves to false on failure; both rows stay, and the failure toast is the
        // last one shown.
        QVERIFY(!awaitTask(page.runRefresh()));
        QCOMPARE(page.bindingCount(), 2);
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("刷新失败"));
    }

    // Only a pull that failed says "刷新失败"; one that a newer pull or a sign-out overtook does not.
    void onlyAFailedPullSaysSo_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("toast");
        // toast is true only in the row where the older pull fails and nothing overtook it.
        QTest::newRow("failed") << true << "" << true;
        QTest::newRow("overtaken by a newer pull") << false << "pull" << false;
        QTest::newRow("failed after a newer pull was shown") << true << "pull" << false;
        QTest::newRow("signed out meanwhile") << false << "sign-out" << false;
    }
    // An older pull is held 500 ms by the service; meanwhile a newer pull completes or the user
    // signs out, and the test checks whether the older one still toasts.
    void onlyAFailedPullSaysSo()
    {
        QFETCH(bool, fails);
        QFETCH(QString, meanwhile);
        QFETCH(bool, toast);
        ListFixture f;
        f.signedIn();
        f.bind("M1");
        DeviceListPageState &page = f.open();
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Data; }));
        // The held reply is either a 500 error or a one-row list with mac OLD.
        FakeReply slow = fails ? FakeReply::error(500, QStringLiteral("internal_server_error"))
                               : FakeReply::json(200, QJsonArray{QJsonObject{{"device_mac", "OLD"}}});
        slow.delayMs = 500;
        f.service.enqueue("GET", kListTestBindingsPath, slow);
        const int before = f.service.count("GET", kListTestBindingsPath);
        QCoro::Task<bool> older = page.runRefresh();
        // Waiting for the GET count to grow ensures the older request has really been sent before
        // anything overtakes it.
        QVERIFY(f.settle([&] { return f.service.count("GET", kListTestBindingsPath) > before; }));
        if (meanwhile == "pull") {
            QCoro::Task<bool> newer = page.runRefresh();
            // 400 ms is less than the older reply's 500 ms delay: with the older request sent at t
            // and answered at t+500, the newer pull must end by t+400, so it is shown first.
            QCOMPARE(runWithEvents(f.clock, newer, 400ms), std::optional(true));
        } else if (meanwhile == "sign-out") {
            // waitFor blocks until the logout coroutine ends, so the sign-out is complete before
            // the older pull answers.
            QCoro::waitFor(f.auth().logout());
        }
        // The older task resolves to true whenever no toast is expected, so an overtaken pull,
        // even one whose reply failed, counts as not failed.
        QCOMPARE(runWithEvents(f.clock, older), std::optional(!toast));
        // Pending events are pumped before counting, so a toast posted after the task ended would
        // still be seen.
        pumpEvents();
        QCOMPARE(f.toaster->texts.filter(QStringLiteral("刷新失败")).size(), toast ? 1 : 0);
        if (meanwhile == "pull")
            QCOMPARE(page.bindingCount(), 1);
    }

    // Rows: whether the bind page pops a result, whether the POST that creates the binding fails,
    // and the expected toast.
    void addDevice_data()
    {
        QTest::addColumn<bool>("popsResult");
        QTest::addColumn<bool>("createFails");
        QTest::addColumn<QString>("toast");
        QTest::newRow("bound") << true << false << "绑定成功";
        QTest::newRow("creation fails") << true << true << "绑定失败";
        // Backing out pops no result, so no POST is made and no toast mentions 绑定.
        QTest::newRow("backed out") << false << false << "";
    }
    // Runs the add flow to the bind page, checks what it passes there, then finishes it with the
    // row's outcome.
    void addDevice()
    {
        QFETCH(bool, popsResult);
        QFETCH(bool, createFails);
        QFETCH(QString, toast);
        ListFixture f;
        f.signedIn();
        f.bind("M1");
        // M1 is stored twice, yet the bind page receives it once in boundDeviceIds.
        f.bind("M1");
        DeviceListPageState &page = f.open();
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Data; }));

        auto flow = page.runAddDevice();
        // The add flow pushes a route starting with /device-bind and waits there for its result.
        QVERIFY(f.settle([&] { return f.router().location().startsWith("/device-bind"); }));
        QCOMPARE(f.router().rootStack().last().args.value("boundDeviceIds").toStringList(), QStringList{"M1"});
        page.addDevice(); // a second add while one runs is ignored
        // The stack still holds two entries, the tab and one bind page, so the second add pushed
        // nothing.
        QCOMPARE(f.router().rootStack().size(), 2);
        if (createFails)
            f.service.failNext("POST", kListTestBindingsPath, 500, "internal_server_error");
        const QVariantMap result{{"deviceMac", "C4:AC"}, {"deviceName", "Tallibox-S2"}, {"deviceUuid", "AB"},
                                 {"firmwareVersion", "V_1.2.0.3"}, {"vid", 0x05D6}, {"pid", 2}, {"uid", 1}};
        // Popping with a map hands the bind page's result to the waiting flow; an empty QVariant
        // means the user backed out.
        f.router().pop(popsResult ? QVariant(result) : QVariant());
        QVERIFY(runWithEvents(f.clock, flow));
        QCOMPARE(f.service.count("POST", kListTestBindingsPath), popsResult ? 1 : 0);
        // value(0) yields an empty string when no toast contains 绑定, which matches the backed-out
        // row.
        QCOMPARE(f.toaster->texts.filter("绑定").value(0), toast);
        // The adding flag is cleared in each of the three outcomes.
        QVERIFY(!page.isAdding());
    }

    // With the service slow, a reload of the bindings is out when the user binds the loudspeaker
    // (新增绑定 or a send); the reload answers late with the list as it was, and every reload after
    // it fails. The new card stays, and the next send does not bind the loudspeaker again.
    void aBindingOutlivesTheReloadsBeforeIt_data()
    {
        QTest::addColumn<QString>("reload");
        QTest::addColumn<QString>("bindBy");
        // Four kinds of reload crossed with two ways of binding give eight rows.
        for (const char *reload : {"pull", "remark", "unbind", "earlier bind"}) {
            for (const char *bindBy : {"新增绑定", "send"})
                QTest::addRow("%s out, bound by %s", reload, bindBy)
                    << QString::fromLatin1(reload) << QString::fromUtf8(bindBy);
        }
    }
    // Holds one reload slow, binds the speaker while it is out, lets it answer late, and checks
    // that the new binding survives and is not created again.
    void aBindingOutlivesTheReloadsBeforeIt()
    {
        QFETCH(QString, reload);
        QFETCH(QString, bindBy);
        ListFixture f;
        f.signedIn();
        f.bind(QStringLiteral("M0"));
        // The list as the service holds it when asked: the next answer comes 8 s late (within the
        // request time-out), the later ones fail.
        enum class Lists { normal, slowOnce, failing };
        // The list mode lives in a shared_ptr captured by value, so the route lambda and the test
        // body read and change the same value however long the service keeps the lambda.
        const auto lists = std::make_shared<Lists>(Lists::normal);
        // The route builds each answer from the service's store at request time, so the slow reply
        // carries the list as it was when asked, not when answered.
        f.service.route("GET", kListTestBindingsPath, [&f, lists](const FakeRequest &) {
            if (*lists == Lists::failing)
                return FakeReply::error(500, QStringLiteral("internal_server_error"));
            QJsonArray held;
            for (const QJsonObject &binding : f.bindings->of(kListTestUser))
                held.append(binding);
            FakeReply reply = FakeReply::json(200, held);
            // Only the first request in slowOnce mode is delayed; it switches the mode to failing,
            // so the modes go normal, then slowOnce (set by the test), then failing for every
            // later GET.
            if (*lists == Lists::slowOnce) {
                reply.delayMs = 8000;
                *lists = Lists::failing;
            }
            return reply;
        });
        DeviceListPageState &page = f.open();
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Data; }));
        DeviceBindingNotifier &bindings = f.container.read(deviceBindingProvider);
        // Counts stored bindings whose mac is the speaker's advertised mac; 1 means it was bound
        // exactly once.
        const auto timesBound = [&] {
            const QList<QJsonObject> held = f.bindings->of(kListTestUser);
            return std::count_if(held.cbegin(), held.cend(), [](const QJsonObject &binding) {
                return binding.value("device_mac").toString() == SimAdvertising().macText();
            });
        };

        *lists = Lists::slowOnce;
        // GET count before the reload, used below to detect that the slow request has been sent.
        const int asked = f.service.count("GET", kListTestBindingsPath);
        std::vector<QCoro::Task<>> flows;
        if (reload == "pull") {
            page.refresh();
        } else if (reload == "remark") {
            f.dialogs->answerNext(QVariant(QStringLiteral("店门口")));
            flows.push_back(page.runRemarkDevice(0));
        } else if (reload == "unbind") {
            f.dialogs->answerNext(QVariant(true));
            flows.push_back(page.runUnbindDevice(0));
        } else {
            // Creates a different binding, M9, through the binding notifier directly, bypassing
            // the page's add flow.
            QVERIFY(awaitTask(bindings.createBinding("M9", "其他音箱", "", "", 0x03E8, 1, 0x05D6)));
        }
        // Once the slow GET is sent, its reply is due 8 s after slowAskedAt.
        QVERIFY(f.settle([&] { return f.service.count("GET", kListTestBindingsPath) > asked; }));
        const qint64 slowAskedAt = f.clock.elapsedMs();

        // A send to a speaker that is not yet bound binds it as a side effect, with its own toast.
        if (bindBy == "send") {
            QVERIFY(sendOnce(f));
            QVERIFY(f.toaster->texts.contains(QStringLiteral("已自动绑定设备")));
        } else {
            auto add = page.runAddDevice();
            QVERIFY(f.settle([&] { return f.router().location().startsWith("/device-bind"); }));
            // Pops the bind page with the speaker's own mac and uuid, so this binding is the one
            // the later send must find.
            f.router().pop(QVariantMap{{"deviceMac", SimAdvertising().macText()}, {"deviceName", "Tallibox-S1"},
                                       {"deviceUuid", f.uuidOfSpeaker()}, {"vid", 0x05D6}, {"pid", 0x03E8},
                                       {"uid", 1}});
            QVERIFY(runWithEvents(f.clock, add));
            QCOMPARE(f.toaster->texts.last(), QStringLiteral("绑定成功"));
        }
        QCOMPARE(timesBound(), 1);
        QVERIFY(f.clock.elapsedMs() - slowAskedAt < 8000); // the older reload is still out
        // Reads the macs of all rows the page's model currently shows.
        const auto shown = [&] {
            QStringList macs;
            for (int row = 0; row < page.model().rowCount(); ++row)
                macs << page.model().index(row).data(DeviceBindingListModel::MacRole).toString();
            return macs;
        };
        QVERIFY(shown().contains(SimAdvertising().macText()));

        // The older reload answers with the list as it was; the bind's own reload failed.
        f.clock.advance(9s);
        pumpEvents(50);
        // The remark and unbind flows may still be waiting on their reloads; they must end now.
        for (QCoro::Task<> &flow : flows)
            QVERIFY(runWithEvents(f.clock, flow));
        // On failure the shown macs are printed, joined by spaces.
        QVERIFY2(shown().contains(SimAdvertising().macText()), qPrintable(shown().join(u' ')));

        // Cleared so the next check sees only the toasts of the second send.
        f.toaster->texts.clear();
        QVERIFY(sendOnce(f));
        QCOMPARE(timesBound(), 1);
        QVERIFY(!f.toaster->texts.contains(QStringLiteral("已自动绑定设备")));
        QVERIFY(shown().contains(SimAdvertising().macText()));
    }

    // The add flow first drops a ready connection on the shared service, then pushes the bind page
    // after a pause.
    void addDisconnectsTheSharedConnectionFirst()
    {
        ListFixture f;
        f.signedIn();
        DeviceListPageState &page = f.open();
        // A coroutine lambda invoked at once, connecting the shared service to the speaker before
        // the flow starts.
        QVERIFY(f.finish([](JieliRcspService &s, BleDevice d) -> QCoro::Task<> {
            co_await s.connect(d, true);
        }(f.shared(), f.speaker->bleDevice())));
        QCOMPARE(f.shared().connectionState(), UdiskConnectionState::ready);
        auto flow = page.runAddDevice();
        pumpEvents();
        // Right after the flow starts, with events pumped but the clock not moved, the shared
        // connection is no longer ready.
        QVERIFY(f.shared().connectionState() != UdiskConnectionState::ready);
        f.clock.advance(490ms);
        pumpEvents();
        // After 490 ms the bind page is not yet shown, and it must appear within the next 50 ms,
        // so the pause lies between 490 ms and 540 ms.
        QVERIFY(!f.router().location().startsWith("/device-bind"));
        QVERIFY(f.settle([&] { return f.router().location().startsWith("/device-bind"); }, 50ms));
        f.router().pop();
        QVERIFY(runWithEvents(f.clock, flow));
    }

    // 新增绑定 and 解绑 pressed while 管理 connects or reads the loudspeaker's storage: they take the
    // loudspeaker line from 管理, which ends without a word, also once what it waited for comes.
    void addAndUnbindEndAManageUnderWay_data()
    {
        // Two takers crossed with two stages give four rows.
        QTest::addColumn<QString>("taker");
        QTest::addColumn<QString>("stage");
        for (const char *taker : {"新增绑定", "解绑"}) {
            for (const char *stage : {"authenticating", "reading storage"})
                QTest::addRow("%s while 管理 is %s", taker, stage) << QString::fromUtf8(taker) << QString::fromLatin1(stage);
        }
    }
    // Starts 管理 on row 0, stops it at the chosen stage, then lets 新增绑定 or an unbind of row 1 take
    // the loudspeaker.
    void addAndUnbindEndAManageUnderWay()
    {
        QFETCH(QString, taker);
        QFETCH(QString, stage);
        ListFixture f;
        f.signedIn();
        f.bind(SimAdvertising().macText(), f.uuidOfSpeaker());
        // Row 1 is an unrelated binding, so the unbind row removes it and leaves the speaker's row
        // 0.
        f.bind(QStringLiteral("00:11:22:33:44:55"));
        const bool authenticating = stage == QLatin1String("authenticating");
        // In the authenticating rows the speaker is put in silent auth mode; otherwise its
        // GetSysInfo replies are delayed 5 s, so 管理 stalls at the chosen stage.
        if (authenticating)
            f.speaker->authMode = SimAuthMode::silent;
        else
            f.speaker->delayReplies(RcspOpCode::GetSysInfo, 5s, -1);
        DeviceListPageState &page = f.open();
        QVERIFY(f.settle([&] { return page.bindingCount() == 2; }));
        auto manage = page.runManageDevice(0);
        // Waits until 管理 has really reached the stage: an auth message received, or a system-info
        // request made.
        QVERIFY(f.settle([&] {
            return authenticating ? !f.speaker->authMessagesReceived.isEmpty() : f.speaker->sysInfoRequests > 0;
        }));
        // Toasts from here on are compared below, so anything shown while connecting is ignored.
        const QStringList before = f.toaster->texts;

        QStringList expected;
        if (taker == QStringLiteral("新增绑定")) {
            auto add = page.runAddDevice();
            QVERIFY(f.settle([&] { return f.router().location().startsWith("/device-bind"); }));
            f.router().pop();
            QVERIFY(runWithEvents(f.clock, add));
        } else {
            f.dialogs->answerNext(QVariant(true));
            QVERIFY(f.finish(page.runUnbindDevice(1)));
            expected << QStringLiteral("已解绑");
        }
        // Whatever 管理 waited for comes now, or its limits pass.
        advanceUntil(f.clock, [] { return false; }, 20s, 100ms);
        QVERIFY(runWithEvents(f.clock, manage));
        // Only toasts since the taker started count: none for 新增绑定, just 已解绑 for the unbind; the
        // ended 管理 adds none.
        QCOMPARE(f.toaster->texts.mid(before.size()), expected);
        QVERIFY(!page.isConnecting());
        QCOMPARE(page.connectingRow(), -1);
        QVERIFY(!f.router().location().startsWith("/device-manage"));
        QCOMPARE(f.shared().connectionState(), UdiskConnectionState::disconnected);
    }

    // "speaker" marks the speaker's real uuid, filled in by the test; any other text is stored as
    // the bound uuid.
    void manage_data()
    {
        QTest::addColumn<QString>("boundUuid");
        QTest::addColumn<bool>("reportsUuid");
        QTest::addColumn<bool>("opens");
        QTest::newRow("same uuid") << "speaker" << true << true;
        QTest::newRow("binding without uuid") << "" << true << true;
        // A bound uuid that differs from what the speaker reports must keep the storage page
        // closed.
        QTest::newRow("other uuid") << "00112233445566778899AABBCCDDEEFF" << true << false;
        // The bound uuid matches, but a speaker that reports none is refused too.
        QTest::newRow("device reports none") << "speaker" << false << false;
    }
    void manage()
    {
        QFETCH(QString, boundUuid);
        QFETCH(bool, reportsUuid);
        QFETCH(bool, opens);
        ListFixture f;
        f.signedIn();
        // Resolves the "speaker" marker to the hex of the speaker's uuid.
        f.bind(SimAdvertising().macText(), boundUuid == "speaker" ? f.uuidOfSpeaker() : boundUuid);
        if (!reportsUuid)
            f.speaker->uuid.clear();
        DeviceListPageState &page = f.open();
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Data; }));
        auto flow = page.runManageDevice(0);
        if (opens) {
            QVERIFY(f.settle([&] { return f.router().location().startsWith("/device-manage"); }));
            QCOMPARE(page.connectingRow(), -1); // the outcome: the storage page
            const QVariantMap args = f.router().rootStack().last().args;
            // The storage page receives the shared service object itself, which stays ready while
            // the page is open.
            QCOMPARE(args.value("rcspService").value<QObject *>(), static_cast<QObject *>(&f.shared()));
            QCOMPARE(args.value("deviceDisplayName").toString(), QStringLiteral("Tallibox-S1"));
            QCOMPARE(args.value("vid").toInt(), 0x05D6);
            QCOMPARE(f.shared().connectionState(), UdiskConnectionState::ready);
            // The flow is still running while the storage page is open; a second 管理 now only shows
            // the wait toast.
            page.manageDevice(0);
            QCOMPARE(f.toaster->texts.last(), QStringLiteral("正在连接中，请稍候"));
            f.router().pop();
            QVERIFY(runWithEvents(f.clock, flow));
        } else {
            // A failed match ends the flow within 20 s with the failure toast.
            QVERIFY(runWithEvents(f.clock, flow, 20s));
            QCOMPARE(f.toaster->texts.last(), QStringLiteral("连接失败，请确认设备已开机且未被其他手机连接"));
            QVERIFY(f.shared().connectionState() != UdiskConnectionState::ready);
            // Either nothing was pushed, or whatever is on top is not the storage page.
            QVERIFY(f.router().rootStack().size() == 1 || !f.router().location().startsWith("/device-manage"));
        }
        // The first toast of every row is the connecting notice.
        QCOMPARE(f.toaster->texts.value(0), QStringLiteral("正在连接..."));
        QVERIFY(!page.isConnecting());
    }

    // 管理, then the tab's own 购买 at once: the purchase page stays on top when the loudspeaker is
    // ready; the storage page opens over the tab once the user is back on it.
    void managePushesOnlyOverTheTab()
    {
        // 管理 starts, the recommendation page is pushed over the tab at once, and the test checks
        // where the storage page lands.
        ListFixture f;
        f.signedIn();
        f.bind(SimAdvertising().macText(), f.uuidOfSpeaker());
        DeviceListPageState &page = f.open();
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Data; }));
        auto flow = page.runManageDevice(0);
        // openRecommendation pushes /purchase-package synchronously, before 管理 reaches the
        // speaker.
        page.openRecommendation();
        QCOMPARE(f.router().location(), QStringLiteral("/purchase-package"));
        QVERIFY(f.settle([&] { return f.speaker->sysInfoRequests > 0; }));
        // 5 s pass with the speaker ready and the purchase page on top; the storage page must not
        // push over it.
        f.clock.advance(5s);
        pumpEvents(100);
        QCOMPARE(f.router().location(), QStringLiteral("/purchase-package"));
        QCOMPARE(f.router().rootStack().size(), 2);
        f.router().pop();
        // Once the purchase page is popped, the storage page is pushed over the tab, so the stack
        // is again two entries.
        QVERIFY(f.settle([&] { return f.router().location().startsWith("/device-manage"); }));
        QCOMPARE(f.router().rootStack().size(), 2);
        f.router().pop();
        QVERIFY(runWithEvents(f.clock, flow));
        QVERIFY(!page.isConnecting());
    }

    // Leaving 音频管理 disconnects the loudspeaker; 管理 pressed at once connects it again while the
    // platform still confirms that disconnect. The late confirmation leaves the new link alone.
    void manageRightAfterLeavingTheStoragePageStaysConnected()
    {
        // Leaves the storage page while a disconnect takes 3 s to confirm, presses 管理 again at
        // once, and checks the late confirmation leaves the new link up.
        ListFixture f;
        f.signedIn();
        f.bind(SimAdvertising().macText(), f.uuidOfSpeaker());
        f.speaker->advNotifyInterval = 1s; // its idle notifications keep the link
        DeviceListPageState &page = f.open();
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Data; }));
        auto first = page.runManageDevice(0);
        QVERIFY(f.settle([&] { return f.router().location().startsWith("/device-manage"); }));
        // From here the platform confirms a disconnect only 3 s after it is asked for.
        f.speaker->device().disconnectLatency = 3s;
        const qint64 leftAt = f.clock.elapsedMs();
        // Disconnects the shared service as leaving the storage page would; the task is kept to
        // check it ends.
        QCoro::Task<> leaving = f.shared().disconnect();
        f.router().pop();
        QVERIFY(runWithEvents(f.clock, first));

        auto again = page.runManageDevice(0);
        QVERIFY(f.settle([&] { return f.router().location().startsWith("/device-manage"); }));
        QVERIFY(f.clock.elapsedMs() - leftAt < 3000); // before the platform confirmed the disconnect
        // 5 s passes the 3 s latency, so the old disconnect's confirmation has arrived.
        f.clock.advance(5s);
        pumpEvents();
        QVERIFY(leaving.isReady());
        QCOMPARE(f.shared().connectionState(), UdiskConnectionState::ready);
        QVERIFY(f.shared().deviceInfo());
        QVERIFY(f.speaker->device().isConnected());
        QVERIFY(f.router().location().startsWith("/device-manage"));
        f.router().pop();
        QVERIFY(runWithEvents(f.clock, again));
    }

    // The limit counts from the scan's start; whatever was under way then (a scan that finds
    // nothing, a first connect that hangs as when a phone holds the loudspeaker) leaves nothing
    // connected, also later.
    void manageTimesOutAndLeavesNothingConnected_data()
    {
        // Two ways to never connect: nothing advertising, or a first connect attempt that hangs.
        QTest::addColumn<bool>("firstConnectHangs");
        QTest::newRow("switched off") << false;
        QTest::newRow("first connect hangs, the second would link") << true;
    }
    void manageTimesOutAndLeavesNothingConnected()
    {
        QFETCH(bool, firstConnectHangs);
        ListFixture f;
        f.signedIn();
        f.bind(SimAdvertising().macText(), f.uuidOfSpeaker());
        if (firstConnectHangs)
            f.speaker->device().connectScript = {SimConnectOutcome::hang};
        else
            f.speaker->device().advertising = false; // switched off
        DeviceListPageState &page = f.open();
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Data; }));
        auto flow = page.runManageDevice(0);
        // Waits up to 1 s for the flow to be scanning, or to have made its one hanging attempt.
        QVERIFY(f.settle([&] {
            return firstConnectHangs ? f.speaker->device().connectAttempts == 1 : f.central->isScanning();
        }, 1s));
        // The card shows the attempt all along, long after the toast has gone.
        QCOMPARE(page.connectingRow(), 0);
        // At 14.9 s the flow is still connecting; 200 ms later, at 15.1 s, it has ended, so its
        // limit lies between those times, counted from the scan's start.
        f.clock.advance(14900ms);
        pumpEvents(200);
        QVERIFY(page.isConnecting());
        QCOMPARE(page.connectingRow(), 0);
        f.clock.advance(200ms);
        QVERIFY(runWithEvents(f.clock, flow, 2s));
        QCOMPARE(page.connectingRow(), -1);
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("连接超时，请确认设备已开机且未被其他手机连接"));
        // The timeout toast stays 4000 ms.
        QCOMPARE(f.toaster->durations.last(), 4000ms);
        QVERIFY(!f.central->isScanning());
        // The loudspeaker turning up now, or the hanging attempt ending, connects nothing.
        f.speaker->device().advertise();
        f.clock.advance(20s);
        pumpEvents(200);
        QCOMPARE(f.speaker->connections, 0);
        QVERIFY(!f.speaker->device().isConnected());
        QCOMPARE(f.speaker->device().connectAttempts, firstConnectHangs ? 1 : 0);
        QCOMPARE(f.shared().connectionState(), UdiskConnectionState::disconnected);
        QVERIFY(!page.isConnecting());
    }

    // With storage 1 offline the flow retries reading system info, then gives up with a
    // storage-not-ready toast.
    void manageWithoutStorageGivesUpAfterThreeTries()
    {
        ListFixture f;
        f.signedIn();
        f.bind(SimAdvertising().macText());
        f.speaker->setStorageOnline(1, false, false);
        DeviceListPageState &page = f.open();
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Data; }));
        auto flow = page.runManageDevice(0);
        QVERIFY(f.settle([&] { return f.speaker->sysInfoRequests >= 1; }));
        const qint64 firstTry = f.clock.elapsedMs();
        QVERIFY(runWithEvents(f.clock, flow, 10s));
        // The test checks only the time: at least 1800 ms from the first system-info request to
        // the flow's end.
        QVERIFY(f.clock.elapsedMs() - firstTry >= 1800);
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("设备存储未就绪，请稍后重试"));
        QVERIFY(f.shared().connectionState() != UdiskConnectionState::ready);
    }

    // Signed out while the flow waits for the loudspeaker's storage: the flow ends there (no
    // further try), the storage page does not open over whatever the sign-out left on screen,
    // and the loudspeaker is let go.
    void manageSignedOutWhileTheStorageIsRead()
    {
        // Signs out after the first storage read, brings the storage back, and checks that no
        // second read happens.
        ListFixture f;
        f.signedIn();
        f.bind(SimAdvertising().macText(), f.uuidOfSpeaker());
        f.speaker->setStorageOnline(1, false, false);
        DeviceListPageState &page = f.open();
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Data; }));
        auto flow = page.runManageDevice(0);
        QVERIFY(f.settle([&] { return f.speaker->sysInfoRequests >= 1; }));
        QCoro::waitFor(f.auth().logout());
        // The next try finds the storage.
        f.speaker->setStorageOnline(1, true, false);
        QVERIFY(runWithEvents(f.clock, flow, 10s));
        f.clock.advance(5s);
        pumpEvents(100);
        QCOMPARE(f.speaker->sysInfoRequests, 1);
        QVERIFY(!f.router().location().startsWith("/device-manage"));
        QVERIFY(f.shared().connectionState() != UdiskConnectionState::ready);
        QVERIFY(!page.isConnecting());
        QCOMPARE(page.connectingRow(), -1);
    }

    // The container goes while the manage flow waits at the scan limit or between the storage
    // tries: the flow ends there and touches no part of it (the sanitizer build sees a use).
    void containerGoneMidWait_data()
    {
        // Ends the container either during the scan limit, with nothing advertising, or in the
        // pause between storage tries.
        QTest::addColumn<bool>("atScanLimit");
        QTest::newRow("at the scan limit") << true;
        QTest::newRow("between storage tries") << false;
    }
    void containerGoneMidWait()
    {
        QFETCH(bool, atScanLimit);
        ListFixture f;
        f.signedIn();
        f.bind(SimAdvertising().macText());
        if (atScanLimit)
            f.speaker->device().advertising = false;
        else
            f.speaker->setStorageOnline(1, false, false);
        DeviceListPageState &page = f.open();
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Data; }));
        auto flow = page.runManageDevice(0);
        if (atScanLimit) {
            QVERIFY(f.settle([&] { return f.central->isScanning(); }, 1s));
        } else {
            QVERIFY(f.settle([&] { return f.speaker->sysInfoRequests >= 1; }));
            f.clock.advance(300ms); // the answer is in; the pause before the next try runs
            pumpEvents(50);
        }
        const qsizetype toasts = f.toaster->texts.size();
        // Destroys the container while the flow waits; the flow must end without touching it or
        // showing a toast.
        f.endContainer();
        QVERIFY(runWithEvents(f.clock, flow, 20s));
        QCOMPARE(f.toaster->texts.size(), toasts);
    }

    // Steps through the remark and unbind dialogs: saving, clearing, cancelling, failing and
    // confirming.
    void remarkAndUnbind()
    {
        ListFixture f;
        f.signedIn();
        f.bind("M1", {}, QStringLiteral("旧备注"));
        DeviceListPageState &page = f.open();
        QVERIFY(f.settle([&] { return page.status() == ListStatus::Data; }));

        // A whitespace-only remark is saved as given, not trimmed: the toast is 备注已保存 and the
        // display name becomes two spaces.
        f.dialogs->answerNext(QVariant(QStringLiteral("  ")));
        QVERIFY(f.finish(page.runRemarkDevice(0)));
        // The remark dialog is opened prefilled with the current remark.
        QCOMPARE(f.dialogs->shown.last().args.value("remark").toString(), QStringLiteral("旧备注"));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("备注已保存"));
        QVERIFY(f.settle([&] { return page.model().index(0).data(DeviceBindingListModel::DisplayNameRole).toString() == "  "; }));

        // An empty string clears the remark, so the display name falls back to the device name.
        f.dialogs->answerNext(QVariant(QString()));
        QVERIFY(f.finish(page.runRemarkDevice(0)));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("已清除备注"));
        QVERIFY(f.settle([&] {
            return page.model().index(0).data(DeviceBindingListModel::DisplayNameRole).toString() == "Tallibox-S1";
        }));

        f.dialogs->answerNext(std::nullopt); // closed: nothing
        QVERIFY(f.finish(page.runRemarkDevice(0)));
        // Two PUTs so far, the whitespace save and the clear; the closed dialog made none. b1 is
        // the id the service gave the only binding.
        QCOMPARE(f.service.count("PUT", kListTestBindingsPath + "/b1"), 2);

        // A failed PUT gives the 保存失败 toast.
        f.service.failNext("PUT", kListTestBindingsPath + "/b1", 500, "internal_server_error");
        f.dialogs->answerNext(QVariant(QStringLiteral("x")));
        QVERIFY(f.finish(page.runRemarkDevice(0)));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("保存失败"));

        // Declining the confirmation sends no DELETE.
        f.dialogs->answerNext(QVariant(false));
        QVERIFY(f.finish(page.runUnbindDevice(0)));
        // The confirmation names the device by its device name, as the remark was cleared above.
        QCOMPARE(f.dialogs->shown.last().args.value("content").toString(), QStringLiteral("确定解绑「Tallibox-S1」？"));
        QCOMPARE(f.service.count("DELETE", kListTestBindingsPath + "/b1"), 0);

        // A failed DELETE gives the 解绑失败 toast and keeps the row.
        f.service.failNext("DELETE", kListTestBindingsPath + "/b1", 500, "internal_server_error");
        f.dialogs->answerNext(QVariant(true));
        QVERIFY(f.finish(page.runUnbindDevice(0)));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("解绑失败"));

        // A confirmed, successful unbind toasts 已解绑 and the list ends up empty.
        f.dialogs->answerNext(QVariant(true));
        QVERIFY(f.finish(page.runUnbindDevice(0)));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("已解绑"));
        QVERIFY(f.settle([&] { return page.bindingCount() == 0; }));
    }
};

// Runs the test object under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestDeviceListPage)
#include "test_device_list_page.moc"
