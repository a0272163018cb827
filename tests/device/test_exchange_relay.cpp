#include "device/device_fixture.h"
#include "features/device/pages/device_list_page_state.h"
#include "features/device/pages/scan_bind_page_state.h"
#include "features/diagnostics/pages/jieli_rcsp_test_page_state.h"
#include "shared/services/clipboard.h"
#include "shared/services/file_dialogs.h"
#include "support/fake_clipboard.h"
#include "support/fake_file_dialogs.h"
#include "utils/logger.h"

using namespace std::chrono_literals;

namespace {
// Longer than the steps before the second exchange opens, shorter than its step timer.
constexpr auto kSlow = 3s;

// The device tab with one binding, X (the fixture's loudspeaker), and a second loudspeaker Y in
// reach. Neither holds the key: they relay between the client's exchanges with them.
struct RelayFixture : DeviceFixture {
    SimLoudspeaker *x = speaker;
    SimLoudspeaker *y = nullptr;
    std::unique_ptr<DeviceListPageState> tab;
    std::vector<std::unique_ptr<RoutedPageState>> pages;
    std::vector<QCoro::Task<>> flows;
    QStringList logLines;
    // Loudspeakers that got a challenge while another exchange of the client was open.
    QStringList overlaps;
    bool sharedReady = false;

    RelayFixture()
    {
        container.overrideWith<FileDialogs>(fileDialogsProvider, std::make_shared<FakeFileDialogs>());
        container.overrideWith<Clipboard>(clipboardProvider, std::make_shared<FakeClipboard>());
        SimAdvertising ad;
        ad.mac = QByteArray::fromHex("C4AC05000002");
        ad.pid = 0x03E8;
        ad.name = QStringLiteral("Tallibox-Y");
        y = SimLoudspeaker::create(*central, ad.macText(), ad);
        y->advNotifyInterval.reset();
        for (auto [one, other] : {std::pair{x, y}, std::pair{y, x}}) {
            one->authMode = SimAuthMode::relay;
            one->relayPartner = other;
            one->authHook = [this](SimLoudspeaker &to, const QByteArray &message) {
                const DeviceConnection &devices = container.read(deviceConnectionProvider);
                if (message.startsWith('\x00') && devices.exchanges().openExchanges() > 1)
                    overlaps << to.device().name;
            };
        }
        appLog().setConsoleSink([this](const QString &line) { logLines << line; });
        signedIn();
        bindings->add(user, QJsonObject{{"device_mac", SimAdvertising().macText()}, {"device_name", "Tallibox-S1"},
                                        {"vid", 0x05D6}, {"pid", 0x03E8}});
        QObject::connect(&shared(), &JieliRcspService::connectionStateChanged, &shared(),
                         [this](UdiskConnectionState state) {
                             sharedReady = sharedReady || state == UdiskConnectionState::ready;
                         });
        router().go(QStringLiteral("/device"));
        tab = std::make_unique<DeviceListPageState>();
        tab->setContainer(&container);
        tab->start();
        settleWithEvents(clock, [this] { return tab->bindingCount() == 1; }, 5s);
    }
    ~RelayFixture()
    {
        pages.clear();
        tab.reset();
        pumpEvents();
        appLog().setConsoleSink(nullptr);
    }

    // The state of the page on top of the stack.
    template<typename State>
    State &attach()
    {
        auto state = std::make_unique<State>();
        State &page = *state;
        if constexpr (requires { page.setArgs(QVariantMap()); })
            page.setArgs(router().rootStack().last().args);
        page.setContainer(&container);
        page.attach();
        pages.push_back(std::move(state));
        return page;
    }
    static bool sentWord(const SimLoudspeaker *speaker)
    {
        return std::any_of(speaker->authMessagesReceived.begin(), speaker->authMessagesReceived.end(),
                           [](const QByteArray &message) { return message.startsWith('\x02'); });
    }
};
} // namespace

// A loudspeaker proves itself to every exchange the client runs: two without the key, each
// relaying what the client sends one to the other, pass none of them; and a flow that takes the
// loudspeaker line ends a connect still under way for the flow it ended, so no exchange of that
// connect stands open beside the taker's.
class TestExchangeRelay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aRelayBetweenTwoExchangesPassesNothing_data()
    {
        QTest::addColumn<QString>("taker");
        QTest::addColumn<QString>("stage");
        for (const char *taker : {"新增绑定", "the developer page"}) {
            for (const char *stage : {"accepting the link", "discovering services", "authenticating"})
                QTest::addRow("%s while X is %s", taker, stage) << QString::fromUtf8(taker) << QString::fromLatin1(stage);
        }
    }
    void aRelayBetweenTwoExchangesPassesNothing()
    {
        QFETCH(QString, taker);
        QFETCH(QString, stage);
        RelayFixture f;
        SimDevice &x = f.x->device();
        // The platform confirms a drop of X's link late: its exchange must end before that.
        x.disconnectLatency = 1s;
        if (stage == QLatin1String("accepting the link"))
            x.connectLatency = kSlow;
        else if (stage == QLatin1String("discovering services"))
            x.discoveryLatency = kSlow;

        // 管理 on X, until X is at the stage.
        f.flows.push_back(f.tab->runManageDevice(0));
        QVERIFY(settleWithEvents(f.clock, [&] {
            if (stage == QLatin1String("accepting the link"))
                return x.connectAttempts > 0;
            if (stage == QLatin1String("discovering services"))
                return x.isConnected();
            return !f.x->authMessagesReceived.isEmpty();
        }, 2s));

        // The other flow opens its own exchange, with Y.
        if (taker == QStringLiteral("新增绑定")) {
            f.flows.push_back(f.tab->runAddDevice());
            QVERIFY(settleWithEvents(f.clock, [&] { return f.router().location().startsWith("/device-bind"); }, 2s));
            ScanBindPageState &bind = f.attach<ScanBindPageState>();
            const auto rowOfY = [&] {
                const QList<BleDevice> found = bind.devices().devices();
                for (qsizetype row = 0; row < found.size(); ++row) {
                    if (found.at(row).id == f.y->bleDevice().id)
                        return int(row);
                }
                return -1;
            };
            QVERIFY(settleWithEvents(f.clock, [&] { return rowOfY() >= 0; }, 2s));
            bind.bind(rowOfY());
        } else {
            [[maybe_unused]] auto shown = f.router().pushNamed(QStringLiteral("rcspTest"));
            f.flows.push_back(f.attach<JieliRcspTestPageState>().connectDevice(f.y->bleDevice()));
        }
        QVERIFY(settleWithEvents(f.clock, [&] { return !f.y->authMessagesReceived.isEmpty(); }, 2s));

        // X's link would come up now, and everything plays out.
        advanceUntil(f.clock, [] { return false; }, 20s, 50ms);
        QVERIFY2(!RelayFixture::sentWord(f.x) && !RelayFixture::sentWord(f.y), "a confirmation word went out");
        QVERIFY(!f.sharedReady);
        QVERIFY2(!f.logLines.join(u'\n').contains(QStringLiteral("认证回调: 成功")), "an exchange passed");
        QVERIFY2(f.overlaps.isEmpty(), qPrintable(f.overlaps.join(u' ')));
        // No link with X is up for the flow that ended.
        QVERIFY(!x.isConnected());
        QCOMPARE(f.shared().connectionState(), UdiskConnectionState::disconnected);
        QCOMPARE(f.container.read(deviceConnectionProvider).exchanges().openExchanges(), 0);
    }
};

QTEST_GUILESS_MAIN(TestExchangeRelay)
#include "test_exchange_relay.moc"
