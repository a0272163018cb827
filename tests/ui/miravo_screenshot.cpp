// Renders routes of the application to PNG files for people to look at. Each location is
// pushed over the home tab; the word "dialog" shows a confirm dialog over the help page, the
// word "captcha" the code entry page of a phone login (its route needs a typed argument).
// Run it on a real display server (xvfb-run): the offscreen platform draws no effects.
//
//   miravo-screenshot --out build/screenshots --theme dark /help "/markdown/user_agreement?title=用户使用协议"

#include "features/auth/models/captcha_page_args.h"
#include "features/auth/pages/login_page_state.h"
#include "shared/services/dialog_service.h"
#include "ui/root_view_harness.h"
#include "ui/screenshot_order_words.h"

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
    parser.addOptions({outOption, themeOption, settleOption});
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
    if (!harness.start(theme)) {
        std::fprintf(stderr, "the root view did not start\n");
        return 1;
    }
    harness.window->show();
    Router &router = harness.router();
    ScreenshotOrderWords orderWords(harness.service, *harness.container);

    int failures = 0;
    for (const QString &location : locations) {
        router.go(QStringLiteral("/home"));
        settle(settleMs / 2);
        std::optional<QCoro::Task<std::optional<bool>>> dialog;
        if (location == QLatin1String("dialog")) {
            [[maybe_unused]] auto page = router.push(QStringLiteral("/help"));
            settle(settleMs / 2);
            ConfirmDialogArgs args;
            args.content = QStringLiteral("确定要删除这个作品吗？删除后无法恢复。");
            args.confirmText = QStringLiteral("删除");
            args.secondaryText = QStringLiteral("取消");
            dialog.emplace(harness.container->read(dialogServiceProvider).showConfirm(args));
        } else if (location == QLatin1String("captcha")) {
            const CaptchaPageArgs args = phoneLoginCaptchaArgs(QStringLiteral("13800138000"), 60, 6);
            [[maybe_unused]] auto page = router.push(QStringLiteral("/captcha"), QVariant::fromValue(args));
        } else if (ScreenshotOrderWords::handles(location)) {
            orderWords.open(location, router, settle);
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
