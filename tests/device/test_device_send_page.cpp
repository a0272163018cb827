/*
 * Tests the page that sends one local audio file to a loudspeaker picked from a scan. The cases
 * cover size formatting, the sign-in gate, sending with automatic binding, capacity checks,
 * failures, switching loudspeakers, and closing or navigating away mid-send. SendFixture either
 * signs in or only starts auth. open() pushes "deviceSend" with the file and builds the page from
 * the route's args. sendAndWait ticks the first row when nothing is selected and runs sendFile on
 * the fixture clock. The last cases record the connection's log lines with clock times, to check
 * that the cancel reaches the loudspeaker before the link goes and that the line is released once.
 */
#include "device/device_fixture.h"
#include "features/device/pages/device_send_page_state.h"
#include "features/device/providers/device_binding_notifier.h"
#include "shared/services/login_launcher.h"
#include "support/fake_launchers.h"
#include "support/leave_navigations.h"

#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {
// The signed-in user and the bindings route. Cases use them to read, seed or fail binding
// requests.
const QString kSendTestUser = DeviceFixture::user;
const QString kSendTestBindingsPath = DeviceFixture::bindingsPath;

// The send page over the stand-in service and the simulated loudspeaker, which advertises at once.
struct SendFixture : DeviceFixture {
    // Counts how many times the login flow is started.
    std::shared_ptr<FakeLoginLauncher> login = std::make_shared<FakeLoginLauncher>();
    QTemporaryDir files;
    // The task from pushNamed, which becomes ready once the page is popped. Cases read isReady()
    // to see whether the page closed.
    std::optional<QCoro::Task<QVariant>> shown;
    std::unique_ptr<DeviceSendPageState> page;

    SendFixture(bool signIn = true)
    {
        container.overrideWith<LoginLauncher>(loginLauncherProvider, login);
        // Storage 1 with its default sizes.
        speaker->addStorage(1);
        if (signIn)
            signedIn();
        else
            startedAuth();
    }
    ~SendFixture() { page.reset(); }

    QString file(qint64 bytes)
    {
        // Every call writes the same name, so a later call overwrites the earlier file. The name
        // matches the fileName that open() passes.
        const QString path = files.filePath(QStringLiteral("早安.mp3"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(bytes, 'a'));
        return path;
    }
    DeviceSendPageState &open(const QString &path)
    {
        const QVariantMap extra{{"filePath", path}, {"fileName", QStringLiteral("早安.mp3")}};
        // The push task is kept so that cases can see when the page is popped.
        shown.emplace(container.read(routerProvider).pushNamed(QStringLiteral("deviceSend"), extra));
        page = std::make_unique<DeviceSendPageState>();
        page->setArgs(container.read(routerProvider).rootStack().last().args);
        page->setContainer(&container);
        page->attach();
        // Waits until the scan found a loudspeaker, or until the page's scope ended, for example
        // after it sent the user to login.
        settleWithEvents(clock, [this] { return page->deviceCount() > 0 || page->scope()->isEnded(); }, 5s);
        return *page;
    }
    bool sendAndWait(DeviceSendPageState &p)
    {
        // Row 0 is ticked only when nothing is selected yet, so a choice already made stays.
        if (p.selectedId().isEmpty())
            p.toggleSelection(0);
        auto task = p.sendFile();
        // True when sendFile finished within 60 s, whatever its outcome. The outcome is read from
        // toasts.
        return runWithEvents(clock, task, 60s);
    }
};
} // namespace

class TestDeviceSendPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sizes_data()
    {
        QTest::addColumn<qint64>("kb");
        QTest::addColumn<QString>("text");
        // Sizes below 1024 KB print as whole KB, and negatives clamp to 0KB. 1536 KB prints as
        // 1.5MB and 1048576 KB as 1.0GB, each with one decimal.
        QTest::newRow("none") << qint64(0) << "0KB";
        QTest::newRow("negative") << qint64(-5) << "0KB";
        QTest::newRow("kb") << qint64(512) << "512KB";
        QTest::newRow("just under a MB") << qint64(1023) << "1023KB";
        QTest::newRow("1.5MB") << qint64(1536) << "1.5MB";
        QTest::newRow("1.0GB") << qint64(1048576) << "1.0GB";
        QTest::newRow("4GB") << qint64(4 * 1048576) << "4.0GB";
    }
    void sizes()
    {
        QFETCH(qint64, kb);
        QFETCH(QString, text);
        QCOMPARE(formatDeviceCapacity(kb), text);
        // deviceSizeKb rounds bytes up to whole KB: 1 and 1024 give 1, while 1025 gives 2.
        QCOMPARE(deviceSizeKb(1), qint64(1));
        QCOMPARE(deviceSizeKb(1024), qint64(1));
        QCOMPARE(deviceSizeKb(1025), qint64(2));
    }

    void notSignedInLeadsToLogin()
    {
        SendFixture f(false);
        f.open(f.file(10));
        // Without a user the page starts login and is popped, without ever scanning.
        QVERIFY(settleWithEvents(f.clock, [&] { return f.shown->isReady(); }, 1s));
        QCOMPARE(f.login->starts, 1);
        QCOMPARE(f.central->scanStarts, 0);
    }

    void sendsBindsAndCloses()
    {
        SendFixture f;
        DeviceSendPageState &page = f.open(f.file(40 * 1024));
        QCOMPARE(page.deviceCount(), 1);
        QCOMPARE(page.devices().index(0).data(BleDeviceListModel::ProductNameRole).toString(),
                 QStringLiteral("Tallibox（V1）"));
        // Sending needs a selected loudspeaker.
        QVERIFY(!page.canSend());
        page.toggleSelection(0);
        QVERIFY(page.canSend());
        QList<int> percents;
        // Every percent the progress reports during the send is recorded.
        connect(&page.progress(), &TransferProgressValues::percentChanged, &page,
                [&] { percents << page.progress().percent(); });
        QVERIFY(f.sendAndWait(page));
        // The binding message comes before the success message.
        QCOMPARE(f.toaster->texts, (QStringList{"已自动绑定设备", "发送成功"}));
        QCOMPARE(f.speaker->fileBytes(1, QStringLiteral("早安.mp3")).size(), 40 * 1024);
        QVERIFY(!percents.isEmpty());
        // The first reported percent is at least 1, and the last is 100.
        QVERIFY(percents.first() >= 1);
        QCOMPARE(percents.last(), 100);
        QVERIFY(f.shown->isReady()); // popped
        // After success the page does not keep the connection ready.
        QVERIFY(f.shared().connectionState() != UdiskConnectionState::ready);
        QCOMPARE(f.dialogs->shown.first().kind, FakeDialogService::Kind::HeldBlur);
        QVERIFY(!f.dialogs->shown.first().open);
        const QJsonObject created = f.bindings->of(kSendTestUser).value(0);
        // The new binding carries the advertised MAC and the loudspeaker's UUID as upper-case hex.
        QCOMPARE(created.value("device_mac").toString(), SimAdvertising().macText());
        QCOMPARE(created.value("device_uuid").toString(), QString::fromLatin1(f.speaker->uuid.toHex().toUpper()));
    }

    void automaticBindingIsSkipped_data()
    {
        QTest::addColumn<QString>("boundMac");
        QTest::addColumn<QString>("boundUuid");
        QTest::addColumn<bool>("listFails");
        QTest::addColumn<bool>("noUuid");
        // Each row has its own reason to skip: the MAC already bound, the UUID already bound under
        // another MAC, the binding list failing with 500, or a loudspeaker with no UUID. In every
        // row the send itself still runs.
        QTest::newRow("same MAC") << SimAdvertising().macText() << "" << false << false;
        QTest::newRow("same UUID") << "other" << "speaker" << false << false;
        QTest::newRow("list failed") << "" << "" << true << false;
        QTest::newRow("no UUID") << "" << "" << false << true;
    }
    void automaticBindingIsSkipped()
    {
        QFETCH(QString, boundMac);
        QFETCH(QString, boundUuid);
        QFETCH(bool, listFails);
        QFETCH(bool, noUuid);
        SendFixture f;
        // The value "speaker" is replaced by this loudspeaker's own UUID.
        if (!boundMac.isEmpty())
            f.bindings->add(kSendTestUser, QJsonObject{{"device_mac", boundMac},
                                               {"device_uuid", boundUuid == "speaker"
                                                                   ? QString::fromLatin1(f.speaker->uuid.toHex().toUpper())
                                                                   : boundUuid}});
        if (listFails)
            f.service.failNext("GET", kSendTestBindingsPath, 500, "internal_server_error");
        if (noUuid)
            f.speaker->uuid.clear();
        DeviceSendPageState &page = f.open(f.file(100));
        QVERIFY(f.sendAndWait(page));
        // No binding was created, and no message was shown for one.
        QCOMPARE(f.service.count("POST", kSendTestBindingsPath), 0);
        QVERIFY(!f.toaster->texts.contains("已自动绑定设备"));
    }

    void capacityBeforeFreeSpace_data()
    {
        QTest::addColumn<qint64>("totalKb");
        QTest::addColumn<qint64>("usedKb");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("fullDialog");
        // The file is 2000 × 1024 bytes, that is 2000 KB. A total of 1024 KB is too small whatever
        // is used, and the message prints it as 1.0MB. With a total of 4096 and 3000 used, only
        // 1096 KB are free, so the full-storage dialog appears instead. The "over both" row shows
        // that capacity is checked first.
        QTest::newRow("over capacity") << qint64(1024) << qint64(0) << "文件大小不能超过1.0MB" << false;
        QTest::newRow("over both") << qint64(1024) << qint64(1000) << "文件大小不能超过1.0MB" << false;
        QTest::newRow("over free space") << qint64(4096) << qint64(3000) << "" << true;
    }
    void capacityBeforeFreeSpace()
    {
        QFETCH(qint64, totalKb);
        QFETCH(qint64, usedKb);
        QFETCH(QString, toast);
        QFETCH(bool, fullDialog);
        SendFixture f;
        f.speaker->addStorage(1, std::nullopt, true, totalKb, usedKb);
        DeviceSendPageState &page = f.open(f.file(2000 * 1024));
        // Accepts the full-storage dialog, which leads to device management. The answer is used
        // only in the row that shows that dialog.
        f.dialogs->answerNext(QVariant(true)); // "去设备管理"
        QVERIFY(f.sendAndWait(page));
        // Lets the navigation that follows the answer complete.
        pumpEvents(200);
        QCOMPARE(f.speaker->uploads.size(), 0);
        if (!toast.isEmpty())
            QCOMPARE(f.toaster->texts.last(), toast);
        if (fullDialog) {
            QCOMPARE(f.dialogs->shown.last().args.value("content").toString(), QStringLiteral("U盘内存不足，请先删除旧文件"));
            QVERIFY(f.container.read(routerProvider).location().startsWith("/device-manage"));
            // The ready connection passes to the manage page instead of being closed.
            QCOMPARE(f.shared().connectionState(), UdiskConnectionState::ready); // handed over
        } else {
            QVERIFY(f.container.read(routerProvider).location().startsWith("/device-send"));
        }
    }

    void aFailedUploadKeepsThePageAndTheConnection()
    {
        SendFixture f;
        DeviceSendPageState &page = f.open(f.file(64 * 1024));
        // Stop reason 5 makes the upload fail.
        f.speaker->upload.stopReason = 5;
        QVERIFY(f.sendAndWait(page));
        QVERIFY(f.toaster->texts.last().startsWith("传输失败: "));
        QVERIFY(!f.shown->isReady());
        QVERIFY(page.canSend());
        // The page stays, keeps its selection and keeps the one connection.
        QCOMPARE(f.speaker->connections, 1);
        // A second press reuses the ready connection.
        f.speaker->upload.stopReason.reset();
        QVERIFY(f.sendAndWait(page));
        QCOMPARE(f.speaker->connections, 1);
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("发送成功"));
    }

    // After a failed upload the link to the first loudspeaker stays up; choosing another one
    // sends to that one, not over the old link.
    void anotherLoudspeakerAfterAFailureGetsTheFile()
    {
        SendFixture f;
        SimAdvertising ad;
        ad.name = QStringLiteral("Tallibox-S2");
        ad.mac = QByteArray::fromHex("C4AC05D4E5F6");
        // A second loudspeaker with its own name and MAC, so the scan lists two.
        SimLoudspeaker *other = SimLoudspeaker::create(*f.central, ad.macText(), ad);
        other->addStorage(1);
        other->advNotifyInterval.reset();
        DeviceSendPageState &page = f.open(f.file(64 * 1024));
        QVERIFY(settleWithEvents(f.clock, [&] { return page.deviceCount() == 2; }, 5s));
        // Finds a loudspeaker's row by id, because scan order is not fixed. Returns −1 when it is
        // absent.
        const auto rowOf = [&](const QString &id) {
            const QList<BleDevice> devices = page.devices().devices();
            for (qsizetype i = 0; i < devices.size(); ++i) {
                if (devices.at(i).id == id)
                    return int(i);
            }
            return -1;
        };
        f.speaker->upload.stopReason = 5;
        page.toggleSelection(rowOf(f.speaker->bleDevice().id));
        QVERIFY(f.sendAndWait(page));
        QVERIFY(f.toaster->texts.last().startsWith("传输失败: "));
        page.toggleSelection(rowOf(other->bleDevice().id));
        QVERIFY(f.sendAndWait(page));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("发送成功"));
        // The second loudspeaker got its own connection, and the file reached only it.
        QCOMPARE(other->connections, 1);
        QCOMPARE(other->fileBytes(1, QStringLiteral("早安.mp3")).size(), 64 * 1024);
        QVERIFY(!f.speaker->hasEntry(1, QStringLiteral("早安.mp3")));
    }

    // Closing the window during a send asks first; 直接退出 cancels the transfer on the loudspeaker,
    // then the window goes. A send that ends (or fails) while the question is still open leaves
    // nothing to lose: the close the user asked for goes through with the answer, whatever it is.
    void closingTheWindowMidSendAsks_data()
    {
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<bool>("answeredAfterTheSend");
        QTest::addColumn<bool>("sendFails");
        // true is 继续传输, false is 直接退出, and no value means the question was closed unanswered.
        // Answering after the send holds the answer for 1 h of clock time.
        QTest::newRow("继续传输") << std::optional<bool>(true) << false << false;
        QTest::newRow("closed without an answer") << std::optional<bool>() << false << false;
        QTest::newRow("直接退出") << std::optional<bool>(false) << false << false;
        QTest::newRow("the send ends while asked") << std::optional<bool>(true) << true << false;
        QTest::newRow("the send fails while asked") << std::optional<bool>(true) << true << true;
    }
    void closingTheWindowMidSendAsks()
    {
        QFETCH(std::optional<bool>, answer);
        QFETCH(bool, answeredAfterTheSend);
        QFETCH(bool, sendFails);
        SendFixture f;
        DeviceSendPageState &page = f.open(f.file(1024 * 1024));
        Router &router = f.router();
        // Nothing is sending yet, so the close is not intercepted.
        QVERIFY(!router.interceptWindowClose()); // nothing to lose yet
        int closes = 0;
        connect(&router, &Router::closeWindow, &page, [&] { ++closes; });
        if (sendFails)
            f.speaker->upload.stopReason = 5;
        page.toggleSelection(0);
        auto sending = page.sendFile();
        // The transfer is open on the loudspeaker before the close is tried.
        QVERIFY(settleWithEvents(f.clock, [&] { return f.speaker->isTransferOpen(); }, 30s));
        f.dialogs->answerNext(answer ? std::optional<QVariant>(*answer) : std::nullopt);
        // The question stays open a moment, or until long after the send.
        f.dialogs->answerAfter(f.clock, answeredAfterTheSend ? 1h : 1ms);
        QVERIFY(router.interceptWindowClose());
        QVERIFY(router.interceptWindowClose()); // a second close while asking: one question
        // Only an explicit false quits. An unanswered question keeps the send going.
        const bool quits = answer == std::optional<bool>(false);
        if (quits) {
            QVERIFY(settleWithEvents(f.clock, [&] { return closes == 1; }, 30s));
            // The loudspeaker knew before the window went.
            QCOMPARE(f.speaker->lastUpload()->outcome, SimUploadOutcome::clientCancelled);
            // After 直接退出, the next close is no longer intercepted.
            QVERIFY(!router.interceptWindowClose()); // the close it asked for goes through
        }
        QVERIFY(runWithEvents(f.clock, sending, 60s));
        // The send finished while the question was still open. Advancing the clock delivers the
        // answer, and the close goes through whatever the answer is.
        if (answeredAfterTheSend) {
            QCOMPARE(closes, 0);
            f.clock.advance(1h);
            QVERIFY(settleWithEvents(f.clock, [&] { return closes == 1; }, 1s));
        }
        // One close after 直接退出 or after a late answer, and none otherwise.
        QCOMPARE(closes, (quits || answeredAfterTheSend) ? 1 : 0);
        QList<QVariantMap> questions;
        // Only confirm dialogs count. The held blur of the send is left out.
        for (const FakeDialogService::Shown &dialog : std::as_const(f.dialogs->shown)) {
            if (dialog.kind == FakeDialogService::Kind::Confirm)
                questions << dialog.args;
        }
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().value("content").toString(), QStringLiteral("数据正在传输中，退出将中断传输"));
        QCOMPARE(questions.first().value("confirmText").toString(), QStringLiteral("继续传输"));
        QCOMPARE(questions.first().value("secondaryText").toString(), QStringLiteral("直接退出"));
        if (quits) {
            QVERIFY(!f.speaker->hasEntry(1, QStringLiteral("早安.mp3")));
        } else if (sendFails) {
            QVERIFY(f.toaster->texts.last().startsWith("传输失败: "));
        } else {
            QCOMPARE(f.toaster->texts.last(), QStringLiteral("发送成功"));
            QCOMPARE(f.speaker->fileBytes(1, QStringLiteral("早安.mp3")).size(), 1024 * 1024);
        }
    }

    // Every navigation that would remove the page mid-send asks first (it used to take the page
    // without a word): 继续传输 leaves every stack as it was and the send goes on; 直接退出 makes the
    // navigation at once and cancels the transfer, which says no failure of its own. The send's
    // line is released once, the page's end included: the cancel reaches the loudspeaker, and the
    // link goes only after the pause that gives it the time to.
    void leavingByEveryNavigation_data() { leavenav::addRows(); }
    void leavingByEveryNavigation()
    {
        QFETCH(QString, navigation);
        QFETCH(bool, leave);
        QFETCH(bool, pageAbove);
        SendFixture f;
        // Starts from home, so the send page has a page below it to return to.
        f.router().go(QStringLiteral("/home"));
        DeviceSendPageState &page = f.open(f.file(1024 * 1024));
        page.toggleSelection(0);
        auto sending = page.sendFile();
        QVERIFY(settleWithEvents(f.clock, [&] { return f.speaker->isTransferOpen(); }, 30s));
        leavenav::Subject subject;
        subject.router = &f.router();
        subject.routeAbove = QStringLiteral("help");
        // The confirm button is 继续传输, so a leaving navigation answers false.
        subject.scriptAnswer = [&](bool leaves) { f.dialogs->answerNext(QVariant(!leaves)); };
        subject.questions = [&] {
            return int(std::count_if(f.dialogs->shown.cbegin(), f.dialogs->shown.cend(),
                                     [](const auto &shown) { return shown.kind == FakeDialogService::Kind::Confirm; }));
        };
        // These stay empty: the running send is the work that the navigation checks.
        subject.holdWork = [] {};
        subject.releaseWork = [] {};
        // The work is done once the loudspeaker recorded the client's cancel.
        subject.workDone = [&] {
            return f.speaker->lastUpload() && f.speaker->lastUpload()->outcome == SimUploadOutcome::clientCancelled;
        };
        subject.spin = [&](std::function<bool()> done) { return settleWithEvents(f.clock, done, 30s); };
        // The connection's lines from here on, with the time and whether the loudspeaker had the
        // cancel by then.
        struct Line {
            qint64 at;
            QString text;
            bool cancelArrived;
        };
        QList<Line> lines;
        QObject recording;
        // Each log line is stored with its clock time and whether the loudspeaker already had the
        // cancel.
        connect(&f.shared(), &JieliRcspService::logMessage, &recording, [&](const QString &text) {
            const SimUploadRecord *upload = f.speaker->lastUpload();
            lines.append({f.clock.elapsedMs(), text, upload && upload->outcome == SimUploadOutcome::clientCancelled});
        });
        leavenav::check(subject, navigation, leave, pageAbove);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(runWithEvents(f.clock, sending, 60s));
        // With the help page above, pop and replacement remove that page instead, so the send page
        // stays and there is nothing more to check.
        const bool quit = leave
                          && (!pageAbove || (navigation != QLatin1String("pop") && navigation != QLatin1String("replacement")));
        if (!quit)
            return;
        // A cancelled send shows no failure message of its own.
        QVERIFY2(!f.toaster->texts.join(u' ').contains(QStringLiteral("传输失败")), qPrintable(f.toaster->texts.join(u' ')));
        // The view lets go of the page after its exit (the window's, after the close).
        f.page.reset();
        QVERIFY(settleWithEvents(f.clock, [&] { return f.shared().connectionState() == UdiskConnectionState::disconnected; }, 30s));
        // Another 2 s, so that a late second release would still log its lines.
        advanceUntil(f.clock, [] { return false; }, 2s);
        const auto linesOf = [&](const QString &text) {
            QList<Line> found;
            for (const Line &line : std::as_const(lines)) {
                if (line.text == text)
                    found << line;
            }
            return found;
        };
        const QList<Line> cancels = linesOf(QStringLiteral("主动取消文件传输"));
        const QList<Line> disconnects = linesOf(QStringLiteral("断开连接"));
        QCOMPARE(cancels.size(), 1);
        QCOMPARE(disconnects.size(), 1);
        // A single scan stop means the line was released once, the page's end included.
        QCOMPARE(linesOf(QStringLiteral("停止扫描")).size(), 1); // one release
        QVERIFY(disconnects.first().cancelArrived);
        // The gap between the cancel and the disconnect is at least exitCancelPause on the clock.
        QVERIFY2(disconnects.first().at - cancels.first().at >= DeviceConnection::exitCancelPause.count(),
                 qPrintable(QString::number(disconnects.first().at - cancels.first().at)));
    }

    // A flow's end starts its release; a second release of the same flow, awaited (as the window's
    // close awaits 直接退出's), comes while the first pauses for the cancel: it ends only once the
    // first has, and the link goes once, after the pause.
    void aSecondReleaseWaitsForTheFirst()
    {
        SendFixture f;
        DeviceConnection &devices = f.container.read(deviceConnectionProvider);
        auto connecting = f.shared().connect(f.speaker->bleDevice());
        const std::optional<udisk::Result<Unit>> connected = runWithEvents(f.clock, connecting, 30s);
        QVERIFY(connected && connected->isOk());
        // The storage list is read after the connection is made and before the upload starts.
        auto storages = f.shared().getStorageDevices();
        QVERIFY(runWithEvents(f.clock, storages, 30s));
        const WorkScopePtr owner = WorkScope::create(QStringLiteral("test"));
        // The upload flow holds the line under the test's own scope.
        const WorkScopePtr flow = devices.take(owner, QStringLiteral("upload"));
        auto upload = f.shared().uploadFile(f.file(1024 * 1024), {}, QStringLiteral("早安.mp3"));
        QVERIFY(settleWithEvents(f.clock, [&] { return f.speaker->isTransferOpen(); }, 30s));
        QMap<QString, QList<qint64>> lines;
        QObject recording;
        connect(&f.shared(), &JieliRcspService::logMessage, &recording,
                [&](const QString &text) { lines[text] << f.clock.elapsedMs(); });

        // The release is tied to the flow's end, and ending the flow starts it.
        devices.letGoAtEnd(flow);
        flow->end();
        // The first release has cancelled the transfer and is now pausing.
        QVERIFY(settleWithEvents(f.clock, [&] { return !f.shared().isFileTransferring(); }, 5s));
        // This second release is awaited. It must end only after the first, with one cancel and
        // one disconnect between them.
        auto second = devices.letGo(flow);
        QVERIFY(runWithEvents(f.clock, second, 30s));
        QCOMPARE(f.shared().connectionState(), UdiskConnectionState::disconnected);
        const QList<qint64> cancels = lines.value(QStringLiteral("主动取消文件传输"));
        const QList<qint64> disconnects = lines.value(QStringLiteral("断开连接"));
        QCOMPARE(cancels.size(), 1);
        QCOMPARE(disconnects.size(), 1);
        const qint64 pause = disconnects.first() - cancels.first();
        QVERIFY2(pause >= DeviceConnection::exitCancelPause.count(), qPrintable(QString::number(pause)));
        QVERIFY(runWithEvents(f.clock, upload, 30s));
    }

    void linkLossMidUploadSaysSo()
    {
        SendFixture f;
        DeviceSendPageState &page = f.open(f.file(64 * 1024));
        // The link drops after three upload requests.
        f.speaker->upload.dropLinkAfterRequests = 3;
        QVERIFY(f.sendAndWait(page));
        // The dropped link ends the upload at once (no wait for the upload's watchdog), and the page
        // names the lost link rather than the transfer's own message, and stays.
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("传输失败: 设备连接已断开"));
        QVERIFY(!f.shown->isReady());
    }

    void aMissingFileIsAnError()
    {
        SendFixture f;
        // The path was never created.
        DeviceSendPageState &page = f.open(f.files.filePath("gone.mp3"));
        QVERIFY(f.sendAndWait(page));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("发送失败: 文件不存在或无法读取"));
    }

    void connectFailureToasts()
    {
        SendFixture f;
        // A wrong authentication reply makes the connection fail.
        f.speaker->authMode = SimAuthMode::wrongResponse;
        DeviceSendPageState &page = f.open(f.file(10));
        QVERIFY(f.sendAndWait(page));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("连接设备失败，请重试"));
        // After the failure the page is no longer sending.
        QVERIFY(!page.sending());
    }
};

QTEST_GUILESS_MAIN(TestDeviceSendPage)
#include "test_device_send_page.moc"
