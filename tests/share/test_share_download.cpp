/*
 * Exercises the audio share and download flow end to end against a local fake HTTP service: naming
 * of saved files, progress text, the download into a cache with a ".part" sibling, the save dialog
 * and replace prompt, cancel and timeout, and link checks. Each test builds a ShareFixture, whose
 * ProviderContainer hands fake toasts, dialogs, file pickers and a URL launcher to the code under
 * test, then drives a call through awaitTask and checks files on disk, requests seen by the
 * service and the toasts recorded. The progress dialog is played by ExportDialogState directly, so
 * its progress and close signals can be observed without QML.
 */
#include "features/device/services/send_to_device.h"
#include "features/works/models/work.h"
#include "features/works/services/work_share.h"
#include "shared/core/completer.h"
#include "shared/core/provider_container.h"
#include "shared/features/share/audio_download_service.h"
#include "shared/features/share/export_dialog.h"
#include "shared/features/share/share_dialog.h"
#include "shared/features/share/shareable_dubbing.h"
#include "shared/providers/global_providers.h"
#include "shared/services/storage_paths.h"
#include "shared/services/url_launcher.h"
#include "support/await_task.h"
#include "support/fake_dialog_service.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_launchers.h"
#include "support/fake_service.h"
#include "support/fake_toaster.h"
#include "support/manual_clock.h"
#include "utils/file_util.h"
#include "utils/logger.h"
#include "utils/storage_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Every test fetches this path from the fake service unless it routes another one; cached() and
// url() default to it.
const QString audioPath = QStringLiteral("/static/audio/a.mp3");

// Default 300000 bytes is about 0.29 MiB, which is why a full transfer ends on the progress text
// "0.3M/0.3M".
QByteArray audioBytes(int size = 300000)
{
    // Uninitialized is fine because the loop below writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) & 0xff);
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing or unopenable file reads as an empty array, so a comparison with served bytes
    // fails instead of throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The share and download services against the stand-in, with the progress dialog's state run
// without QML, fake file dialogs and toasts, on a manual clock.
struct ShareFixture {
    // Declared before service because members are built in declaration order and service keeps a
    // pointer to the clock.
    ManualClock clock;
    FakeService service{&clock};
    QTemporaryDir temp;
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();
    ProviderContainer container;
    QPointer<ExportDialogState> exportState; // the progress dialog on screen, if any
    QList<QString> progressTexts;
    // Read by the route lambda on each request, so a test can change it later and the next
    // download serves the new bytes.
    QByteArray served = audioBytes();

    ShareFixture()
    {
        // qFatal aborts the run, as no test can work without the service.
        if (!service.start())
            qFatal("stand-in did not start");
        // Cache and export folders live under the temporary directory, so every fixture starts
        // empty and cleans up on destruction.
        StorageManager::setTemporaryDirectory(temp.filePath(QStringLiteral("cache")));
        FileUtil::initAllDir();
        QDir().mkpath(exportDir());
        // The aliasing constructor with an empty owner gives a non-owning pointer: the container
        // uses the fixture's clock but never deletes it.
        container.overrideWith<Clock>(clockProvider, std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &clock));
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        container.overrideWith<FileDialogs>(fileDialogsProvider, files);
        container.overrideWith<UrlLauncher>(urlLauncherProvider, launcher);
        container.overrideWith(storagePathsProvider,
                               std::make_shared<StoragePaths>(StoragePaths{temp.filePath("cache"), exportDir()}));
        service.route("GET", audioPath, [this](const FakeRequest &) {
            return FakeReply::raw(200, served, {{"Content-Type", "audio/mpeg"}});
        });
        // The progress dialog: its own state, run as the QML dialog runs it.
        dialogs->blurHandler = [this](QUrl, QVariantMap properties) -> QCoro::Task<std::optional<QVariant>> {
            auto *state = new ExportDialogState;
            state->setContainer(&container);
            state->setUrl(properties.value("url").toString());
            state->setSavePath(properties.value("savePath").toString());
            // QPointer clears itself once deleteLater runs, so exportState is null after the
            // dialog has gone.
            exportState = state;
            auto closed = Completer<QVariant>::create();
            // Both connections are made before start() so a close or progress change emitted
            // during start is still seen; using state as context drops them with it.
            QObject::connect(state, &ExportDialogState::closeRequested, state,
                             [closed](const QVariant &value) { closed->complete(value); });
            QObject::connect(state, &ExportDialogState::progressTextChanged, state,
                             [this, state] { progressTexts.append(state->progressText()); });
            state->start();
            QCoro::Task<QVariant> waited = closed->wait();
            const QVariant value = co_await waited;
            state->deleteLater();
            // An invalid close value maps to nullopt, the same "no answer" a dismissed dialog
            // gives.
            if (!value.isValid())
                co_return std::nullopt;
            co_return value;
        };
    }

    QString exportDir() const { return temp.filePath(QStringLiteral("music")); }
    QString url(const QString &path = audioPath) const { return service.url(path).toString(); }
    // The cache file for a URL; tests also check the same path with ".part" appended for an
    // unfinished transfer.
    QString cached(const QString &path = audioPath) const { return AudioDownloadService::cachedFilePath(url(path)); }
    // Only Blur dialogs are counted, which here means progress dialogs, so the count tells how
    // many real downloads began.
    int blurDialogs() const
    {
        return int(std::count_if(dialogs->shown.cbegin(), dialogs->shown.cend(),
                                 [](const auto &s) { return s.kind == FakeDialogService::Kind::Blur; }));
    }
};
} // namespace

// Each private slot is one test; a slot with a _data twin runs once per row added there.
class TestShareDownload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows show spaces, punctuation and a hyphen dropped, a name of only punctuation falling back
    // to a default stem, and stems cut to 64 characters before the suffix.
    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces and punctuation go") << "早安 问候!" << "早安问候_20250307090501.mp3";
        QTest::newRow("only punctuation") << " !?。，" << "配音_20250307090501.mp3";
        QTest::newRow("latin and digits kept") << "Hi-2 u" << "Hi2u_20250307090501.mp3";
        QTest::newRow("long names cut to 64") << QString(100, u'长') << QString(64, u'长') + "_20250307090501.mp3";
    }
    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // The suffix is this time as year, month, day, hour, minute and second digits with no
        // separators, joined to the stem by an underscore.
        const QDateTime at(QDate(2025, 3, 7), QTime(9, 5, 1), Qt::LocalTime);
        QCOMPARE(ShareableDubbing::buildDownloadFileName(name, at), expected);
    }

    void shareableFromParamAndWork()
    {
        const QDateTime at(QDate(2025, 3, 7), QTime(9, 5, 1), Qt::LocalTime);
        // The keys dubbing_name, audio_url and text fill name, link and text; an empty object
        // leaves link and text empty and falls back to the default stem.
        const ShareableDubbing fromParam = ShareableDubbing::fromTemplateParam(
            QJsonObject{{"dubbing_name", "开业"}, {"audio_url", "https://a/b.mp3"}, {"text", "欢迎"}}, "t1", at);
        QCOMPARE(fromParam, (ShareableDubbing{"https://a/b.mp3", "欢迎", "开业_20250307090501.mp3"}));
        QCOMPARE(ShareableDubbing::fromTemplateParam({}, "t1", at),
                 (ShareableDubbing{"", "", "配音_20250307090501.mp3"}));

        Work bare;
        bare.id = "w1";
        // A Work with no param gets a different fallback stem than an empty template param does.
        QCOMPARE(shareableWork(bare, at), (ShareableDubbing{"", "", "未命名_20250307090501.mp3"}));
        Work named = bare;
        named.param = TemplateParam{};
        named.param->dubbingName = QStringLiteral("促销");
        named.param->audioUrl = QStringLiteral("https://a/w.mp3");
        named.param->text = QStringLiteral("全场八折");
        QCOMPARE(shareableWork(named, at),
                 (ShareableDubbing{"https://a/w.mp3", "全场八折", "促销_20250307090501.mp3"}));
    }

    void progressTexts()
    {
        // 1363149 / 1048576 is 1.30 and 4194304 / 1048576 is 4.0, consistent with MiB shown to one
        // decimal; a total of -1 drops the slash, while a total of 0 is still printed.
        QCOMPARE(ExportDialogState::progressTextFor(1363149, 4194304), QStringLiteral("1.3M/4.0M"));
        QCOMPARE(ExportDialogState::progressTextFor(1363149, -1), QStringLiteral("1.3M"));
        QCOMPARE(ExportDialogState::progressTextFor(0, 0), QStringLiteral("0.0M/0.0M"));
    }

    // First call downloads with one progress dialog, then asks where to save, copies there, and
    // keeps the cached copy; the second call finds the cache and skips both network and progress
    // dialog.
    void downloadThenSaveDialogThenCachedWithoutDialog()
    {
        ShareFixture f;
        const QString target = QDir(f.exportDir()).filePath("开业.mp3");
        f.files->answerNext({target});
        QVERIFY(awaitTask(AudioDownloadService::downloadToLocal(f.container, f.url(), "开业_1.mp3")));
        QCOMPARE(readAll(target), f.served);
        QCOMPARE(readAll(f.cached()), f.served);
        // A finished transfer must not leave its ".part" file behind.
        QVERIFY(!QFile::exists(f.cached() + ".part"));
        // The toast shows the target in native separators, so it matches on every platform.
        QCOMPARE(f.toaster->texts, QStringList{"已保存到本地: " + QDir::toNativeSeparators(target)});
        QVERIFY(!f.progressTexts.isEmpty());
        QCOMPARE(f.progressTexts.last(), QStringLiteral("0.3M/0.3M"));
        const SaveFileOptions *save = f.files->lastSave();
        QVERIFY(save);
        QCOMPARE(save->title, QStringLiteral("保存音频文件"));
        // The suggested name is passed through as given, not rebuilt from the link.
        QCOMPARE(save->suggestedName, QStringLiteral("开业_1.mp3"));
        QCOMPARE(save->startFolder, f.exportDir());
        QCOMPARE(save->defaultSuffix, QStringLiteral("mp3"));
        QCOMPARE(f.blurDialogs(), 1);

        // The same link again: straight to the save dialog, no network.
        f.service.clearRequests();
        const QString second = QDir(f.exportDir()).filePath("again.mp3");
        f.files->answerNext({second});
        QVERIFY(awaitTask(AudioDownloadService::downloadToLocal(f.container, f.url(), "x.mp3")));
        QCOMPARE(f.blurDialogs(), 1);
        QCOMPARE(f.service.count("GET", audioPath), 0);
        QCOMPARE(readAll(second), f.served);
    }

    void downloadSendsNoServiceHeaders()
    {
        ShareFixture f;
        // downloadForShare returns a result whose path is set on success; this only needs one
        // request to inspect.
        QVERIFY(awaitTask(AudioDownloadService::downloadForShare(f.container, f.url(), "a.mp3")).path.has_value());
        const FakeRequest request = f.service.requests("GET", audioPath).value(0);
        QVERIFY(!request.hasHeader("authorization"));
        // Any header starting with "x-" would carry service state to a third-party host, so none
        // may appear on a plain file fetch.
        for (const auto &[name, value] : request.headers)
            QVERIFY2(!name.startsWith("x-"), name.constData());
    }

    // 203 and 206 carry bytes but are refused; only the 404 row gets a toast from the dialog
    // itself.
    void failedTransfersLeaveNoFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("dialogToast");
        QTest::newRow("203 is not a download") << 203 << QString();
        QTest::newRow("206 is not a download") << 206 << QString();
        QTest::newRow("404") << 404 << "加载出错";
    }
    void failedTransfersLeaveNoFile()
    {
        QFETCH(int, status);
        QFETCH(QString, dialogToast);
        ShareFixture f;
        // rawNext answers just the next matching request with this status and body.
        f.service.rawNext("GET", audioPath, status, "partial bytes", {{"Content-Type", "audio/mpeg"}});
        QVERIFY(!awaitTask(AudioDownloadService::downloadToLocal(f.container, f.url(), "a.mp3")));
        QVERIFY(!QFile::exists(f.cached()));
        QVERIFY(!QFile::exists(f.cached() + ".part"));
        // Said once: by the dialog when it knows why, else by the save.
        QCOMPARE(f.toaster->texts, QStringList{dialogToast.isEmpty() ? QStringLiteral("下载文件失败,请确保网络畅通") : dialogToast});
        // A failed download never reaches the save dialog.
        QVERIFY(f.files->shown.isEmpty());
    }

    void unknownTotalShowsTheReceivedSize()
    {
        ShareFixture f;
        // Without Content-Length the total is unknown, so the progress text should be the received
        // size alone.
        f.service.omitContentLength(true);
        QVERIFY(awaitTask(AudioDownloadService::downloadForShare(f.container, f.url(), "a.mp3")).path.has_value());
        QVERIFY(!f.progressTexts.isEmpty());
        QVERIFY2(!f.progressTexts.last().contains('/'), qPrintable(f.progressTexts.last()));
    }

    void cancelStopsTheTransferAndLeavesNoFile()
    {
        ShareFixture f;
        // The reply is held after a partial transfer, keeping the download open so the test can
        // act mid-way.
        f.service.stallAfter(audioPath, 1000);
        auto saving = AudioDownloadService::downloadToLocal(f.container, f.url(), "a.mp3");
        // Waits until the progress dialog exists and has reported progress, by which point the
        // ".part" file has been written.
        QVERIFY(spinUntil([&] { return f.exportState && !f.progressTexts.isEmpty(); }));
        QVERIFY(QFile::exists(f.cached() + ".part"));
        f.exportState->cancel();
        QVERIFY(!awaitTask(saving));
        QVERIFY(!QFile::exists(f.cached()));
        QVERIFY(!QFile::exists(f.cached() + ".part"));
        // Cancelling shows only its own toast, not a network failure as well.
        QCOMPARE(f.toaster->texts, QStringList{"下载已取消"});

        // The next try downloads from the start.
        f.service.clearFaults(audioPath);
        f.files->answerNext({QDir(f.exportDir()).filePath("b.mp3")});
        QVERIFY(awaitTask(AudioDownloadService::downloadToLocal(f.container, f.url(), "b.mp3")));
        // The full served bytes, with no leftover from the cancelled attempt.
        QCOMPARE(readAll(f.cached()), f.served);
    }

    void stalledTransferTimesOut()
    {
        ShareFixture f;
        f.service.stallAfter(audioPath, 1000);
        // The reply is held, so only the timeout can end the transfer.
        auto saving = AudioDownloadService::downloadToLocal(f.container, f.url(), "a.mp3");
        QVERIFY(spinUntil([&] { return !f.progressTexts.isEmpty(); }));
        // Time moves only on the manual clock: 29 s leaves the dialog open and 2 s more, 31 s in
        // all, crosses the limit, with no real waiting.
        f.clock.advance(29s);
        QVERIFY(f.exportState && !f.exportState->closed());
        f.clock.advance(2s);
        QVERIFY(!awaitTask(saving));
        QCOMPARE(f.toaster->texts, QStringList{"网络连接超时，请检查网络"});
        QVERIFY(!QFile::exists(f.cached() + ".part"));
    }

    // A ".part" file alone must not count as a cached download; the full download still runs.
    void leftoverPartFileIsNotTakenAsCached()
    {
        ShareFixture f;
        {
            QFile part(f.cached() + ".part");
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write("half");
        }
        const std::optional<QString> copy =
            awaitTask(AudioDownloadService::downloadForShare(f.container, f.url(), "a.mp3")).path;
        QVERIFY(copy);
        // One progress dialog proves the download ran despite the stray file.
        QCOMPARE(f.blurDialogs(), 1);
        QCOMPARE(readAll(*copy), f.served);
    }

    // The service down: the user reads Chinese, once, whichever flow asked for the audio; Qt's
    // English wording goes to the log.
    void anUnreachableServiceSaysSoOnceInChinese_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::newRow("save") << "save";
        QTest::newRow("send") << "send";
    }
    void anUnreachableServiceSaysSoOnceInChinese()
    {
        QFETCH(QString, flow);
        ShareFixture f;
        QStringList lines;
        // The sink captures log lines so the test can check that Qt's own error text is logged
        // exactly once.
        appLog().setSink([&lines](const QString &line) { lines << line; });
        QUrl closed = f.service.url(audioPath);
        // A closed port makes the connection fail straight away with a refusal.
        closed.setPort(1); // nothing listens there
        if (flow == QLatin1String("save"))
            QVERIFY(!awaitTask(AudioDownloadService::downloadToLocal(f.container, closed.toString(), "a.mp3")));
        else
            awaitTask(sendAudioToDevice(f.container, closed.toString(), "a.mp3", WorkScope::create(QStringLiteral("card"))));
        appLog().setSink(nullptr);
        QCOMPARE(f.toaster->texts, QStringList{"网络错误，请检查网络连接"});
        // One log line per failure, whichever flow hit it, as with the single toast.
        QVERIFY2(lines.filter(QStringLiteral("Connection refused")).size() == 1, qPrintable(lines.join('\n')));
    }

    void refusedLinksFailBeforeAnyNetwork()
    {
        ShareFixture f;
        // A file link is refused before any request is made, with the same toast as a 404.
        QVERIFY(!awaitTask(AudioDownloadService::downloadToLocal(f.container, "file:///etc/passwd", "a.mp3")));
        QCOMPARE(f.service.requests().size(), 0);
        QCOMPARE(f.toaster->texts, QStringList{"加载出错"});
    }

    void saveDialogCancelledAndReplacing()
    {
        ShareFixture f;
        // Cancelled: false, and the user is told.
        QVERIFY(!awaitTask(AudioDownloadService::downloadToLocal(f.container, f.url(), "a.mp3")));
        QCOMPARE(f.toaster->texts, QStringList{"已取消保存"});
        // A dialog that failed says why, and is not taken for a cancel.
        f.files->failNext(QStringLiteral("无法打开文件对话框"));
        QVERIFY(!awaitTask(AudioDownloadService::downloadToLocal(f.container, f.url(), "a.mp3")));
        // A failing picker gives its own message after the save failure prefix, not the cancel
        // toast.
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("保存文件失败: 无法打开文件对话框"));

        // An existing file is replaced only when the user agrees.
        const QString target = QDir(f.exportDir()).filePath("mine.mp3");
        {
            QFile mine(target);
            QVERIFY(mine.open(QIODevice::WriteOnly));
            mine.write("user's own file");
        }
        f.files->answerNext({target});
        // This answer goes to the replace prompt raised because the chosen file exists.
        f.dialogs->answerNext(false);
        QVERIFY(!awaitTask(AudioDownloadService::downloadToLocal(f.container, f.url(), "a.mp3")));
        QCOMPARE(readAll(target), QByteArray("user's own file"));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("已取消保存"));
        f.files->answerNext({target});
        f.dialogs->answerNext(true);
        QVERIFY(awaitTask(AudioDownloadService::downloadToLocal(f.container, f.url(), "a.mp3")));
        QCOMPARE(readAll(target), f.served);
    }

    // Neither a target that is a directory nor an unreadable source may destroy what already sits
    // at the target path.
    void failedCopyKeepsTheExistingTarget()
    {
        ShareFixture f;
        // A target that cannot be written: the copy fails and what was there stays.
        const QString target = QDir(f.exportDir()).filePath("folder.mp3");
        // Creating a child inside makes the target a non-empty directory, so it cannot be replaced
        // by a file.
        QVERIFY(QDir().mkpath(QDir(target).filePath("inside")));
        f.files->answerNext({target});
        f.dialogs->answerNext(true);
        QVERIFY(!awaitTask(AudioDownloadService::downloadToLocal(f.container, f.url(), "a.mp3")));
        QVERIFY(QFileInfo(target).isDir());
        QVERIFY(QFileInfo::exists(QDir(target).filePath("inside")));
        QVERIFY(f.toaster->texts.last().startsWith("保存文件失败: "));

        // An unreadable source leaves an existing file untouched.
        const QString mine = QDir(f.exportDir()).filePath("mine.mp3");
        {
            QFile file(mine);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me");
        }
        // The export folder as source cannot be read as a file; the call is expected to return a
        // value, with the target keeping its bytes and no ".part" beside it.
        QVERIFY(AudioDownloadService::copyReplacing(f.exportDir(), mine).has_value());
        QCOMPARE(readAll(mine), QByteArray("keep me"));
        QVERIFY(!QFileInfo::exists(mine + ".part"));
    }

    void downloadForShareReplacesItsCopy()
    {
        ShareFixture f;
        const std::optional<QString> first = awaitTask(AudioDownloadService::downloadForShare(f.container, f.url(), "同名.mp3")).path;
        QVERIFY(first);
        // The share copy path comes from the given name only, so two links with one name land on
        // the same file.
        QCOMPARE(*first, FileUtil::downloadCachePath("同名.mp3"));
        f.served = audioBytes(1000);
        const QString other = f.url("/static/audio/b.mp3");
        f.service.route("GET", "/static/audio/b.mp3",
                        [&f](const FakeRequest &) { return FakeReply::raw(200, f.served); });
        const std::optional<QString> second = awaitTask(AudioDownloadService::downloadForShare(f.container, other, "同名.mp3")).path;
        QCOMPARE(second, first);
        // The second download overwrote the first copy rather than keeping it.
        QCOMPARE(readAll(*second), audioBytes(1000));

        // A failed download answers none.
        f.service.rawNext("GET", "/static/audio/c.mp3", 500, "no");
        // A 500 gives an empty path, not the path of an earlier copy.
        QCOMPARE(awaitTask(AudioDownloadService::downloadForShare(f.container, f.url("/static/audio/c.mp3"), "c.mp3")).path,
                 std::optional<QString>());
    }

    void customerServiceChat()
    {
        ShareFixture f;
        // Empty links, file links and custom-scheme links are refused without reaching the
        // launcher.
        QVERIFY(!awaitTask(ShareDialog::openCustomerServiceChat(f.container, "")));
        QVERIFY(!awaitTask(ShareDialog::openCustomerServiceChat(f.container, "file:///etc/passwd")));
        QVERIFY(!awaitTask(ShareDialog::openCustomerServiceChat(f.container, "weixin://dl/chat")));
        QVERIFY(f.launcher->opened.isEmpty());
        QVERIFY(awaitTask(ShareDialog::openCustomerServiceChat(f.container, "https://work.weixin.qq.com/kfid/k1")));
        f.launcher->answer = false;
        // When the launcher reports failure the call fails too, yet the attempt still counts as
        // opened, hence 2.
        QVERIFY(!awaitTask(ShareDialog::openCustomerServiceChat(f.container, "https://work.weixin.qq.com/kfid/k1")));
        QCOMPARE(f.launcher->opened.size(), 2);
    }
};

// Creates the Qt application and runs every test slot; the moc include below is needed because the
// Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestShareDownload)
#include "test_share_download.moc"
