/*
 * Tests the device authenticator, its cipher and its secrets file by playing scripted peers
 * against it on a manual clock. make() builds one authenticator with a fixed challenge and
 * callbacks that record sent messages, successes and failures into the fixture. step() plays one
 * script token: it feeds handleAuthData, stops the exchange, advances the clock or checks the
 * outcome so far. exchange() then checks the outcome, the final state, which message types went
 * out and their exact bytes, that no timer is left once the exchange ends, and that no secret
 * reaches the captured log. Other cases pair two authenticators over one shared exchange record,
 * and cover cipher vectors, message shapes and loading the secrets file.
 */
#include "features/device/services/jieli_rcsp/models/rcsp_secrets.h"
#include "features/device/services/jieli_rcsp/protocol/e1_cipher.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_authenticator.h"
#include "support/manual_clock.h"
#include "support/test_bytes.h"
#include "utils/logger.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Both sides use these secrets, so a device message that step() builds from them is exactly what a
// genuine peer with the key would send.
RcspSecrets testSecrets()
{
    RcspSecrets s;
    s.linkKey = hex("159dd9f43fc3d328efba0cd8a861fa57");
    s.address = hex("7ca89b233c2d");
    s.confirmation = hex("a1b2c3d4");
    // The members are constant, rotation, multiplier and addend, in the order secretsFile compares
    // them. 0x1D and 0x5A are the 29 and 90 in the JSON of secretsFile_data, so a loaded file must
    // equal this value.
    s.secondary = {hex("11223344556677"), 3, 0x1D, 0x5A};
    return s;
}

// The client's challenge, returned by the challenge source that make() installs. A genuine device
// answers it with e1(ownChallenge), and the client answers deviceChallenge with
// e1(deviceChallenge), which exchange() checks byte for byte.
const QByteArray ownChallenge = hex("0891caee063f5da1809577ff94ccdcfb");
const QByteArray deviceChallenge = hex("bc3f30689647c8d7c5a03ca80a91eceb");

// Computes a response with the test key and address, so either side's expected answer to a given
// challenge can be built here.
QByteArray e1(const QByteArray &rand)
{
    const RcspSecrets s = testSecrets();
    return E1Cipher::e1(s.linkKey, rand, s.address);
}
} // namespace

class TestRcspAuth : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualClock> clock;
    // Built by make() in each data row and destroyed in cleanup(), so no exchange carries over
    // between rows.
    std::unique_ptr<RcspAuthenticator> auth;
    // Every message the client wrote, in order; the echo tokens read it back to play a peer
    // without the key.
    QList<QByteArray> sent;
    // These are counts rather than flags, so outcome() can tell a second callback apart from a
    // single one.
    int successes = 0;
    int failures = 0;
    // Filled by the console sink that init() installs; exchange() searches it for leaked secrets.
    QStringList logLines;

    void make()
    {
        // A fresh clock per row, so timers left by an earlier row can't fire in this one.
        clock = std::make_unique<ManualClock>();
        auth = std::make_unique<RcspAuthenticator>(
            testSecrets(), *clock, [this](const QByteArray &m) { sent << m; }, [this] { ++successes; },
            [this] { ++failures; });
        // A fixed challenge makes the client's first message and the expected device response the
        // same in every row.
        auth->setChallengeSource([] { return ownChallenge; });
    }

    QString outcome() const
    {
        // Exactly one callback of one kind is a final result. Anything else, for example one
        // success and one failure, gives "success 1, failure 1", which matches no expected
        // outcome, so a double callback fails the row.
        if (successes == 1 && failures == 0)
            return QStringLiteral("success");
        if (failures == 1 && successes == 0)
            return QStringLiteral("failure");
        if (successes == 0 && failures == 0)
            return QStringLiteral("pending");
        return QStringLiteral("success %1, failure %2").arg(successes).arg(failures);
    }

    // The device's side of one step of a script.
    void step(const QString &token)
    {
        const RcspSecrets s = testSecrets();
        // Each message is a type byte and a payload: 0 carries a 16-byte challenge, 1 a 16-byte
        // response and 2 a 4-byte confirmation, the only shapes authMessageShape accepts.
        if (token == "challenge")
            auth->handleAuthData(QByteArray(1, '\x00') + deviceChallenge);
        else if (token == "response")
            auth->handleAuthData(QByteArray(1, '\x01') + e1(ownChallenge));
        else if (token == "badResponse") {
            QByteArray r = e1(ownChallenge);
            // Flipping the low bit of the last byte makes the response differ at exactly one
            // position; mismatchLineNamesThePosition shows the log naming it as position 16.
            r[15] = char(r[15] ^ 0x01);
            auth->handleAuthData(QByteArray(1, '\x01') + r);
        } else if (token == "confirm")
            auth->handleAuthData(QByteArray(1, '\x02') + s.confirmation);
        else if (token == "badConfirm")
            auth->handleAuthData(hex("02a1b2c3d5"));
        else if (token == "junk17")
            auth->handleAuthData(QByteArray(1, '\x02') + QByteArray(16, '\x01'));
        else if (token == "junk5")
            auth->handleAuthData(hex("0001020304"));
        else if (token == "empty")
            auth->handleAuthData({});
        // A peer without the key sends back what the client wrote: nothing when it has not got it.
        else if (token == "echoChallenge")
            auth->handleAuthData(QByteArray(1, '\x00') + ownChallenge);
        else if (token == "echoResponse" || token == "echoWord") {
            // The peer returns the client's own message unchanged, with the same type byte.
            const char type = token == "echoResponse" ? '\x01' : '\x02';
            // The search runs backwards so the most recent message of that type is used.
            for (qsizetype i = sent.size() - 1; i >= 0; --i) {
                if (sent.at(i).startsWith(type)) {
                    auth->handleAuthData(sent.at(i));
                    break;
                }
            }
        } else if (token == "responseAsChallenge") {
            for (qsizetype i = sent.size() - 1; i >= 0; --i) {
                if (sent.at(i).startsWith('\x01')) {
                    // Relabels the client's last response as a type 0 challenge, so the client is
                    // asked to answer its own output.
                    auth->handleAuthData(QByteArray(1, '\x00') + sent.at(i).mid(1));
                    break;
                }
            }
        } else if (token == "challengeAsResponse")
            auth->handleAuthData(QByteArray(1, '\x01') + ownChallenge);
        else if (token == "stop")
            auth->stopAuth();
        else if (token.startsWith("wait:"))
            clock->advance(std::chrono::milliseconds(token.mid(5).toInt()));
        else if (token.startsWith("expect:"))
            QCOMPARE(outcome(), token.mid(7));
        else
            QFAIL(qPrintable("unknown step " + token));
    }

private Q_SLOTS:
    // Each data row reuses the fixture, so the counters, the sent list and the captured log start
    // empty.
    void init()
    {
        sent.clear();
        successes = failures = 0;
        logLines.clear();
        appLog().setConsoleSink([this](const QString &l) { logLines << l; });
    }
    void cleanup()
    {
        // The authenticator was built on *clock, so it is destroyed first and never outlives the
        // clock.
        auth.reset();
        clock.reset();
        appLog().setConsoleSink(nullptr);
    }

    void e1SampleData_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("rand");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("sresAco");
        // Each row pairs a key, a rand and an address with the expected output. Row 2 uses the
        // test key and address with deviceChallenge, so it also fixes the response that exchange()
        // expects the client to send.
        QTest::newRow("zeros") << hex("00000000000000000000000000000000") << hex("00000000000000000000000000000000")
                               << hex("000000000000") << hex("056c0fe6 48afcdd4bd40fef76693b113");
        QTest::newRow("row 2") << hex("159dd9f43fc3d328efba0cd8a861fa57") << hex("bc3f30689647c8d7c5a03ca80a91eceb")
                               << hex("7ca89b233c2d") << hex("8d5205c5 3ed75df4abd9af638d144e94");
        QTest::newRow("row 3") << hex("45298d06e46bac21421ddfbed94c032b") << hex("0891caee063f5da1809577ff94ccdcfb")
                               << hex("c62f19f6ce98") << hex("00507e5f 2a5f19fbf60907e69f39ca9f");
        QTest::newRow("row 4") << hex("35949a914225fabad91995d226de1d92") << hex("0ecd61782b4128480c05dc45542b1b8c")
                               << hex("f428f0e624b3") << hex("80e5629c a6fe4dcde3924611d3cc6ba1");
    }
    void e1SampleData()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, rand);
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, sresAco);
        // The comparison is done as hex text so that a mismatch prints readable bytes.
        QCOMPARE(E1Cipher::e1(key, rand, address).toHex(), sresAco.toHex());
    }

    // Intermediate values of the all-zero row pin down byte order in the key schedule and in Ar.
    void e1IntermediateValues()
    {
        const E1Cipher::Block zero{};
        const auto keys = E1Cipher::keySchedule(zero);
        // keys[1] is read as its 16 raw bytes in memory order, so any change to how the schedule
        // stores its bytes shows up here.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(keys[1].data()), 16).toHex(),
                 QByteArray("4697b1baa3b7100ac537b3c95a28ac64"));
        const auto ar = E1Cipher::ar(zero, zero);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(ar.data()), 16).toHex(),
                 QByteArray("158ffe43352085e8a5ec7a88e1ff2ba8"));
        // A 15-byte key and a 1-byte address are of the wrong length, and e1 returns an empty
        // array instead of a value.
        QVERIFY(E1Cipher::e1(QByteArray(15, '\0'), QByteArray(16, '\0'), hex("00")).isEmpty());
    }

    // Each script runs from startAuth; "sends" lists the type bytes the client wrote.
    void exchange_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("outcome");
        // The first byte of each sent message as two hex digits, joined with spaces.
        QTest::addColumn<QString>("sends");
        QTest::addColumn<DeviceAuthState>("state");

        using S = DeviceAuthState;
        // The client sends 01 on the device's challenge and 02 once the device's response checks
        // out. It still reports pending until the device's own confirmation arrives.
        QTest::newRow("challenge, response, confirmation")
            << QStringList{"challenge", "response", "expect:pending", "confirm"} << "success" << "00 01 02"
            << S::authenticated;
        QTest::newRow("response before the device's challenge")
            << QStringList{"response", "challenge", "confirm"} << "success" << "00 02 01" << S::authenticated;
        // An early confirmation is held, not judged, until the response arrives and checks out.
        QTest::newRow("confirmation before the response waits for it")
            << QStringList{"confirm", "expect:pending", "challenge", "response"} << "success" << "00 01 02"
            << S::authenticated;
        // Every order a loudspeaker with the key may send its three messages in.
        QTest::newRow("challenge, confirmation, response")
            << QStringList{"challenge", "confirm", "expect:pending", "response"} << "success" << "00 01 02"
            << S::authenticated;
        // Success needs only a valid response and a matching confirmation. The challenge that
        // comes after it is ignored, so 01 never goes out.
        QTest::newRow("response, confirmation, challenge (after the success)")
            << QStringList{"response", "confirm", "challenge"} << "success" << "00 02" << S::authenticated;
        QTest::newRow("confirmation, response, challenge (after the success)")
            << QStringList{"confirm", "response", "challenge"} << "success" << "00 02" << S::authenticated;
        // A peer without the key that sends the client's own messages back fails, and the
        // confirmation word never goes out to it.
        QTest::newRow("reflects our challenge, then our response and word")
            << QStringList{"echoChallenge", "expect:failure", "echoResponse", "echoWord"} << "failure" << "00"
            << S::failed;
        // The client has already answered the real challenge with 01, but a second challenge equal
        // to its own fails the exchange at once.
        QTest::newRow("its own challenge, then ours reflected")
            << QStringList{"challenge", "echoChallenge", "expect:failure", "echoResponse", "echoWord"} << "failure"
            << "00 01" << S::failed;
        QTest::newRow("reflects our response as its challenge")
            << QStringList{"challenge", "responseAsChallenge", "expect:failure", "echoResponse", "echoWord"}
            << "failure" << "00 01" << S::failed;
        // The client's response is e1(deviceChallenge), not e1(ownChallenge), so it fails the
        // check when handed back.
        QTest::newRow("reflects our response as its response")
            << QStringList{"challenge", "echoResponse", "echoWord"} << "failure" << "00 01" << S::failed;
        QTest::newRow("reflects our challenge as its response")
            << QStringList{"challengeAsResponse", "echoWord"} << "failure" << "00" << S::failed;
        QTest::newRow("confirmation early, then a wrong response")
            << QStringList{"confirm", "badResponse"} << "failure" << "00" << S::failed;
        QTest::newRow("wrong response sends no confirmation")
            << QStringList{"challenge", "badResponse"} << "failure" << "00 01" << S::failed;
        QTest::newRow("wrong confirmation") << QStringList{"challenge", "response", "badConfirm"} << "failure"
                                            << "00 01 02" << S::failed;
        // startAuth sends 00 and starts a 5000 ms step timer: at 4999 ms it is still pending, and
        // 1 ms more fails it.
        QTest::newRow("silent device fails 5 s after the challenge")
            << QStringList{"wait:4999", "expect:pending", "wait:1"} << "failure" << "00" << S::failed;
        // Sending 01 at 4000 ms restarts the timer, so the failure comes at 4000 + 5000 = 9000 ms
        // rather than at 5000.
        QTest::newRow("each send restarts the step timer")
            << QStringList{"wait:4000", "challenge", "wait:4999", "expect:pending", "wait:1"} << "failure" << "00 01"
            << S::failed;
        QTest::newRow("no confirmation after ours") << QStringList{"challenge", "response", "wait:5000"} << "failure"
                                                     << "00 01 02" << S::failed;
        // Malformed input doesn't restart the timer: 3000 + 1999 = 4999 ms is still pending, and
        // the next 1 ms reaches 5000. junk17 is a 17-byte type 02 message, a shape isAuthMessage
        // rejects.
        QTest::newRow("malformed messages ignored, timer runs on")
            << QStringList{"wait:3000", "junk17", "junk5", "empty", "wait:1999", "expect:pending", "wait:1"}
            << "failure" << "00" << S::failed;
        // stopAuth returns to idle with no callback, and nothing that arrives later, messages or
        // 20 s of time, makes a callback fire.
        QTest::newRow("nothing after stopAuth")
            << QStringList{"stop", "challenge", "response", "confirm", "wait:20000"} << "pending" << "00" << S::idle;
        QTest::newRow("late messages after success change nothing")
            << QStringList{"challenge", "response", "confirm", "badConfirm", "badResponse", "wait:20000"} << "success"
            << "00 01 02" << S::authenticated;
        // The first bad response ends the exchange. The valid messages after it must not add a
        // success, or outcome() would show both counts.
        QTest::newRow("one failure callback only")
            << QStringList{"badResponse", "response", "confirm", "wait:20000"} << "failure" << "00" << S::failed;
    }
    void exchange()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, outcome);
        QFETCH(QString, sends);
        QFETCH(DeviceAuthState, state);

        make();
        // startAuth sends the client's challenge at once, which is why every sends column begins
        // with 00.
        auth->startAuth();
        QCOMPARE(auth->state(), DeviceAuthState::authenticating);
        for (const QString &token : script) {
            step(token);
            // A QCOMPARE or QFAIL inside step() returns only from step(), so the loop checks for a
            // failure itself and stops there.
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(this->outcome(), outcome);
        QCOMPARE(auth->state(), state);

        QStringList types;
        for (const QByteArray &m : std::as_const(sent))
            types << QString::fromLatin1(m.left(1).toHex());
        QCOMPARE(types.join(' '), sends);
        for (const QByteArray &m : std::as_const(sent)) {
            // Every message has its fixed content.
            if (m[0] == 0)
                QCOMPARE(m.mid(1), ownChallenge);
            else if (m[0] == 1)
                QCOMPARE(m.mid(1).toHex(), e1(deviceChallenge).toHex());
            else
                QCOMPARE(m.mid(1), testSecrets().confirmation);
        }
        // An exchange that succeeded, failed or stopped must leave no step timer pending on the
        // clock.
        if (state != DeviceAuthState::authenticating)
            QCOMPARE(clock->pendingTimers(), 0);

        // Neither the key nor the confirmation word ever reaches the log.
        const QString joined = logLines.join('\n');
        // The key is searched for in spaced hex; the confirmation in both spaced and plain hex.
        QVERIFY(!joined.contains(QString::fromLatin1(testSecrets().linkKey.toHex(' '))));
        QVERIFY(!joined.contains(QString::fromLatin1(testSecrets().confirmation.toHex(' '))));
        QVERIFY(!joined.contains(QString::fromLatin1(testSecrets().confirmation.toHex())));
    }

    // Two exchanges of one key open at once, each with a peer of its own ("a" began first). A peer
    // without the key hands the other exchange's challenge or response over as its own.
    // "x<challenge:Y" gives exchange x the challenge of exchange y as its device's; "x<response:Y"
    // and "x<word:Y" the last response or confirmation that y sent (nothing when it sent none);
    // "x<challenge:D", "x<response", "x<confirm" are a genuine device's.
    void relayBetweenTwoExchanges_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("outcomes"); // a, b
        QTest::addColumn<QString>("sends");    // a's types | b's types

        QTest::newRow("the first's challenge answered by the second, back to the first")
            << QStringList{"a:start", "b:start", "b<challenge:A", "a<response:B", "a<word:A", "b<word:A"}
            << "pending failure" << "00 | 00";
        QTest::newRow("the second's challenge answered by the first, back to the second")
            << QStringList{"a:start", "b:start", "a<challenge:B", "b<response:A", "b<word:B", "a<word:B"}
            << "failure pending" << "00 | 00";
        // b answers a's challenge before a has started, so its response is e1(challenges[0]), the
        // very answer a expects. a still fails on it because another exchange in the record
        // produced it, and a sends no word.
        QTest::newRow("a response the second sent, handed to the first as its own")
            << QStringList{"b:start", "b<challenge:A", "a:start", "a<response:B", "a<word:A"}
            << "failure pending" << "00 | 00 01";
        QTest::newRow("a response the first sent, handed to the second as its own")
            << QStringList{"a:start", "a<challenge:B", "b:start", "b<response:A", "b<word:B"}
            << "pending failure" << "00 01 | 00";
        // Both exchanges accept the same device challenge, because neither of them issued it.
        QTest::newRow("two genuine loudspeakers at once")
            << QStringList{"a:start", "b:start", "a<challenge:D", "b<challenge:D", "b<response", "a<response",
                           "a<confirm", "b<confirm"}
            << "success success" << "00 01 02 | 00 01 02";
        // Once a has succeeded its challenge leaves the record, so b treats that challenge as a
        // device's and answers it with 01.
        QTest::newRow("an exchange that ended is out of the record")
            << QStringList{"a:start", "a<response", "a<confirm", "b:start", "b<challenge:A"}
            << "success pending" << "00 02 | 00 01";
        QTest::newRow("an exchange stopped is out of the record")
            << QStringList{"a:start", "a:stop", "b:start", "b<challenge:A"} << "pending pending" << "00 | 00 01";
    }
    void relayBetweenTwoExchanges()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, outcomes);
        QFETCH(QString, sends);

        ManualClock clock;
        // The record is shared between both authenticators; that sharing is what lets one exchange
        // recognise messages from the other.
        const auto record = std::make_shared<RcspExchangeRecord>();
        // Each exchange gets its own challenge, so a challenge handed across can be told apart
        // from the receiver's own.
        const QByteArray challenges[2] = {ownChallenge, hex("5e0a6f1d2c3b4a59687786a5b4c3d2e1")};
        QList<QByteArray> sentBy[2];
        int successes[2] = {0, 0};
        int failures[2] = {0, 0};
        std::unique_ptr<RcspAuthenticator> exchanges[2];
        for (int i = 0; i < 2; ++i) {
            exchanges[i] = std::make_unique<RcspAuthenticator>(
                testSecrets(), clock, [&sentBy, i](const QByteArray &m) { sentBy[i] << m; },
                [&successes, i] { ++successes[i]; }, [&failures, i] { ++failures[i]; });
            exchanges[i]->setChallengeSource([&challenges, i] { return challenges[i]; });
            exchanges[i]->setExchangeRecord(record);
        }
        // Returns an empty array when exchange i sent nothing of that type; the caller then hands
        // nothing on.
        const auto lastSent = [&](int i, char type) {
            for (qsizetype k = sentBy[i].size() - 1; k >= 0; --k) {
                if (sentBy[i].at(k).startsWith(type))
                    return sentBy[i].at(k);
            }
            return QByteArray();
        };
        for (const QString &token : script) {
            // The first letter picks the receiving exchange. The last letter A picks exchange 0 as
            // the source, and any other ending picks 1; the source is read only by the challenge:,
            // response: and word: tokens.
            const int to = token.startsWith(u'a') ? 0 : 1;
            RcspAuthenticator &exchange = *exchanges[to];
            const QString what = token.mid(2);
            const int from = what.endsWith(u'A') ? 0 : 1;
            if (what == "start")
                exchange.startAuth();
            else if (what == "stop")
                exchange.stopAuth();
            else if (what == "challenge:D")
                exchange.handleAuthData(QByteArray(1, '\x00') + deviceChallenge);
            else if (what.startsWith("challenge:"))
                exchange.handleAuthData(QByteArray(1, '\x00') + challenges[from]);
            else if (what == "response")
                exchange.handleAuthData(QByteArray(1, '\x01') + e1(challenges[to]));
            else if (what == "confirm")
                exchange.handleAuthData(QByteArray(1, '\x02') + testSecrets().confirmation);
            else if (what.startsWith("response:") || what.startsWith("word:")) {
                const QByteArray handed = lastSent(from, what.startsWith("response:") ? '\x01' : '\x02');
                if (!handed.isEmpty())
                    exchange.handleAuthData(handed);
            } else
                QFAIL(qPrintable("unknown step " + token));
        }

        QStringList got;
        QStringList types;
        for (int i = 0; i < 2; ++i) {
            // "twice" covers any count of callbacks other than none or exactly one.
            got << (successes[i] + failures[i] == 0                ? QStringLiteral("pending")
                    : successes[i] == 1 && failures[i] == 0        ? QStringLiteral("success")
                    : failures[i] == 1 && successes[i] == 0        ? QStringLiteral("failure")
                                                                   : QStringLiteral("twice"));
            QStringList own;
            for (const QByteArray &m : std::as_const(sentBy[i]))
                own << QString::fromLatin1(m.left(1).toHex());
            types << own.join(u' ');
        }
        QCOMPARE(got.join(u' '), outcomes);
        QCOMPARE(types.join(QStringLiteral(" | ")), sends);
        // Nothing of an exchange stays in the record once it has ended.
        int open = 0;
        for (const auto &exchange : exchanges)
            open += exchange->state() == DeviceAuthState::authenticating ? 1 : 0;
        // The record holds exactly the exchanges that are still authenticating, and destroying
        // both leaves it empty.
        QCOMPARE(record->openExchanges(), open);
        exchanges[0].reset();
        exchanges[1].reset();
        QCOMPARE(record->openExchanges(), 0);
    }

    void mismatchLineNamesThePosition()
    {
        make();
        auth->startAuth();
        QByteArray response = e1(ownChallenge);
        // The expected byte is kept so the log line can be checked for it.
        const quint8 expected = quint8(response[15]);
        response[15] = char(0x0A);
        auth->handleAuthData(QByteArray(1, '\x01') + response);
        // The position is 1-based, so index 15 is reported as 16. Bytes are printed in lowercase
        // hex without padding, so 0x0A appears as 0xa.
        QVERIFY(logLines.contains(QStringLiteral("miravo:RcspAuth: 不匹配位置 16: 收到 0xa vs 期望 0x%1")
                                      .arg(expected, 0, 16)));
        QVERIFY(logLines.contains(QStringLiteral("miravo:RcspAuth: ✗ 加密数据不匹配，认证失败")));
        QVERIFY(logLines.contains(QStringLiteral("miravo:RcspAuth: ⚠ 未知认证数据格式: type=0x02, len=17")) == false);
        // Because of its shape, this 17-byte type 02 message could count as unknown. After the
        // failure the logged reason is the state, so the state check runs before the shape check.
        auth->handleAuthData(QByteArray(1, '\x02') + QByteArray(16, '\0'));
        QVERIFY(logLines.contains(
            QStringLiteral("miravo:RcspAuth: 忽略数据: 当前状态不是认证中 (state=DeviceAuthState.failed)")));
    }

    void authMessageShape_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isAuth");
        // isAuthMessage accepts only 17 bytes with type 00 or 01, and 5 bytes with type 02; the
        // right type at the wrong length, or the reverse, is rejected.
        QTest::newRow("17 bytes type 00") << QByteArray(17, '\x00') << true;
        QTest::newRow("17 bytes type 01") << QByteArray(1, '\x01') + QByteArray(16, '\xFE') << true;
        QTest::newRow("17 bytes type 02") << QByteArray(1, '\x02') + QByteArray(16, '\0') << false;
        QTest::newRow("5 bytes type 02") << hex("02a1b2c3d4") << true;
        QTest::newRow("5 bytes type 00") << hex("00a1b2c3d4") << false;
        QTest::newRow("18 bytes type 00") << QByteArray(18, '\x00') << false;
        QTest::newRow("a frame") << hex("fedcba c0 07 0001 00 ef") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void authMessageShape()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isAuth);
        QCOMPARE(RcspAuthenticator::isAuthMessage(bytes), isAuth);
    }

    void secretsFile_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error"); // empty: loads
        // The key member and the rest are kept apart so a row can replace a single member.
        const QByteArray key = R"({"link_key": "159dd9f43fc3d328efba0cd8a861fa57", )";
        const QByteArray rest = R"("address": "7c:a8:9b:23:3c:2d", "confirmation": "a1b2c3d4",
            "secondary_constant": "11 22 33 44 55 66 77", "secondary_rotation": 3,
            "secondary_multiplier": 29, "secondary_addend": 90})";
        // The key is in uppercase here and the address has colons, yet it loads equal to
        // testSecrets(), so both forms are accepted.
        QTest::newRow("complete") << R"({"link_key": "159DD9F43FC3D328EFBA0CD8A861FA57", )" + rest << QString();
        QTest::newRow("short key") << R"({"link_key": "159dd9f43fc3d328efba0cd8a861fa", )" + rest << "字段无效: link_key";
        QTest::newRow("not hex") << R"({"link_key": "159dd9f43fc3d328efba0cd8a861fazz", )" + rest << "字段无效: link_key";
        // A rotation of 8 is refused while the 3 in the complete row loads.
        QTest::newRow("rotation out of range")
            << QByteArray(key + rest).replace("\"secondary_rotation\": 3", "\"secondary_rotation\": 8")
            << "字段无效: secondary_rotation";
        // Renaming the member leaves confirmation absent, and that is reported the same way as an
        // invalid value.
        QTest::newRow("missing member")
            << QByteArray(key + rest).replace("\"confirmation\"", "\"x\"")
            << "字段无效: confirmation";
        QTest::newRow("not JSON") << QByteArray("link_key=1") << "不是 JSON 对象";
    }
    void secretsFile()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(RcspSecrets::fileName());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
        file.close();

        const auto loaded = RcspSecrets::loadFile(path);
        if (error.isEmpty()) {
            QVERIFY(loaded.isOk());
            const RcspSecrets &s = loaded.value();
            const RcspSecrets want = testSecrets();
            QCOMPARE(s.linkKey, want.linkKey);
            QCOMPARE(s.address, want.address);
            QCOMPARE(s.confirmation, want.confirmation);
            QCOMPARE(s.secondary.constant, want.secondary.constant);
            QCOMPARE(s.secondary.rotation, want.secondary.rotation);
            QCOMPARE(s.secondary.multiplier, want.secondary.multiplier);
            QCOMPARE(s.secondary.addend, want.secondary.addend);
        } else {
            QVERIFY(loaded.isErr());
            // The error is prefixed with the file path and ": ".
            QCOMPARE(loaded.error(), path + ": " + error);
            // Even when the key itself is malformed, the error never echoes it.
            QVERIFY(!loaded.error().contains("159dd9", Qt::CaseInsensitive));
        }
    }

    void missingSecretsFileMeansNoKey()
    {
        QTemporaryDir dir;
        // A path with no file behind it gives an error, not empty secrets.
        const auto loaded = RcspSecrets::loadFile(dir.filePath(RcspSecrets::fileName()));
        QVERIFY(loaded.isErr());
        QVERIFY(loaded.error().startsWith(QStringLiteral("未配置设备认证密钥")));
        QVERIFY(RcspSecrets::defaultPath().endsWith(QStringLiteral("/device-link.json")));
    }
};

// Runs the fixture under a non-GUI application object; the included moc file supplies the Q_OBJECT
// code.
QTEST_GUILESS_MAIN(TestRcspAuth)
#include "test_rcsp_auth.moc"
