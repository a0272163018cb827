// Renders routes of the application to PNG files for people to look at. Each location is
// pushed over the home tab; the word "dialog" shows a confirm dialog over the help page, the
// word "captcha" the code entry page of a phone login (its route needs a typed argument).
// With --signed-in the stand-in serves the account, works and popups and the user is signed in
// (--agency: an agency account). More words: "cancel-account" (the deletion question over the
// settings), "popup" (the home popup), "update-optional", "update-forced", "update-downloading"
// (the update dialog), "about-update" (the about page when an update exists).
// Run it on a real display server (xvfb-run): the offscreen platform draws no effects.
//
//   miravo-screenshot --out build/screenshots --theme dark /help "/markdown/user_agreement?title=用户使用协议"

#include "features/auth/models/captcha_page_args.h"
#include "features/auth/pages/login_page_state.h"
#include "features/auth/services/token_storage.h"
#include "shared/popup/popup_dialog.h"
#include "shared/services/dialog_service.h"
#include "shared/services/process_launcher.h"
#include "shared/upgrade/update_dialog.h"
#include "shared/upgrade/update_installer.h"
#include "support/fake_auth_routes.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_profile_routes.h"
#include "ui/root_view_harness.h"

#include <QJsonArray>

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

// A tool, not a test: it waits on the wall clock for transitions to finish.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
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
    const QCommandLineOption settleOption(QStringLiteral("settle"), QStringLiteral("Milliseconds to wait per shot."),
                                          QStringLiteral("ms"), QStringLiteral("900"));
    const QCommandLineOption signedInOption(QStringLiteral("signed-in"), QStringLiteral("Sign in against the stand-in."));
    const QCommandLineOption agencyOption(QStringLiteral("agency"), QStringLiteral("Signed in with an agency account."));
    parser.addOptions({outOption, themeOption, settleOption, signedInOption, agencyOption});
    parser.addPositionalArgument(QStringLiteral("locations"), QStringLiteral("Router locations, \"dialog\" or \"captcha\"."));
    parser.process(app);

    const QString theme = parser.value(themeOption);
    const int settleMs = parser.value(settleOption).toInt();
    QStringList locations = parser.positionalArguments();
    if (locations.isEmpty()) {
        locations = {QStringLiteral("/page-that-does-not-exist"), QStringLiteral("dialog"), QStringLiteral("/help"),
                     QStringLiteral("/markdown/user_agreement?title=用户使用协议")};
    }
    const QDir out(parser.value(outOption));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }

    RootViewHarness harness;
    const bool signedIn = parser.isSet(signedInOption) || parser.isSet(agencyOption);
    FakeProfileRoutes *profileRoutes = nullptr;
    if (signedIn) {
        FakeAuthRoutes *auth = FakeAuthRoutes::install(harness.service);
        profileRoutes = FakeProfileRoutes::install(harness.service);
        addDubbingRoutes(harness.service).works->seedSamples();
        const QString user = QStringLiteral("u13800138000");
        FakeAuthRoutes::Account &account = auth->account(user);
        account.phone = QStringLiteral("13800138000");
        account.nickName = QStringLiteral("配音达人");
        account.quota = 12;
        account.agency = parser.isSet(agencyOption);
        auth->avatarPath = QStringLiteral("/static/images/avatar.png");
        const auto [access, refresh] = harness.service.issueTokenPair(user);
        harness.secrets->values.insert(QLatin1String(TokenStorage::kAccessToken), access);
        harness.secrets->values.insert(QLatin1String(TokenStorage::kRefreshToken), refresh);
        harness.secrets->values.insert(QLatin1String(TokenStorage::kUserToken), access);
    } else {
        profileRoutes = FakeProfileRoutes::install(harness.service);
    }
    if (!harness.start(theme)) {
        std::fprintf(stderr, "the root view did not start\n");
        return 1;
    }
    harness.window->show();
    Router &router = harness.router();

    int failures = 0;
    for (const QString &location : locations) {
        router.go(QStringLiteral("/home"));
        settle(settleMs / 2);
        // Popups from the service would cover the pages: answered once, and closed here.
        for (DialogRequest *open : static_cast<QmlDialogService &>(harness.container->read(dialogServiceProvider)).openRequests())
            open->dismiss();
        std::optional<QCoro::Task<std::optional<bool>>> dialog;
        if (location == QLatin1String("dialog")) {
            [[maybe_unused]] auto page = router.push(QStringLiteral("/help"));
            settle(settleMs / 2);
            ConfirmDialogArgs args;
            args.content = QStringLiteral("确定要删除这个作品吗？删除后无法恢复。");
            args.confirmText = QStringLiteral("删除");
            args.secondaryText = QStringLiteral("取消");
            dialog.emplace(harness.container->read(dialogServiceProvider).showConfirm(args));
        } else if (location == QLatin1String("cancel-account")) {
            [[maybe_unused]] auto page = router.push(QStringLiteral("/settings"));
            settle(settleMs / 2);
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
                harness.container->overrideWith(updateInstallerProvider, Provider<UpdateInstaller>::Factory([](ProviderContainer &c) {
                    return std::shared_ptr<UpdateInstaller>(std::make_shared<VerifiedUpdateInstaller>(
                        c.read(clockProvider), c.read(processLauncherProvider), true));
                }));
            }
            const QJsonObject answer = profileRoutes->installerUpgrade(QStringLiteral("miravo-2.0.0"),
                                                                       location == QLatin1String("update-forced"));
            [[maybe_unused]] auto shown = UpdateDialog::show(harness.container->read(dialogServiceProvider),
                                                             *UpgradeInfo::fromJson(answer).value);
            if (downloading) {
                settle(settleMs / 2);
                if (auto *state = harness.window->contentItem()->findChild<UpdateDialogState *>())
                    state->pressMain();
            }
        } else if (location == QLatin1String("about-update")) {
            profileRoutes->setUpgrade(profileRoutes->installerUpgrade(QStringLiteral("miravo-2.0.0"), false));
            [[maybe_unused]] auto page = router.push(QStringLiteral("/about"));
        } else if (location == QLatin1String("captcha")) {
            const CaptchaPageArgs args = phoneLoginCaptchaArgs(QStringLiteral("13800138000"), 60, 6);
            [[maybe_unused]] auto page = router.push(QStringLiteral("/captcha"), QVariant::fromValue(args));
        } else {
            [[maybe_unused]] auto page = router.push(location);
        }
        settle(settleMs);

        const QString file = out.filePath(fileNameFor(location, theme));
        const QImage image = harness.window->grabWindow();
        if (image.isNull() || !image.save(file)) {
            std::fprintf(stderr, "could not save %s\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        // Close what the shot opened so the next one starts clean.
        // Never a back request on the bare shell: that would leave its "press again to exit"
        // toast in the next picture.
        while (router.canPop() && router.handleBack())
            settle(settleMs / 2);
    }
    return failures == 0 ? 0 : 1;
}
