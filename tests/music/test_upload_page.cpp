/*
 * Tests the local music upload page: they pick files through FakeFileDialogs, keep only audio
 * files, filter and select rows, and upload with progress reporting. On success the page closes
 * its route with true. UploadFixture signs in, sends storage paths to a temporary directory that
 * has a Music folder, and goes to /home. open pushes "uploadMusic" before attaching the State. It
 * also records each progress value emitted while progress is shown, so tests can check their
 * order. Failures, delays and hangs come from the service, and f.clock moves their timeouts.
 */
#include "features/music/pages/upload_local_music_page_state.h"
#include "features/music/providers/user_music_notifier.h"
#include "shared/core/router.h"
#include "shared/services/app_preferences.h"
#include "shared/services/file_dialogs.h"
#include "shared/services/media_player_backend.h"
#include "shared/services/storage_paths.h"
#include "shared/services/toaster.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_media_player_backend.h"
#include "support/fake_toaster.h"

#include <QDir>
#include <QTemporaryDir>

namespace {
// The upload page's State on the router's page, against the stand-in, with fake file dialogs.
struct UploadFixture : AppFixture {
    std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(service);
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
    // Cache and Music live under this directory, so each fixture starts with empty folders. Music
    // is created because the picker starts there by default.
    QTemporaryDir dir;
    QList<double> progress;

    UploadFixture()
    {
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<FileDialogs>(fileDialogsProvider, files);
        container.overrideWith<MediaPlayerBackend>(mediaPlayerBackendProvider,
                                                   std::make_shared<FakeMediaPlayerBackend>());
        container.overrideWith(storagePathsProvider,
                               std::make_shared<StoragePaths>(StoragePaths{dir.filePath("cache"), dir.filePath("Music")}));
        QDir().mkpath(dir.filePath("Music"));
        signedIn();
        router().go(QStringLiteral("/home"));
    }
    Router &router() { return container.read(routerProvider); }
    QString top() { return router().rootStack().last().name.value_or(QString()); }

    // Writes bytes to Music/name and returns the full path. The default content is used whenever a
    // test only needs a file to exist.
    QString file(const QString &name, const QByteArray &bytes = "ID3 audio")
    {
        const QString path = dir.filePath("Music/" + name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return path;
    }

    // Opens the page the way the music picker does and mounts its State.
    std::unique_ptr<UploadLocalMusicPageState> open(QCoro::Task<QVariant> *result = nullptr)
    {
        auto pushed = router().pushNamed(QStringLiteral("uploadMusic"));
        if (result)
            *result = std::move(pushed);
        auto state = std::make_unique<UploadLocalMusicPageState>();
        state->setContainer(&container);
        state->attach();
        // Values are added only while progressShown is true, in the order they are emitted.
        // Progress changes made while the bar is hidden are left out.
        QObject::connect(state.get(), &UploadLocalMusicPageState::progressChanged, state.get(),
                         [this, s = state.get()] {
                             if (s->progressShown())
                                 progress.append(s->progress());
                         });
        return state;
    }
};
} // namespace

class TestUploadPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With no queued answer the dialog comes back with nothing, and the page closes itself. The
    // options used for that dialog are still checked: multiple selection, the Music folder as the
    // start, and one name filter per audio extension.
    void pickerCancelledClosesThePage()
    {
        UploadFixture f;
        auto page = f.open();
        awaitTask(page->pickFiles());
        QVERIFY(f.top() != QLatin1String("uploadMusic"));
        const OpenFilesOptions *options = f.files->lastOpen();
        QVERIFY(options && options->multiple);
        QCOMPARE(options->startFolder, f.dir.filePath("Music"));
        for (const char *ext : {"*.mp3", "*.wav", "*.aac", "*.m4a", "*.flac", "*.ogg", "*.wma"})
            QVERIFY2(options->nameFilters.join(' ').contains(QLatin1String(ext)), ext);
    }

    // Files picked, none of them audio: the page stays and says so (its empty view).
    void nothingUsablePickedKeepsThePage()
    {
        // Only non-audio files are picked, so the page stays open with no rows, no loading and no
        // error text.
        UploadFixture f;
        f.files->answerNext({f.file("notes.txt"), f.file("cover.jpg")});
        auto page = f.open();
        awaitTask(page->pickFiles());
        QCOMPARE(f.top(), QStringLiteral("uploadMusic"));
        QVERIFY(!page->loading());
        QVERIFY(!page->hasFiles());
        QVERIFY(page->errorText().isEmpty());
    }

    // The dialog opens where the user picked last while that folder exists, else in the music
    // folder; what is picked sets the next start.
    void pickerStartsWhereTheUserPickedLast_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("start");
        QTest::newRow("first time") << QString() << QStringLiteral("Music");
        QTest::newRow("the folder picked from") << QStringLiteral("Albums") << QStringLiteral("Albums");
        QTest::newRow("a folder that is gone") << QStringLiteral("Gone") << QStringLiteral("Music");
    }
    void pickerStartsWhereTheUserPickedLast()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, start);
        UploadFixture f;
        QDir().mkpath(f.dir.filePath("Albums"));
        QDir().mkpath(f.dir.filePath("Songs"));
        // Reads and writes the same prefs store as the page. A remembered folder is set for the
        // rows that have one.
        AppPreferences preferences(*f.prefs);
        if (!remembered.isEmpty())
            preferences.setLastOpenFolder(f.dir.filePath(remembered));
        const QString picked = f.dir.filePath("Songs/晚风.mp3");
        QFile(picked).open(QIODevice::WriteOnly);
        f.files->answerNext({picked});
        auto page = f.open();
        awaitTask(page->pickFiles());
        QCOMPARE(f.files->lastOpen()->startFolder, f.dir.filePath(start));
        // Picking from Songs stores Songs as the next start folder, whichever folder the dialog
        // opened in.
        QCOMPARE(preferences.lastOpenFolder(), f.dir.filePath("Songs"));
    }

    void rowsSelectionAndButton()
    {
        UploadFixture f;
        f.files->answerNext({f.file("晚风.mp3"), f.file("notes.txt"), f.file("Morning.FLAC")});
        auto page = f.open();
        awaitTask(page->pickFiles());
        // The extension check ignores case, so Morning.FLAC counts. All rows start selected, which
        // is why the button counts 2.
        QCOMPARE(page->allFiles().size(), 2); // the text file does not count
        QCOMPARE(page->buttonText(), QStringLiteral("确认上传 (2首)"));
        page->setKeyword("morn");
        QCOMPARE(page->files()->rowCount(), 1);
        // With keyword morn, row 0 shown is allFiles[1]. Toggling it deselects that file and
        // leaves 晚风 selected.
        page->toggle(0); // the row shown, found in the full list
        QVERIFY(!page->allFiles().at(1).isSelected);
        QVERIFY(page->allFiles().at(0).isSelected);
        // This keyword matches both rows. Deselecting 晚风 leaves nothing selected, so the button
        // asks for a choice and upload is disabled.
        page->setKeyword("未知艺术家");
        QCOMPARE(page->files()->rowCount(), 2);
        page->toggle(0);
        QCOMPARE(page->buttonText(), QStringLiteral("请选择音乐"));
        QVERIFY(!page->canUpload());
    }

    void missingFileIsSkippedAndSuccessClosesWithTrue()
    {
        UploadFixture f;
        const QString gone = f.file("b.mp3");
        f.files->answerNext({f.file("a.mp3"), gone, f.file("c.mp3")});
        QCoro::Task<QVariant> result;
        auto page = f.open(&result);
        awaitTask(page->pickFiles());
        // b.mp3 is deleted between picking and uploading. It is skipped, and only a and c are
        // uploaded.
        QFile::remove(gone);
        awaitTask(page->uploadFiles());
        QCOMPARE(awaitTask(result), QVariant(true));
        QVERIFY(f.top() != QLatin1String("uploadMusic"));
        // 1/3 after the first file, nothing for the missing one, then from 2/3 up to 1.
        QVERIFY(f.progress.contains(1.0 / 3));
        const qsizetype third = f.progress.indexOf(2.0 / 3);
        QVERIFY(third > 0);
        QCOMPARE(f.progress.last(), 1.0);
        QVERIFY(std::is_sorted(f.progress.cbegin(), f.progress.cend()));
        // Two tracks reach the user's list, with the newest one, c, first. The name is stored
        // without its extension.
        QCOMPARE(f.container.read(userMusicProvider).state().bgmList.size(), 2);
        QCOMPARE(f.container.read(userMusicProvider).state().bgmList.first().name, QStringLiteral("c"));
        QVERIFY(f.toaster->snackBars.isEmpty());
    }

    // Covered by another page when its uploads end, the page reports them once it shows again.
    void anUploadEndingUnderAnotherPageReportsOnceShown()
    {
        UploadFixture f;
        f.files->answerNext({f.file("a.mp3")});
        QCoro::Task<QVariant> result;
        auto page = f.open(&result);
        awaitTask(page->pickFiles());
        // The upload is delayed by 1000 ms, and help is pushed over the page. The uploads end
        // while the page is covered, and the answer is held back until the pop shows the page
        // again.
        f.service.delay("/storage/upload", 1000);
        auto uploading = page->uploadFiles();
        [[maybe_unused]] auto cover = f.router().pushNamed(QStringLiteral("help"));
        QVERIFY(runWithEvents(f.clock, uploading));
        QCOMPARE(f.top(), QStringLiteral("help"));
        QVERIFY(!result.isReady());
        f.router().pop();
        QCOMPARE(runWithEvents(f.clock, result, std::chrono::seconds(5)), std::optional<QVariant>(true));
        QVERIFY(f.top() != QLatin1String("uploadMusic"));
    }

    void allFailingKeepsThePageAndTheSelection()
    {
        UploadFixture f;
        f.files->answerNext({f.file("a.mp3"), f.file("b.mp3")});
        auto page = f.open();
        awaitTask(page->pickFiles());
        // Toggling twice leaves the selection as it was, with both rows selected.
        page->toggle(1);
        page->toggle(1);
        // The last argument makes the sign request fail twice, once for each file. A single toast
        // follows, and the page keeps both files selected for another try.
        f.service.failNext("POST", "/api/v1/upload/sign", 500, "internal_server_error", {}, {}, 2);
        awaitTask(page->uploadFiles());
        QCOMPARE(f.top(), QStringLiteral("uploadMusic"));
        QCOMPARE(f.toaster->snackBars, QStringList{"上传失败，请重试"});
        QVERIFY(!page->uploading());
        QVERIFY(!page->progressShown());
        QVERIFY(page->canUpload());
        QCOMPARE(page->selectedCount(), 2);
    }

    void rowsDoNotReactWhileUploading()
    {
        UploadFixture f;
        f.files->answerNext({f.file("a.mp3")});
        auto page = f.open();
        awaitTask(page->pickFiles());
        // With the upload hung, the page shows its busy text and ignores row taps. Back is handled
        // but does not leave the page.
        f.service.hang("/storage/upload");
        auto uploading = page->uploadFiles();
        QVERIFY(page->uploading());
        QCOMPARE(page->buttonText(), QStringLiteral("上传中..."));
        page->toggle(0);
        QVERIFY(page->allFiles().first().isSelected);
        // The dialog cannot be left.
        QVERIFY(f.router().handleBack());
        QCOMPARE(f.top(), QStringLiteral("uploadMusic"));
        // Advancing 31 s of clock ends the hung upload as a failure, which shows the retry toast.
        f.clock.advance(std::chrono::seconds(31));
        awaitTask(uploading);
        QCOMPARE(f.toaster->snackBars, QStringList{"上传失败，请重试"});
    }
};

QTEST_MAIN(TestUploadPage)
#include "test_upload_page.moc"
