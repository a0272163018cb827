// Renders routes of the application to PNG files for people to look at. Each location is
// pushed over the home tab; the word "dialog" shows a confirm dialog over the help page, the
// word "captcha" the code entry page of a phone login (its route needs a typed argument), the word
// "agreement" the consent dialog over the login page. `--size` sets the window's size.
// Run it on a real display server (xvfb-run): the offscreen platform draws no effects.
//
//   miravo-screenshot --out build/screenshots --theme dark /help "/markdown/user_agreement?title=用户使用协议"

#include "features/auth/models/captcha_page_args.h"
#include "features/auth/pages/login_page_state.h"
#include "shared/services/dialog_service.h"
#include "ui/root_view_harness.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>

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
    harness.window->show();
    Router &router = harness.router();
    const auto settle = [&](const QString &what) { waitUntilStill(harness.window, maxWaitMs, what); };

    int failures = 0;
    for (const QString &location : locations) {
        router.go(QStringLiteral("/home"));
        settle(QStringLiteral("/home"));
        std::optional<QCoro::Task<std::optional<bool>>> dialog;
        std::optional<QCoro::Task<std::optional<QVariant>>> blurDialog;
        if (location == QLatin1String("agreement")) {
            [[maybe_unused]] auto page = router.push(QStringLiteral("/login"));
            settle(QStringLiteral("/login"));
            blurDialog.emplace(harness.container->read(dialogServiceProvider)
                                   .showBlurDialog(QUrl(QStringLiteral(
                                                       "qrc:/qt/qml/Miravo/features/auth/pages/AgreementDialog.qml")),
                                                   {}));
        } else if (location == QLatin1String("dialog")) {
            [[maybe_unused]] auto page = router.push(QStringLiteral("/help"));
            settle(QStringLiteral("/help"));
            ConfirmDialogArgs args;
            args.content = QStringLiteral("确定要删除这个作品吗？删除后无法恢复。");
            args.confirmText = QStringLiteral("删除");
            args.secondaryText = QStringLiteral("取消");
            dialog.emplace(harness.container->read(dialogServiceProvider).showConfirm(args));
        } else if (location == QLatin1String("captcha")) {
            const CaptchaPageArgs args = phoneLoginCaptchaArgs(QStringLiteral("13800138000"), 60, 6);
            [[maybe_unused]] auto page = router.push(QStringLiteral("/captcha"), QVariant::fromValue(args));
        } else {
            [[maybe_unused]] auto page = router.push(location);
        }
        settle(location);

        const QString file = out.filePath(fileNameFor(location + sizeSuffix, theme));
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
            settle(QStringLiteral("back from ") + location);
    }
    return failures == 0 ? 0 : 1;
}
