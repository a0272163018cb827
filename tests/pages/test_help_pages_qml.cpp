/*
 * Loads HelpPage.qml, MdPage.qml and WebViewPage.qml from the Miravo module into a window and
 * checks what they show, launch and toast. init gives each test a fresh ProviderContainer with an
 * in-memory store, a ManualClock, a fake colour scheme, toaster and URL launcher and both help
 * links, then attaches it to a new QQmlEngine. show() wraps a Loader, hands the page its args and
 * runs one event-loop turn, so the page has opened its address before any check. cleanup tears
 * down the engine, container and warning recorder in that order, and each test ends by requiring
 * that no QML warnings were recorded.
 */
#include "shared/core/provider_container.h"
#include "shared/providers/app_setting_provider.h"
#include "shared/providers/global_providers.h"
#include "shared/services/system_color_scheme.h"
#include "shared/services/toaster.h"
#include "shared/services/url_launcher.h"
#include "support/qml_test_support.h"
#include "support/fake_launchers.h"
#include "support/fake_platform.h"
#include "support/fake_system_color_scheme.h"
#include "support/fake_toaster.h"
#include "support/manual_clock.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

// Links the statically built Miravo QML plugin into the test binary, so that `import Miravo`
// resolves.
Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {
using qmltest::click;
using qmltest::findItem;
using qmltest::showsText;

// init stores these as the two help links, and the launch checks compare against them.
const QString kAppHelpLink = QStringLiteral("https://help.example.com/app");
const QString kDeviceHelpLink = QStringLiteral("https://help.example.com/tallibox");
} // namespace

// The three pages on an offscreen window, as the router view shows them: created with their
// `args`, then given a turn of the event loop to open their address.
class TestHelpPagesQml : public QObject {
    Q_OBJECT

    std::unique_ptr<qmltest::WarningRecorder> warnings;
private:
    // Recreated in init and reset in cleanup, so no launch, toast or setting carries over from one
    // test function to the next.
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QQmlEngine> engine;
    std::shared_ptr<FakeUrlLauncher> launcher;
    std::shared_ptr<FakeToaster> toaster;

    // Returns a null window if the wrapper QML cannot be created, leaving the caller's QVERIFY to
    // report it; the page is loaded from the module's pages folder with args as its initial args
    // property.
    std::unique_ptr<QQuickWindow> show(const QString &page, const QVariantMap &args)
    {
        const QString qml = QStringLiteral(R"(
import QtQuick
import Miravo

Window {
    width: 420
    height: 800
    visible: true
    property alias page: loader.item
    Loader { id: loader; anchors.fill: parent }
    function open(source, args) { loader.setSource(source, { args: args }) }
}
)");
        std::unique_ptr<QQuickWindow> window = qmltest::createWindow(*engine, qml.toUtf8());
        if (!window)
            return window;
        QMetaObject::invokeMethod(window.get(), "open",
                                  Q_ARG(QVariant, QStringLiteral("qrc:/qt/qml/Miravo/shared/pages/") + page),
                                  Q_ARG(QVariant, args));
        QCoreApplication::processEvents(); // the page's first turn of the event loop
        return window;
    }

private Q_SLOTS:
    void init()
    {
        warnings = std::make_unique<qmltest::WarningRecorder>();
        launcher = std::make_shared<FakeUrlLauncher>();
        toaster = std::make_shared<FakeToaster>();
        container = std::make_unique<ProviderContainer>();
        // All overrides are made before attachTo, so the pages resolve the in-memory store, the
        // manual clock and the fakes.
        container->overrideWith(keyValueStoreProvider, std::shared_ptr<KeyValueStore>(std::make_shared<MemoryKeyValueStore>()));
        container->overrideWith(clockProvider, std::shared_ptr<Clock>(std::make_shared<ManualClock>()));
        container->overrideWith(systemColorSchemeProvider,
                                std::shared_ptr<SystemColorScheme>(std::make_shared<FakeSystemColorScheme>()));
        container->overrideWith(toasterProvider, std::shared_ptr<Toaster>(toaster));
        container->overrideWith(urlLauncherProvider, std::shared_ptr<UrlLauncher>(launcher));
        AppSetting links;
        links.appHelpLink = kAppHelpLink;
        links.talliboxHelpLink = kDeviceHelpLink;
        container->read(appSettingProvider).setState(links);
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml")); // as the entry does: `import Miravo` finds the module
        container->attachTo(engine.get());
    }

    void cleanup()
    {
        // The engine is reset before the container attached to it, and the warning recorder last.
        engine.reset();
        container.reset();
        warnings.reset();
    }

    // The tallibox tab argument opens the device link on the first turn; clicking the Miravo tab
    // adds the app link, and the open-in-browser button makes a third launch.
    void helpPageOpensTheDeviceTabAndSwitches()
    {
        auto window = show(QStringLiteral("HelpPage.qml"), {{QStringLiteral("tab"), QStringLiteral("tallibox")}});
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(launcher->opened, QList<QUrl>{QUrl(kDeviceHelpLink)});
        QVERIFY(showsText(window->contentItem(), QStringLiteral("使用教程")));
        QVERIFY(showsText(window->contentItem(), QStringLiteral("已在浏览器打开")));

        click(findItem(window->contentItem(), QStringLiteral("helpTabMiravo")));
        QCOMPARE(launcher->opened, (QList<QUrl>{QUrl(kDeviceHelpLink), QUrl(kAppHelpLink)}));

        click(findItem(window->contentItem(), QStringLiteral("openInBrowserButton")));
        QCOMPARE(launcher->opened.size(), 3);
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }

    void markdownPageShowsTheDocument()
    {
        auto window = show(QStringLiteral("MdPage.qml"), {{QStringLiteral("name"), QStringLiteral("user_agreement")},
                                                          {QStringLiteral("title"), QStringLiteral("用户使用协议")}});
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(showsText(window->contentItem(), QStringLiteral("用户使用协议")));
        QQuickItem *body = findItem(window->contentItem(), QStringLiteral("markdownBody"));
        QVERIFY(body);
        QVERIFY(body->height() > window->height()); // long enough to scroll
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));

        // The keys scroll it.
        auto *flick = qobject_cast<QQuickItem *>(body->parentItem()->parentItem());
        QVERIFY(flick && flick->hasFocus());
        flick->forceActiveFocus(); // the test's loader is no focus scope with focus
        const auto y = [&] { return flick->property("contentY").toReal(); };
        QTest::keyClick(window.get(), Qt::Key_Down);
        // One arrow key scrolls 40 pixels, the same line step that the PageUp check below
        // subtracts.
        QCOMPARE(y(), 40.0);
        QTest::keyClick(window.get(), Qt::Key_PageDown);
        QVERIFY(y() > 400);
        QTest::keyClick(window.get(), Qt::Key_End);
        // End goes to the last position: contentHeight less the view's height.
        const qreal bottom = flick->property("contentHeight").toReal() - flick->height();
        QCOMPARE(y(), bottom);
        QTest::keyClick(window.get(), Qt::Key_PageUp);
        // A screen less a line up from the end (or the top, when the end is less than that away).
        QCOMPARE(y(), std::max(0.0, bottom - (flick->height() - 40)));
        QVERIFY(y() < bottom);
        QTest::keyClick(window.get(), Qt::Key_Home);
        QCOMPARE(y(), 0.0);
        QTest::keyClick(window.get(), Qt::Key_Up);
        // Up at the top stays at 0, so scrolling is clamped at both ends.
        QCOMPARE(y(), 0.0);
    }

    // An address refused here or by the system: the page stays, says so and shows the address
    // for the user to copy; a refused one is named in the toast too.
    void webPageThatCannotOpenStaysAndSaysSo_data()
    {
        // toasts is what the toaster must show: a refused address is named in a toast, while a
        // valid one that the system declines gives no toast, only the page's own message.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("systemOpens");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("not a web address") << QStringLiteral("javascript:alert(1)") << true
                                           << QStringList{QStringLiteral("无法打开链接：javascript:alert(1)")};
        QTest::newRow("no browser") << QStringLiteral("https://example.com/offer?id=7") << false << QStringList();
    }
    void webPageThatCannotOpenStaysAndSaysSo()
    {
        QFETCH(QString, url);
        QFETCH(bool, systemOpens);
        QFETCH(QStringList, toasts);
        // Set before show(), because the page launches during the event-loop turn inside show().
        launcher->answer = systemOpens;
        auto window = show(QStringLiteral("WebViewPage.qml"), {{QStringLiteral("url"), url}});
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(toaster->texts, toasts);
        QVERIFY(showsText(window->contentItem(), QStringLiteral("无法打开链接")));
        QQuickItem *address = findItem(window->contentItem(), QStringLiteral("browserAddress"));
        QVERIFY(address && address->isVisible());
        // The address is shown exactly as given, so the user can copy it.
        QCOMPARE(address->property("text").toString(), url);
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }
};

QTEST_MAIN(TestHelpPagesQml)
#include "test_help_pages_qml.moc"
