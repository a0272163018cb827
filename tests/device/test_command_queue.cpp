/*
 * Tests the BLE command queue against a simulated device on a manual clock, so every timeout and
 * retry is reached by advancing time rather than by waiting. QueueRig connects a simulated
 * peripheral, builds frames with one codec, and feeds each parsed response frame from the link
 * back into the queue's waiters. The device side replies through respond(), which echoes a chosen
 * sequence number. Each case drives the queue, pumps the event loop, and then checks the device's
 * recorded writes, the queue's waiter table and the log lines the queue emitted. The cases cover
 * one-at-a-time sending, resends after silence, write failures, frames that expect no reply,
 * clearing, stale timeouts across links and redaction in the log.
 */
#include "features/device/services/jieli_rcsp/ble/ble_command_queue.h"
#include "features/device/services/jieli_rcsp/ble/platform_ble_impl.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_frame_codec.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "support/await_task.h"
#include "support/manual_clock.h"
#include "devsim/sim_central.h"
#include "support/clock_pump.h"
#include "utils/logger.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {
// Default command payload, used whenever a test does not care about the bytes it sends.
const QByteArray sysInfoPayload = QByteArray::fromHex("ffffffffff");

// A connected transport and a queue over it; notifications are parsed and their responses
// handed to the queue's waiters, as the connection service does.
struct QueueRig {
    // The connection must be ready after one pump, because the simulated central completes it on
    // the event loop; a rig without a link stops the whole test run.
    QueueRig()
    {
        // Silences console output for the rig's lifetime; the destructor restores the default
        // sink.
        appLog().setConsoleSink([](const QString &) {});
        device = central.addDevice("id-1", "Tallibox-01");
        // An MTU of 247 is large enough for every frame in these tests to go out as a single
        // write, so one queued item shows up as one entry in device->writes.
        device->mtu = 247;
        auto connecting = ble.connect(BleDevice{device->id, {}, {}, {}, device->name, -50});
        pumpEvents();
        if (!connecting.isReady() || awaitTask(connecting).isErr())
            qFatal("no link");
        // Only frames flagged as responses complete a waiter; anything else parsed from the link
        // is dropped here.
        QObject::connect(&ble, &BleManager::dataReceived, &ble, [this](const QByteArray &bytes) {
            for (const RcspFrame &frame : codec.parseData(bytes)) {
                if (frame.isResponse)
                    queue.completeWaiter(frame);
            }
        });
    }
    ~QueueRig() { appLog().setConsoleSink(nullptr); }

    // Each call draws the next sequence number from rig.codec, so the first command built in a rig
    // carries sn 0, the second sn 1, and so on.
    QByteArray command(int opCode, const QByteArray &payload = sysInfoPayload)
    {
        return codec.buildFrame(opCode, {.data = payload});
    }

    // The device answers (sequence number echoed).
    void respond(int opCode, int sn, int status = 0)
    {
        // A separate codec builds the device's reply, so answering leaves rig.codec's numbering
        // for the next command unchanged.
        RcspFrameCodec deviceCodec;
        // The reply data is fixed, so tests can check that a waiter received exactly the frame the
        // device sent.
        device->notify(deviceCodec.buildFrame(opCode, {.data = QByteArray::fromHex("0102"), .isResponse = true,
                                                       .opCodeSn = sn, .status = status}));
        pumpEvents();
    }

    // Time moves only through this call, so timers inside the queue fire at exact millisecond
    // boundaries.
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        pumpEvents();
    }

    // Counts only writes the simulated device accepted, so writes that fail on purpose do not add
    // to it.
    int transmissions() const { return int(device->writes.size()); }
    QByteArray lastWrite() const { return device->writes.isEmpty() ? QByteArray() : device->writes.last().bytes; }

    // Declaration order matters: members are built top to bottom, so the clock exists before the
    // central, the central before the BLE layer, and all of them before the queue that takes them.
    ManualClock clock;
    SimCentral central{clock};
    PlatformBleImpl ble{central, clock};
    SimDevice *device = nullptr;
    RcspFrameCodec codec;
    QStringList log;
    // Each log line is captured in order, so tests can compare whole sequences.
    BleCommandQueue queue{ble, clock, [this](const QString &line) { log.append(line); }};
};

// Fails hard if the task is still pending, which turns "finished by now" into part of every check
// that uses it.
CommandResult resultOf(QCoro::Task<CommandResult> &task)
{
    if (!task.isReady())
        qFatal("the item has not finished");
    return awaitTask(task);
}
} // namespace

class TestCommandQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two commands are queued at once. Only the first goes out, and the second is written when the
    // first one's response arrives.
    void commandsRunOneAtATime()
    {
        QueueRig rig;
        const QByteArray first = rig.command(RcspOpCode::GetTargetInfo, QByteArray::fromHex("ffffffff00"));
        const QByteArray second = rig.command(RcspOpCode::GetSysInfo);
        auto a = rig.queue.sendWithResult(first, RcspOpCode::GetTargetInfo);
        auto b = rig.queue.send(second, RcspOpCode::GetSysInfo);
        pumpEvents();
        QCOMPARE(rig.transmissions(), 1);
        QCOMPARE(rig.queue.length(), 1);
        // Waiter keys are opcode and sequence number; here the first command's GetTargetInfo
        // opcode with sn 0 gives the key "3-0".
        QVERIFY(rig.queue.waiters().contains("3-0"));

        // The reply matches the second command's key (sn 1), which nothing waits for yet, so it
        // changes nothing and no new write happens.
        rig.respond(RcspOpCode::GetSysInfo, 1); // not the one in flight: nobody waits for it
        QCOMPARE(rig.transmissions(), 1);
        rig.respond(RcspOpCode::GetTargetInfo, 0);
        QCOMPARE(rig.transmissions(), 2);
        QCOMPARE(rig.lastWrite(), second);
        // This reply now completes the second command, which went out after the first one
        // finished.
        rig.respond(RcspOpCode::GetSysInfo, 1);

        const CommandResult ra = resultOf(a);
        QVERIFY(!ra.error);
        QCOMPARE(ra.value->opCode, RcspOpCode::GetTargetInfo);
        QVERIFY(b.isReady());
        const std::optional<RcspFrame> rb = awaitTask(b);
        QCOMPARE(rb->sn, 1);
        QCOMPARE(rb->data, QByteArray::fromHex("0102"));
        QVERIFY(rig.queue.waiters().isEmpty());
        // Expected order of the first three log lines: the first item's queue entry, its send with
        // the whole frame in hex, and then the second item's queue entry.
        QCOMPARE(rig.log.mid(0, 3), (QStringList{"排队命令: GetTargetInfo (队列长度: 0)",
                                                 "发送命令: GetTargetInfo, 帧数据: fe dc ba c0 03 00 06 00 ff ff ff ff 00 ef",
                                                 "排队命令: GetSysInfo (队列长度: 0)"}));
    }

    // With no reply, a command is resent three times at 15 s intervals, and the fourth wait ending
    // fails it with a timeout.
    void aSilentDeviceCostsFourTransmissions()
    {
        QueueRig rig;
        const QByteArray frame = rig.command(RcspOpCode::GetSysInfo);
        auto task = rig.queue.sendWithResult(frame, RcspOpCode::GetSysInfo);
        pumpEvents();
        for (int n = 1; n <= 4; ++n) {
            QCOMPARE(rig.transmissions(), n);
            QCOMPARE(rig.lastWrite(), frame); // same bytes, same sequence number
            // At 14 999 ms nothing has happened yet; the next 1 ms crosses the 15 s mark and
            // triggers either the resend or, after the fourth send, the failure.
            rig.advance(14999ms);
            QVERIFY(!task.isReady());
            rig.advance(1ms);
        }
        const CommandResult r = resultOf(task);
        QCOMPARE(r.error->type, CommandErrorType::timeout);
        QCOMPARE(r.error->message, QStringLiteral("命令超时 (已重试 3 次)"));
        QCOMPARE(r.error->opCode, std::optional<int>(RcspOpCode::GetSysInfo));
        QCOMPARE(r.error->sn, std::optional<int>(0));
        // The error's text form lists the type, the message, the opcode (7 for GetSysInfo) and the
        // sequence number.
        QCOMPARE(r.error->toString(), QStringLiteral("CommandError(CommandErrorType.timeout, 命令超时 (已重试 3 次), opCode=7, sn=0)"));
        QCOMPARE(rig.transmissions(), 4);
        QVERIFY(rig.log.contains("命令 GetSysInfo (SN=0) 响应超时，重试 1/3"));
        QVERIFY(rig.log.contains("命令 GetSysInfo (SN=0) 响应超时，重试 3/3"));
        QVERIFY(rig.log.contains("命令 GetSysInfo (SN=0) 超时，已达最大重试次数 3"));
        QVERIFY(rig.queue.waiters().isEmpty());

        // the line is free again
        auto next = rig.queue.send(rig.command(RcspOpCode::GetSysInfo), RcspOpCode::GetSysInfo);
        // Once the timed-out command has failed, a new command goes out at once without waiting
        // for another timer.
        QCOMPARE(rig.transmissions(), 5);
    }

    // A reply that arrives after a resend still matches, because the resend keeps the same
    // sequence number and so the same waiter key.
    void aLateResponseCompletesTheResentCommand()
    {
        QueueRig rig;
        auto task = rig.queue.send(rig.command(RcspOpCode::GetSysInfo), RcspOpCode::GetSysInfo);
        pumpEvents();
        // At 15 s the first resend has gone out (2 writes). The reply then arrives 3 s later, well
        // within the second wait.
        rig.advance(15s);
        QCOMPARE(rig.transmissions(), 2);
        rig.advance(3s);
        // A non-zero status in the reply is passed on to the waiter, not turned into an error.
        rig.respond(RcspOpCode::GetSysInfo, 0, 1); // the reply to the first transmission, status kept
        QVERIFY(task.isReady());
        const std::optional<RcspFrame> reply = awaitTask(task);
        QCOMPARE(reply->status, 1);
        QCOMPARE(rig.transmissions(), 2);
    }

    void failingWritesAreRetried_data()
    {
        QTest::addColumn<bool>("expectsResponse");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("error"); // empty: success
        // With 3 failures, the fourth attempt (the third retry) is the first one that succeeds;
        // with 4 failures, every attempt fails.
        QTest::newRow("command, third retry works") << true << 3 << "";
        QTest::newRow("command, all four fail") << true << 4 << "发送失败";
        QTest::newRow("no response, third retry works") << false << 3 << "";
        // When all attempts fail, the expected message differs by kind: a bare message for a
        // command that expects a response, and the write's own error text appended for a frame
        // without one.
        QTest::newRow("no response, all four fail") << false << 4 << "发送失败: 写入失败 (模拟)";
    }
    void failingWritesAreRetried()
    {
        QFETCH(bool, expectsResponse);
        QFETCH(int, failures);
        QFETCH(QString, error);
        QueueRig rig;
        // The simulated device rejects this many writes before it accepts one.
        rig.device->failWrites = failures;
        const QByteArray frame = expectsResponse ? rig.command(RcspOpCode::GetSysInfo)
                                                 : rig.codec.buildFrame(RcspOpCode::Data, {.data = "abc", .needResponse = false});
        auto task = expectsResponse ? rig.queue.sendWithResult(frame, RcspOpCode::GetSysInfo)
                                    : rig.queue.sendNoResponse(frame);
        pumpEvents();
        // Failed writes are retried quickly rather than after the 15 s response timeout: three
        // retries happen within 299 ms, and the result is settled by 300 ms.
        rig.advance(299ms);
        QVERIFY(!task.isReady());
        QCOMPARE(rig.device->failWrites, failures - 3);
        rig.advance(1ms);
        // Only the successful command needs a device reply to finish; a frame without a response
        // is done as soon as its write succeeds.
        if (error.isEmpty() && expectsResponse)
            rig.respond(RcspOpCode::GetSysInfo, 0);

        const CommandResult r = resultOf(task);
        QCOMPARE(rig.log.contains("发送失败，重试 3/3: 写入失败 (模拟)"), true);
        if (error.isEmpty()) {
            QVERIFY(!r.error);
            QCOMPARE(r.value.has_value(), expectsResponse);
            // A single accepted write, because failed attempts are not counted.
            QCOMPARE(rig.transmissions(), 1);
            return;
        }
        QCOMPARE(r.error->type, CommandErrorType::sendFailed);
        QCOMPARE(r.error->message, error);
        QCOMPARE(r.error->opCode.has_value(), expectsResponse);
        QVERIFY(rig.log.contains("发送失败，已达最大重试次数: 写入失败 (模拟)"));
        QVERIFY(rig.queue.waiters().isEmpty()); // no wait for a response after a failed send
        // After four failed writes no bytes reached the device, and no waiter was left behind.
        QCOMPARE(rig.transmissions(), 0);
    }

    // A frame that expects no reply still waits its turn behind a command that is waiting for its
    // response.
    void framesWithoutResponseKeepTheirPlaceInLine()
    {
        QueueRig rig;
        auto command = rig.queue.send(rig.command(RcspOpCode::GetSysInfo), RcspOpCode::GetSysInfo);
        const QByteArray data = rig.codec.buildFrame(RcspOpCode::Data, {.data = "abc", .needResponse = false});
        auto packet = rig.queue.sendNoResponse(data);
        pumpEvents();
        QCOMPARE(rig.transmissions(), 1); // the data waits for the command's response
        rig.respond(RcspOpCode::GetSysInfo, 0);
        QCOMPARE(rig.transmissions(), 2);
        QCOMPARE(rig.lastWrite(), data);
        const CommandResult r = resultOf(packet);
        QVERIFY(!r.value && !r.error);
        // Frames built with the Data opcode are left out of the log entirely.
        QVERIFY(!rig.log.join('\n').contains("Data")); // data packets are not logged
    }

    // Every item of the link ends at once, the one in flight too; its run, still waiting, never
    // hands the line to a later command.
    void clearFailsQueuedItemsAndFreesTheLineAtOnce()
    {
        // The in-flight command is sent at t=0; the clear comes at t=5 s, partway through its
        // first 15 s wait.
        QueueRig rig;
        auto inFlight = rig.queue.sendWithResult(rig.command(RcspOpCode::GetSysInfo), RcspOpCode::GetSysInfo);
        auto queued1 = rig.queue.sendWithResult(rig.command(RcspOpCode::GetTargetInfo), RcspOpCode::GetTargetInfo);
        auto queued2 = rig.queue.sendNoResponse(rig.codec.buildFrame(RcspOpCode::Data, {.needResponse = false}));
        pumpEvents();
        rig.advance(5s);

        rig.queue.clear();
        pumpEvents();
        // The count in this log line covers only the two queued items, not the one in flight.
        QVERIFY(rig.log.contains("清空命令队列 (2 个待处理命令)"));
        for (auto *task : {&queued1, &queued2}) {
            const CommandResult r = resultOf(*task);
            QCOMPARE(r.error->type, CommandErrorType::disconnected);
            QCOMPARE(r.error->message, QStringLiteral("连接已断开"));
            QVERIFY(!r.error->opCode);
        }
        QVERIFY(rig.queue.waiters().isEmpty());
        const CommandResult old = resultOf(inFlight);
        QCOMPARE(old.error->type, CommandErrorType::disconnected);
        QCOMPARE(old.error->opCode, std::optional<int>(RcspOpCode::GetSysInfo));
        // This reply matches no waiter because the clear removed it, so it has no effect.
        rig.respond(RcspOpCode::GetSysInfo, 0); // too late: its waiter was dropped

        // The line takes new commands at once, while the old run still waits.
        auto fresh = rig.queue.sendWithResult(rig.command(RcspOpCode::GetTargetInfo), RcspOpCode::GetTargetInfo);
        // Codec numbering continues: inFlight, queued1 and queued2 took sn 0 to 2, so fresh
        // carries sn 3 and behind carries sn 4.
        auto behind = rig.queue.sendWithResult(rig.command(RcspOpCode::GetTargetInfo), RcspOpCode::GetTargetInfo);
        pumpEvents();
        QCOMPARE(rig.transmissions(), 2);

        // This reaches t=15 s, the moment the cleared command's first wait would have ended.
        rig.advance(10s); // the old run's wait ends 15 s after it began
        QCOMPARE(rig.transmissions(), 2); // its end did not hand the line to `behind`
        QVERIFY(!fresh.isReady());
        QVERIFY(!behind.isReady());

        // Replying to fresh with sn 3 completes it, and only then does behind go out as the third
        // write.
        rig.respond(RcspOpCode::GetTargetInfo, 3);
        QVERIFY(resultOf(fresh).value);
        QCOMPARE(rig.transmissions(), 3);
    }

    // A timeout left over from an earlier link must not remove a waiter from the new link that
    // happens to have the same key.
    void aStaleTimeOutLeavesTheNextConnectionsWaiter()
    {
        QueueRig rig;
        auto stale = rig.queue.sendWithResult(rig.command(RcspOpCode::GetSysInfo), RcspOpCode::GetSysInfo);
        pumpEvents();
        // The stale command was sent at t=0, so its 15 s wait ends at t=15 s, while it is cleared
        // at t=10 s.
        rig.advance(10s);
        // The link ends and a new one starts: sequence numbers begin again at 0.
        rig.queue.clear();
        // Resetting the codec restarts numbering, so fresh gets sn 0 and therefore the same key,
        // "7-0", as the stale command.
        rig.codec.reset();
        auto fresh = rig.queue.sendWithResult(rig.command(RcspOpCode::GetSysInfo), RcspOpCode::GetSysInfo);
        pumpEvents();
        QVERIFY(rig.queue.waiters().contains(BleCommandQueue::waiterKey(7, 0)));

        // Now at t=15 s: the stale wait ends, but fresh, sent at t=10 s, still has its waiter
        // until t=25 s.
        rig.advance(5s); // the stale command's wait runs out
        QVERIFY(stale.isReady());
        QVERIFY(rig.queue.waiters().contains("7-0"));
        rig.respond(RcspOpCode::GetSysInfo, 0);
        const CommandResult r = resultOf(fresh);
        QVERIFY(r.value);
        QCOMPARE(rig.transmissions(), 2);
    }

    // A custom command whose first payload byte is 0xA5 is logged with the 16 bytes that follow it
    // hidden, while the device still receives the full frame.
    void theSecondaryAuthenticationCodeIsNotLogged()
    {
        QueueRig rig;
        const QByteArray code = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        const QByteArray frame = rig.command(RcspOpCode::CustomCommand, QByteArray(1, char(0xA5)) + code);
        auto task = rig.queue.send(frame, RcspOpCode::CustomCommand);
        pumpEvents();
        QCOMPARE(rig.lastWrite(), frame);
        // Index 1 is the send line; index 0 is the queue entry that comes before it.
        const QString line = rig.log.value(1);
        QCOMPARE(line, QStringLiteral("发送命令: CustomCommand, 帧数据: fe dc ba c0 ff 00 12 00 a5 <已隐藏 16 字节> ef"));
        QVERIFY(!rig.log.join('\n').contains("00 11 22"));

        // other custom commands are logged whole
        rig.respond(RcspOpCode::CustomCommand, 0);
        // Sent after the first custom command has been answered, so it goes out right away and is
        // logged in full.
        auto uuid = rig.queue.send(rig.command(RcspOpCode::CustomCommand, QByteArray::fromHex("a1")),
                                   RcspOpCode::CustomCommand);
        pumpEvents();
        QVERIFY(rig.log.contains("发送命令: CustomCommand, 帧数据: fe dc ba c0 ff 00 02 01 a1 ef"));
    }
};

// The GUI-less main runs every private slot as a test case, each with its own rig.
QTEST_GUILESS_MAIN(TestCommandQueue)
#include "test_command_queue.moc"
