#include "device/device_fixture.h"
#include "features/device/pages/device_list_page_state.h"
#include "features/device/pages/device_send_page_state.h"
#include "features/device/pages/scan_bind_page_state.h"
#include "features/device/services/jieli_rcsp/ble/platform_ble_impl.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "features/diagnostics/pages/jieli_rcsp_test_page_state.h"
#include "shared/services/clipboard.h"
#include "shared/services/file_dialogs.h"
#include "support/fake_clipboard.h"
#include "support/test_part.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_link_controller.h"

#include <QScopeGuard>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {
constexpr auto kLineHeld = 5s;

// The loudspeaker line shared by the device pages: the device tab (管理 of the simulated
// loudspeaker, the first card, or of one that is switched off, the second), send pages, the
// scan-and-bind page and the RCSP diagnostics page, all over one simulated central.
struct LineFixture : DeviceFixture {
    QTemporaryDir files;
    QtLinksOverSimCentral *qt = nullptr;
    std::unique_ptr<DeviceListPageState> tab;
    std::vector<std::unique_ptr<RoutedPageState>> pages;
    std::vector<QCoro::Task<>> flows;

    explicit LineFixture(bool qtLinks = false)
    {
        if (qtLinks)
            qt = &useQtLinks();
        container.overrideWith<FileDialogs>(fileDialogsProvider, std::make_shared<FakeFileDialogs>());
        container.overrideWith<Clipboard>(clipboardProvider, std::make_shared<FakeClipboard>());
        speaker->addStorage(1);
        signedIn();
        const QString uuid = QString::fromLatin1(speaker->uuid.toHex().toUpper());
        bindings->add(user, QJsonObject{{"device_mac", SimAdvertising().macText()}, {"device_name", "Tallibox-S1"},
                                        {"device_uuid", uuid}, {"vid", 0x05D6}, {"pid", 0x03E8}});
        bindings->add(user, QJsonObject{{"device_mac", "00:11:22:33:44:55"}, {"device_name", "关着的音箱"},
                                        {"vid", 0x05D6}, {"pid", 0x03E8}});
        router().go(QStringLiteral("/device"));
        tab = std::make_unique<DeviceListPageState>();
        tab->setContainer(&container);
        tab->start();
        settleWithEvents(clock, [this] { return tab->bindingCount() == 2; }, 5s);
    }
    ~LineFixture()
    {
        pages.clear();
        tab.reset();
        pumpEvents();
    }

    template<typename State>
    State &push(const QString &route, const QVariantMap &extra = {})
    {
        [[maybe_unused]] auto shown = router().pushNamed(route, extra);
        auto state = std::make_unique<State>();
        State &page = *state;
        if constexpr (requires { page.setArgs(extra); })
            page.setArgs(extra);
        page.setContainer(&container);
        page.attach();
        pages.push_back(std::move(state));
        return page;
    }
    DeviceSendPageState &openSend()
    {
        const QString path = files.filePath(QStringLiteral("早安.mp3"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(256 * 1024, 'a'));
        file.close();
        DeviceSendPageState &page = push<DeviceSendPageState>(
            QStringLiteral("deviceSend"), {{"filePath", path}, {"fileName", QStringLiteral("早安.mp3")}});
        // The page disconnects what the last flow left first (a slow platform takes seconds).
        settleWithEvents(clock, [&] { return page.deviceCount() > 0; }, 15s);
        return page;
    }
    // Takes `page` off the stack and destroys its state, as the view does after its exit.
    void leave(RoutedPageState &page)
    {
        router().pop();
        pumpEvents(20);
        std::erase_if(pages, [&](const auto &held) { return held.get() == &page; });
        pumpEvents(20);
    }
    QList<quint64> stack()
    {
        QList<quint64> keys;
        for (const RoutePage &page : router().rootStack())
            keys << page.key;
        return keys;
    }
};
} // namespace

// The line has one owner at a time: a flow that takes it ends the one holding it, which then says
// nothing and opens or closes no page, whatever stage it had reached, also once what it waited for
// comes.
class TestLoudspeakerLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theFlowLeftSaysNothing_data()
    {
        if (testPart().first != 1)
            QSKIP("in the first part");
        QTest::addColumn<QString>("taker");
        QTest::addColumn<QString>("stage");
        for (const char *taker : {"管理", "send", "bind", "rcsp page"}) {
            for (const char *stage : {"scanning", "connecting", "reading storage", "transferring"})
                QTest::addRow("%s takes it from %s", taker, stage)
                    << QString::fromUtf8(taker) << QString::fromLatin1(stage);
        }
    }
    void theFlowLeftSaysNothing()
    {
        QFETCH(QString, taker);
        QFETCH(QString, stage);
        LineFixture f;
        SimDevice &device = f.speaker->device();
        // 管理 holds the line while it finds, connects and reads; a send while it transfers, and in
        // every stage when 管理 is the one that takes it.
        const bool sendHolds = stage == QLatin1String("transferring") || taker == QStringLiteral("管理");
        if (stage == QLatin1String("scanning"))
            device.advertising = false;
        else if (stage == QLatin1String("connecting"))
            device.connectLatency = kLineHeld;
        else if (stage == QLatin1String("reading storage"))
            f.speaker->delayReplies(RcspOpCode::GetSysInfo, kLineHeld, -1);
        else
            f.speaker->upload.firstRequestDelay = kLineHeld;

        DeviceSendPageState *sending = nullptr;
        if (sendHolds) {
            if (stage == QLatin1String("scanning"))
                device.advertising = true;
            sending = &f.openSend();
            if (stage == QLatin1String("scanning")) {
                // The page's own scan holds the line; nothing is pressed yet.
                device.advertising = false;
            } else {
                sending->toggleSelection(0);
                f.flows.push_back(sending->sendFile());
            }
        } else {
            f.flows.push_back(f.tab->runManageDevice(0));
        }
        auto atStage = [&] {
            if (stage == QLatin1String("scanning"))
                return f.central->isScanning();
            if (stage == QLatin1String("connecting"))
                return device.connectAttempts > 0;
            if (stage == QLatin1String("reading storage"))
                return f.speaker->sysInfoRequests > 0;
            return f.speaker->isTransferOpen();
        };
        QVERIFY2(settleWithEvents(f.clock, atStage, 30s), qPrintable(stage));
        const QStringList before = f.toaster->texts;

        // The other flow takes the line.
        if (taker == QStringLiteral("管理")) {
            f.flows.push_back(f.tab->runManageDevice(1));
        } else if (taker == QLatin1String("send")) {
            [[maybe_unused]] auto &other = f.push<DeviceSendPageState>(
                QStringLiteral("deviceSend"), {{"filePath", f.files.filePath("x.mp3")}, {"fileName", "x.mp3"}});
        } else if (taker == QLatin1String("bind")) {
            [[maybe_unused]] auto &bind = f.push<ScanBindPageState>(QStringLiteral("deviceBind"));
        } else {
            JieliRcspTestPageState &rcsp = f.push<JieliRcspTestPageState>(QStringLiteral("rcspTest"));
            f.flows.push_back(rcsp.startScan());
        }
        pumpEvents(20);
        const QList<quint64> stack = f.stack();

        // Whatever the flow left waited for comes now, and more.
        device.advertising = true;
        device.advertise();
        f.clock.advance(kLineHeld + 2s);
        pumpEvents(200);
        f.clock.advance(3s);
        pumpEvents(200);

        QStringList said = f.toaster->texts.mid(before.size());
        // 管理 of the switched-off loudspeaker says it is connecting, and nothing more yet.
        if (taker == QStringLiteral("管理"))
            said.removeAll(QStringLiteral("正在连接..."));
        QVERIFY2(said.isEmpty(), qPrintable(said.join(u'\n')));
        QCOMPARE(f.stack(), stack);
        if (sending) {
            QVERIFY(!sending->sending());
            QVERIFY(!sending->isDialogShowing());
            QVERIFY(!f.speaker->hasEntry(1, QStringLiteral("早安.mp3")));
        } else {
            QVERIFY(!f.tab->isConnecting());
            QCOMPARE(f.tab->connectingRow(), -1);
        }
        QCOMPARE(f.service.count("POST", DeviceFixture::bindingsPath), 0);
    }

    // Connects on one loudspeaker: a first flow's connect stops at a stage and the user moves on to
    // a second flow on the same loudspeaker; then what the first left ends late. The second's link
    // stays up and usable, and the first says nothing and opens nothing. Over the simulated central
    // and over the Qt central (QtBleRemoteDevice with fake link controllers).
    void aStaleConnectLeavesTheNextLinkAlone_data()
    {
        QTest::addColumn<bool>("qtLinks");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("ending");
        const QList<std::pair<const char *, const char *>> flows{
            {"scan page tap", "管理"}, {"scan page tap", "send"}, {"scan page tap", "diagnostics"},
            {"diagnostics", "管理"},   {"diagnostics", "send"},   {"管理", "send"},
            {"管理", "diagnostics"}};
        const auto [part, parts] = testPart();
        int index = 0;
        for (const bool qtLinks : {false, true}) {
            for (const auto &[first, second] : flows) {
                for (const char *stage : {"hanging", "linking", "authenticating"}) {
                    for (const char *ending : {"gives up", "errors late", "disconnects late"}) {
                        if (index++ % parts != part - 1)
                            continue;
                        QTest::addRow("%s: %s %s, %s; %s", qtLinks ? "qt" : "sim", first, stage, ending, second)
                            << qtLinks << QString::fromUtf8(first) << QString::fromUtf8(second)
                            << QString::fromLatin1(stage) << QString::fromLatin1(ending);
                    }
                }
            }
        }
    }
    void aStaleConnectLeavesTheNextLinkAlone()
    {
        QFETCH(bool, qtLinks);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, stage);
        QFETCH(QString, ending);
        LineFixture f(qtLinks);
        // The pages' own connections finish their late disconnects while the central is there.
        const auto settleTeardown = qScopeGuard([&f] {
            f.pages.clear();
            advanceUntil(f.clock, [] { return false; }, 20s, 100ms);
        });
        if (qtLinks)
            QVERIFY(f.qt->isValid());
        SimDevice &device = f.speaker->device();
        // The loudspeaker's heartbeat keeps a link up while the clock runs.
        f.speaker->advNotifyInterval = 1s;
        const bool errorsLate = ending == QLatin1String("errors late");
        if (stage == QLatin1String("hanging"))
            device.connectScript = {errorsLate ? SimConnectOutcome::failLate : SimConnectOutcome::hang};
        else if (stage == QLatin1String("linking"))
            device.discoveryLatency = 20s;
        else
            f.speaker->authMode = SimAuthMode::silent;
        if (ending == QLatin1String("disconnects late")) {
            device.disconnectLatency = 5s;
            device.notifyLatency = 2s;
        }

        // The first flow, up to its stage.
        RoutedPageState *firstPage = nullptr;
        if (first == QLatin1String("scan page tap")) {
            auto &bind = f.push<ScanBindPageState>(QStringLiteral("deviceBind"));
            QVERIFY(settleWithEvents(f.clock, [&] { return bind.deviceCount() > 0; }, 5s));
            bind.bind(0);
            firstPage = &bind;
        } else if (first == QLatin1String("diagnostics")) {
            auto &rcsp = f.push<JieliRcspTestPageState>(QStringLiteral("rcspTest"));
            f.flows.push_back(rcsp.startScan());
            QVERIFY(settleWithEvents(f.clock, [&] { return rcsp.deviceCount() > 0; }, 5s));
            rcsp.connectRow(0);
            firstPage = &rcsp;
        } else {
            f.flows.push_back(f.tab->runManageDevice(0));
        }
        const auto atStage = [&] {
            if (stage == QLatin1String("hanging"))
                return device.connectAttempts > 0;
            if (stage == QLatin1String("linking"))
                return device.isConnected();
            return !f.speaker->authMessagesReceived.isEmpty();
        };
        QVERIFY2(settleWithEvents(f.clock, atStage, 10s), qPrintable(stage));
        pumpEvents(20);
        // What the first flow waits for stays as it is; the second one's connect finds a loudspeaker
        // that answers.
        device.discoveryLatency = 0ms;
        f.speaker->authMode = SimAuthMode::normal;

        // The user moves on.
        if (firstPage)
            f.leave(*firstPage);
        const int firstControllers = f.qt ? int(f.qt->controllers().made.size()) : 0;
        const QStringList before = f.toaster->texts;

        DeviceSendPageState *sending = nullptr;
        JieliRcspTestPageState *rcsp = nullptr;
        if (second == QStringLiteral("管理")) {
            f.flows.push_back(f.tab->runManageDevice(0));
            QVERIFY(settleWithEvents(
                f.clock, [&] { return f.router().rootStack().last().name == QStringLiteral("deviceManage"); }, 60s));
        } else if (second == QLatin1String("send")) {
            // The upload runs until the first flow has ended (64 requests, a second apart), its link
            // up all along.
            f.speaker->upload.requestDelay = 1s;
            sending = &f.openSend();
            sending->toggleSelection(0);
            f.flows.push_back(sending->sendFile());
            QVERIFY(settleWithEvents(f.clock, [&] { return f.speaker->isTransferOpen(); }, 60s));
        } else {
            rcsp = &f.push<JieliRcspTestPageState>(QStringLiteral("rcspTest"));
            f.flows.push_back(rcsp->startScan());
            QVERIFY(settleWithEvents(f.clock, [&] { return rcsp->deviceCount() > 0; }, 5s));
            rcsp->connectRow(0);
            QVERIFY(settleWithEvents(f.clock, [&] { return rcsp->isReady(); }, 60s));
        }
        const QList<quint64> stack = f.stack();

        // What the first flow left ends late: its platform's error, its limits, its late disconnect.
        if (errorsLate && f.qt) {
            for (int i = 0; i < firstControllers; ++i) {
                if (FakeLinkController *stale = f.qt->controllers().made.value(i))
                    stale->failNow(QStringLiteral("连接失败 (模拟)"));
            }
        }
        advanceUntil(f.clock, [] { return false; }, 30s, 100ms);
        pumpEvents(50);

        // The second flow's link is up and does what it is asked.
        if (second == QStringLiteral("管理")) {
            QCOMPARE(f.shared().connectionState(), UdiskConnectionState::ready);
            auto reading = f.shared().getStorageDevices();
            const auto read = runOnClock(f.clock, reading, 10s);
            QVERIFY(read && read->isOk());
            QVERIFY(f.shared().selectedStorage());
            QCOMPARE(f.stack(), stack);
        } else if (sending) {
            QVERIFY(settleWithEvents(f.clock, [&] { return !sending->sending(); }, 90s, 100ms));
            QVERIFY(f.speaker->hasEntry(1, QStringLiteral("早安.mp3")));
            QCOMPARE(f.stack(), stack.mid(0, stack.size() - 1));
        } else {
            QVERIFY(rcsp->isReady());
            rcsp->storagePressed();
            QVERIFY(settleWithEvents(f.clock, [&] { return rcsp->hasSelectedStorage(); }, 10s));
            QCOMPARE(f.stack(), stack);
        }
        // The first flow said nothing; the second says only its own.
        const QStringList said = f.toaster->texts.mid(before.size());
        QStringList expected;
        if (second == QStringLiteral("管理"))
            expected << QStringLiteral("正在连接...");
        else if (sending)
            expected << QStringLiteral("发送成功");
        QCOMPARE(said, expected);
    }

    // A page that went lives on for its exit and is destroyed later; by then 管理, pressed right
    // after, holds the line and scans anew: the page's end stops nothing of it.
    void aPageGoneLeavesTheNextFlowItsScan()
    {
        if (testPart().first != 1)
            QSKIP("in the first part");
        LineFixture f;
        SimDevice &device = f.speaker->device();
        f.openSend();
        device.advertising = false;
        f.router().pop();
        // The platform ends the page's scan.
        [[maybe_unused]] auto ended = f.central->stopScan();
        f.clock.advance(PlatformBleImpl::scanEndGrace + 10ms);
        pumpEvents(20);
        const int scans = f.central->scanStarts;
        f.flows.push_back(f.tab->runManageDevice(0));
        QVERIFY(settleWithEvents(f.clock, [&] { return f.central->scanStarts > scans; }, 5s));
        f.pages.clear();
        pumpEvents(20);
        device.advertising = true;
        device.advertise();

        QVERIFY(settleWithEvents(f.clock, [&] { return f.router().rootStack().last().name == QStringLiteral("deviceManage"); },
                                 20s));
        QVERIFY2(!f.toaster->texts.contains(QStringLiteral("连接失败，请确认设备已开机且未被其他手机连接")),
                 qPrintable(f.toaster->texts.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestLoudspeakerLine)
#include "test_loudspeaker_line.moc"
