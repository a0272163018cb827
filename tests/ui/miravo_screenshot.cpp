// Renders routes of the application to PNG files for people to look at. Each location is
// pushed over the home tab; the word "dialog" shows a confirm dialog over the help page, the
// word "captcha" the code entry page of a phone login (its route needs a typed argument), the word
// "agreement" the consent dialog over the login page, "user-terms" the first start's terms dialog
// (it stays: give it the last place in a run), "browser-failed" the web page whose address the
// system would not open. `--size` sets the window's size. The
// device words sign in and use two simulated loudspeakers: "device-tab" (bindings and the
// recommendation), "device-tab-empty", "device-scan" (one of them marked bound), "scan-failed",
// "bluetooth-off", "no-adapter", "device-send" (a selection and the progress dialog at 40 %),
// "device-manage", "select-works" (two ticked) and "remark". The diagnostic words: "rcsp-connected"
// (the RCSP page on S1 with its cards and log), "rcsp-format-failed", "native-connected" (the
// native page through the simulated plugin, an upload running; take it before "/bluetooth-test" in a
// run, the plugin client is made once) and "native-format-failed". The profile words: "profile" (signed in),
// "profile-agency", "cancel-account" (the deletion question over the settings), "popup", "about-update"
// (the about page when an update exists), "update-optional", "update-forced", "update-downloading".
// The catalogue words: "home-scrolled" (the home tab scrolled so the band shows),
// "template-search" (the search page with results for a keyword), "template-download" (the
// download dialog held part-way), "upload-progress" (three files uploading, the first answer held
// back), "upload-list" (four picked files listed for the upload, one previewing) and
// "upload-search" (the same with a keyword typed), "work-player" (a work's player page),
// "music-picker-delete" (the deletion question over 我的音乐), "home-loading" (home's featured list
// loading, scrolled to it), "template-search-loading" (a search's first page held back) and
// "speaker-picker-failed" (a category of 选主播 whose voices failed: its error view). The editor words are listed in
// screenshot_editor_words.h. "file-dialog" shows Qt's own save dialog (the one shown where the platform
// has none) in a folder of a few files; a run with it takes the real file dialogs, so the upload words
// belong in another run. Under Qt Quick's software renderer (QT_QUICK_BACKEND=software) the file names
// end in "-software".
// Run it on a real display server (xvfb-run): the offscreen platform draws no effects.
//
//   miravo-screenshot --out build/screenshots --theme dark /help "/markdown/user_agreement?title=用户使用协议"

#include "shared/providers/theme_mode_notifier.h"
#include "features/auth/models/captcha_page_args.h"
#include "devsim/dev_world.h"
#include "devsim/sim_vendor_plugin.h"
#include "features/diagnostics/pages/jieli_native_test_page_state.h"
#include "features/diagnostics/pages/jieli_rcsp_test_page_state.h"
#include "features/diagnostics/services/jieli_native_service.h"
#include "features/auth/pages/login_page_state.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/profile/providers/profile_notifier.h"
#include "features/device/pages/device_send_page_state.h"
#include "features/device/providers/device_binding_notifier.h"
#include "features/device/pages/scan_bind_page_state.h"
#include "features/device/pages/select_works_page_state.h"
#include "features/music/pages/select_music_page_state.h"
#include "features/music/pages/upload_local_music_page_state.h"
#include "features/speaker/pages/choose_speaker_page_state.h"
#include "shared/features/share/export_dialog.h"
#include "features/music/providers/music_catalogue.h"
#include "features/device/providers/device_connection.h"
#include "support/fake_auth_routes.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_device_routes.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_profile_routes.h"
#include "shared/popup/popup_dialog.h"
#include "shared/services/process_launcher.h"
#include "shared/upgrade/update_dialog.h"
#include "shared/upgrade/update_installer.h"
#include "shared/services/dialog_service.h"
#include "shared/services/file_dialogs.h"
#include "features/works/pages/work_list_page_state.h"
#include "features/home/pages/home_page_state.h"
#include "features/home/providers/home_providers.h"
#include "support/fake_device_routes.h"
#include "ui/root_view_harness.h"
#include "ui/screenshot_editor_words.h"
#include "ui/screenshot_order_words.h"

#include "standin_codec.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <utility>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

// A tool, not a test: it runs the event loop on the wall clock while animations play.
void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Something in the scene that is still on its way: a page stack in a transition, an image or a
// loaded component still loading.
bool sceneIsBusy(const QQuickItem *item)
{
    // The status enums of images and loaders both call "loading" 2.
    constexpr int loadingStatus = 2;
    if (item->inherits("QQuickStackView") && item->property("busy").toBool())
        return true;
    if ((item->inherits("QQuickImageBase") || item->inherits("QQuickLoader"))
        && item->property("status").toInt() == loadingStatus)
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [](const QQuickItem *child) { return sceneIsBusy(child); });
}

// Waits until the window shows a still picture: nothing busy in the scene and two frames in a row
// alike (that ends fades of dialogs and toasts too), however slow the machine. A spinner never
// stops: after `limitMs` the picture is taken as it is, and the reason is printed.
void waitUntilStill(QQuickWindow *window, int limitMs, const QString &what)
{
    constexpr int pollMs = 50;
    QElapsedTimer elapsed;
    elapsed.start();
    QImage previous;
    while (elapsed.elapsed() < limitMs) {
        runEventsFor(pollMs);
        if (sceneIsBusy(window->contentItem())) {
            previous = QImage();
            continue;
        }
        QImage frame = window->grabWindow();
        if (!previous.isNull() && frame == previous)
            return;
        previous = std::move(frame);
    }
    std::fprintf(stderr, "%s: still moving after %d ms, taken as it is\n", qPrintable(what), limitMs);
}

// For a scene that never stops moving (a pulsing placeholder, a spinner): waits until nothing
// is on its way, then a moment for the first frames.
void waitUntilArrived(QQuickWindow *window, int limitMs, const QString &what)
{
    constexpr int pollMs = 50;
    QElapsedTimer elapsed;
    elapsed.start();
    while (sceneIsBusy(window->contentItem())) {
        if (elapsed.elapsed() >= limitMs) {
            std::fprintf(stderr, "%s: still busy after %d ms, taken as it is\n", qPrintable(what), limitMs);
            return;
        }
        runEventsFor(pollMs);
    }
    runEventsFor(500);
}

// The home page's state: it belongs to the page item, somewhere below the window's content.
HomePageState *homeStateIn(QQuickItem *item)
{
    if (auto *state = item->findChild<HomePageState *>(QString(), Qt::FindDirectChildrenOnly))
        return state;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (HomePageState *state = homeStateIn(child))
            return state;
    }
    return nullptr;
}

template<typename State>
State *stateOf(RootViewHarness &harness)
{
    QQuickItem *page = harness.currentRootPage();
    return page ? page->findChild<State *>() : nullptr;
}

QString fileNameFor(const QString &location, const QString &theme)
{
    QString name = location;
    name.replace(QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}_-]+")), QStringLiteral("_"));
    name = name.mid(name.startsWith(u'_') ? 1 : 0);
    if (name.isEmpty())
        name = QStringLiteral("root");
    return name + u'-' + theme + QStringLiteral(".png");
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders Miravo routes to PNG files."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Output directory."),
                                       QStringLiteral("dir"), QStringLiteral("build/screenshots"));
    const QCommandLineOption themeOption(QStringLiteral("theme"), QStringLiteral("light or dark."),
                                         QStringLiteral("theme"), QStringLiteral("light"));
    const QCommandLineOption waitOption(QStringLiteral("max-wait"),
                                       QStringLiteral("Longest wait in milliseconds for a still picture."),
                                       QStringLiteral("ms"), QStringLiteral("10000"));
    const QCommandLineOption sizeOption(QStringLiteral("size"),
                                        QStringLiteral("Window size, e.g. 1600x1000 (default: the app's own)."),
                                        QStringLiteral("WxH"));
    parser.addOptions({outOption, themeOption, waitOption, sizeOption});
    parser.addPositionalArgument(QStringLiteral("locations"), QStringLiteral("Router locations, \"dialog\" or \"captcha\"."));
    parser.process(app);

    const QString theme = parser.value(themeOption);
    const int maxWaitMs = parser.value(waitOption).toInt();
    QStringList locations = parser.positionalArguments();
    if (locations.isEmpty()) {
        locations = {QStringLiteral("/page-that-does-not-exist"), QStringLiteral("dialog"), QStringLiteral("/help"),
                     QStringLiteral("/markdown/user_agreement?title=用户使用协议")};
    }
    std::stable_partition(locations.begin(), locations.end(), &ScreenshotEditorWords::goesFirst);
    const QDir out(parser.value(outOption));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }

    RootViewHarness harness;
    ScreenshotEditorWords editorWords(harness);
    if (locations.contains(QStringLiteral("file-dialog"))) {
        harness.beforeMount = [](ProviderContainer &container) {
            container.overrideWith(fileDialogsProvider, std::shared_ptr<FileDialogs>(std::make_shared<QmlFileDialogs>()));
        };
    }
    if (!harness.start(theme)) {
        std::fprintf(stderr, "the root view did not start\n");
        return 1;
    }
    QString sizeSuffix;
    if (parser.isSet(sizeOption)) {
        const QStringList parts = parser.value(sizeOption).split(u'x');
        const QSize size(parts.value(0).toInt(), parts.value(1).toInt());
        if (parts.size() != 2 || size.isEmpty()) {
            std::fprintf(stderr, "--size wants WxH, e.g. 1600x1000\n");
            return 1;
        }
        harness.window->setGeometry(QRect(QPoint(0, 0), size));
        sizeSuffix = u'-' + parser.value(sizeOption);
    }
    if (harness.window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        sizeSuffix += QStringLiteral("-software");
    harness.window->show();
    Router &router = harness.router();
    const auto settle = [&](const QString &what) { waitUntilStill(harness.window, maxWaitMs, what); };
    ScreenshotOrderWords orderWords(harness.service, *harness.container);

    // The device words: an account with bindings and works, and two simulated loudspeakers.
    FakeAuthRoutes::install(harness.service);
    auto bindings = addDeviceBindingRoutes(harness.service);
    auto works = addWorkRoutes(harness.service);
    addSpeakerRoutes(harness.service)->seedSamples();
    addCatalogueRoutes(harness.service)->seedSamples();
    works->seedSamples();
    addWorkAudioRoutes(harness.service)->tone = true;
    const QList<QJsonObject> seededWorks = works->items;
    auto catalogue = addCatalogueRoutes(harness.service);
    catalogue->seedSamples();
    auto *world = new DevWorld(*harness.central, SimLoudspeaker::testSecrets());
    bool signedIn = false;
    auto signIn = [&] {
        if (signedIn)
            return;
        signedIn = true;
        AuthNotifier &auth = harness.container->read(authProvider);
        QCoro::waitFor(auth.initialized());
        QCoro::waitFor(auth.loginWithPhoneCode(QStringLiteral("13800138000"), QLatin1String(FakeAuthRoutes::devCode)));
    };
    const QString user = QStringLiteral("u13800138000");
    FakeProfileRoutes *profileRoutes = FakeProfileRoutes::install(harness.service);
    FakeAuthRoutes::of(harness.service)->avatarPath = QStringLiteral("/static/images/avatar.png");
    QTemporaryDir sendDir;
    const QString sendFile = sendDir.filePath(QStringLiteral("开业大吉.mp3"));
    {
        QFile file(sendFile);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(300 * 1024, 'a'));
    }

    int failures = 0;
    // A sign-out (a protected page opened signed out, a refused token) puts the theme back to the
    // system's; every picture is taken in the theme asked for.
    ThemeModeNotifier &themeMode = harness.container->read(themeModeProvider);
    const ThemeMode wanted = theme == QLatin1String("dark") ? ThemeMode::Dark : ThemeMode::Light;
    for (const QString &location : locations) {
        themeMode.setThemeMode(wanted);
        harness.go(QStringLiteral("/home"));
        settle(QStringLiteral("/home"));
        std::optional<QCoro::Task<std::optional<bool>>> dialog;
        std::optional<QCoro::Task<std::optional<QVariant>>> blurDialog;
        std::optional<QCoro::Task<std::optional<bool>>> download;
        std::optional<QCoro::Task<PickedFile>> fileDialog;
        // Signed in (an earlier word), the login page closes at once (and the agreement dialog
        // would stand over home, then over every later home picture): these are taken signed out.
        bool signBackIn = false;
        if (location == QLatin1String("/login") || location == QLatin1String("agreement")) {
            AuthNotifier &auth = harness.container->read(authProvider);
            if (auth.isAuthenticated()) {
                QCoro::waitFor(auth.logout());
                signBackIn = true;
            }
        }
        if (location == QLatin1String("home-scrolled")) {
            // The home list scrolled past the banners, so the band shows behind the search bar.
            runEventsFor(1500);
            if (QQuickItem *list = qmltest::findItem(harness.window->contentItem(), QStringLiteral("homeList"))) {
                list->setProperty("contentY", list->property("originY").toDouble() + 420);
                runEventsFor(800);
            }
        } else if (location == QLatin1String("template-search")) {
            [[maybe_unused]] auto page = router.push(QStringLiteral("/template-search"));
            settle(location);
            if (QQuickItem *field = qmltest::findItem(harness.window->contentItem(), QStringLiteral("templateSearchField")))
                field->setProperty("text", QStringLiteral("开业"));
            runEventsFor(1500);
        } else if (location == QLatin1String("template-search-loading")) {
            // The search page while its first page loads: the answer is held back.
            [[maybe_unused]] auto page = router.push(QStringLiteral("/template-search"));
            settle(location);
            harness.service.hang(QStringLiteral("/api/v1/templates"));
            if (QQuickItem *field = qmltest::findItem(harness.window->contentItem(), QStringLiteral("templateSearchField")))
                field->setProperty("text", QStringLiteral("开业"));
            runEventsFor(1500);
        } else if (location == QLatin1String("home-loading")) {
            // Home reloading with the featured answer held back, scrolled to its placeholder cards.
            harness.service.hang(QStringLiteral("/api/v1/templates"));
            harness.container->read(homeFeaturedProvider).reset();
            if (auto *home = homeStateIn(harness.window->contentItem()))
                home->retry();
            runEventsFor(1500);
            if (QQuickItem *list = qmltest::findItem(harness.window->contentItem(), QStringLiteral("homeList"))) {
                list->setProperty("contentY", list->property("originY").toDouble() + 420);
                runEventsFor(800);
            }
        } else if (location == QLatin1String("template-download")) {
            // The download dialog over the template page, held at 1.3 MB of 4 MB.
            [[maybe_unused]] auto page = router.push(QStringLiteral("/templates"));
            settle(location);
            const QString path = QStringLiteral("/static/audio/long-template.mp3");
            harness.service.route("GET", path, [](const FakeRequest &) {
                return FakeReply::raw(200, QByteArray(4 * 1024 * 1024, '\0'), {{"Content-Type", "audio/mpeg"}});
            });
            harness.service.stallAfter(path, 1300 * 1024);
            QFile::remove(sendDir.filePath(QStringLiteral("开业大吉.mp3")));
            download.emplace(ExportDialog::show(*harness.container, harness.service.url(path).toString(),
                                                sendDir.filePath(QStringLiteral("开业大吉.mp3"))));
        } else if (location == QLatin1String("upload-progress")) {
            // The upload of three picked files, the first one's answer held back.
            signIn();
            QStringList picked;
            for (const char *name : {"晚风轻拂.mp3", "门店开业背景乐.mp3", "午后咖啡.mp3"}) {
                picked.append(sendDir.filePath(QString::fromUtf8(name)));
                QFile file(picked.last());
                if (file.open(QIODevice::WriteOnly))
                    file.write(QByteArray(200 * 1024, 'a'));
            }
            harness.fileDialogs->answerNext(picked);
            harness.service.delay(QStringLiteral("/storage/upload"), 4000);
            [[maybe_unused]] auto page = router.push(QStringLiteral("/upload-music"));
            settle(location);
            if (auto *upload = stateOf<UploadLocalMusicPageState>(harness))
                upload->upload();
            runEventsFor(600);
        } else if (location == QLatin1String("upload-list") || location == QLatin1String("upload-search")) {
            // Four picked files listed for the upload, the second one previewing: a minute of
            // silence, so it still plays when the picture is taken and nobody hears it.
            signIn();
            QStringList picked;
            const std::pair<const char *, qint64> files[] = {{"晚风轻拂.mp3", 3400 * 1024},
                                                             {"开业提示音.mp3", -1},
                                                             {"午后咖啡.flac", 845 * 1024},
                                                             {"周末促销广播.m4a", 7 * 1024 * 1024}};
            for (const auto &[name, size] : files) {
                picked.append(sendDir.filePath(QString::fromUtf8(name)));
                QFile file(picked.last());
                if (file.open(QIODevice::WriteOnly))
                    file.write(size < 0 ? standin::encodeMp3(standin::Pcm(standin::samplesOfMs(60000), 0))
                                        : QByteArray(size, '\0'));
            }
            harness.fileDialogs->answerNext(picked);
            [[maybe_unused]] auto page = router.push(QStringLiteral("/upload-music"));
            settle(location);
            QQuickItem *row = nullptr;
            if (QQuickItem *list = qmltest::findItem(harness.window->contentItem(), QStringLiteral("uploadList")))
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, 1));
            if (QQuickItem *play = qmltest::findItem(row, QStringLiteral("musicPlayButton")))
                qmltest::click(play);
            // "upload-search": a keyword typed, so the clear button shows beside it.
            if (location == QLatin1String("upload-search")) {
                if (QQuickItem *field = qmltest::findItem(harness.window->contentItem(), QStringLiteral("uploadSearch")))
                    field->setProperty("text", QStringLiteral("午后"));
                if (auto *upload = stateOf<UploadLocalMusicPageState>(harness))
                    upload->setKeyword(QStringLiteral("午后"));
            }
            // The pointer goes to the empty part of the list, so no row shows its hover.
            QTest::mouseMove(harness.window, QPoint(harness.window->width() / 2, harness.window->height() * 3 / 4));
        } else if (location == QLatin1String("work-player")) {
            // A work's player page (the logo with its rounded corners).
            signIn();
            const QVariantMap param{{QStringLiteral("dubbing_name"), QStringLiteral("早安问候")},
                                    {QStringLiteral("text"), QStringLiteral("大家早上好")}};
            [[maybe_unused]] auto page = router.pushNamed(
                QStringLiteral("workPlayer"),
                QVariantMap{{QStringLiteral("id"), QStringLiteral("w1")}, {QStringLiteral("status"), QStringLiteral("completed")},
                            {QStringLiteral("param"), param}});
        } else if (location == QLatin1String("file-dialog")) {
            // Qt's own save dialog in a folder with a folder and a few files, the name suggested.
            QDir(sendDir.path()).mkpath(QStringLiteral("门店录音"));
            for (const char *name : {"晚风轻拂.mp3", "午后咖啡.mp3"}) {
                QFile file(sendDir.filePath(QString::fromUtf8(name)));
                if (file.open(QIODevice::WriteOnly))
                    file.write(QByteArray(1200 * 1024, 'a'));
            }
            SaveFileOptions options;
            options.title = QStringLiteral("保存音频文件");
            options.suggestedName = QStringLiteral("开业大吉.mp3");
            options.startFolder = sendDir.path();
            options.nameFilters = {QStringLiteral("MP3 音频 (*.mp3)")};
            options.defaultSuffix = QStringLiteral("mp3");
            fileDialog.emplace(harness.container->read(fileDialogsProvider).saveFile(options));
        } else if (location == QLatin1String("agreement")) {
            [[maybe_unused]] auto page = router.push(QStringLiteral("/login"));
            settle(QStringLiteral("/login"));
            blurDialog.emplace(harness.container->read(dialogServiceProvider)
                                   .showBlurDialog(QUrl(QStringLiteral(
                                                       "qrc:/qt/qml/Miravo/features/auth/pages/AgreementDialog.qml")),
                                                   {}));
        } else if (location == QLatin1String("user-terms")) {
            dialog.emplace(harness.container->read(dialogServiceProvider).showUserTerms());
        } else if (location == QLatin1String("browser-failed")) {
            // The system would not open the address: the page says so and offers to try again.
            harness.urlLauncher->answer = false;
            [[maybe_unused]] auto page = router.push(QStringLiteral("/web-view"));
            settle(location);
            harness.urlLauncher->answer = true;
        } else if (location == QLatin1String("dialog")) {
            [[maybe_unused]] auto page = router.push(QStringLiteral("/help"));
            settle(QStringLiteral("/help"));
            ConfirmDialogArgs args;
            args.content = QStringLiteral("确定要删除这个作品吗？删除后无法恢复。");
            args.confirmText = QStringLiteral("删除");
            args.secondaryText = QStringLiteral("取消");
            dialog.emplace(harness.container->read(dialogServiceProvider).showConfirm(args));
        } else if (location == QLatin1String("profile") || location == QLatin1String("profile-agency")) {
            FakeAuthRoutes::of(harness.service)->account(user).agency = location == QLatin1String("profile-agency");
            signIn();
            QCoro::waitFor(harness.container->read(profileProvider).refreshProfile());
            harness.go(QStringLiteral("/profile"));
        } else if (location == QLatin1String("cancel-account")) {
            [[maybe_unused]] auto page = router.push(QStringLiteral("/settings"));
            settle(QStringLiteral("/settings"));
            ConfirmDialogArgs args;
            args.title = QStringLiteral("注销账号");
            args.content = QStringLiteral(
                "注销账号需由客服核实后办理，办理后将无法使用此账号登录。确认后将退出当前账号并打开客服页面。");
            args.confirmText = QStringLiteral("确认");
            args.secondaryText = QStringLiteral("取消");
            dialog.emplace(harness.container->read(dialogServiceProvider).showConfirm(args));
        } else if (location == QLatin1String("popup")) {
            PopupInfo popup;
            popup.name = QStringLiteral("popup-home");
            popup.imageUrl = harness.service.url(QStringLiteral("/static/images/popup-home.png")).toString();
            popup.buttonText = QStringLiteral("查看活动");
            [[maybe_unused]] auto shown = PopupDialog::showPopup(harness.container->read(dialogServiceProvider), popup);
        } else if (location.startsWith(QLatin1String("update-"))) {
            const bool downloading = location == QLatin1String("update-downloading");
            if (downloading) {
                // The verified form, stalled half-way, so the progress shows.
                profileRoutes->setInstallerFault(FakeProfileRoutes::InstallerFault::stallAfter, 150 * 1024);
                harness.container->overrideWith(updateInstallerProvider,
                                                Provider<UpdateInstaller>::Factory([](ProviderContainer &c) {
                                                    return std::shared_ptr<UpdateInstaller>(
                                                        std::make_shared<VerifiedUpdateInstaller>(
                                                            c.read(clockProvider), c.read(processLauncherProvider), true));
                                                }));
            }
            const QJsonObject answer = profileRoutes->installerUpgrade(QStringLiteral("miravo-2.0.0"),
                                                                       location == QLatin1String("update-forced"));
            [[maybe_unused]] auto shown = UpdateDialog::show(harness.container->read(dialogServiceProvider),
                                                             *UpgradeInfo::fromJson(answer).value);
            if (downloading) {
                settle(location);
                if (auto *state = harness.window->contentItem()->findChild<UpdateDialogState *>())
                    state->pressMain();
            }
        } else if (location == QLatin1String("about-update")) {
            profileRoutes->setUpgrade(profileRoutes->installerUpgrade(QStringLiteral("miravo-2.0.0"), false));
            [[maybe_unused]] auto page = router.push(QStringLiteral("/about"));
        } else if (location == QLatin1String("captcha")) {
            const CaptchaPageArgs args = phoneLoginCaptchaArgs(QStringLiteral("13800138000"), 60, 6);
            [[maybe_unused]] auto page = router.push(QStringLiteral("/captcha"), QVariant::fromValue(args));
        } else if (location.startsWith(QLatin1String("device-tab"))) {
            signIn();
            if (location == QLatin1String("device-tab") && bindings->of(user).isEmpty()) {
                bindings->add(user, QJsonObject{{"device_mac", "C4:AC:05:D6:00:01"}, {"device_name", "Tallibox-S1"},
                                                {"vid", 0x05D6}, {"pid", 0x03E8}, {"remark", "店门口"}});
                bindings->add(user, QJsonObject{{"device_mac", "C4:AC:05:D6:00:02"}, {"device_name", "Tallibox-S2"},
                                                {"vid", 0x05D6}, {"pid", 2}});
            }
            if (location == QLatin1String("device-tab-empty"))
                bindings->byUser.remove(user);
            harness.container->read(deviceBindingProvider).invalidate();
            harness.go(QStringLiteral("/device"));
        } else if (location == QLatin1String("device-scan") || location == QLatin1String("scan-failed")
                   || location == QLatin1String("bluetooth-off") || location == QLatin1String("no-adapter")) {
            signIn();
            harness.central->setAdapterState(location == QLatin1String("bluetooth-off") ? BleCentralAdapterState::off
                                             : location == QLatin1String("no-adapter")  ? BleCentralAdapterState::unavailable
                                                                                        : BleCentralAdapterState::on);
            world->silent = location == QLatin1String("scan-failed");
            [[maybe_unused]] auto page = router.pushNamed(
                QStringLiteral("deviceBind"), QVariantMap{{"boundDeviceIds", QStringList{"C4:AC:05:D6:00:01"}}});
            runEventsFor(location == QLatin1String("scan-failed") ? 21000 : 1600);
        } else if (location == QLatin1String("device-send")) {
            signIn();
            [[maybe_unused]] auto page = router.pushNamed(
                QStringLiteral("deviceSend"), QVariantMap{{"filePath", sendFile}, {"fileName", QStringLiteral("开业大吉.mp3")}});
            runEventsFor(1600);
            if (auto *send = stateOf<DeviceSendPageState>(harness)) {
                send->toggleSelection(0);
                const QVariantMap properties{{"progress", QVariant::fromValue(&send->progress())}};
                send->progress().setTitle(QStringLiteral("开业大吉.mp3"));
                send->progress().setStatus(QStringLiteral("数据正在传输中，请不要中断"));
                send->progress().setPercent(40);
                static LoadingDialogHandle held;
                held = harness.container->read(dialogServiceProvider)
                           .showHeldBlurDialog(QUrl(QStringLiteral("qrc:/qt/qml/Miravo/features/device/dialogs/TransferProgressDialog.qml")),
                                               properties);
                settle(location);
                const QString file = out.filePath(fileNameFor(location + sizeSuffix, theme));
                harness.window->grabWindow().save(file);
                std::printf("%s\n", qPrintable(file));
                held.close();
                settle(location);
                while (router.canPop() && router.handleBack())
                    settle(location);
                continue;
            }
        } else if (location == QLatin1String("device-manage")) {
            signIn();
            JieliRcspService &shared = harness.container->read(deviceConnectionProvider).shared();
            QCoro::waitFor([](JieliRcspService &s, BleDevice d) -> QCoro::Task<> {
                co_await s.connect(d, true);
            }(shared, world->s1().bleDevice()));
            [[maybe_unused]] auto page = router.pushNamed(
                QStringLiteral("deviceManage"),
                QVariantMap{{"rcspService", QVariant::fromValue(static_cast<QObject *>(&shared))},
                            {"deviceDisplayName", QStringLiteral("店门口")}, {"vid", 0x05D6}, {"pid", 0x03E8}});
            runEventsFor(2500);
        } else if (location == QLatin1String("rcsp-connected") || location == QLatin1String("rcsp-format-failed")) {
            [[maybe_unused]] auto page = router.pushNamed(QStringLiteral("rcspTest"));
            settle(location);
            if (auto *rcsp = stateOf<JieliRcspTestPageState>(harness)) {
                if (location == QLatin1String("rcsp-format-failed")) {
                    rcsp->showFormatErrorDialog();
                } else {
                    QCoro::waitFor(rcsp->connectDevice(world->s1().bleDevice()));
                    runEventsFor(2500);
                    rcsp->setBatchMode(true);
                    rcsp->setBatchUseFormat(false);
                    rcsp->setBatchReconnect(true);
                }
            }
        } else if (location == QLatin1String("native-connected") || location == QLatin1String("native-format-failed")) {
            // The native page over the simulated plugin on the same loudspeakers.
            static std::shared_ptr<SimulatedVendorPlugin> plugin;
            if (!plugin) {
                plugin = std::make_shared<SimulatedVendorPlugin>(*harness.central,
                                                                 QList<SimLoudspeaker *>{&world->s1(), &world->s2()});
                plugin->isAdvertising = [world](const SimLoudspeaker &speaker) { return world->answersScan(speaker); };
                harness.container->overrideWith(jieliNativeServiceProvider, std::make_shared<JieliNativeService>(plugin));
            }
            [[maybe_unused]] auto page = router.pushNamed(QStringLiteral("bluetoothTest"));
            settle(location);
            if (auto *native = stateOf<JieliNativeTestPageState>(harness)) {
                if (location == QLatin1String("native-format-failed")) {
                    native->showFormatErrorDialog();
                } else {
                    QCoro::waitFor(native->startScan());
                    runEventsFor(1000);
                    QCoro::waitFor(native->stopScan());
                    if (native->deviceCount() > 0)
                        native->connectRow(0);
                    runEventsFor(1500);
                    QCoro::waitFor(native->getStorageCapacity());
                    const QString big = sendDir.filePath(QStringLiteral("欢迎光临-长版.mp3"));
                    QFile file(big);
                    file.open(QIODevice::WriteOnly);
                    file.write(QByteArray(2 * 1024 * 1024, 'b'));
                    file.close();
                    [[maybe_unused]] auto sending = harness.container->read(jieliNativeServiceProvider)
                                                        .uploadFile(big, QStringLiteral("欢迎光临-长版.mp3"));
                    runEventsFor(3000);
                }
            }
        } else if (location == QLatin1String("works") || location.startsWith(QLatin1String("my-works"))
                   || location.startsWith(QLatin1String("my-drafts"))) {
            // The works tab, 配音作品 (select mode: two cards chosen) and 草稿箱 (empty: no drafts).
            signIn();
            works->items = seededWorks;
            if (location == QLatin1String("my-drafts-empty"))
                works->items.removeIf([](const QJsonObject &w) { return w.value("status").toString() == "draft"; });
            if (location == QLatin1String("works"))
                harness.go(QStringLiteral("/works"));
            else
                [[maybe_unused]] auto page = router.pushNamed(location.startsWith(QLatin1String("my-works"))
                                                                  ? QStringLiteral("myWorks")
                                                                  : QStringLiteral("myDrafts"));
            runEventsFor(1000);
            if (location == QLatin1String("my-works-select")) {
                if (auto *list = stateOf<MyWorksPageState>(harness)) {
                    list->longPress(0);
                    list->tapCard(2);
                }
            }
        } else if (location == QLatin1String("select-works")) {
            signIn();
            [[maybe_unused]] auto page = router.pushNamed(QStringLiteral("selectWorks"));
            runEventsFor(1000);
            if (auto *pick = stateOf<SelectWorksPageState>(harness)) {
                pick->toggle(0);
                pick->toggle(1);
            }
        } else if (location == QLatin1String("remark")) {
            [[maybe_unused]] auto page = router.push(QStringLiteral("/help"));
            settle(location);
            [[maybe_unused]] auto remark = harness.container->read(dialogServiceProvider)
                                               .showBlurDialog(QUrl(QStringLiteral("qrc:/qt/qml/Miravo/features/device/dialogs/RemarkDialog.qml")),
                                                               QVariantMap{{"remark", QStringLiteral("店门口")}});
            settle(location);
            const QImage image = harness.window->grabWindow();
            image.save(out.filePath(fileNameFor(location, theme)));
            std::printf("%s\n", qPrintable(out.filePath(fileNameFor(location, theme))));
            harness.router().handleBack();
            settle(location);
            while (router.canPop() && router.handleBack())
                settle(location);
            continue;
        } else if (location.startsWith(QLatin1String("music-picker")) || location == QLatin1String("/music-picker")) {
            // The picker's tabs: "music-picker-mine" signed out, "music-picker-tracks" signed in
            // with uploads, "music-picker-delete" with the delete confirmation over it.
            const bool mine = location != QLatin1String("/music-picker");
            if (mine && location != QLatin1String("music-picker-mine")) {
                signIn();
                QList<QJsonObject> &tracks = catalogue->userBgm[user];
                static const char *const names[] = {"晚风轻拂", "门店开业背景乐", "午后咖啡", "周末促销", "节日快乐"};
                if (tracks.isEmpty()) {
                    for (int i = 0; i < 5; ++i)
                        tracks.append(QJsonObject{{"id", QStringLiteral("ub%1").arg(i + 1)},
                                                  {"name", QString::fromUtf8(names[i])},
                                                  {"audio_url", QStringLiteral("/static/audio/music_%1.mp3").arg(1 + i % 3)}});
                }
            }
            harness.container->read(selectMusicUiStateProvider).setMainTabIndex(mine ? 1 : 0);
            [[maybe_unused]] auto page = router.push(QStringLiteral("/music-picker"));
            settle(location);
            if (location == QLatin1String("music-picker-delete")) {
                if (auto *picker = stateOf<SelectMusicPageState>(harness))
                    picker->askDelete(1);
            }
        } else if (location == QLatin1String("speaker-picker-failed")) {
            // Another category than the first, which an earlier word may have loaded.
            [[maybe_unused]] auto page = router.push(QStringLiteral("/speaker-picker"));
            settle(location);
            harness.service.failNext("GET", QStringLiteral("/api/v1/speakers"), 500,
                                     QStringLiteral("internal_server_error"), QStringLiteral("服务暂时不可用"));
            if (auto *picker = stateOf<ChooseSpeakerPageState>(harness)) {
                const QVariantList categories = picker->categories();
                if (categories.size() > 1)
                    picker->selectCategory(categories.at(1).toMap().value(QStringLiteral("id")).toString());
            }
        } else if (ScreenshotEditorWords::handles(location)) {
            editorWords.open(location, router, [&] { settle(location); });
        } else if (ScreenshotOrderWords::handles(location)) {
            signIn();
            orderWords.open(location, router, [&] { settle(location); });
        } else {
            [[maybe_unused]] auto page = router.push(location);
        }
        const auto arrive = [&] {
            if (ScreenshotEditorWords::keepsMoving(location) || location == QLatin1String("home-loading")
                || location == QLatin1String("template-search-loading"))
                waitUntilArrived(harness.window, maxWaitMs, location);
            else
                settle(location);
        };
        arrive();

        if (themeMode.state() != wanted) {
            themeMode.setThemeMode(wanted);
            arrive();
        }
        if (const QString why = editorWords.mismatch(location); !why.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(location), qPrintable(why));
            ++failures;
        }
        const QString file = out.filePath(fileNameFor(location + sizeSuffix, theme));
        const QImage image = harness.window->grabWindow();
        if (image.isNull() || !image.save(file)) {
            std::fprintf(stderr, "could not save %s\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        editorWords.afterShot();
        // The popup stands over the home tab, which no back request leaves: its close icon ends it.
        if (location == QLatin1String("popup")) {
            if (QQuickItem *close = qmltest::findItem(harness.window->contentItem(), QStringLiteral("popupClose")))
                qmltest::click(close);
            settle(QStringLiteral("back from ") + location);
        }
        // Qt's own dialog is cancelled as its 取消 does: ending the request alone leaves the dialog
        // drawn over every later picture.
        if (fileDialog && location == QLatin1String("file-dialog")) {
            for (QObject *dialog : harness.window->findChildren<QObject *>()) {
                if (dialog->inherits("QQuickFileDialog"))
                    QMetaObject::invokeMethod(dialog, "reject");
            }
            settle(QStringLiteral("back from ") + location);
        }
        world->silent = false;
        harness.central->setAdapterState(BleCentralAdapterState::on);
        harness.service.clearFaults(QStringLiteral("/storage/upload"));
        if (location.endsWith(QLatin1String("-loading")) && !ScreenshotEditorWords::handles(location)) {
            harness.service.clearFaults(QStringLiteral("/api/v1/templates"));
            harness.container->read(homeFeaturedProvider).reset();
            if (auto *home = homeStateIn(harness.window->contentItem()))
                home->retry();
        }
        // Leaving the download dialog cancels it; its two toasts stay out of the next picture.
        if (download) {
            while (router.canPop() && router.handleBack())
                settle(QStringLiteral("back from ") + location);
            runEventsFor(6000);
        }
        // The cancelled synthesis toasts its failure; the toast stays out of the next picture.
        if (location == QLatin1String("editor-processing"))
            runEventsFor(3500);
        // Close what the shot opened so the next one starts clean.
        // Never a back request on the bare shell: that would leave its "press again to exit"
        // toast in the next picture.
        while (router.canPop() && router.handleBack())
            settle(QStringLiteral("back from ") + location);
        if (signBackIn) {
            AuthNotifier &auth = harness.container->read(authProvider);
            QCoro::waitFor(auth.loginWithPhoneCode(QStringLiteral("13800138000"), QLatin1String(FakeAuthRoutes::devCode)));
            settle(QStringLiteral("signed in again after ") + location);
        }
    }
    return failures == 0 ? 0 : 1;
}
