/*
 * Tests JieliRcspService's connection life cycle against a simulated loudspeaker on a manual
 * clock: scanning, connecting through the key authentication and the optional secondary one,
 * refusing a device that cannot prove the key, the heartbeat dropping a silent device, and
 * disconnects that overlap a connect. Each test builds a ConnectionRig, whose recorded states list
 * is checked for the exact sequence of published states. Time only passes when the test advances
 * the clock, so every timeout checked here is measured in simulated milliseconds. The last tests
 * cover UdiskError results and DeviceConnection's shared and per-page services.
 */
#include "features/device/providers/device_connection.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_parser.h"
#include "support/rcsp_rig.h"

#include <QTest>

using namespace std::chrono_literals;


namespace {
// The shared rig with SD0, the service's state stream recorded.
struct ConnectionRig : RcspRig {
    // secrets selects the key material the service loads; the default gives it the simulator's
    // test secrets.
    explicit ConnectionRig(JieliRcspService::SecretsLoader secrets = SimLoudspeaker::testSecretsLoader())
        : RcspRig(std::move(secrets))
    {
        speaker->addStorage(1);
        // The service is also the context object, so the recording lambda is disconnected when the
        // service is destroyed.
        QObject::connect(service.get(), &JieliRcspService::connectionStateChanged, service.get(),
                         [this](UdiskConnectionState s) { states.append(s); });
    }

    QList<UdiskConnectionState> states;
};

using S = UdiskConnectionState;
} // namespace

class TestRcspConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scanConnectHandshakeReachesReady()
    {
        ConnectionRig rig;
        BleScanStreamPtr stream = rig.service->startScan();
        QList<BleDevice> found;
        QObject::connect(stream.get(), &BleScanStream::deviceFound, stream.get(),
                         [&](const BleDevice &d) { found.append(d); });
        QVERIFY(advanceUntil(rig.clock, [&] { return !found.isEmpty(); }, 5s));
        QCOMPARE(rig.service->state(), S::scanning);
        QCOMPARE(found.first().id, RcspRig::speakerId);
        QCOMPARE(found.first().mac, std::optional<QString>(QStringLiteral("C4:AC:05:A1:B2:C3")));
        QCOMPARE(rig.central.lastKeywords, QStringList{QStringLiteral("Tallibox")});

        // stopScan is a task; the state only returns to disconnected once it has finished.
        auto stop = rig.service->stopScan();
        QVERIFY(advanceUntil(rig.clock, [&] { return stop.isReady(); }, 5s));
        QCOMPARE(rig.service->state(), S::disconnected);

        const auto result = rig.connect();
        QVERIFY2(result.isOk(), qPrintable(result.isErr() ? result.error().toString() : QString()));
        // The whole history from the scan onwards, with no repeated or missing state.
        QCOMPARE(rig.states, (QList<S>{S::scanning, S::disconnected, S::connecting, S::connected, S::ready}));
        // The simulator checked both steps of the authentication that the service sent.
        QVERIFY(rig.speaker->clientResponseVerified);
        QVERIFY(rig.speaker->clientConfirmed);
        QVERIFY(rig.service->deviceInfo().has_value());
        QCOMPARE(rig.service->deviceInfo()->vid, 0x05D6);
        QCOMPARE(rig.service->deviceInfo()->pid, 0x1234);
        QCOMPARE(rig.service->deviceInfo()->uuid,
                 std::optional<QString>(QStringLiteral("01 23 45 67 89 AB CD EF 0F 1E 2D 3C 4B 5A 69 78")));
        // A plain connect, without secondary authentication, sends no custom command with 0xA5.
        QCOMPARE(rig.speaker->count(RcspOpCode::CustomCommand, 0xA5), 0);
        QVERIFY(rig.logs.contains(QStringLiteral("设备已就绪")));
    }

    // Every way the device can fail to prove the shared key ends the connect, and nothing beyond
    // the authentication is asked of it.
    void unprovenDeviceIsRefused_data()
    {
        QTest::addColumn<SimAuthMode>("mode");
        QTest::addColumn<bool>("keyConfigured");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("normal") << SimAuthMode::normal << true << true;
        QTest::newRow("confirmation before response") << SimAuthMode::confirmationBeforeResponse << true << true;
        QTest::newRow("silent") << SimAuthMode::silent << true << false;
        QTest::newRow("wrong response") << SimAuthMode::wrongResponse << true << false;
        QTest::newRow("wrong confirmation") << SimAuthMode::wrongConfirmation << true << false;
        QTest::newRow("no key configured") << SimAuthMode::normal << false << false;
    }
    void unprovenDeviceIsRefused()
    {
        QFETCH(SimAuthMode, mode);
        QFETCH(bool, keyConfigured);
        QFETCH(bool, accepted);
        // A loader that fails stands for a missing key file, which must refuse the device as well.
        ConnectionRig rig(keyConfigured ? SimLoudspeaker::testSecretsLoader()
                              : JieliRcspService::SecretsLoader(
                                    [] { return Result<RcspSecrets, QString>::err(QStringLiteral("no file")); }));
        rig.speaker->authMode = mode;

        // Start time for the bound on how long a refusal may take.
        const qint64 startMs = rig.clock.elapsedMs();
        const auto result = rig.connect();
        QCOMPARE(result.isOk(), accepted);
        if (accepted) {
            QCOMPARE(rig.service->state(), S::ready);
            return;
        }
        QCOMPARE(result.error().type(), UdiskErrorType::connectionFailed);
        QCOMPARE(result.error().message(), QStringLiteral("连接失败: 设备认证失败"));
        QCOMPARE(rig.service->state(), S::disconnected);
        QCOMPARE(rig.states.last(), S::disconnected);
        QVERIFY(!rig.states.contains(S::ready));
        // The target info is never requested from a device that failed authentication.
        QCOMPARE(rig.speaker->count(RcspOpCode::GetTargetInfo), 0);
        QVERIFY(!rig.speaker->device().isConnected());
        // Within the overall limit of the authentication.
        QVERIFY(rig.clock.elapsedMs() - startMs <= 10'500);
    }

    void secondaryAuthentication_data()
    {
        QTest::addColumn<int>("deviceAnswer"); // -1: the device checks the code itself
        QTest::addColumn<QString>("error");
        QTest::newRow("valid code") << -1 << QString();
        QTest::newRow("refused") << 1 << QStringLiteral("连接失败: 二次认证失败: 认证失败: AuthenticateResult.failed");
    }
    void secondaryAuthentication()
    {
        QFETCH(int, deviceAnswer);
        QFETCH(QString, error);
        ConnectionRig rig;
        // Without an answer set, the simulator judges the code itself; 1 makes it refuse even a
        // valid code.
        if (deviceAnswer >= 0)
            rig.speaker->secondaryAuthResult = deviceAnswer;
        // connect(true) asks for the secondary authentication after the handshake.
        const auto result = rig.connect(true);
        QCOMPARE(rig.speaker->secondaryAuthRequests, 1);
        // The code the service sent was valid in both rows, so the refusal row tests the device's
        // answer, not the code.
        QVERIFY(rig.speaker->lastSecondaryCodeValid);
        if (error.isEmpty()) {
            QVERIFY(result.isOk());
            // A second authenticateDevice on a ready connection must succeed and report true.
            auto again = rig.service->authenticateDevice();
            const auto second = runOnClock(rig.clock, again, 5s);
            QVERIFY(second && second->isOk() && second->value());
        } else {
            QVERIFY(result.isErr());
            QCOMPARE(result.error().message(), error);
            QCOMPARE(rig.service->state(), S::disconnected);
        }
        // The code derives from the key material: it never reaches a log line.
        const RcspSecrets secrets = SimLoudspeaker::testSecrets();
        // Same UUID as the simulator's target info, so this is the code the service generated.
        const QByteArray uuid = QByteArray::fromHex("0123456789ABCDEF0F1E2D3C4B5A6978");
        const QString code = QString::fromLatin1(RcspParser::generateAuthCode(uuid, secrets.secondary).value().toHex(' '));
        const QString key = QString::fromLatin1(secrets.linkKey.toHex(' '));
        // Neither the code nor the link key may appear in any console line, in either letter case.
        for (const QString &line : std::as_const(rig.console)) {
            QVERIFY2(!line.contains(code, Qt::CaseInsensitive), qPrintable(line));
            QVERIFY2(!line.contains(key, Qt::CaseInsensitive), qPrintable(line));
        }
    }

    void secondaryAuthenticationWithoutUuid()
    {
        ConnectionRig rig;
        // With the target info unanswered the service has no UUID, so the secondary step fails
        // before any request.
        rig.speaker->dropReplies(RcspOpCode::GetTargetInfo, -1);
        const auto result = rig.connect(true);
        QVERIFY(result.isErr());
        QCOMPARE(result.error().message(), QStringLiteral("连接失败: 二次认证失败: 设备 UUID 不可用"));
        QCOMPARE(rig.speaker->secondaryAuthRequests, 0);

        // After the failed connect the service is not ready, so authenticateDevice fails with
        // notConnected.
        auto refused = rig.service->authenticateDevice();
        const auto notReady = runOnClock(rig.clock, refused, 1s);
        QVERIFY(notReady && notReady->isErr());
        QCOMPARE(notReady->error().type(), UdiskErrorType::notConnected);
        QCOMPARE(notReady->error().message(), QStringLiteral("设备未就绪"));
    }

    void heartbeatDropsSilentDevice()
    {
        ConnectionRig rig;
        QVERIFY(rig.connect().isOk());
        // The device's idle notifications keep the link.
        advanceUntil(rig.clock, [] { return false; }, 10s, 100ms);
        QCOMPARE(rig.service->state(), S::ready);

        // From here the device sends nothing, so only the heartbeat can notice it.
        rig.speaker->powerOff();
        const qint64 silentFrom = rig.clock.elapsedMs();
        QVERIFY(advanceUntil(rig.clock, [&] { return rig.service->state() == S::disconnected; }, 10s, 100ms));
        const qint64 after = rig.clock.elapsedMs() - silentFrom;
        // The drop must come after 2 s of silence and no later than 4.1 s.
        QVERIFY2(after > 2000 && after <= 4100, qPrintable(QString::number(after)));
        QVERIFY(std::any_of(rig.logs.begin(), rig.logs.end(),
                            [](const QString &l) { return l.startsWith(QStringLiteral("心跳超时 (")); }));
        // A heartbeat drop clears the device info and the storage list and releases the link.
        QVERIFY(!rig.service->deviceInfo());
        QVERIFY(rig.service->storageDevices().isEmpty());
        QVERIFY(!rig.speaker->device().isConnected());
    }

    void reconnectWhileReadyDisconnectsFirst()
    {
        ConnectionRig rig;
        QVERIFY(rig.connect().isOk());
        rig.states.clear();
        // Connecting while ready passes through disconnected first, with a second physical
        // connection.
        QVERIFY(rig.connect().isOk());
        QCOMPARE(rig.states, (QList<S>{S::disconnected, S::connecting, S::connected, S::ready}));
        QCOMPARE(rig.speaker->connections, 2);

        // disconnect is harmless when already down and publishes the state again.
        auto first = rig.service->disconnect();
        QVERIFY(advanceUntil(rig.clock, [&] { return first.isReady(); }, 2s));
        rig.states.clear();
        // A disconnect when already disconnected still publishes disconnected once.
        auto second = rig.service->disconnect();
        QVERIFY(advanceUntil(rig.clock, [&] { return second.isReady(); }, 2s));
        QCOMPARE(rig.states, QList<S>{S::disconnected});
    }

    // While the authentication runs, a 17-byte notification that starts 0x01 but continues a
    // frame the codec holds belongs to that frame, not to the authenticator.
    void frameContinuationIsNotTakenForAnAuthMessage()
    {
        ConnectionRig rig;
        // With the authentication silent, the service stays in connected and keeps routing
        // notifications during authentication.
        rig.speaker->authMode = SimAuthMode::silent;
        auto task = rig.service->connect(rig.speaker->bleDevice(), false);
        QVERIFY(advanceUntil(rig.clock, [&] { return rig.service->state() == S::connected; }, 5s));

        const QByteArray payload = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
        // Eight bytes, fewer than a frame's minimum of 9, so the codec holds them whole; length
        // 0x11 = 17 is the sn plus 16 payload bytes.
        const QByteArray head = QByteArray::fromHex("fedcba800500117a"); // command 0x05, length 17, sn 0x7a
        const QByteArray tail = payload + QByteArray(1, '\xEF');
        // The 17 bytes start 0x01 and are exactly what the held head still needs: 8 + 17 = 25
        // bytes.
        QCOMPARE(tail.size(), 17);
        // Head and tail go out as two separate notifications.
        rig.speaker->sendRaw(head);
        rig.speaker->sendRaw(tail);
        advanceUntil(rig.clock, [] { return false; }, 50ms);

        // The tail completed opcode 5's notification with its 16-byte payload, and the
        // authenticator was never handed it.
        QVERIFY(rig.logs.contains(QStringLiteral("收到通知: 0x5, data=") + QString::fromLatin1(payload.toHex(' '))));
        QVERIFY(!rig.logs.contains(QStringLiteral("检测到认证数据，转发给认证器")));
        // The silent authentication must still end the connect within 30 s.
        QVERIFY(runOnClock(rig.clock, task, 30s).has_value());
    }

    // A disconnect while a connect runs gives the connect up wherever it waits: no later attempt
    // runs, nothing stays linked, and what waited on the link ends with the disconnect.
    void aDisconnectDuringAConnectLeavesNoLink_data()
    {
        QTest::addColumn<QString>("waitsFor");
        QTest::addColumn<int>("endsWithinMs"); // after the disconnect
        QTest::newRow("the first attempt, which hangs") << "link" << 15000;
        QTest::newRow("the first attempt, which links late") << "late link" << 3000;
        QTest::newRow("the authentication") << "auth" << 100;
        QTest::newRow("the identity") << "identity" << 100;
    }
    void aDisconnectDuringAConnectLeavesNoLink()
    {
        QFETCH(QString, waitsFor);
        QFETCH(int, endsWithinMs);
        ConnectionRig rig;
        SimDevice &device = rig.speaker->device();
        // Each row chooses where the connect is waiting when the disconnect arrives.
        if (waitsFor == "link")
            device.connectScript = {SimConnectOutcome::hang}; // the second attempt would link
        else if (waitsFor == "late link")
            device.connectLatency = 4s;
        else if (waitsFor == "auth")
            rig.speaker->authMode = SimAuthMode::silent;
        else
            rig.speaker->commandHook = [](SimLoudspeaker &, const RcspFrame &frame) {
                return frame.opCode == RcspOpCode::GetTargetInfo; // never answered
            };
        // Without the argument connect waits for the default path, as the rows expect secondary
        // authentication plays no part.
        auto connecting = rig.service->connect(rig.speaker->bleDevice());
        // After one second the connect must still be waiting, on its first link attempt.
        rig.clock.advance(1s);
        pumpEvents();
        QVERIFY(!connecting.isReady());
        QCOMPARE(device.connectAttempts, 1);

        // endsWithinMs is counted from the moment of the disconnect.
        const qint64 downAt = rig.clock.elapsedMs();
        {
            QCoro::Task<> down = rig.service->disconnect();
            QVERIFY(runOnClock(rig.clock, down, 1s));
        }
        const auto result = rig.run(connecting);
        // A hanging link may take up to 15 s to give up; a wait on the protocol ends within 100
        // ms.
        QVERIFY(rig.clock.elapsedMs() - downAt <= endsWithinMs);
        QCOMPARE(result.error().type(), UdiskErrorType::connectionFailed);
        // A further minute with no new attempt proves the connect does not retry after the
        // disconnect.
        rig.clock.advance(60s);
        pumpEvents();
        QCOMPARE(device.connectAttempts, 1);
        QVERIFY(!device.isConnected());
        QCOMPARE(rig.service->bleManager().connectionState(), BleConnectionState::disconnected);
        QCOMPARE(rig.service->state(), S::disconnected);
    }

    // The platform confirms the disconnect late (leaving 音频管理, or the heartbeat dropping a silent
    // loudspeaker) and 管理 connects at once: that connect stays ready once the confirmation
    // comes, and the old disconnect's clean-up touches nothing of it.
    void aConnectWhileTheLastDisconnectFinishesStaysReady_data()
    {
        QTest::addColumn<bool>("byHeartbeat");
        QTest::newRow("a disconnect") << false;
        QTest::newRow("the heartbeat's disconnect") << true;
    }
    void aConnectWhileTheLastDisconnectFinishesStaysReady()
    {
        QFETCH(bool, byHeartbeat);
        ConnectionRig rig;
        SimDevice &device = rig.speaker->device();
        // The platform's confirmation of a disconnect arrives 2 s late in both rows.
        device.disconnectLatency = 2s;
        QVERIFY(rig.connect().isOk());
        std::optional<QCoro::Task<>> down;
        // The heartbeat row drops the link through silence and powers the device back on before
        // the new connect.
        if (byHeartbeat) {
            rig.speaker->powerOff();
            QVERIFY(advanceUntil(rig.clock, [&] { return rig.service->state() == S::disconnected; }, 10s, 100ms));
            rig.speaker->powerOn();
        } else {
            // The explicit disconnect is started but not awaited, so its confirmation is still
            // pending.
            down.emplace(rig.service->disconnect());
            pumpEvents();
        }
        // The link is down at once even though the confirmation has not come.
        QVERIFY(!device.isConnected());
        rig.states.clear();
        QVERIFY(rig.connect().isOk());
        // Three seconds let the late confirmation arrive after the new connect is ready.
        rig.clock.advance(3s);
        pumpEvents();
        if (down)
            QVERIFY(down->isReady());
        // The old disconnect's clean-up published no disconnected state over the new connection.
        QCOMPARE(rig.states, (QList<S>{S::connecting, S::connected, S::ready}));
        QVERIFY(rig.service->deviceInfo());
        QVERIFY(device.isConnected());
        QCOMPARE(rig.service->bleManager().connectionState(), BleConnectionState::connected);
        QVERIFY(rig.run(rig.service->getStorageDevices()).isOk());
        // Ten more seconds without a drop show the heartbeat was not left stopped or confused by
        // the old clean-up.
        advanceUntil(rig.clock, [] { return false; }, 10s, 100ms);
        QCOMPARE(rig.service->state(), S::ready);
    }

    void linkFailureFailsConnect()
    {
        ConnectionRig rig;
        // Three failed link attempts in a row make the connect fail with connectionFailed.
        rig.speaker->device().connectScript = {SimConnectOutcome::fail, SimConnectOutcome::fail, SimConnectOutcome::fail};
        const auto result = rig.connect();
        QVERIFY(result.isErr());
        QCOMPARE(result.error().type(), UdiskErrorType::connectionFailed);
        QVERIFY(result.error().message().startsWith(QStringLiteral("连接失败: ")));
        QCOMPARE(rig.service->state(), S::disconnected);
    }

    void errorsAreIdentities()
    {
        const UdiskError a(UdiskErrorType::timeout, QStringLiteral("x"));
        const UdiskError b(UdiskErrorType::timeout, QStringLiteral("x"));
        QVERIFY(udisk::Err<int>(a) == udisk::Err<int>(a));
        // Two errors with the same type and message still do not make equal results.
        QVERIFY(!(udisk::Err<int>(a) == udisk::Err<int>(b)));
        QVERIFY(udisk::Ok(1) == udisk::Ok(1));
        // The string form prints code=null when no code is set.
        QCOMPARE(a.toString(), QStringLiteral("UdiskError(UdiskErrorType.timeout, code=null, message=x)"));
    }

    void sharedConnectionIsOneAndPagesGetTheirOwn()
    {
        ManualClock clock;
        SimCentral central(clock);
        ProviderContainer container;
        // The central lives on the stack, so the shared_ptr gets a deleter that does nothing.
        container.overrideWith(bleCentralProvider, std::shared_ptr<BleCentral>(&central, [](BleCentral *) {}));
        container.overrideWith(deviceConnectionProvider, [&](ProviderContainer &c) {
            return std::make_shared<DeviceConnection>(c.read(bleCentralProvider), clock,
                                                      SimLoudspeaker::testSecretsLoader());
        });
        DeviceConnection &connections = container.read(deviceConnectionProvider);
        // shared() hands out one instance on every call.
        QCOMPARE(&connections.shared(), &connections.shared());
        const auto own = connections.create();
        // create() builds a separate service, which starts disconnected.
        QVERIFY(own.get() != &connections.shared());
        QCOMPARE(own->state(), S::disconnected);
    }
};

QTEST_GUILESS_MAIN(TestRcspConnection)
#include "test_rcsp_connection.moc"
