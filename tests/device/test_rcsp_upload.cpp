/*
 * Tests a client's file upload over the RCSP protocol against a simulated speaker, checking the
 * bytes stored on the device, name handling, device and link failures, cancels, the watchdog and
 * command order. Each test builds an UploadRig, which configures the simulated speaker's storage
 * and MTU before connecting and reads the storage list on connect. It then writes a seeded random
 * source to a temporary file and runs the service's upload coroutine on the rig's clock. Each test
 * inspects the speaker's upload record, its logged command opcodes and the progress reports
 * gathered by the callback.
 */
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "support/rcsp_rig.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// QTest columns and QFETCH need these enum types registered as metatypes.
Q_DECLARE_METATYPE(SimPacketSizeForm)
Q_DECLARE_METATYPE(SimRequestOrder)

namespace {
// The generator is seeded, so each seed gives the same bytes on every run and a failure can be
// replayed; size 0 gives an empty array.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator rng(seed);
    // Qt::Uninitialized skips zero-filling, since the loop below overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

// The shared rig with one storage, its storage list read on connect, and a source file on disk.
struct UploadRig : RcspRig {
    // MTU and storage are set before connect, because connect reads the storage list from the
    // speaker.
    explicit UploadRig(int storageBit = 1, int mtu = 247) : storageBit(storageBit)
    {
        speaker->device().mtu = mtu;
        speaker->addStorage(storageBit);
    }

    // The storage list must be read here, or the upload has no storage to target.
    void connect()
    {
        QVERIFY(RcspRig::connect().isOk());
        QVERIFY(run(service->getStorageDevices()).isOk());
    }

    QString writeSource(const QByteArray &bytes)
    {
        // Every call writes the same path, so a second upload in one rig overwrites the earlier
        // source.
        const QString path = dir.filePath(QStringLiteral("source.mp3"));
        QFile file(path);
        // qFatal aborts the whole test run, because no test here can go on without a source file.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the source file");
        return path;
    }

    // The callback appends every progress report, so progress holds the full history across all
    // uploads made through this rig.
    QCoro::Task<udisk::Result<Unit>> upload(const QByteArray &bytes, const QString &name = QStringLiteral("song.mp3"))
    {
        const QString path = writeSource(bytes);
        return service->uploadFile(path, [this](const TransferProgress &p) { progress.append(p); }, name);
    }

    int storageBit = 1;
    // The temporary directory and its source file are removed when the rig is destroyed.
    QTemporaryDir dir;
    QList<TransferProgress> progress;
};
} // namespace

class TestRcspUpload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Whatever order, size and shape the device's requests take, the stored file is the source.
    void storedFileIsByteIdentical_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("mtu");
        QTest::addColumn<SimPacketSizeForm>("packetForm");
        // expectedPacket is the largest data payload the speaker should see; it is compared with
        // min(expectedPacket, size), so a 9'000-byte file at 265 must reach 265.
        QTest::addColumn<int>("expectedPacket");
        QTest::addColumn<SimRequestOrder>("order");
        // Both duplicateAt and beyondEofAt use -1 for off; otherwise they give the index of the
        // request that is repeated or pointed past the file's end.
        QTest::addColumn<int>("duplicateAt");
        QTest::addColumn<int>("beyondEofAt");
        QTest::addColumn<bool>("coalesce");
        QTest::addColumn<int>("storageBit");

        const auto two = SimPacketSizeForm::twoBytes;
        const auto seq = SimRequestOrder::sequential;
        QTest::newRow("sequential, 244-byte packets") << 20'000 << 247 << two << 244 << seq << -1 << -1 << false << 1;
        QTest::newRow("reverse order") << 20'000 << 247 << two << 244 << SimRequestOrder::reverse << -1 << -1 << false << 1;
        QTest::newRow("one-byte packet size keeps 265") << 9'000 << 247 << SimPacketSizeForm::oneByte << 265 << seq << -1
                                                        << -1 << false << 1;
        QTest::newRow("no packet size keeps 265") << 9'000 << 23 << SimPacketSizeForm::none << 265 << seq << -1 << -1
                                                  << false << 1;
        QTest::newRow("packet size 0 keeps 265") << 9'000 << 247 << SimPacketSizeForm::zero << 265 << seq << -1 << -1
                                                 << false << 1;
        QTest::newRow("duplicate request") << 20'000 << 247 << two << 244 << seq << 1 << -1 << false << 1;
        QTest::newRow("request beyond the end") << 20'000 << 247 << two << 244 << seq << -1 << 2 << false << 1;
        QTest::newRow("coalesced notifications, MTU 23") << 9'000 << 23 << two << 244 << seq << -1 << -1 << true << 1;
        // Storage bit 3 is the case that must skip NotifyPrepareEnv, as checked at the end of the
        // test.
        QTest::newRow("flash storage") << 9'000 << 247 << two << 244 << seq << -1 << -1 << false << 3;
        // An empty file skips every payload and progress check, but it must still be stored, named
        // and stopped.
        QTest::newRow("empty file") << 0 << 247 << two << 244 << seq << -1 << -1 << false << 1;
    }
    void storedFileIsByteIdentical()
    {
        QFETCH(int, size);
        QFETCH(int, mtu);
        QFETCH(SimPacketSizeForm, packetForm);
        QFETCH(int, expectedPacket);
        QFETCH(SimRequestOrder, order);
        QFETCH(int, duplicateAt);
        QFETCH(int, beyondEofAt);
        QFETCH(bool, coalesce);
        QFETCH(int, storageBit);
        UploadRig rig(storageBit, mtu);
        rig.speaker->upload.packetSizeForm = packetForm;
        rig.speaker->upload.order = order;
        rig.speaker->upload.duplicateRequestAt = duplicateAt;
        rig.speaker->upload.beyondEofRequestAt = beyondEofAt;
        rig.speaker->coalesceFrames = coalesce;
        rig.connect();
        // Records are cleared after connect, so the opcode list below starts with the upload and
        // holds none of the connect traffic.
        rig.speaker->clearRecords();
        // Packets wait on the clock, so the repeat is read while its chunk is still going out.
        if (duplicateAt >= 0)
            rig.speaker->device().writeLatency = 10ms;

        const QByteArray source = randomBytes(size, 7);
        auto task = rig.upload(source);
        const auto result = rig.run(task);
        QVERIFY2(result.isOk(), qPrintable(result.isErr() ? result.error().message() : QString()));

        // The byte comparison is the main check; the record fields below only show that it was
        // reached in the expected way.
        QCOMPARE(rig.speaker->fileBytes(storageBit, QStringLiteral("song.mp3")), source);
        const SimUploadRecord *record = rig.speaker->lastUpload();
        QVERIFY(record);
        QCOMPARE(record->outcome, SimUploadOutcome::stored);
        QVERIFY(record->crcOk && record->sizeOk);
        // The temporary name is the first 8 hex digits of the source's MD5 followed by ".tmp", so
        // it depends only on the content.
        QCOMPARE(record->tempName,
                 QString::fromLatin1(QCryptographicHash::hash(source, QCryptographicHash::Md5).toHex().left(8))
                     + QStringLiteral(".tmp"));
        QCOMPARE(record->unexpectedPackets, 0);
        if (size > 0) {
            QCOMPARE(record->maxPacketPayload, std::min(expectedPacket, size));
            QCOMPARE(rig.progress.last().total, qint64(size));
            // One report per served request; the range ends climb to the file's end.
            int served = 0;
            // Duplicates and beyond-end requests are not served, so they produce no report; with
            // duplicateAt 1 the count is one less than the recorded requests.
            for (const SimDataRequest &r : record->requests)
                served += (r.duplicate || r.beyondEof) ? 0 : 1;
            QCOMPARE(rig.progress.size(), served);
            qint64 maxSent = 0;
            for (const TransferProgress &p : rig.progress)
                maxSent = std::max(maxSent, p.sent);
            // The reports may come out of order (see the reverse row), so the largest sent value
            // is checked, not the last one.
            QCOMPARE(maxSent, qint64(size));
        }
        QCOMPARE(record->stopAnswered, true);
        if (duplicateAt >= 0)
            QVERIFY(rig.logs.contains(QStringLiteral("忽略重复请求: offset=4096 (正在发送中)")));

        // Prepared (not on flash), announced, named, stopped; then the storages are read again.
        const QList<int> ops = rig.speaker->commandOpCodes();
        // Storage 3 (flash) is the only case with no prepare step, so the comparison expects false
        // there and true otherwise.
        QCOMPARE(ops.contains(RcspOpCode::NotifyPrepareEnv), storageBit != 3);
        // The upload ends by reading the storages again, so GetSysInfo must be the last command.
        QCOMPARE(ops.last(), RcspOpCode::GetSysInfo);
        QVERIFY(!rig.service->isFileTransferring());
        QCOMPARE(rig.service->state(), UdiskConnectionState::ready);
    }

    void nameCollisionsAndCleaning_data()
    {
        QTest::addColumn<QString>("remoteName");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("answered");
        // Slash and colon are removed from the name, so "a/b:c.mp3" becomes "abc.mp3".
        QTest::newRow("unique") << QStringLiteral("a/b:c.mp3") << QStringList{} << QStringList{"abc.mp3"};
        // Each collision is answered with the next three-digit suffix before the extension:
        // song.mp3 and song001.mp3 exist, so song002.mp3 is the one kept.
        QTest::newRow("two collisions") << QStringLiteral("song.mp3") << QStringList{"song.mp3", "song001.mp3"}
                                        << QStringList{"song.mp3", "song001.mp3", "song002.mp3"};
        // Without an extension the suffix goes at the end of the name.
        QTest::newRow("no extension") << QStringLiteral("song") << QStringList{"song"}
                                      << QStringList{"song", "song001"};
    }
    void nameCollisionsAndCleaning()
    {
        QFETCH(QString, remoteName);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, answered);
        UploadRig rig;
        for (const QString &name : existing)
            rig.speaker->addFile(1, name, "old");
        rig.connect();
        const QByteArray source = randomBytes(3000, 11);
        auto task = rig.upload(source, remoteName);
        QVERIFY(rig.run(task).isOk());
        QCOMPARE(rig.speaker->lastUpload()->answeredNames, answered);
        // The new file lands under the last answered name, and the loop below checks that no
        // existing file was overwritten.
        QCOMPARE(rig.speaker->fileBytes(1, answered.last()), source);
        for (const QString &name : existing)
            QCOMPARE(rig.speaker->fileBytes(1, name), QByteArray("old"));
    }

    void thousandthNameRequestIsRefused()
    {
        UploadRig rig;
        rig.speaker->upload.nameMode = SimNameMode::thousand;
        rig.connect();
        auto task = rig.upload(randomBytes(600, 3));
        const auto result = rig.run(task);
        QCOMPARE(result.error().message(), QStringLiteral("文件传输失败"));
        const SimUploadRecord *record = rig.speaker->lastUpload();
        // The speaker rejects every name, so the client answers 1000 times: song.mp3, then song001
        // up to song999.
        QCOMPARE(record->nameRequests, 1000);
        // Status 1 appears once and is the last reply, so the client refuses only after exhausting
        // the numbered names.
        QCOMPARE(record->nameReplyStatuses.count(1), 1);
        QCOMPARE(record->nameReplyStatuses.last(), 1);
        QCOMPARE(record->answeredNames.at(998), QStringLiteral("song998.mp3"));
        QCOMPARE(record->answeredNames.last(), QStringLiteral("song999.mp3"));
    }

    // Each way the device or the link can end an upload early, and what the client says.
    void deviceSideFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("clientCancels");
        QTest::newRow("prepare refused") << "prepare" << "准备传输环境失败" << false;
        QTest::newRow("start refused") << "start" << "开始文件传输失败" << false;
        QTest::newRow("stop with a reason") << "stopReason" << "文件传输失败" << false;
        QTest::newRow("device cancels") << "deviceCancel" << "文件传输失败" << false;
        // Only the silent case is expected to make the client send a cancel; in the other cases
        // the device ends the transfer itself.
        QTest::newRow("device goes silent") << "silent" << "文件上传失败: 等待设备数据请求超时 (5 秒)" << true;
    }
    void deviceSideFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(bool, clientCancels);
        UploadRig rig;
        if (fault == "prepare")
            rig.speaker->failReplies(RcspOpCode::NotifyPrepareEnv, 1, 1, 0);
        if (fault == "start")
            rig.speaker->upload.startStatus = 1;
        if (fault == "stopReason")
            rig.speaker->upload.stopReason = 5;
        if (fault == "deviceCancel")
            rig.speaker->upload.cancelAfterRequests = 1;
        if (fault == "silent")
            rig.speaker->upload.silentAfterRequests = 1;
        rig.connect();
        rig.speaker->clearRecords();

        auto task = rig.upload(randomBytes(20'000, 5));
        const auto result = rig.run(task);
        QVERIFY(result.isErr());
        QCOMPARE(result.error().message(), message);
        QCOMPARE(rig.speaker->count(RcspOpCode::CancelLargeFileTransfer) > 0, clientCancels);
        // No failed upload may leave an entry under the target name.
        QVERIFY(!rig.speaker->hasEntry(1, QStringLiteral("song.mp3")));
        QVERIFY(!rig.service->isFileTransferring());
        if (fault == "stopReason")
            QVERIFY(rig.speaker->lastUpload()->stopAnswered);
        // (The silent case also shows that the heartbeat stayed quiet: its disconnect would have
        // ended the upload as "文件传输失败" first.)
    }

    void appCancel()
    {
        UploadRig rig;
        // A 50 ms delay per request keeps the upload running long enough to cancel it after the
        // first report.
        rig.speaker->upload.requestDelay = 50ms;
        rig.connect();
        auto task = rig.upload(randomBytes(40'000, 9));
        QVERIFY(advanceUntil(rig.clock, [&] { return !rig.progress.isEmpty(); }, 10s, 1ms));
        QVERIFY(rig.service->isFileTransferring());
        auto cancel = rig.service->cancelFileTransfer();
        QVERIFY(runOnClock(rig.clock, cancel, 5s));
        const auto result = rig.run(task);
        QCOMPARE(result.error().type(), UdiskErrorType::transferFailed);
        QCOMPARE(result.error().message(), QStringLiteral("文件传输失败"));
        QCOMPARE(rig.speaker->lastUpload()->outcome, SimUploadOutcome::clientCancelled);
        // Exactly one cancel command goes to the device, and the outcome is recorded as a client
        // cancel.
        QCOMPARE(rig.speaker->count(RcspOpCode::CancelLargeFileTransfer), 1);

        // Nothing is running now: a cancel sends nothing.
        auto idle = rig.service->cancelFileTransfer();
        QVERIFY(runOnClock(rig.clock, idle, 5s));
        QCOMPARE(rig.speaker->count(RcspOpCode::CancelLargeFileTransfer), 1);
        // The chain is free again.
        auto again = rig.upload(randomBytes(1000, 10), QStringLiteral("next.mp3"));
        QVERIFY(rig.run(again).isOk());
    }

    // The file is read a slice per turn of the event loop, and the upload counts as running from
    // the first slice: a cancel or a dropped link then ends it before anything is announced.
    void cancelOrLinkLossWhileTheFileIsRead_data()
    {
        QTest::addColumn<bool>("disconnects");
        QTest::newRow("app cancels") << false;
        QTest::newRow("app disconnects") << true;
    }
    void cancelOrLinkLossWhileTheFileIsRead()
    {
        QFETCH(bool, disconnects);
        UploadRig rig;
        rig.connect();
        rig.speaker->clearRecords();
        // The size is just over four 256 KiB blocks, so reading takes more than one turn of the
        // event loop.
        auto task = rig.upload(randomBytes(4 * 256 * 1024 + 1, 21));
        // Posted events are pumped one turn at a time, up to 50 turns, until the service reports
        // the transfer as running; the speaker's clock is never advanced here.
        for (int turn = 0; turn < 50 && !rig.service->isFileTransferring(); ++turn)
            QCoreApplication::sendPostedEvents();
        QVERIFY(rig.service->isFileTransferring());
        // The task must still be pending, so the cancel or disconnect below lands while the file
        // is being read.
        QVERIFY(!task.isReady());
        if (disconnects) {
            auto down = rig.service->disconnect();
            QVERIFY(runOnClock(rig.clock, down, 5s));
        } else {
            auto cancel = rig.service->cancelFileTransfer();
            QVERIFY(runOnClock(rig.clock, cancel, 5s));
        }
        const auto result = rig.run(task);
        QCOMPARE(result.error().type(), UdiskErrorType::transferFailed);
        QCOMPARE(result.error().message(), QStringLiteral("文件传输失败"));
        // Because the upload ends before StartLargeFileTransfer, the device never learns of it.
        QCOMPARE(rig.speaker->count(RcspOpCode::StartLargeFileTransfer), 0);
        QVERIFY(!rig.service->isFileTransferring());
    }

    // The watchdog counts from the last request: a slow device that keeps asking within 5 s is
    // never given up, however long the whole upload takes.
    void slowButSteadyDeviceIsNotTimedOut()
    {
        UploadRig rig;
        // Each request comes 4 s after the previous one; every gap stays under the 5 s limit,
        // while the whole upload spans several of them.
        rig.speaker->upload.requestDelay = 4s;
        rig.connect();
        const QByteArray source = randomBytes(4 * 4096, 23);
        auto task = rig.upload(source);
        const auto result = rig.run(task);
        QVERIFY2(result.isOk(), qPrintable(result.isErr() ? result.error().message() : QString()));
        QCOMPARE(rig.speaker->fileBytes(1, QStringLiteral("song.mp3")), source);
        // The timeout message must never be logged, not even as a warning.
        QVERIFY(!rig.logs.contains(QStringLiteral("等待设备数据请求超时")));
    }

    void linkLossOrDisconnectMidUpload_data()
    {
        QTest::addColumn<bool>("deviceDrops");
        QTest::newRow("device drops the link") << true;
        QTest::newRow("app disconnects") << false;
    }
    void linkLossOrDisconnectMidUpload()
    {
        QFETCH(bool, deviceDrops);
        UploadRig rig;
        if (deviceDrops)
            rig.speaker->upload.dropLinkAfterRequests = 1;
        else
            rig.speaker->upload.requestDelay = 50ms;
        rig.connect();
        const qint64 began = rig.clock.elapsedMs();
        auto task = rig.upload(randomBytes(40'000, 13));
        if (!deviceDrops) {
            QVERIFY(advanceUntil(rig.clock, [&] { return !rig.progress.isEmpty(); }, 10s, 1ms));
            auto down = rig.service->disconnect();
            QVERIFY(runOnClock(rig.clock, down, 5s));
        }
        const auto result = rig.run(task);
        QCOMPARE(result.error().type(), UdiskErrorType::transferFailed);
        // A lost link ends the upload at once, not at the 5 s watchdog.
        QCOMPARE(result.error().message(), QStringLiteral("文件传输失败"));
        // Elapsed time is measured on the rig's simulated clock from before the upload; the end
        // must come within 1000 ms, well under the 5 s watchdog.
        QVERIFY2(rig.clock.elapsedMs() - began < 1000, qPrintable(QString::number(rig.clock.elapsedMs() - began)));
        // The silent link is dropped by the heartbeat once the upload is over.
        QVERIFY(advanceUntil(rig.clock, [&] { return rig.service->state() == UdiskConnectionState::disconnected; },
                             10s, 100ms));
        QVERIFY(!rig.speaker->hasEntry(1, QStringLiteral("song.mp3")));
        // The file-system chain is free for the next connection.
        rig.connect();
        auto listed = rig.service->listFiles();
        QVERIFY(rig.run(listed).isOk());
    }

    void queuedDeleteWaitsForUploadAndItsRefresh()
    {
        UploadRig rig;
        const quint32 victimCluster = rig.speaker->addFile(1, QStringLiteral("old.mp3"), "x");
        rig.connect();
        rig.speaker->clearRecords();
        auto upload = rig.upload(randomBytes(5000, 17));
        // The delete is started while the upload is still pending, so it has to queue behind it.
        auto remove = rig.service->deleteFile(FileInfo{QStringLiteral("old.mp3"), true, victimCluster, 1});
        QVERIFY(rig.run(upload).isOk());
        QVERIFY(rig.run(remove).isOk());
        const QList<int> ops = rig.speaker->commandOpCodes();
        // The client's answers (name, stop) are responses and not listed: the refresh is the first
        // GetSysInfo after the announcement.
        const int announced = int(ops.indexOf(RcspOpCode::StartLargeFileTransfer));
        // The search starts at the announcement, so an earlier GetSysInfo from the connection does
        // not count.
        const int refresh = int(ops.indexOf(RcspOpCode::GetSysInfo, announced));
        const int deletion = int(ops.indexOf(RcspOpCode::FileBrowseDelete));
        QVERIFY(announced >= 0 && refresh > announced);
        // The deletion must come after the refresh, not just after the upload.
        QVERIFY2(deletion > refresh, qPrintable(QString::number(deletion)));
        QVERIFY(!rig.speaker->hasEntry(1, QStringLiteral("old.mp3")));
    }

    void localFileProblemsSendNothing()
    {
        UploadRig rig;
        rig.connect();
        rig.speaker->clearRecords();

        // The path is never created, so the read fails and the message starts with the
        // read-failure prefix.
        auto missing = rig.service->uploadFile(rig.dir.filePath(QStringLiteral("absent.mp3")), {}, QStringLiteral("a.mp3"));
        const auto unreadable = rig.run(missing);
        QVERIFY(unreadable.isErr());
        QVERIFY(unreadable.error().message().startsWith(QStringLiteral("读取文件失败: ")));

        // Larger than the 32-bit size field: refused before anything is announced (a sparse file).
        const QString hugePath = rig.dir.filePath(QStringLiteral("huge.bin"));
        QFile huge(hugePath);
        // resize makes a sparse file of 2^32 + 1 bytes, past the 4'294'967'295 a 32-bit field can
        // hold, without writing that much data.
        if (huge.open(QIODevice::WriteOnly) && huge.resize((qint64(1) << 32) + 1)) {
            huge.close();
            auto big = rig.service->uploadFile(hugePath, {}, QStringLiteral("huge.bin"));
            const auto refused = rig.run(big);
            QVERIFY(refused.isErr());
            QCOMPARE(refused.error().type(), UdiskErrorType::invalidOperation);
        } else {
            // On file systems that cannot make such a file, only the missing-file case is checked.
            qWarning("no sparse file here; the size check is not exercised");
        }
        // Neither failing upload may reach the device: there is no prepare and no announcement.
        QCOMPARE(rig.speaker->count(RcspOpCode::StartLargeFileTransfer), 0);
        QCOMPARE(rig.speaker->count(RcspOpCode::NotifyPrepareEnv), 0);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, which is enough for sendPostedEvents
// above.
QTEST_GUILESS_MAIN(TestRcspUpload)
#include "test_rcsp_upload.moc"
