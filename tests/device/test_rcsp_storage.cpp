/*
 * Drives JieliRcspService's storage, capacity, browsing, delete, format and temp-file operations
 * against the simulated loudspeaker in RcspRig, on a virtual clock. StorageRig only adds a checked
 * connect and lookups into the service's cached listing. ReadyRig also gives the speaker SD0
 * (handle 1) with its sample tree and reads the storage list, which the file operations need
 * first. The tests check results, exact error types and messages, and the exact commands the
 * speaker received, including timing against disconnects and timeouts.
 */
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "support/rcsp_rig.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {
// The shared rig; a connect must succeed.
struct StorageRig : RcspRig {
    // QVERIFY here fails the running test slot but returns only from this helper.
    void connect() { QVERIFY(RcspRig::connect().isOk()); }

    QStringList cachedNames() const
    {
        QStringList names;
        // Names in the service's cache order, which follows the order the device sent them.
        for (const FileInfo &f : service->currentFiles())
            names.append(f.name);
        return names;
    }

    FileInfo cached(const QString &name) const
    {
        for (const FileInfo &f : service->currentFiles()) {
            if (f.name == name)
                return f;
        }
        // Aborts the whole test run, because a FileInfo must be returned.
        qFatal("no such entry");
    }
};

// A ready rig with SD0 (handle 1) holding the sample tree, its storage list read.
struct ReadyRig : StorageRig {
    ReadyRig()
    {
        // Storage bit 1 is SD0; the storage list must be read before any file operation is
        // allowed.
        speaker->addStorage(1);
        speaker->addSampleTree(1);
        connect();
        QVERIFY(run(service->getStorageDevices()).isOk());
    }
};
} // namespace

class TestRcspStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storagesSelectionAndUpdates()
    {
        StorageRig rig;
        // Arguments are bit, handle and online state. USB starts offline.
        rig.speaker->addStorage(0, 0x10, false);
        rig.speaker->addStorage(1, 0x21, true);
        rig.connect();

        const auto storages = rig.run(rig.service->getStorageDevices());
        QVERIFY(storages.isOk());
        // Only online storages are listed.
        QCOMPARE(storages.value().size(), 1);
        // The first online storage is selected: SD0 with handle 0x21.
        QVERIFY(rig.service->selectedStorage());
        QCOMPARE(rig.service->selectedStorage()->name, QStringLiteral("SD0"));
        QCOMPARE(rig.service->selectedStorage()->handle, 0x21u);

        // The device reports the USB disk online: the list changes, the selection does not.
        rig.speaker->setStorageOnline(0, true);
        // The predicate never holds, so this just runs the clock for 200 ms to deliver the storage
        // notification.
        advanceUntil(rig.clock, [] { return false; }, 200ms);
        QCOMPARE(rig.service->storageDevices().size(), 2);
        QCOMPARE(rig.service->storageDevices().at(0).name, QStringLiteral("USB"));
        QCOMPARE(rig.service->selectedStorage()->name, QStringLiteral("SD0"));

        // A fresh read selects afresh: the first online one.
        QVERIFY(rig.run(rig.service->getStorageDevices()).isOk());
        QCOMPARE(rig.service->selectedStorage()->name, QStringLiteral("USB"));

        // Nothing online: nothing selected, and file operations are refused.
        rig.speaker->emptySysInfoReplies = 1;
        QVERIFY(rig.run(rig.service->getStorageDevices()).isOk());
        QVERIFY(!rig.service->selectedStorage());
        const auto listed = rig.run(rig.service->listFiles());
        QCOMPARE(listed.error().type(), UdiskErrorType::noStorageSelected);
        QCOMPARE(listed.error().message(), QStringLiteral("未选择存储设备"));
    }

    void capacity_data()
    {
        // The number names the fault the row applies.
        QTest::addColumn<int>("fault"); // 0 none, 1 unreadable, 2 unanswered
        QTest::addColumn<QString>("freeError");
        QTest::addColumn<QString>("totalError");
        QTest::newRow("answered") << 0 << QString() << QString();
        QTest::newRow("unreadable") << 1 << QStringLiteral("获取剩余空间失败") << QStringLiteral("获取总容量失败");
        QTest::newRow("unanswered") << 2 << QStringLiteral("获取剩余空间异常: 命令超时 (已重试 3 次)")
                                    << QStringLiteral("获取总容量异常: 命令超时 (已重试 3 次)");
    }
    void capacity()
    {
        QFETCH(int, fault);
        QFETCH(QString, freeError);
        QFETCH(QString, totalError);
        ReadyRig rig;
        // Makes free space differ from total, so the two values cannot be swapped unnoticed.
        rig.speaker->storage(1)->baseUsedKb = 1000;
        if (fault == 1)
            rig.speaker->capacityReplyOverride = QByteArray("abc");
        if (fault == 2) {
            // Drops the custom-command replies with sub-codes A2 and A3 (free and total space).
            // The message then reports a timeout after three retries.
            rig.speaker->dropReplies(RcspOpCode::CustomCommand, -1, 0xA2);
            rig.speaker->dropReplies(RcspOpCode::CustomCommand, -1, 0xA3);
        }
        const auto free = rig.run(rig.service->getFreeSpace());
        const auto total = rig.run(rig.service->getTotalSpace());
        if (fault == 0) {
            QCOMPARE(free.value(), rig.speaker->storage(1)->freeKb());
            QCOMPARE(total.value(), rig.speaker->storage(1)->totalKb);
            return;
        }
        QCOMPARE(free.error().type(), UdiskErrorType::operationFailed);
        QCOMPARE(free.error().message(), freeError);
        QCOMPARE(total.error().message(), totalError);
    }

    void pagingThroughAFolder()
    {
        ReadyRig rig;
        // The speaker holds 28 root entries, so pages of 10 give one full page, then the remaining
        // 18 on loadMore.
        const QStringList expected = rig.speaker->names(1);
        QCOMPARE(expected.size(), 28);

        const auto first = rig.run(rig.service->listFiles());
        QVERIFY(first.isOk());
        QCOMPARE(first.value().files.size(), 10);
        // Offsets count from 1: the first page starts at 1, the next at 11.
        QCOMPARE(first.value().offset, 1);
        QVERIFY(!first.value().isEnd);
        QVERIFY(!rig.service->isFileListEnd());

        const auto more = rig.run(rig.service->loadMore());
        // loadMore returns an optional: empty when there is nothing more to load.
        QVERIFY(more && more->isOk());
        QCOMPARE(more->value().offset, 11);
        QCOMPARE(more->value().files.size(), 18);
        QVERIFY(more->value().isEnd);
        QVERIFY(rig.service->isFileListEnd());
        // 8-bit and UTF-16 names come through, in the device's order.
        QCOMPARE(rig.cachedNames(), expected);
        QCOMPARE(rig.service->currentPath(), QList<quint32>{0});

        const int startsBefore = rig.speaker->count(RcspOpCode::StartFileBrowse);
        // At the end of the list, loadMore returns nothing and sends no new StartFileBrowse.
        QVERIFY(!rig.run(rig.service->loadMore()).has_value());
        QCOMPARE(rig.speaker->count(RcspOpCode::StartFileBrowse), startsBefore);

        // A repeated first page replaces the cache rather than growing it.
        QVERIFY(rig.run(rig.service->listFiles()).isOk());
        // listFiles starts from the first page again and replaces the 28 cached entries with 10.
        QCOMPARE(rig.service->currentFiles().size(), 10);
    }

    // The device sends a page right behind its StartFileBrowse reply: arriving before the listing
    // has resumed from the reply, the entries and the page's end still belong to it.
    void aPageRightBehindItsReplyIsKept()
    {
        ReadyRig rig;
        // The first page is sent in the same delivery as the StartFileBrowse reply, with no delay
        // between them.
        rig.speaker->coalesceFrames = true;
        rig.speaker->browseDelay = 0ms;
        const auto first = rig.run(rig.service->listFiles());
        QVERIFY(first.isOk());
        QCOMPARE(first.value().files.size(), 10);
        QCOMPARE(rig.cachedNames(), rig.speaker->names(1).mid(0, 10));
    }

    void foldersInAndOut()
    {
        ReadyRig rig;
        QVERIFY(rig.run(rig.service->listFiles()).isOk());
        const FileInfo folder = rig.cached(QStringLiteral("录音"));
        const FileInfo file = rig.cached(QStringLiteral("1a2b3c4d.tmp"));

        const int starts = rig.speaker->count(RcspOpCode::StartFileBrowse);
        // Entering a file is refused locally: no browse command reaches the device.
        const auto refused = rig.run(rig.service->enterFolder(file));
        QCOMPARE(refused.error().type(), UdiskErrorType::invalidOperation);
        QCOMPARE(refused.error().message(), QStringLiteral("不能进入文件"));
        QCOMPARE(rig.speaker->count(RcspOpCode::StartFileBrowse), starts);

        const auto inside = rig.run(rig.service->enterFolder(folder));
        QVERIFY(inside.isOk());
        // The path is a stack of clusters from the root cluster 0. Entering a folder pushes its
        // cluster.
        QCOMPARE(rig.service->currentPath(), (QList<quint32>{0, folder.cluster}));
        QCOMPARE(rig.cachedNames(), rig.speaker->names(1, folder.cluster));

        const auto back = rig.run(rig.service->goBack());
        QVERIFY(back.isOk());
        QCOMPARE(rig.service->currentPath(), QList<quint32>{0});
        // goBack lists the parent again, which fetches its first page.
        QCOMPARE(back.value().files.size(), 10);

        // At the root nothing is asked of the device.
        const int before = rig.speaker->count(RcspOpCode::StartFileBrowse);
        const auto root = rig.run(rig.service->goBack());
        QVERIFY(root.isOk());
        // At the root, goBack returns the current cache.
        QCOMPARE(root.value().files, rig.service->currentFiles());
        QCOMPARE(rig.speaker->count(RcspOpCode::StartFileBrowse), before);
    }

    void refusedListingRecoversOnce_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("listed");
        QTest::newRow("status 1 once") << 1 << 1 << true;
        QTest::newRow("status 1 twice") << 2 << 1 << false;
        QTest::newRow("status 2") << 1 << 2 << false;
    }
    void refusedListingRecoversOnce()
    {
        QFETCH(int, refusals);
        QFETCH(int, status);
        QFETCH(bool, listed);
        ReadyRig rig;
        // The first `refusals` browses are answered with `status`.
        rig.speaker->refuseBrowses = refusals;
        rig.speaker->browseRefusalStatus = status;
        rig.speaker->clearRecords();

        const auto result = rig.run(rig.service->listFiles());
        QCOMPARE(result.isOk(), listed);
        if (!listed) {
            QCOMPARE(result.error().type(), UdiskErrorType::operationFailed);
            QCOMPARE(result.error().message(), QStringLiteral("StartFileBrowse 命令失败"));
        }
        // Status 1 leads to one recovery: cancel any large transfer, reread system info, then
        // retry the browse once. Any other status fails with no retry.
        const QList<int> expected = status == 1
            ? QList<int>{RcspOpCode::StartFileBrowse, RcspOpCode::CancelLargeFileTransfer, RcspOpCode::GetSysInfo,
                         RcspOpCode::StartFileBrowse}
            : QList<int>{RcspOpCode::StartFileBrowse};
        QCOMPARE(rig.speaker->commandOpCodes(), expected);
    }

    // The end of a page can reach a listing only after the app has disconnected (the listing
    // resumes a turn later). The listing then ends as disconnected, and the disconnected service
    // keeps no stale page.
    void listingOvertakenByDisconnectEndsAsDisconnected()
    {
        ReadyRig rig;
        rig.speaker->coalesceFrames = true; // the two ends below share one notification
        // Returning true means the hook has taken the command; this one answers StartFileBrowse
        // with status 0 and sends no page.
        rig.speaker->commandHook = [](SimLoudspeaker &speaker, const RcspFrame &frame) {
            if (frame.opCode != RcspOpCode::StartFileBrowse)
                return false;
            speaker.sendResponse(frame.opCode, frame.sn, 0); // the page is scripted below
            return true;
        };
        std::optional<QCoro::Task<>> down;
        QObject::connect(rig.service.get(), &JieliRcspService::logMessage, rig.service.get(),
                         [&](const QString &line) {
                             // Starts the disconnect the first time a StopFileBrowse is logged as
                             // ignored, which is the stray second end below. It fires while the
                             // listing has not yet resumed from the first.
                             if (!down && line.startsWith(QStringLiteral("StopFileBrowse: 忽略")))
                                 down.emplace(rig.service->disconnect());
                         });
        auto listing = rig.service->listFiles();
        // Waits until the listing has had its start reply and is collecting entries.
        QVERIFY(advanceUntil(rig.clock, [&] {
            return rig.logs.contains(QStringLiteral("StartFileBrowse 响应成功，开始接收文件数据"));
        }, 5s));
        // The page's end, then a stray one: the app disconnects while the second is handled.
        const QByteArray folderEnd(1, '\x01');
        rig.speaker->sendCommand(RcspOpCode::StopFileBrowse, folderEnd);
        rig.speaker->sendCommand(RcspOpCode::StopFileBrowse, folderEnd);

        const auto result = rig.run(listing);
        // The stray end must have been ignored, or the disconnect never started.
        QVERIFY(down);
        QCOMPARE(result.error().type(), UdiskErrorType::notConnected);
        QCOMPARE(result.error().message(), QStringLiteral("连接已断开"));
        // Lets the disconnect finish; afterwards the cache is empty and the path is back at the
        // root.
        QVERIFY(runOnClock(rig.clock, *down, 5s));
        QVERIFY(rig.service->currentFiles().isEmpty());
        QCOMPARE(rig.service->currentPath(), QList<quint32>{0});
    }

    // A disconnect ends a listing at once, wherever it waits, and says why; a listing of the next
    // link does not wait behind it.
    void aDisconnectEndsTheListingAtOnce_data()
    {
        QTest::addColumn<bool>("startAnswered");
        QTest::newRow("waiting for the start reply") << false;
        QTest::newRow("waiting for the page") << true;
    }
    void aDisconnectEndsTheListingAtOnce()
    {
        QFETCH(bool, startAnswered);
        ReadyRig rig;
        // In the first case the speaker never sends the end of the page. In the second, the hook
        // swallows StartFileBrowse, so no reply comes.
        if (startAnswered)
            rig.speaker->browseMode = SimBrowseMode::neverEnding;
        else
            rig.speaker->commandHook = [](SimLoudspeaker &, const RcspFrame &frame) {
                return frame.opCode == RcspOpCode::StartFileBrowse;
            };
        auto listing = rig.service->listFiles();
        const QString waiting = startAnswered ? QStringLiteral("StartFileBrowse 响应成功，开始接收文件数据")
                                              : QStringLiteral("发送命令: StartFileBrowse");
        QVERIFY(advanceUntil(rig.clock, [&] {
            return std::any_of(rig.logs.cbegin(), rig.logs.cend(), [&](const QString &l) { return l.startsWith(waiting); });
        }, 5s));
        // Moves a second into the wait, so ending on a timer would be seen as elapsed time below.
        rig.clock.advance(1s);
        pumpEvents();
        const qint64 downAt = rig.clock.elapsedMs();
        {
            // The task is scoped so it is destroyed once the disconnect has completed.
            QCoro::Task<> down = rig.service->disconnect();
            QVERIFY(runOnClock(rig.clock, down, 1s));
        }
        const auto result = rig.run(listing);
        // No virtual time passes between the disconnect and the listing's end, so it was not a
        // timer that ended it.
        QCOMPARE(rig.clock.elapsedMs(), downAt);
        QCOMPARE(result.error().type(), UdiskErrorType::notConnected);
        QCOMPARE(result.error().message(), QStringLiteral("连接已断开"));
        // No timeout may be logged.
        QVERIFY(!rig.logs.join('\n').contains(QStringLiteral("超时")));

        rig.speaker->commandHook = {};
        rig.speaker->browseMode = SimBrowseMode::normal;
        rig.connect();
        QVERIFY(rig.run(rig.service->getStorageDevices()).isOk());
        const qint64 againAt = rig.clock.elapsedMs();
        QVERIFY(rig.run(rig.service->listFiles()).isOk());
        // The new connection's listing must not wait out the old one's timers; it finishes within
        // a second of virtual time.
        QVERIFY(rig.clock.elapsedMs() - againAt < 1000);
        QVERIFY(!rig.service->currentFiles().isEmpty());
    }

    void listingThatNeverEndsTimesOut()
    {
        ReadyRig rig;
        rig.speaker->browseMode = SimBrowseMode::neverEnding;
        const qint64 start = rig.clock.elapsedMs();
        const auto result = rig.run(rig.service->listFiles());
        QCOMPARE(result.error().type(), UdiskErrorType::timeout);
        QCOMPARE(result.error().message(), QStringLiteral("获取文件列表超时"));
        // The listing gives up only after at least 15 s of virtual time.
        QVERIFY(rig.clock.elapsedMs() - start >= 15000);
        // The next listing is not disturbed by the stale one.
        rig.speaker->browseMode = SimBrowseMode::normal;
        QVERIFY(rig.run(rig.service->listFiles()).isOk());
    }

    void deleteFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("deleted") << 0 << QString();
        QTest::newRow("refused") << 2 << QStringLiteral("删除失败: status=2");
    }
    void deleteFile()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        ReadyRig rig;
        QVERIFY(rig.run(rig.service->listFiles()).isOk());
        const FileInfo victim = rig.cached(QStringLiteral("欢迎光临.mp3"));
        // Only the delete reply carries the failing status.
        if (status != 0)
            rig.speaker->failReplies(RcspOpCode::FileBrowseDelete, status);
        rig.speaker->clearRecords();

        const auto result = rig.run(rig.service->deleteFile(victim));
        if (!error.isEmpty()) {
            QCOMPARE(result.error().type(), UdiskErrorType::operationFailed);
            QCOMPARE(result.error().message(), error);
            // On failure the entry is still on the speaker.
            QVERIFY(rig.speaker->hasEntry(1, victim.name));
            return;
        }
        QVERIFY(result.isOk());
        QVERIFY(!rig.speaker->hasEntry(1, victim.name));
        // Prepared, deleted, then the storage list read again after the pause.
        QCOMPARE(rig.speaker->commandOpCodes(),
                 (QList<int>{RcspOpCode::NotifyPrepareEnv, RcspOpCode::FileBrowseDelete, RcspOpCode::GetSysInfo}));
        // A successful delete clears the cache and returns the path to the root.
        QVERIFY(rig.service->currentFiles().isEmpty());
        QCOMPARE(rig.service->currentPath(), QList<quint32>{0});
    }

    void format_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("resultByte");
        QTest::newRow("formatted") << 0 << 0;
        // -1 means a plain failing reply with no result byte. Otherwise the speaker answers with
        // the given status and result byte.
        QTest::newRow("refused without a result") << 1 << -1;
        QTest::newRow("refused with a result") << 1 << 1;
        QTest::newRow("formatted with a result byte") << 0 << 3;
    }
    void format()
    {
        QFETCH(int, status);
        QFETCH(int, resultByte);
        ReadyRig rig;
        if (resultByte < 0) {
            rig.speaker->failReplies(RcspOpCode::FormatDevice, status);
        } else {
            rig.speaker->formatResult = resultByte;
            rig.speaker->formatStatus = status;
        }
        const auto result = rig.run(rig.service->formatStorage());
        // Any non-zero status fails the format and leaves the files in place, whatever the result
        // byte.
        if (status != 0) {
            QCOMPARE(result.error().message(), QStringLiteral("格式化失败"));
            QVERIFY(!rig.speaker->names(1).isEmpty());
            return;
        }
        QVERIFY(result.isOk());
        QVERIFY(rig.speaker->names(1).isEmpty());
        // The prepare step for a format is sent with argument 2, matching the builder's format
        // row.
        QCOMPARE(rig.speaker->count(RcspOpCode::NotifyPrepareEnv, 2), 1);
        // The storage is read again after the write.
        QCOMPARE(rig.speaker->commandOpCodes().mid(rig.speaker->commandOpCodes().indexOf(RcspOpCode::FormatDevice)),
                 (QList<int>{RcspOpCode::FormatDevice, RcspOpCode::GetSysInfo}));
        // After formatting, free space equals total capacity.
        QCOMPARE(rig.run(rig.service->getFreeSpace()).value(), rig.speaker->storage(1)->totalKb);
    }

    // Only names of the client's own temporary form go: a user's file that merely ends in ".tmp",
    // another letter case, or a folder stay.
    void cleanTempFilesRemovesOnlyOwnLeftovers()
    {
        ReadyRig rig;
        const auto deleted = rig.run(rig.service->cleanTempFiles());
        // Of the sample tree's .tmp-like names, only "1a2b3c4d.tmp" is removed; the result is the
        // number deleted.
        QCOMPARE(deleted, 1);
        QVERIFY(!rig.speaker->hasEntry(1, QStringLiteral("1a2b3c4d.tmp")));
        for (const char *kept : {"a.tmp", "b.TMP", "notes.tmp", ".tmp"})
            QVERIFY2(rig.speaker->hasEntry(1, QString::fromUtf8(kept)), kept);
        // A second pass finds nothing, so it returns 0.
        QCOMPARE(rig.run(rig.service->cleanTempFiles()), 0);
    }

    void fileSizes()
    {
        ReadyRig rig;
        QVERIFY(rig.run(rig.service->listFiles(QList<quint32>{0})).isOk());
        const QList<FileInfo> entries = rig.service->currentFiles();
        QList<QPair<int, int>> progress;
        // Drops one A4 (file size) reply so that one file gets no answer.
        rig.speaker->dropReplies(RcspOpCode::CustomCommand, 4, 0xA4); // one file gets no answer at all
        // The callback gets (done, total) once per file, folders excluded.
        const auto sizes = rig.run(rig.service->getFileSizes(
            entries, [&](int done, int total) { progress.append({done, total}); }));
        QVERIFY(sizes.isOk());
        int files = 0;
        for (const FileInfo &f : entries)
            files += f.isFile ? 1 : 0;
        QCOMPARE(progress.size(), files);
        QCOMPARE(progress.last(), qMakePair(files, files));
        // The unanswered file is left out of the result rather than failing the whole call; keys
        // are clusters.
        QCOMPARE(sizes.value().size(), files - 1);
        for (auto it = sizes.value().begin(); it != sizes.value().end(); ++it) {
            bool matched = false;
            for (const FileInfo &f : entries) {
                if (f.cluster == it.key())
                    matched = rig.speaker->entry(1, f.name)->size() == it.value();
            }
            QVERIFY(matched);
        }
    }

    void notReadyRefusesEverything()
    {
        // Never connected: every operation should report the "not ready" error.
        StorageRig rig;
        const auto notReady = [](const auto &result) {
            return result.isErr() && result.error().type() == UdiskErrorType::notConnected
                && result.error().message() == QStringLiteral("设备未就绪");
        };
        QVERIFY(notReady(rig.run(rig.service->getStorageDevices())));
        QVERIFY(notReady(rig.run(rig.service->getFreeSpace())));
        QVERIFY(notReady(rig.run(rig.service->getTotalSpace())));
        QVERIFY(notReady(rig.run(rig.service->getFileSizes({}, {}))));
        QVERIFY(notReady(rig.run(rig.service->listFiles())));
        QVERIFY(notReady(rig.run(rig.service->deleteFile(FileInfo{}))));
        QVERIFY(notReady(rig.run(rig.service->formatStorage())));
        // cleanTempFiles returns a count, not a result, so without a connection it reports 0
        // deletions.
        QCOMPARE(rig.run(rig.service->cleanTempFiles()), 0);
    }
};

QTEST_GUILESS_MAIN(TestRcspStorage)
#include "test_rcsp_storage.moc"
