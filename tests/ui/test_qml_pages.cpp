#include "devsim/dev_tools.h"
#include "devsim/dev_world.h"
#include "features/diagnostics/pages/jieli_rcsp_test_page_state.h"
#include "features/dubbing/pages/dubbing_page_state.h"
#include "features/home/pages/home_page_state.h"
#include "root_view_state.h"
#include "shared/core/api_client.h"
#include "shared/popup/popup_dialog.h"
#include "shared/services/qml_dialog_service.h"
#include "shared/upgrade/update_dialog.h"
#include "shared/widgets/app_theme.h"
#include "support/await_task.h"
#include "support/clock_pump.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_order_routes.h"
#include "ui/fast_animations.h"
#include "ui/root_view_harness.h"

#include <QBuffer>
#include <QJSValue>
#include <QNetworkReply>
#include <QSGRendererInterface>
#include <QScopeGuard>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

QVariantMap toMap(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant().toMap();
    return value.toMap();
}

QVariant record()
{
    return QVariantMap{{QStringLiteral("id"), QStringLiteral("r1")}};
}

// An argument that satisfies each route that requires one.
QVariant extraFor(const QString &name, const QVariant &connection)
{
    if (name == QLatin1String("captcha") || name == QLatin1String("workPlayer"))
        return record();
    if (name == QLatin1String("deviceManage"))
        return QVariantMap{{QStringLiteral("rcspService"), connection}};
    return {};
}

} // namespace

// Loads the root view and every routed page through the router, as the application does.
class TestQmlPages : public QObject {
    Q_OBJECT

    // The upload page over home, with the files the harness's file dialog picks.
    QQuickItem *openUploadPage()
    {
        Router &router = m_harness.router();
        router.go(QStringLiteral("/home"));
        [[maybe_unused]] auto shown = router.pushNamed(QStringLiteral("uploadMusic"));
        QCoreApplication::processEvents();
        return m_harness.currentRootPage();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_animations.install();
        m_recorder = std::make_unique<qmltest::WarningRecorder>();
        QVERIFY(m_harness.start());
        QVERIFY(m_harness.routerView());
        m_harness.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_harness.window));
    }

    void cleanupTestCase()
    {
        m_recorder.reset();
    }

    // A function's requests are answered, and what their answers set off is done, before the next
    // one starts: one refused (asked signed out) opens the login a few turns after its answer, over
    // whatever page the next function shows.
    void cleanup()
    {
        QVERIFY(answersSettled());
        QVERIFY2(m_recorder->isEmpty(), qPrintable(m_recorder->text()));
    }

    void startsAtSplashWhichRefusesBack()
    {
        Router &router = m_harness.router();
        QCOMPARE(router.location(), QStringLiteral("/splash"));
        QVERIFY(m_harness.currentRootPage());
        QTest::keyClick(m_harness.window, Qt::Key_Escape);
        QCOMPARE(router.location(), QStringLiteral("/splash"));
    }

    // The developer's --send opens its page over the shell once the splash has made way for it,
    // and leaving the page shows the shell drawn whole.
    void theSendOptionReturnsToADrawnShell()
    {
        Router &router = m_harness.router();
        QCOMPARE(router.location(), QStringLiteral("/splash"));
        DevOptions options;
        options.sendFile = m_harness.files.filePath(QStringLiteral("Music/sample.mp3"));
        QObject context;
        DevTools::navigateWhenShellShows(options, m_harness.container->handle(routerProvider), &context);
        router.go(QStringLiteral("/home"));
        QTRY_COMPARE(router.rootStack().size(), 2);
        QCOMPARE(router.rootStack().last().name, std::optional<QString>(QStringLiteral("deviceSend")));
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        QVERIFY(router.handleBack());
        QTRY_COMPARE(rootDepth(), 1);
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        QQuickItem *shell = m_harness.currentRootPage();
        QVERIFY(shell && shell->isVisible());
        QCOMPARE(shell->opacity(), 1.0);
    }

    void loadsEveryRoutedPage()
    {
        Router &router = m_harness.router();
        for (const RouteDefinition &route : router.routes()) {
            const QString context = route.name;
            if (route.tab >= 0) {
                router.go(route.path);
                QCoreApplication::processEvents();
                auto *tabStack =
                    qmltest::findItem(m_harness.currentRootPage(), QStringLiteral("tabStack%1").arg(route.tab));
                QVERIFY2(tabStack, qPrintable(context));
                auto *page = tabStack->property("currentItem").value<QQuickItem *>();
                QVERIFY2(page && page->isVisible(), qPrintable(context));
                QCOMPARE(rootDepth(), 1);
                continue;
            }
            QMap<QString, QString> pathParameters;
            if (route.path.contains(u':'))
                pathParameters.insert(QStringLiteral("name"), QStringLiteral("user_agreement"));
            [[maybe_unused]] auto shown = router.pushNamed(route.name, extraFor(route.name, m_harness.sharedConnection()), pathParameters);
            // The view creates the page while the push runs.
            QCOMPARE(rootDepth(), router.rootStack().size());
            const RoutePage expected = router.rootStack().last();
            QVERIFY2(expected.name == route.name && !expected.isError, qPrintable(context));
            QQuickItem *page = m_harness.currentRootPage();
            QVERIFY2(page, qPrintable(context));
            QCOMPARE(toMap(page->property("args")).keys(), expected.args.keys());
            QCoreApplication::processEvents();
            // A page may close itself at once (the web page, once the browser has the address).
            if (router.rootStack().last().key == expected.key)
                QVERIFY2(router.pop(), qPrintable(context));
            QCoreApplication::processEvents();
            QCOMPARE(rootDepth(), router.rootStack().size());
        }
        // Pages that need a sign-in were opened signed out: each refused request opens the login
        // whenever its answer comes. Let every answer come before the stack is cleared, so no login
        // page turns up in a later test.
        QVERIFY(answersSettled());
        // The send page of a signed-out user closes and opens the login; leave nothing behind.
        while (router.canPop()) {
            router.pop();
            QCoreApplication::processEvents();
        }
    }

    // The editor's field takes the editor's text as edits: undo takes a pause from the bar, and a
    // Backspace that removed a whole mark, back in one step, and the editor follows.
    void editorFieldUndoesMarkEditsInOneStep()
    {
        Router &router = m_harness.router();
        [[maybe_unused]] auto shown = router.push(QStringLiteral("/dubbing"));
        QCoreApplication::processEvents();
        QQuickItem *page = m_harness.currentRootPage();
        QVERIFY(page);
        auto *editor = page->findChild<DubbingPageState *>();
        QQuickItem *field = qmltest::findItem(page, QStringLiteral("dubbingText"));
        QVERIFY(editor && field);
        const auto fieldText = [field] { return field->property("text").toString(); };
        const QString plain = QStringLiteral("你好世界");
        const QString marked = QStringLiteral("你好[0.3秒]世界");

        editor->setText(plain);
        QCoreApplication::processEvents();
        QCOMPARE(fieldText(), plain);
        QVERIFY(!field->property("canUndo").toBool()); // the first text of an empty field is no step

        editor->insertPause(0.3, 2, 2);
        QCoreApplication::processEvents();
        QCOMPARE(fieldText(), marked);
        QVERIFY(QMetaObject::invokeMethod(field, "undo"));
        QCoreApplication::processEvents();
        QCOMPARE(fieldText(), plain);
        QCOMPARE(editor->text(), plain);
        QVERIFY(QMetaObject::invokeMethod(field, "redo"));
        QCoreApplication::processEvents();
        QCOMPARE(editor->text(), marked);

        field->forceActiveFocus();
        field->setProperty("cursorPosition", 8); // right after the mark
        QTest::keyClick(m_harness.window, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        QCOMPARE(fieldText(), plain);
        QCOMPARE(editor->text(), plain);
        QVERIFY(QMetaObject::invokeMethod(field, "undo"));
        QCoreApplication::processEvents();
        QCOMPARE(fieldText(), marked);
        QCOMPARE(editor->text(), marked);

        editor->setText(QString()); // nothing to save on the way out
        QCoreApplication::processEvents();
        router.pop();
        QCoreApplication::processEvents();
    }

    void errorPageLeadsHome()
    {
        Router &router = m_harness.router();
        router.go(QStringLiteral("/no-such-page"));
        QCoreApplication::processEvents();
        QQuickItem *page = m_harness.currentRootPage();
        QVERIFY(qmltest::findText(page, QStringLiteral("页面不存在")));
        QVERIFY(qmltest::findText(page, QStringLiteral("抱歉，页面不存在")));
        QQuickItem *button = qmltest::findText(page, QStringLiteral("返回首页"));
        QVERIFY(button);
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QCOMPARE(router.location(), QStringLiteral("/home"));
    }

    void desktopBackRequestsPop_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("Esc") << QStringLiteral("Esc");
        QTest::newRow("Alt+Left") << QStringLiteral("Alt+Left");
        QTest::newRow("mouse back button") << QStringLiteral("mouse");
    }
    void desktopBackRequestsPop()
    {
        QFETCH(QString, request);
        Router &router = m_harness.router();
        router.go(QStringLiteral("/home"));
        // 关于 asks for nothing that needs the sign-in these checks go without (设置 asks for the
        // account's identities): no login comes over it once its answers are in.
        [[maybe_unused]] auto about = router.pushNamed(QStringLiteral("about"));
        QVERIFY(answersSettled());
        QCOMPARE(router.location(), QStringLiteral("/about"));
        QVERIFY(QTest::qWaitForWindowActive(m_harness.window)); // shortcuts act in the active window only

        if (request == QLatin1String("Esc"))
            QTest::keyClick(m_harness.window, Qt::Key_Escape);
        else if (request == QLatin1String("Alt+Left"))
            QTest::keyClick(m_harness.window, Qt::Key_Left, Qt::AltModifier);
        else
            QTest::mouseClick(m_harness.window, Qt::BackButton, {}, QPoint(100, 300));
        QCOMPARE(router.location(), QStringLiteral("/home"));
    }

    void loadsTheServiceDialogs()
    {
        Router &router = m_harness.router();
        router.go(QStringLiteral("/home"));
        QCoreApplication::processEvents();
        auto &dialogs = static_cast<QmlDialogService &>(m_harness.container->read(dialogServiceProvider));
        PopupInfo popup;
        popup.name = QStringLiteral("p");
        popup.imageUrl = QStringLiteral("file:///no-picture.png"); // refused: the logo shows
        popup.buttonText = QStringLiteral("查看活动");
        [[maybe_unused]] auto shownPopup = PopupDialog::showPopup(dialogs, popup);
        UpgradeInfo info;
        info.hasUpdate = true;
        info.forceUpdate = true;
        info.latestVersion = QStringLiteral("2.0.0");
        info.description = QStringLiteral("修复已知问题");
        [[maybe_unused]] auto shownUpdate = UpdateDialog::show(dialogs, info);
        QCoreApplication::processEvents();
        const QList<DialogRequest *> open = dialogs.openRequests();
        QCOMPARE(open.size(), 2);
        QVERIFY(qmltest::findText(m_harness.window->contentItem(), QStringLiteral("发现新版本 2.0.0")));
        QVERIFY(qmltest::findText(m_harness.window->contentItem(), QStringLiteral("前往下载")));
        // Neither a popup nor a mandatory update takes a back request.
        QTest::keyClick(m_harness.window, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QCOMPARE(dialogs.openRequests().size(), 2);
        for (DialogRequest *request : open)
            request->dismiss();
        QCoreApplication::processEvents();
    }

    // Pictures with rounded corners show under a renderer that runs no shaders (the tests' own,
    // Qt Quick's software renderer), square rather than not at all.
    void roundedPicturesShowWithoutShaders_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QPointF>("probe"); // where the picture is red, in parts of its size
        QTest::newRow("popup") << QStringLiteral("popupRoundedPicture") << QPointF(0.5, 0.5);
        QTest::newRow("work player logo") << QStringLiteral("workPlayerLogo") << QPointF(0.15, 0.5);
    }
    void roundedPicturesShowWithoutShaders()
    {
        QFETCH(QString, picture);
        QFETCH(QPointF, probe);
        QCOMPARE(m_harness.window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
        Router &router = m_harness.router();
        router.go(QStringLiteral("/home"));
        QCoreApplication::processEvents();
        auto &dialogs = static_cast<QmlDialogService &>(m_harness.container->read(dialogServiceProvider));
        std::optional<QCoro::Task<>> shownPopup;
        if (picture == QLatin1String("popupRoundedPicture")) {
            QImage filled(64, 64, QImage::Format_RGB32);
            filled.fill(Qt::red);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(filled.save(&buffer, "PNG"));
            const QString path = QStringLiteral("/static/images/red-%1.png").arg(QTest::currentDataTag());
            m_harness.service.route("GET", path, [png](const FakeRequest &) {
                return FakeReply::raw(200, png, {{"Content-Type", "image/png"}});
            });
            PopupInfo popup;
            popup.name = QStringLiteral("p");
            popup.imageUrl = m_harness.service.url(path).toString();
            popup.buttonText = QStringLiteral("查看活动");
            shownPopup.emplace(PopupDialog::showPopup(dialogs, popup));
        } else {
            [[maybe_unused]] auto shown = router.pushNamed(QStringLiteral("workPlayer"), record());
        }
        const auto cleanUp = qScopeGuard([&] {
            for (DialogRequest *request : dialogs.openRequests())
                request->dismiss();
            while (router.canPop())
                router.pop();
            QCoreApplication::processEvents();
        });
        QQuickItem *item = nullptr;
        QTRY_VERIFY((item = qmltest::findItem(m_harness.window->contentItem(), picture)) && item->isVisible());
        // Read where the picture is on each try: a pushed page slides in.
        QColor seen;
        const auto showsRed = [&] {
            const QImage shot = m_harness.window->grabWindow();
            const QPoint at = item->mapToScene(QPointF(item->width() * probe.x(), item->height() * probe.y())).toPoint();
            seen = shot.rect().contains(at) ? shot.pixelColor(at) : QColor();
            return seen.red() > 180 && seen.green() < 120 && seen.blue() < 120;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(showsRed(), qPrintable(seen.name()), 3000);
    }

    // The popup's picture, narrower or wider than the popup, is drawn across its whole width at
    // its own proportions; the rounded picture is the picture itself, so the corners it rounds are
    // the picture's.
    void popupPictureFillsItsWidth_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::newRow("narrower") << QSize(64, 48);
        QTest::newRow("wider") << QSize(900, 300);
    }
    void popupPictureFillsItsWidth()
    {
        QFETCH(QSize, picture);
        m_harness.router().go(QStringLiteral("/home"));
        QCoreApplication::processEvents();
        QImage filled(picture, QImage::Format_RGB32);
        filled.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(filled.save(&buffer, "PNG"));
        const QString path = QStringLiteral("/test-pictures/fit-%1.png").arg(QTest::currentDataTag());
        m_harness.service.route("GET", path, [png](const FakeRequest &) {
            return FakeReply::raw(200, png, {{"Content-Type", "image/png"}});
        });
        auto &dialogs = static_cast<QmlDialogService &>(m_harness.container->read(dialogServiceProvider));
        PopupInfo popup;
        popup.name = QStringLiteral("p");
        popup.imageUrl = m_harness.service.url(path).toString();
        popup.buttonText = QStringLiteral("查看活动");
        [[maybe_unused]] auto shown = PopupDialog::showPopup(dialogs, popup);
        const auto cleanUp = qScopeGuard([&] {
            for (DialogRequest *request : dialogs.openRequests())
                request->dismiss();
            QCoreApplication::processEvents();
        });
        // This popup's picture (another may still be fading out).
        QQuickItem *rounded = nullptr;
        const std::function<QQuickItem *(QQuickItem *)> pictureIn = [&](QQuickItem *item) -> QQuickItem * {
            if (item->objectName() == QLatin1String("popupRoundedPicture") && item->property("source").toUrl().path() == path)
                return item;
            for (QQuickItem *child : item->childItems()) {
                if (QQuickItem *found = pictureIn(child))
                    return found;
            }
            return nullptr;
        };
        QTRY_VERIFY((rounded = pictureIn(m_harness.window->contentItem())) && rounded->isVisible()
                    && rounded->property("status").toInt() == 1); // Image.Ready
        QQuickItem *box = rounded->parentItem();
        QCOMPARE(box->objectName(), QStringLiteral("popupPictureButton"));
        // The popup's width less its insets: 420 - 16 - 16.
        QCOMPARE(box->width(), 388.0);
        QTRY_COMPARE(rounded->property("paintedWidth").toReal(), box->width());
        QCOMPARE(rounded->property("paintedHeight").toReal(), box->width() * picture.height() / picture.width());
        QCOMPARE(rounded->size(), QSizeF(rounded->property("paintedWidth").toReal(), rounded->property("paintedHeight").toReal()));
    }

    // Esc only dismisses: on the shell's own page it does nothing, while two full back requests
    // still leave.
    void escapeNeverLeavesTheShell()
    {
        Router &router = m_harness.router();
        router.go(QStringLiteral("/home"));
        QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(m_harness.window, Qt::Key_Escape);
        QCOMPARE(router.location(), QStringLiteral("/home"));
        QVERIFY(m_harness.appExit->codes.isEmpty());

        QTest::keyClick(m_harness.window, Qt::Key_Left, Qt::AltModifier);
        QVERIFY(m_harness.appExit->codes.isEmpty());
        QTest::keyClick(m_harness.window, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(m_harness.appExit->codes, QList<int>{0});
    }

    // The home list's header keeps its size while the home is hidden (another page or tab over
    // it), so coming back shows the list where the user left it, even when featured templates
    // arrived meanwhile.
    void homeKeepsItsPlaceUnderAnotherPage()
    {
        addCatalogueRoutes(m_harness.service)->seedSamples();
        Router &router = m_harness.router();
        router.go(QStringLiteral("/home"));
        // The shell may still be replacing an earlier home: the list is looked up afresh each time.
        QPointer<QQuickItem> list;
        const auto findList = [this, &list] {
            list = qmltest::findItem(m_harness.window->contentItem(), QStringLiteral("homeList"));
            return list && list->isVisible();
        };
        const auto stateOf = [](QQuickItem *item) {
            HomePageState *home = nullptr;
            for (QQuickItem *up = item; up && !home; up = up->parentItem())
                home = up->findChild<HomePageState *>(QString(), Qt::FindDirectChildrenOnly);
            return home;
        };
        // Earlier tests met a stand-in without the catalogue: the home shows its error until a retry.
        QTRY_VERIFY((findList(), list && stateOf(list)));
        stateOf(list)->retry();
        QTRY_VERIFY(findList() && list->property("contentHeight").toDouble() > list->height() + 600);
        // Frames lay the list out again, hidden or shown.
        const auto renderFrames = [this] {
            int frames = 0;
            const QMetaObject::Connection counting =
                connect(m_harness.window, &QQuickWindow::frameSwapped, this, [this, &frames] {
                    if (++frames < 3)
                        m_harness.window->update();
                });
            m_harness.window->update();
            QTRY_VERIFY(frames >= 3);
            disconnect(counting);
        };

        // Wait until the home the shell shows stays the same over a few frames.
        QPointer<QQuickItem> seen;
        QTRY_VERIFY((seen = list, renderFrames(), findList() && list == seen));
        const QPointer<HomePageState> home = stateOf(list);
        QVERIFY(home);
        list->setProperty("contentY", list->property("originY"));

        // Hidden as under a pushed page or another tab.
        QQuickItem *page = list;
        while (page && !page->inherits("QQuickPage"))
            page = page->parentItem();
        QVERIFY(page);
        page->setVisible(false);
        renderFrames();
        QVERIFY(home && list);
        awaitTask(home->loadMore()); // featured templates arriving meanwhile
        renderFrames();
        page->setVisible(true);
        renderFrames();
        QVERIFY(list);
        const auto offset = [&list] {
            return list->property("contentY").toDouble() - list->property("originY").toDouble();
        };
        QCOMPARE(offset(), 0.0);

        // Maximised, then restored: the header's height follows the width, the list stays at its top.
        const QSize size = m_harness.window->size();
        m_harness.window->resize(1920, 1050);
        renderFrames();
        QVERIFY(list);
        m_harness.window->resize(size);
        renderFrames();
        QVERIFY(list);
        QCOMPARE(offset(), 0.0);
    }

    // On a maximised window a page keeps its controls to a centred column instead of stretching
    // them from edge to edge.
    void wideWindowKeepsToACentredColumn_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariant>("extra");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("column");
        const int list = AppTheme::kListWidth;
        const int text = AppTheme::kTextMeasure;
        const QVariant none;
        QTest::newRow("purchase pay button") << QStringLiteral("purchasePackage") << none << QStringLiteral("payButton") << list;
        QTest::newRow("purchase cards") << QStringLiteral("purchasePackage") << none << QStringLiteral("packageCard") << list;
        QTest::newRow("correction text") << QStringLiteral("textCorrection") << QVariant(QStringLiteral("银行门口"))
                                         << QStringLiteral("correctionText") << text;
        QTest::newRow("correction finish") << QStringLiteral("textCorrection") << QVariant(QStringLiteral("银行门口"))
                                           << QStringLiteral("finishButton") << text;
        QTest::newRow("template search cancel") << QStringLiteral("templateSearch") << none
                                                << QStringLiteral("templateSearchCancel") << list;
        QTest::newRow("templates search entry") << QStringLiteral("templates") << none
                                                << QStringLiteral("templateSearchEntry") << list;
        QTest::newRow("device manage buttons") << QStringLiteral("deviceManage") << QVariant() << QStringLiteral("importButton") << list;
        QTest::newRow("works to send") << QStringLiteral("selectWorks") << none << QStringLiteral("confirmWorksButton") << list;
    }
    void wideWindowKeepsToACentredColumn()
    {
        QFETCH(QString, route);
        QFETCH(QVariant, extra);
        QFETCH(QString, control);
        QFETCH(int, column);
        FakeOrderRoutes::install(m_harness.service);
        if (route == QLatin1String("deviceManage"))
            extra = extraFor(route, m_harness.sharedConnection());
        const QSize size = m_harness.window->size();
        const auto restoreSize = qScopeGuard([this, size] { m_harness.window->resize(size); });
        m_harness.window->resize(1920, 1040);
        QTRY_COMPARE(m_harness.window->contentItem()->width(), 1920.0);
        Router &router = m_harness.router();
        router.go(QStringLiteral("/home"));
        [[maybe_unused]] auto shown = router.pushNamed(route, extra);
        const auto leave = qScopeGuard([&router] {
            while (router.canPop())
                router.pop();
            QCoreApplication::processEvents();
        });
        QQuickItem *item = nullptr;
        QTRY_VERIFY((item = qmltest::findItem(m_harness.currentRootPage(), control)) && item->isVisible()
                    && item->width() > 0);
        // The page at rest: it slides in.
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        const QRectF placed = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const qreal left = (1920 - column) / 2.0;
        QVERIFY2(placed.left() >= left - 0.5 && placed.right() <= left + column + 0.5,
                 qPrintable(QStringLiteral("from x %1 to %2").arg(placed.left()).arg(placed.right())));
    }

    // Choosing a package moves its benefits column into the middle of the sideways row, as far as
    // the row scrolls; wherever it comes to rest, no column's text is cut by the row's edges.
    void choosingAPackageBringsItsBenefitsIntoView()
    {
        FakeOrderRoutes::install(m_harness.service);
        // The window's own size, narrower than the label column and the four packages' columns.
        const QSize size = m_harness.window->size();
        const auto restoreSize = qScopeGuard([this, size] { m_harness.window->resize(size); });
        m_harness.window->resize(420, 800);
        QTRY_COMPARE(m_harness.window->contentItem()->width(), 420.0);
        Router &router = m_harness.router();
        router.go(QStringLiteral("/home"));
        [[maybe_unused]] auto shown = router.pushNamed(QStringLiteral("purchasePackage"));
        QCoreApplication::processEvents();
        QPointer<QQuickItem> page = m_harness.currentRootPage();
        QVERIFY(page);
        QQuickItem *row = qmltest::findItem(page, QStringLiteral("benefitsRow"));
        QVERIFY(row);
        QTRY_VERIFY(row->isVisible() && row->width() > 0 && qmltest::findText(page, QStringLiteral("共300条")));
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool()); // slid in: the click lands on the card
        const qreal reach = row->property("contentWidth").toReal() - row->width();
        QVERIFY2(reach > 0, "the window is wide enough to show every column");
        QCOMPARE(row->property("contentX").toReal(), 0.0); // the default package is the second
        // The text of a cell the row's edge runs through, or empty.
        const auto cutText = [row] {
            const std::function<QString(QQuickItem *)> find = [&](QQuickItem *item) -> QString {
                if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) {
                    const qreal painted = item->property("contentWidth").toReal();
                    const qreal left = item->mapToItem(row, QPointF((item->width() - painted) / 2, 0)).x();
                    const qreal right = left + painted;
                    if ((left < 0 && right > 0) || (left < row->width() && right > row->width()))
                        return item->property("text").toString();
                }
                for (QQuickItem *child : item->childItems()) {
                    if (const QString cut = find(child); !cut.isEmpty())
                        return cut;
                }
                return {};
            };
            return find(row->property("contentItem").value<QQuickItem *>());
        };
        QCOMPARE(cutText(), QString());

        qmltest::click(qmltest::findText(page, QStringLiteral("共100条")));
        QObject *centring = nullptr;
        for (QObject *child : row->findChildren<QObject *>()) {
            if (child->inherits("QQuickNumberAnimation"))
                centring = child;
        }
        QVERIFY(centring);
        QTRY_VERIFY(row->property("contentX").toReal() > 0);
        QTRY_VERIFY(!centring->property("running").toBool());
        QCOMPARE(cutText(), QString());
        qmltest::click(qmltest::findText(page, QStringLiteral("共300条")));
        QTRY_COMPARE(row->property("contentX").toReal(), reach);
        QCOMPARE(cutText(), QString());

        router.pop();
        QCoreApplication::processEvents();
    }

    // Each picked file's row previews that file, as a local file, through the shared player.
    void uploadRowsPreviewTheirFile()
    {
        Router &router = m_harness.router();
        QPointer<QQuickItem> page = openUploadPage();
        QVERIFY(page);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = qmltest::findItem(page, QStringLiteral("uploadRow"))) && row->isVisible());
        QQuickItem *play = qmltest::findItem(row, QStringLiteral("musicPlayButton"));
        QVERIFY(play && play->isVisible());
        QCOMPARE(play->property("url").toString(), m_harness.fileDialogs->defaultAnswer.value(0));
        QVERIFY(play->property("isLocal").toBool());
        QVERIFY(play->isEnabled());

        router.pop();
        QCoreApplication::processEvents();
    }

    // A picker that failed shows why on the page, with "重试", which opens the picker again.
    void uploadPickerFailureShowsWhyAndRetries()
    {
        Router &router = m_harness.router();
        m_harness.fileDialogs->failNext(QStringLiteral("无法打开文件对话框"));
        QPointer<QQuickItem> page = openUploadPage();
        QVERIFY(page);
        QQuickItem *error = nullptr;
        QTRY_VERIFY((error = qmltest::findText(page, QStringLiteral("选择文件失败：无法打开文件对话框")))
                    && error->isVisible());
        QCOMPARE(m_harness.currentRootPage(), page.data());
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool()); // slid in: the click lands on the button
        QQuickItem *retry = qmltest::findText(page, QStringLiteral("重试"));
        QVERIFY(retry && retry->isVisible());
        qmltest::click(retry);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = qmltest::findItem(page, QStringLiteral("uploadRow"))) && row->isVisible());
        QVERIFY(!error->isVisible());

        router.pop();
        QCoreApplication::processEvents();
    }

    // The upload's progress barrier covers the whole page: the app bar's back button, which
    // cannot leave while it shows, lies under it too.
    void uploadBarrierCoversTheAppBar()
    {
        Router &router = m_harness.router();
        QPointer<QQuickItem> page = openUploadPage();
        QVERIFY(page);
        QQuickItem *barrier = qmltest::findItem(page, QStringLiteral("uploadProgress"));
        QQuickItem *back = qmltest::findItem(page, QStringLiteral("appBarBack"));
        QVERIFY(barrier && back);
        const QRectF covered = barrier->mapRectToScene(QRectF(0, 0, barrier->width(), barrier->height()));
        QVERIFY2(covered.contains(back->mapRectToScene(QRectF(0, 0, back->width(), back->height()))),
                 qPrintable(QStringLiteral("barrier at y %1").arg(covered.top())));
        // Drawn over the bar: above the bar's own branch of the page.
        QQuickItem *bar = back;
        while (bar && bar->parentItem() != barrier->parentItem())
            bar = bar->parentItem();
        QVERIFY(bar);
        QVERIFY2(barrier->z() > bar->z(), qPrintable(QStringLiteral("bar at z %1").arg(bar->z())));

        router.pop();
        QCoreApplication::processEvents();
    }

    // 刷新 on the diagnostics page's storage card brings in the pull-down header while the list
    // refreshes, without the header's height feeding back into itself.
    void diagnosticsStorageRefreshes()
    {
        Router &router = m_harness.router();
        auto *world = new DevWorld(*m_harness.central, SimLoudspeaker::testSecrets());
        [[maybe_unused]] auto shown = router.pushNamed(QStringLiteral("rcspTest"));
        QQuickItem *page = m_harness.currentRootPage();
        QVERIFY(page);
        auto *state = page->findChild<JieliRcspTestPageState *>();
        QVERIFY(state);
        QCoro::waitFor(state->connectDevice(world->s1().bleDevice()));
        QQuickItem *refresh = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((refresh = qmltest::findItem(page, QStringLiteral("refreshButton"))) && refresh->isVisible()
                                     && state->fileCount() > 0,
                                 30000);
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        // Scrolled to the card, as the user does.
        QQuickItem *scroller = refresh->parentItem();
        while (scroller && !scroller->inherits("QQuickFlickable"))
            scroller = scroller->parentItem();
        QVERIFY(scroller);
        QQuickItem *content = scroller->property("contentItem").value<QQuickItem *>();
        scroller->setProperty("contentY", refresh->mapToItem(content, QPointF(0, 0)).y() - scroller->height() / 2);
        QCoreApplication::processEvents();
        qmltest::click(refresh);
        QTRY_VERIFY(state->refreshing());
        QTRY_VERIFY_WITH_TIMEOUT(!state->refreshing(), 30000);
        // A pull still tells what letting go will do.
        QQuickItem *list = qmltest::findItem(page, QStringLiteral("fileList"));
        QVERIFY(list);
        const qreal top = list->property("originY").toReal();
        list->setProperty("contentY", top - 20);
        QTRY_VERIFY(qmltest::showsText(page, QStringLiteral("下拉刷新")));
        list->setProperty("contentY", top - 80);
        QTRY_VERIFY(qmltest::showsText(page, QStringLiteral("松手刷新")));
        list->setProperty("contentY", top);
        QCoro::waitFor(state->disconnectDevice());
        QVERIFY(router.pop());
        QCoreApplication::processEvents();
    }

    // A device the diagnostics page's scan found shows its name, its id and its RSSI line inside
    // its tile (the RSSI line ran past the tile's lower edge).
    void diagnosticsScanTileHoldsItsLines()
    {
        Router &router = m_harness.router();
        auto *world = new DevWorld(*m_harness.central, SimLoudspeaker::testSecrets());
        Q_UNUSED(world);
        [[maybe_unused]] auto shown = router.pushNamed(QStringLiteral("rcspTest"));
        QQuickItem *page = m_harness.currentRootPage();
        QVERIFY(page);
        auto *state = page->findChild<JieliRcspTestPageState *>();
        QVERIFY(state);
        auto scanning = state->startScan();
        QQuickItem *tile = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tile = qmltest::findItem(page, QStringLiteral("scanTile"))) && tile->isVisible()
                                     && tile->height() > 0,
                                 30000);
        QStringList outside;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                if (child->isVisible() && child->inherits("QQuickText")) {
                    const QRectF at = child->mapRectToItem(tile, QRectF(0, 0, child->width(), child->height()));
                    if (at.top() < 0 || at.bottom() > tile->height() + 0.5)
                        outside << QStringLiteral("%1 at %2..%3 of %4")
                                       .arg(child->property("text").toString())
                                       .arg(at.top())
                                       .arg(at.bottom())
                                       .arg(tile->height());
                }
                walk(child);
            }
        };
        walk(tile);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u'\n')));
        QCoro::waitFor(state->stopScan());
        QVERIFY(router.pop());
        QCoreApplication::processEvents();
    }

    void screenLine_data()
    {
        QTest::addColumn<QSizeF>("logical");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QString>("line");
        QTest::newRow("integral") << QSizeF(420, 800) << 2.0
                                  << QStringLiteral("[Screen] logical: 420x800dp  physical: 840x1600px  dpr: 2.00");
        QTest::newRow("fractional") << QSizeF(411.4, 867.6) << 1.25
                                    << QStringLiteral("[Screen] logical: 411x868dp  physical: 514x1084px  dpr: 1.25");
    }
    void screenLine()
    {
        QFETCH(QSizeF, logical);
        QFETCH(qreal, ratio);
        QFETCH(QString, line);
        QCOMPARE(RootViewState::screenLine(logical, ratio), line);
    }

private:
    // Every answer in and what it set off done (a refused one opens the login a few posted turns
    // after it): no request out, then the answers' posted turns run, and still none out.
    bool answersSettled()
    {
        do {
            if (!QTest::qWaitFor([this] { return requestsInFlight() == 0; }, kStateWaitMs))
                return false;
            pumpEvents();
        } while (requestsInFlight() > 0);
        return true;
    }

    // Requests of the view still waiting for their answer.
    qsizetype requestsInFlight() const
    {
        const QList<QNetworkReply *> replies = m_harness.container->read(apiClientProvider).findChildren<QNetworkReply *>();
        return std::count_if(replies.cbegin(), replies.cend(), [](QNetworkReply *r) { return r->isRunning(); });
    }

    // The pages the root view holds; it mirrors the router's root stack.
    qsizetype rootDepth() const { return m_harness.routerView()->property("depth").toInt(); }

    // The checks look at pages at rest: their slides need not take the wall clock's time.
    FastAnimations m_animations{8};
    std::unique_ptr<qmltest::WarningRecorder> m_recorder;
    RootViewHarness m_harness;
};

QTEST_MAIN(TestQmlPages)
#include "test_qml_pages.moc"
