/*
 * Tests the loudspeaker storage-management page over the shared connection. The cases cover
 * listing, deleting, formatting, sending works and local files, losing the link, and closing or
 * leaving mid-upload. ManageFixture connects to the simulated loudspeaker before any page exists.
 * open() then pushes the "deviceManage" route and builds a DeviceManagePageState from that route's
 * args, so every case calls open() before touching the page. Waits and limits run on the fixture's
 * clock through runWithEvents and settleWithEvents, and times are compared with clock.elapsedMs().
 * The exit cases check that a running upload is cancelled once before the link is let go.
 */
#include "device/device_fixture.h"
#include "features/device/pages/device_manage_page_state.h"
#include "features/device/pages/select_works_page_state.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "features/works/providers/works_notifier.h"
#include "main_common.h"
#include "shared/services/storage_paths.h"
#include "support/fake_device_routes.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_file_dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {
// Builds a work's param object. A null audioUrl leaves the audio_url key out entirely, which gives
// a work with no audio. An empty but non-null string would still be inserted, because the check is
// isNull, not isEmpty.
QJsonObject workParam(const QString &name, int speakerId, const QString &audioUrl)
{
    QJsonObject param{{"dubbing_name", name}, {"speaker_id", speakerId}, {"text", "<speak>你好</speak>"}};
    if (!audioUrl.isNull())
        param.insert("audio_url", audioUrl);
    return param;
}

// The storage page on the shared connection, connected to a simulated loudspeaker with an SD
// card; works and their audio come from the stand-in service.
struct ManageFixture : DeviceFixture {
    // These members register their routes on the service during member initialisation, before the
    // constructor body signs in and connects. Their order follows the declaration order.
    std::shared_ptr<FakeWorks> works = addWorkRoutes(service, &clock);
    std::shared_ptr<FakeSpeakers> speakers = addSpeakerRoutes(service);
    std::shared_ptr<FakeWorkAudio> audio = addWorkAudioRoutes(service);
    // Temporary folder that backs StoragePaths, so page downloads and scratch files land here and
    // vanish with the fixture. leftoverFolders() inspects it.
    QTemporaryDir cache;
    // Created only by open(), and null until then.
    std::unique_ptr<DeviceManagePageState> page;

    ManageFixture()
    {
        // The override must come before anything reads storagePathsProvider, so it is the first
        // step of the constructor.
        container.overrideWith(storagePathsProvider,
                               std::make_shared<StoragePaths>(StoragePaths{cache.path(), cache.filePath("Music")}));
        // Storage 1 with a total of 100 * 1024 and nothing used.
        // fullReloadShowsFilesOnlyAndCleansLeftovers expects exactly this total back from
        // page.total().
        speaker->addStorage(1, std::nullopt, true, 100 * 1024, 0);
        speakers->seedSamples();
        signedIn();
        // The link is made before the page opens, so the page finds a ready connection. open()
        // passes the same shared connection to the page as "rcspService".
        auto connect = shared().connect(speaker->bleDevice(), true);
        runWithEvents(clock, connect);
    }
    // The page is released first, so it detaches while the base fixture's container and connection
    // still exist.
    ~ManageFixture() { page.reset(); }

    DeviceManagePageState &open(bool untilLoaded = true)
    {
        // The connection goes in as a QObject pointer inside a QVariant. The page reads its
        // arguments from this map.
        const QVariantMap extra{{"rcspService", QVariant::fromValue(static_cast<QObject *>(&shared()))},
                                {"deviceDisplayName", "店门口"}, {"vid", 0x05D6}, {"pid", 0x03E8}};
        // The task from pushNamed is not awaited here; only the route it pushes matters.
        [[maybe_unused]] auto shown = router().pushNamed(QStringLiteral("deviceManage"), extra);
        page = std::make_unique<DeviceManagePageState>();
        // The top of the root stack is the route just pushed, so the page sees exactly the map the
        // router holds.
        page->setArgs(router().rootStack().last().args);
        page->setContainer(&container);
        page->attach();
        // With untilLoaded false the caller gets the page while its listing may still run.
        // aLinkLossIsSaidOnce uses this to drop the link mid-listing.
        if (untilLoaded)
            settleWithEvents(clock, [this] { return !page->loading(); }, 30s);
        return *page;
    }
    // Returns whether the task completed within the limit on the fixture clock, not whether it
    // succeeded.
    bool finish(QCoro::Task<> task, std::chrono::milliseconds limit = 120s) { return runWithEvents(clock, task, limit); }
    // An upload of a 40 kB file on the storage that open() selected, its packets paced, once its
    // data flows; with `silent` the loudspeaker then stops answering in time.
    std::optional<QCoro::Task<udisk::Result<Unit>>> startLongUpload(bool silent)
    {
        // 40,000 bytes of 'x'. If the file cannot be written in full, this returns nullopt and the
        // caller's QVERIFY(upload) fails.
        const QString path = cache.filePath("long.mp3");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(40'000, 'x')) != 40'000)
            return std::nullopt;
        file.close();
        // Pacing each request by 50 ms keeps the transfer in flight long enough for the exit or
        // the navigation to start while it runs.
        speaker->upload.requestDelay = 50ms;
        // The flag is shared so that the progress callback, held by the upload, and the wait below
        // see the same value.
        auto sending = std::make_shared<bool>(false);
        auto upload = shared().uploadFile(path, [sending](const TransferProgress &) { *sending = true; },
                                          QStringLiteral("long.mp3"));
        // Returns only once the first progress report has arrived, that is, once data is actually
        // flowing.
        if (!settleWithEvents(clock, [sending] { return *sending; }, 10s))
            return std::nullopt;
        if (silent)
            speaker->device().writeLatency = 5s;
        return upload;
    }
    QStringList leftoverFolders() const
    {
        // Scratch folders whose names start with device_upload, left in the cache folder. Cases
        // expect none once a send has finished.
        return QDir(cache.path()).entryList({"device_upload*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }
};
} // namespace

class TestDeviceManagePage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // usedPercent rounds the used share half up. For example, (200 − 199) / 200 is 0.5 % and gives
    // 1, while 4 / 1000 is 0.4 % and gives 0. A total of 0 yields 0 rather than dividing by zero.
    void usedShare_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<int>("percent");
        QTest::newRow("never read") << qint64(0) << qint64(0) << 0;
        QTest::newRow("75") << qint64(100) << qint64(25) << 75;
        QTest::newRow("half up") << qint64(200) << qint64(199) << 1;   // 0.5 → 1
        QTest::newRow("below half") << qint64(1000) << qint64(996) << 0; // 0.4 → 0
        QTest::newRow("full") << qint64(100) << qint64(0) << 100;
    }
    void usedShare()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, free);
        QFETCH(int, percent);
        QCOMPARE(usedPercent(total, free), percent);
    }

    void fullReloadShowsFilesOnlyAndCleansLeftovers()
    {
        ManageFixture f;
        // The sample tree includes one leftover .tmp entry, which the page deletes during its
        // first load.
        f.speaker->addSampleTree(1);
        DeviceManagePageState &page = f.open();
        QVERIFY(!page.loading());
        QCOMPARE(page.displayName(), QStringLiteral("店门口"));
        // The page reports how many leftovers it removed, here one.
        QVERIFY(f.toaster->texts.contains(QStringLiteral("已清理 1 个残留临时文件")));
        QVERIFY(!f.speaker->hasEntry(1, "1a2b3c4d.tmp"));
        // Files among the first 10 root entries only; folders are not shown.
        QVERIFY(page.fileCount() > 0 && page.fileCount() < 10);
        for (const FileInfo &file : page.files().files())
            QVERIFY(file.isFile);
        // The same total that the fixture gave storage 1.
        QCOMPARE(page.total(), qint64(100 * 1024));
    }

    void deleteAndCleanOnlyOnConfirmation()
    {
        ManageFixture f;
        f.speaker->addFile(1, "a.mp3", QByteArray(4096, 'a'));
        f.speaker->addFile(1, "b.mp3", QByteArray(4096, 'b'));
        DeviceManagePageState &page = f.open();
        QCOMPARE(page.fileCount(), 2);
        // Declining the confirmation must leave the loudspeaker untouched.
        f.dialogs->answerNext(QVariant(false));
        QVERIFY(f.finish(page.deleteFile(page.files().files().at(0))));
        QVERIFY(f.speaker->hasEntry(1, "a.mp3"));
        // The question names the file being deleted.
        QCOMPARE(f.dialogs->shown.last().args.value("content").toString(), QStringLiteral("确定删除「a.mp3」？"));
        f.dialogs->answerNext(QVariant(true));
        QVERIFY(f.finish(page.deleteFile(page.files().files().at(0))));
        QVERIFY(!f.speaker->hasEntry(1, "a.mp3"));
        QVERIFY(f.toaster->texts.contains("删除成功"));
        QCOMPARE(page.fileCount(), 1);

        // A loudspeaker that refuses: the page says so and the files stay.
        f.speaker->formatStatus = 1;
        f.dialogs->answerNext(QVariant(true));
        QVERIFY(f.finish(page.formatStorage()));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("清理失败: 格式化失败"));
        QVERIFY(f.speaker->hasEntry(1, "b.mp3"));
        f.speaker->formatStatus = 0;

        // A good format whose reply carries a result byte other than 0 is a good format.
        f.speaker->formatResult = 3;
        f.dialogs->answerNext(QVariant(true));
        QVERIFY(f.finish(page.formatStorage()));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("清理完成"));
        QCOMPARE(page.fileCount(), 0);
    }

    void addWorksDownloadsAndUploadsInListOrder()
    {
        ManageFixture f;
        const QString base = f.service.baseUrl().toString();
        // Newest first in the list: w3 (file:), w2 (no audio), w1.
        f.works->add("completed", workParam("第一", 1, base + FakeWorkAudio::pathOf("w1")));
        f.works->add("completed", workParam("第二", 2, QString()));
        f.works->add("completed", workParam("第三", 1, QStringLiteral("file:///etc/passwd")));
        f.works->add("completed", workParam("第四", 1, base + FakeWorkAudio::pathOf("w4")));
        // The first work's audio is 3000 bytes, which is what must arrive as 第一.mp3.
        f.audio->sizes.insert("w1", 3000);
        DeviceManagePageState &page = f.open();
        auto picker = page.addWorks();
        // addWorks navigates to the picker route. The case builds that page itself, the same way
        // open() does.
        QVERIFY(settleWithEvents(f.clock, [&] { return f.router().location().startsWith("/select-works"); }, 5s));
        SelectWorksPageState select;
        select.setContainer(&f.container);
        select.attach();
        QVERIFY(settleWithEvents(f.clock, [&] { return select.status() == SelectWorksPageState::Status::Loaded; }, 10s));
        QCOMPARE(select.model().rowCount(), 4);
        // No count is shown while nothing is ticked. After the ticks below it shows three.
        QCOMPARE(select.buttonText(), QStringLiteral("确认添加/已选择"));
        // Tick in another order than the list's; untick one.
        select.toggle(3);
        select.toggle(1);
        select.toggle(0);
        select.toggle(2);
        select.toggle(0);
        QCOMPARE(select.buttonText(), QStringLiteral("确认添加/已选择（3）"));
        QCOMPARE(select.model().index(1).data(SelectableWorksModel::SpeakerNameRole).toString() != "", true);
        select.confirm();
        // The addWorks task resumes after confirm() and runs the downloads and uploads.
        QVERIFY(runWithEvents(f.clock, picker, 120s));
        // 第三 (file:) and 第二 (no audio) fail, 第一 goes up.
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("上传完成：成功 1 个，失败 2 个"));
        QCOMPARE(f.speaker->fileBytes(1, "第一.mp3").size(), 3000);
        // Download scratch folders are removed even when items fail.
        QVERIFY(f.leftoverFolders().isEmpty());
        // Zero GETs for the fourth work's audio proves that the unticked work was never
        // downloaded.
        QCOMPARE(f.service.count("GET", FakeWorkAudio::pathOf("w4")), 0);
    }

    void aHangingDownloadIsAbortedAfter30s()
    {
        ManageFixture f;
        const QString base = f.service.baseUrl().toString();
        // Requests to this path never get an answer. Both works below use it.
        f.service.hang(FakeWorkAudio::pathOf("w1"));
        DeviceManagePageState &page = f.open();
        Work w1;
        w1.id = QStringLiteral("w1");
        w1.status = QStringLiteral("completed");
        w1.param = TemplateParam{};
        w1.param->dubbingName = QStringLiteral("卡住");
        w1.param->audioUrl = base + FakeWorkAudio::pathOf("w1");
        Work w2 = w1;
        w2.id = QStringLiteral("w2");
        auto sending = page.sendWorks({w1, w2});
        // The first download has started.
        QVERIFY(settleWithEvents(f.clock, [&] { return f.service.count("GET", FakeWorkAudio::pathOf("w1")) == 1; }, 5s));
        // The hanging download keeps the send open.
        QVERIFY(!sending.isReady());
        // The page's own download limit must end both items within the 40 s allowed here.
        QVERIFY(f.finish(std::move(sending), 40s));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("上传完成：成功 0 个，失败 2 个"));
        QVERIFY(f.leftoverFolders().isEmpty());
    }

    void importPaths()
    {
        // Only .mp3 and .wav are kept, in any letter case. flac and http(s) URLs are dropped. A
        // file: URL becomes its local path.
        QCOMPARE(DeviceManagePageState::supportedImportPaths(
                     {"/m/a.mp3", "/m/B.MP3", "/m/c.Wav", "/m/d.flac", "https://x.example/e.mp3", "file:///m/f.mp3"}),
                 (QStringList{"/m/a.mp3", "/m/B.MP3", "/m/c.Wav", "/m/f.mp3"}));
        // Both backslash and slash separators count.
        QCOMPARE(DeviceManagePageState::baseNameOf(QStringLiteral("C:\\Music\\song.mp3")), QStringLiteral("song.mp3"));
        QCOMPARE(DeviceManagePageState::baseNameOf(QStringLiteral("/home/u/歌.mp3")), QStringLiteral("歌.mp3"));
    }

    void importStopsAtTheFirstFailure()
    {
        ManageFixture f;
        DeviceManagePageState &page = f.open();
        QStringList paths;
        // Three 5000-byte files. Each QFile closes when it leaves scope, before the import reads
        // it.
        for (const char *name : {"one.mp3", "two.MP3", "three.wav"}) {
            const QString path = f.cache.filePath(QString::fromLatin1(name));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(5000, 'x'));
            paths << path;
        }
        // The second upload fails: it and the third count as failed.
        f.speaker->commandHook = [count = 0](SimLoudspeaker &s, const RcspFrame &frame) mutable {
            if (frame.opCode == 0x1B && ++count == 2) {
                s.sendResponse(frame.opCode, frame.sn, 1);
                return true;
            }
            return false;
        };
        QVERIFY(f.finish(page.importFiles(paths)));
        // The import stops at the failure: the second file and the unsent third both count as
        // failed.
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("上传完成：成功 1 个，失败 2 个"));
        QVERIFY(f.speaker->hasEntry(1, "one.mp3"));
        QVERIFY(!f.speaker->hasEntry(1, "three.wav"));
        // A held blur dialog covers the import and is closed when the import ends.
        QCOMPARE(f.dialogs->shown.first().kind, FakeDialogService::Kind::HeldBlur);
        QVERIFY(!f.dialogs->shown.first().open);
    }

    void importPicksSeveralAudioFiles()
    {
        ManageFixture f;
        auto picker = std::make_shared<FakeFileDialogs>();
        // The page reads its file picker from the container, so this override must come before
        // open().
        f.container.overrideWith<FileDialogs>(fileDialogsProvider, picker);
        DeviceManagePageState &page = f.open();
        const QString song = f.cache.filePath("歌.MP3");
        const QString cover = f.cache.filePath("cover.png");
        for (const QString &path : {song, cover}) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(3000, 'x'));
        }
        // A cancelled picker sends nothing and says nothing.
        const int toastsBefore = int(f.toaster->texts.size());
        // Nothing is scripted for the first call, so the picker returns a cancel.
        QVERIFY(f.finish(page.importLocalFile()));
        QCOMPARE(picker->shown.size(), 1);
        const OpenFilesOptions *asked = picker->lastOpen();
        QVERIFY(asked && asked->multiple);
        // A folder of the user's, never the process's working folder.
        QVERIFY2(!asked->startFolder.isEmpty() && QFileInfo(asked->startFolder).isDir(), qPrintable(asked->startFolder));
        // A single filter that lists both patterns.
        QCOMPARE(asked->nameFilters.size(), 1);
        for (const char *pattern : {"*.mp3", "*.wav"})
            QVERIFY(asked->nameFilters.first().contains(QLatin1String(pattern)));
        QCOMPARE(f.speaker->uploads.size(), 0);
        QCOMPARE(f.toaster->texts.size(), toastsBefore);
        // A failed picker says why and sends nothing.
        picker->failNext(QStringLiteral("无法读取文件“歌.MP3”"));
        QVERIFY(f.finish(page.importLocalFile()));
        QCOMPARE(f.speaker->uploads.size(), 0);
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("选择文件失败：无法读取文件“歌.MP3”"));

        // Only the audio file of what the picker let through is uploaded.
        picker->answerNext({cover, song});
        QVERIFY(f.finish(page.importLocalFile()));
        QCOMPARE(f.speaker->uploads.size(), 1);
        QVERIFY(f.speaker->hasEntry(1, QStringLiteral("歌.MP3")));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("全部上传成功（1 个）"));

        // Without a ready link the picker is not even shown.
        f.speaker->dropLink();
        // The page must notice the dropped link before importLocalFile() is called.
        QVERIFY(settleWithEvents(f.clock, [&] { return page.linkLost(); }, 10s));
        QVERIFY(f.finish(page.importLocalFile()));
        // Still three: the picker was not shown for this fourth call.
        QCOMPARE(picker->shown.size(), 3);
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("设备未连接，请返回重新连接"));
    }

    void importLargerThanTheCapacitySendsNothing()
    {
        ManageFixture f;
        // Storage 1 now reports a total of 1000 with nothing used.
        f.speaker->addStorage(1, std::nullopt, true, 1000, 0);
        DeviceManagePageState &page = f.open();
        const QString path = f.cache.filePath("big.mp3");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // 1200 × 1024 bytes is 1200 KB, which is more than the 1000 total.
        file.write(QByteArray(1200 * 1024, 'x'));
        file.close();
        // Answers the notice that the page shows before it sends nothing.
        f.dialogs->answerNext(QVariant(true));
        QVERIFY(f.finish(page.importFiles({path})));
        QCOMPARE(f.dialogs->shown.last().args.value("content").toString(),
                 QStringLiteral("选择的音频总大小超过设备容量，请减少选择或选择更小的音频"));
        QCOMPARE(f.speaker->uploads.size(), 0);
    }

    // Also while the page lists the storage: the listing ends with the link, without a word of
    // its own and without waiting for its time limit.
    void aLinkLossIsSaidOnce_data()
    {
        QTest::addColumn<bool>("duringTheListing");
        QTest::newRow("at rest") << false;
        QTest::newRow("during the listing") << true;
    }
    void aLinkLossIsSaidOnce()
    {
        QFETCH(bool, duringTheListing);
        ManageFixture f;
        if (duringTheListing)
            f.speaker->browseMode = SimBrowseMode::neverEnding;
        DeviceManagePageState &page = f.open(!duringTheListing);
        if (duringTheListing)
            QVERIFY(settleWithEvents(f.clock, [&] { return f.speaker->count(RcspOpCode::StartFileBrowse) == 1; }, 10s));
        const qint64 droppedAt = f.clock.elapsedMs();
        f.speaker->dropLink();
        QVERIFY(settleWithEvents(f.clock, [&] { return page.linkLost() && !page.loading(); }, 10s));
        // The page reacts to the loss itself, within a second, instead of waiting out the
        // listing's time limit.
        QVERIFY(f.clock.elapsedMs() - droppedAt < 1000);
        // One link-lost message, and no listing error on top of it.
        QCOMPARE(f.toaster->texts.filter("设备连接已断开").size(), 1);
        QCOMPARE(f.toaster->texts.filter("获取音频列表").size(), 0);
        // After the loss, formatting refuses at once with the not-connected message.
        QVERIFY(f.finish(page.formatStorage()));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("设备未连接，请返回重新连接"));
    }

    void closingTheAppMidTransfer_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<qint64>("doneAfterMs");
        // If the loudspeaker answers, the exit ends after exitCancelPause. If it stays silent, the
        // exit ends at exitLimit.
        QTest::newRow("the device hears the cancel") << false << qint64(DeviceConnection::exitCancelPause.count());
        QTest::newRow("a silent device holds nothing up") << true << qint64(DeviceConnection::exitLimit.count());
    }
    void closingTheAppMidTransfer()
    {
        QFETCH(bool, silent);
        QFETCH(qint64, doneAfterMs);
        ManageFixture f;
        f.open(); // selects the storage
        DeviceConnection &devices = f.container.read(deviceConnectionProvider);
        JieliRcspService &link = f.shared();
        auto upload = f.startLongUpload(silent);
        QVERIFY(upload);

        const qint64 start = f.clock.elapsedMs();
        std::optional<qint64> doneAt;
        int calls = 0;
        // The callback records when the exit finished and how often it was called.
        devices.closeForExit(DeviceConnection::exitLimit, [&] {
            ++calls;
            doneAt = f.clock.elapsedMs();
        });
        QVERIFY(settleWithEvents(f.clock, [&] { return doneAt.has_value(); }, 5s));
        // Times are on the fixture clock, with 20 ms of slack for event-loop steps.
        QVERIFY(*doneAt - start >= doneAfterMs && *doneAt - start <= doneAfterMs + 20);
        // Either way the interrupted upload ends in an error.
        const auto result = runWithEvents(f.clock, *upload, 10s);
        QVERIFY(result && result->isErr());
        if (!silent) {
            QCOMPARE(link.connectionState(), UdiskConnectionState::disconnected);
            QCOMPARE(f.speaker->count(RcspOpCode::CancelLargeFileTransfer), 1);
            QCOMPARE(f.speaker->lastUpload()->outcome, SimUploadOutcome::clientCancelled);
        }
        // Once only, however the rest ends.
        QVERIFY(settleWithEvents(f.clock, [] { return false; }, 6s) == false);
        QCOMPARE(calls, 1);

        // Nothing linked: done at once.
        link.disconnect();
        QVERIFY(settleWithEvents(f.clock, [&] { return link.connectionState() == UdiskConnectionState::disconnected; }));
        bool idleDone = false;
        devices.closeForExit(DeviceConnection::exitLimit, [&] { idleDone = true; });
        QVERIFY(idleDone);
    }

    // The application's own exit path, as the entry runs it once its event loop has ended: a
    // running upload is cancelled, the loudspeaker hears it within the pause and is let go; a
    // silent one holds the exit up no longer than the limit; without a shared connection nothing
    // is made and nothing waited for.
    void theAppsExitPathCancelsTheUploadAndLetsGo_data() { closingTheAppMidTransfer_data(); }
    void theAppsExitPathCancelsTheUploadAndLetsGo()
    {
        QFETCH(bool, silent);
        QFETCH(qint64, doneAfterMs);
        ManageFixture f;
        f.open(); // selects the storage
        JieliRcspService &link = f.shared();
        auto upload = f.startLongUpload(silent);
        QVERIFY(upload);

        const qint64 start = f.clock.elapsedMs();
        // The pump callback processes events and advances the clock 10 ms per turn. The measured
        // time therefore moves in 10 ms steps, hence the 30 ms slack below.
        closeDeviceLinkBeforeExit(f.container, [&] {
            QCoreApplication::processEvents();
            f.clock.advance(10ms);
        });
        const qint64 took = f.clock.elapsedMs() - start;
        QVERIFY2(took >= doneAfterMs && took <= doneAfterMs + 30, qPrintable(QString::number(took)));
        const auto result = runWithEvents(f.clock, *upload, 10s);
        QVERIFY(result && result->isErr());
        if (!silent) {
            QCOMPARE(link.connectionState(), UdiskConnectionState::disconnected);
            QCOMPARE(f.speaker->count(RcspOpCode::CancelLargeFileTransfer), 1);
            QCOMPARE(f.speaker->lastUpload()->outcome, SimUploadOutcome::clientCancelled);
        }

        // A fresh fixture never creates the device connection. The exit path must neither run the
        // pump nor create it.
        DeviceFixture untouched;
        int handled = 0;
        closeDeviceLinkBeforeExit(untouched.container, [&] { ++handled; });
        QCOMPARE(handled, 0);
        QVERIFY(!untouched.container.existing(deviceConnectionProvider));
    }

    // Leaving mid-transfer cancels, pauses and lets go; a flow that takes the line within the
    // pause (管理 pressed again) keeps the link it makes.
    void aFlowTakingTheLineDuringTheExitKeepsItsLink()
    {
        ManageFixture f;
        f.open();
        auto upload = f.startLongUpload(false);
        QVERIFY(upload);
        const qint64 left = f.clock.elapsedMs();
        // Popping the page starts the exit: cancel, pause, then let go.
        f.router().pop();
        pumpEvents();
        DeviceConnection &devices = f.container.read(deviceConnectionProvider);
        const WorkScopePtr tab = WorkScope::create(QStringLiteral("tab"));
        // A new flow takes the line while the old release is still pausing, as when 管理 is pressed
        // again.
        const WorkScopePtr manage = devices.take(tab, QStringLiteral("manage"));
        // The coroutine is invoked immediately. It drops the current link and makes a new one.
        auto relink = [](JieliRcspService &link, BleDevice device) -> QCoro::Task<bool> {
            co_await link.disconnect();
            const udisk::Result<Unit> made = co_await link.connect(device, true);
            co_return made.isOk();
        }(f.shared(), f.speaker->bleDevice());
        const std::optional<bool> linked = runWithEvents(f.clock, relink, 10s);
        QVERIFY(linked && *linked);
        // The relink finishes inside the old release's pause.
        QVERIFY(f.clock.elapsedMs() - left < DeviceConnection::exitCancelPause.count());

        // The old release's delayed disconnect must not drop the link made by the new flow. The
        // cancel was still sent exactly once.
        settleWithEvents(f.clock, [] { return false; }, 2s);
        QCOMPARE(f.shared().connectionState(), UdiskConnectionState::ready);
        QCOMPARE(f.speaker->count(RcspOpCode::CancelLargeFileTransfer), 1);
    }

    void leavingCancelsAndDisconnects()
    {
        ManageFixture f;
        DeviceManagePageState &page = f.open();
        Q_UNUSED(page)
        f.router().pop();
        // Releasing the page, as the view would, is what lets the link go.
        f.page.reset();
        QVERIFY(settleWithEvents(f.clock, [&] { return f.shared().connectionState() == UdiskConnectionState::disconnected; },
                             5s));
    }
};

QTEST_GUILESS_MAIN(TestDeviceManagePage)
#include "test_device_manage_page.moc"
