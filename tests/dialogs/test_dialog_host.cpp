#include "main_common.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/app_preferences.h"
#include "shared/services/qml_dialog_service.h"
#include "shared/features/share/export_dialog.h"
#include "shared/services/toaster.h"
#include "shared/widgets/shared_dialogs.h"
#include "support/qml_test_support.h"
#include "support/await_task.h"
#include "support/fake_app_exit.h"
#include "support/fake_platform.h"
#include "support/fake_service.h"
#include "support/manual_clock.h"

#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

using namespace std::chrono_literals;

namespace {
using qmltest::click;
using qmltest::findItem;
using qmltest::findText;

constexpr auto kWindow = R"(
import QtQuick
import QtQuick.Controls.Basic
import Miravo

Window {
    width: 420
    height: 800
    visible: true
    color: Theme.background

    Rectangle {
        objectName: "page"
        anchors.fill: parent
        color: Theme.surface

        Column {
            x: 20
            y: 20

            AbstractButton {
                property int clicks: 0

                objectName: "pageButton"
                width: 120
                height: 40
                onClicked: ++clicks

                FocusRing {}
            }
            Switch {
                objectName: "pageSwitch"
            }
        }
    }
    DialogHost {
        anchors.fill: parent
    }
    ToastHost {
        anchors.fill: parent
    }
}
)";
} // namespace

// The QML dialog host and toast host on an offscreen window: dialogs opened through the real
// DialogService, answered by clicks and keys.
class TestDialogHost : public QObject {
    Q_OBJECT

    std::unique_ptr<qmltest::WarningRecorder> warnings;

    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<MemoryKeyValueStore> store;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Router> router;
    std::shared_ptr<QmlDialogService> dialogs;
    std::shared_ptr<FakeAppExit> appExit;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    QQuickItem *item(const QString &name) { return findItem(window->contentItem(), name); }

    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(window, *c);
    }

    // The key, then the turn in which the host corrects a focus that left the dialog.
    QQuickItem *focusAfter(Qt::Key key)
    {
        QTest::keyClick(window, key);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return window->activeFocusItem();
    }

private Q_SLOTS:
    void init()
    {
        warnings = std::make_unique<qmltest::WarningRecorder>();
        store = std::make_shared<MemoryKeyValueStore>();
        clock = std::make_shared<ManualClock>();
        router = std::make_shared<Router>(QStringLiteral("/"), std::vector<std::shared_ptr<RouteObserver>>{});
        dialogs = std::make_shared<QmlDialogService>(router);
        appExit = std::make_shared<FakeAppExit>();
        container = std::make_unique<ProviderContainer>();
        container->overrideWith(keyValueStoreProvider, std::shared_ptr<KeyValueStore>(store));
        container->overrideWith(clockProvider, std::shared_ptr<Clock>(clock));
        container->overrideWith(dialogServiceProvider, std::shared_ptr<DialogService>(dialogs));
        container->overrideWith(routerProvider, router);
        engine = std::make_unique<QQmlApplicationEngine>();
        container->attachTo(engine.get());
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->loadData(kWindow, QUrl(QStringLiteral("qrc:/test/Host.qml")));
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
        QVERIFY2(window, qPrintable(warnings->text()));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    void cleanup()
    {
        unmountRoot(*engine);
        engine.reset();
        container.reset();
        dialogs.reset();
        router.reset();
        const std::unique_ptr<qmltest::WarningRecorder> recorded = std::move(warnings);
        QVERIFY2(recorded->isEmpty(), qPrintable(recorded->text()));
    }

    void confirmButtons_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::newRow("confirming") << "dialogConfirm" << std::optional<bool>(true);
        QTest::newRow("declining") << "dialogDecline" << std::optional<bool>(false);
        QTest::newRow("close icon") << "dialogClose" << std::optional<bool>();
    }
    void confirmButtons()
    {
        QFETCH(QString, control);
        QFETCH(std::optional<bool>, answer);
        auto task = ConfirmDialog::show(*dialogs, "确定删除这个作品吗？", "删除", "提示", QStringLiteral("取消"));
        QVERIFY(findText(window->contentItem(), QStringLiteral("确定删除这个作品吗？")));
        QVERIFY(findText(window->contentItem(), QStringLiteral("取消")));
        // A click outside the card does nothing.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(dialogs->openRequests().size(), 1);
        click(item(control));
        QCOMPARE(awaitTask(task), answer);
    }

    // Return and Enter press the focused button as Space does, once even when held; a dialog
    // that closes gives the focus back to it, with its ring.
    void pageButtonsByKeyboard()
    {
        QQuickItem *button = item("pageButton");
        QQuickItem *toggle = item("pageSwitch");
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), button);
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QCoreApplication::sendEvent(window, &held);
        QCOMPARE(button->property("clicks").toInt(), 2);
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), toggle);
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(toggle->property("checked").toBool());

        QTest::keyClick(window, Qt::Key_Backtab);
        QCOMPARE(window->activeFocusItem(), button);
        auto task = ConfirmDialog::show(*dialogs, "确定删除这个作品吗？", "删除", "提示", QStringLiteral("取消"));
        QTRY_VERIFY(item("dialogDecline") && item("dialogDecline")->hasActiveFocus() == false);
        QVERIFY(!button->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(awaitTask(task), std::optional<bool>());
        QTRY_COMPARE(window->activeFocusItem(), button);
        QVERIFY(findItem(button, QStringLiteral("focusRing"))->isVisible());
        QCOMPARE(button->property("clicks").toInt(), 2);
    }

    // A question's close icon is a button: Tab reaches it with its ring, and Return closes the
    // question without an answer.
    void questionCloseByKeyboard()
    {
        auto task = ConfirmDialog::show(*dialogs, "确定删除这个作品吗？", "删除", "提示", QStringLiteral("取消"));
        QQuickItem *close = item("dialogClose");
        QTRY_VERIFY(close && close->isVisible());
        for (int i = 0; i < 4 && window->activeFocusItem() != close; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), close);
        QVERIFY(findItem(close, QStringLiteral("focusRing"))->isVisible());
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(awaitTask(task), std::optional<bool>());
    }

    // A page behind that takes the focus by itself (a page completing its load) gives it to the
    // dialog without lighting a ring there; Tab then enters the dialog with one.
    void focusTakenBehindADialogShowsNoRing()
    {
        auto task = ConfirmDialog::show(*dialogs, "确定删除这个作品吗？", "删除", "提示", QStringLiteral("取消"));
        QQuickItem *close = item("dialogClose");
        QTRY_VERIFY(close && close->isVisible());
        item("pageButton")->forceActiveFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(!item("pageButton")->hasActiveFocus());
        QVERIFY(!findItem(close, QStringLiteral("focusRing"))->isVisible());
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *focused = window->activeFocusItem();
        QVERIFY(focused && findItem(focused, QStringLiteral("focusRing"))
                && findItem(focused, QStringLiteral("focusRing"))->isVisible());
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(awaitTask(task), std::optional<bool>());
    }

    // Shift+Tab walks a dialog's controls backwards and comes round from the first to the last.
    void backtabWalksBackwardsAndWraps()
    {
        auto task = ConfirmDialog::show(*dialogs, "确定删除这个作品吗？", "删除", "提示", QStringLiteral("取消"));
        QTRY_VERIFY(item("dialogClose") && item("dialogClose")->isVisible());
        const QList<QQuickItem *> controls{item("dialogClose"), item("dialogDecline"), item("dialogConfirm")};
        for (QQuickItem *control : controls)
            QCOMPARE(focusAfter(Qt::Key_Tab), control);
        QCOMPARE(focusAfter(Qt::Key_Tab), controls.first());
        for (qsizetype i = controls.size() - 1; i >= 0; --i) {
            QQuickItem *focused = focusAfter(Qt::Key_Backtab);
            QCOMPARE(focused, controls.at(i));
            QVERIFY(findItem(focused, QStringLiteral("focusRing"))->isVisible());
        }
        QCOMPARE(focusAfter(Qt::Key_Backtab), controls.last());
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(awaitTask(task), std::optional<bool>());
    }

    // A burst of clicks on a dialog's button: its first click answers and opens the next dialog
    // under the pointer; the rest of the burst (Qt flags only the second press as a double-click)
    // answers nothing there. A click of its own, after the interval, does.
    void aBurstOfClicksDoesNotAnswerTheDialogItOpened_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::newRow("double") << 2;
        QTest::newRow("triple") << 3;
        QTest::newRow("quadruple") << 4;
    }
    void aBurstOfClicksDoesNotAnswerTheDialogItOpened()
    {
        QFETCH(int, clicks);
        auto naming = ConfirmDialog::show(*dialogs, "作品名称", "确定", "提示", QStringLiteral("取消"));
        QTRY_VERIFY(findText(window->contentItem(), QStringLiteral("确定")));
        QQuickItem *first = findText(window->contentItem(), QStringLiteral("确定"));
        const QPoint at = first->mapToScene(QPointF(first->width() / 2, first->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(awaitTask(naming), std::optional<bool>(true));
        auto warning = ConfirmDialog::show(*dialogs, "下载提示", "确认下载", "提示", QStringLiteral("先去试听"));
        QTRY_VERIFY(findText(window->contentItem(), QStringLiteral("确认下载")));
        QQuickItem *second = findText(window->contentItem(), QStringLiteral("确认下载"));
        QVERIFY(second->contains(second->mapFromScene(at)));
        // The rest of the burst, 60 ms apart.
        for (int i = 1; i < clicks; ++i) {
            QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
            QTest::mouseClick(window, Qt::LeftButton, {}, at, 60);
            QCoreApplication::processEvents();
        }
        QVERIFY(!warning.isReady());
        QCOMPARE(dialogs->openRequests().size(), 1);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(awaitTask(warning), std::optional<bool>(true));
    }

    // Only a dialog that stands holds a burst: once the dialog a click opened has gone, the rest
    // of the burst reaches the page again, though not the button its first click clicked (a
    // button acts once a burst).
    void aBurstReachesThePageOnceItsDialogHasGone()
    {
        QQuickItem *button = item("pageButton");
        QQuickItem *toggle = item("pageSwitch");
        const auto centre = [](QQuickItem *control) {
            return control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint();
        };
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(button));
        auto confirm = ConfirmDialog::show(*dialogs, "内容", "好的");
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(awaitTask(confirm), std::optional<bool>());
        const bool checked = toggle->property("checked").toBool();
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(button), 60);
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(toggle), 60);
        QCOMPARE(button->property("clicks").toInt(), 1);
        QCOMPARE(toggle->property("checked").toBool(), !checked);
    }

    void backRequestsCloseBlurredDialogsOnly()
    {
        LoadingDialogHandle loading = LoadingDialog::show(*dialogs);
        auto confirm = ConfirmDialog::show(*dialogs, "内容", "好的");
        QVERIFY(!item("dialogDecline")->isVisible());
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(awaitTask(confirm), std::optional<bool>());
        // The loading dialog refuses back requests: keys and the mouse back button.
        QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
        QTest::mouseClick(window, Qt::BackButton, {}, QPoint(10, 10));
        QCOMPARE(dialogs->openRequests().size(), 1);
        QVERIFY(findText(window->contentItem(), QStringLiteral("加载中...")));
        loading.close();
        QVERIFY(dialogs->openRequests().isEmpty());
    }

    // A question asked over a page closes when that page goes (a send that ended while its page
    // asked about quitting), and never comes back over the next page at the same location.
    void aQuestionGoesWithItsPage()
    {
        [[maybe_unused]] auto first = router->push(QStringLiteral("/help"));
        auto confirm = ConfirmDialog::show(*dialogs, "内容", "好的");
        QCOMPARE(dialogs->openRequests().size(), 1);
        QVERIFY(router->pop());
        QVERIFY(spinUntil([&] { return confirm.isReady(); }));
        QCOMPARE(awaitTask(confirm), std::optional<bool>());
        [[maybe_unused]] auto second = router->push(QStringLiteral("/help"));
        QVERIFY(dialogs->openRequests().isEmpty());
        // A question over a page that stays, only covered, waits for it.
        auto kept = ConfirmDialog::show(*dialogs, "内容", "好的");
        [[maybe_unused]] auto above = router->push(QStringLiteral("/feedback"));
        QVERIFY(router->pop());
        QCOMPARE(dialogs->openRequests().size(), 1);
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(awaitTask(kept), std::optional<bool>());
    }

    // A dialog over the shell (a mandatory update, a popup) stays shown when a popup's jump or a tap
    // changes the tab: a tab is not a page over it. A page pushed over it, on the root stack or on
    // the tab's own stack, hides it until it goes.
    void aDialogOverTheShellStaysAcrossTabs()
    {
        router->go(QStringLiteral("/home"));
        auto confirm = ConfirmDialog::show(*dialogs, "内容", "好的");
        DialogRequest *request = dialogs->openRequests().value(0);
        QVERIFY(request);
        for (const char *tab : {"/profile", "/works", "/home"}) {
            router->go(QString::fromLatin1(tab));
            QVERIFY2(!request->covered(), tab);
        }
        [[maybe_unused]] auto above = router->push(QStringLiteral("/help"));
        QVERIFY(request->covered());
        QVERIFY(router->pop());
        QVERIFY(!request->covered());
        router->go(QStringLiteral("/profile"));
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(awaitTask(confirm), std::optional<bool>());
        QCOMPARE(router->location(), QStringLiteral("/profile"));
    }

    void inputDialogFiltersAndValidates()
    {
        auto task = InputDialog::show(*dialogs, "旧 名字!");
        QQuickItem *field = item("nameField");
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), QStringLiteral("旧 名字!"));
        QVERIFY(field->hasActiveFocus());

        click(item("clearName"));
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(!item("clearName")->isVisible());
        click(item("dialogConfirm"));
        QCOMPARE(dialogs->openRequests().size(), 1);

        type("my work, 2!");
        QCOMPARE(field->property("text").toString(), QStringLiteral("mywork2"));
        type("abcdef");
        QCOMPARE(field->property("text").toString(), QStringLiteral("mywork2abc"));
        click(item("dialogConfirm"));
        QCOMPARE(awaitTask(task), std::optional<QString>(QStringLiteral("mywork2abc")));
    }

    // Controls of the dialogs that only a mouse reached: Tab reaches them with a visible focus,
    // and Space and Enter both act.
    void dialogControlsByKeyboard_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::newRow("clear the name, Space") << "clearName" << int(Qt::Key_Space);
        QTest::newRow("clear the name, Enter") << "clearName" << int(Qt::Key_Return);
        QTest::newRow("cancel the download, Space") << "exportCancel" << int(Qt::Key_Space);
        QTest::newRow("cancel the download, Enter") << "exportCancel" << int(Qt::Key_Enter);
    }
    void dialogControlsByKeyboard()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        FakeService service(clock.get());
        service.hang(QStringLiteral("/works/w1.mp3"));
        QVERIFY(service.start());
        QTemporaryDir folder;
        std::optional<QCoro::Task<std::optional<QString>>> naming;
        std::optional<QCoro::Task<std::optional<bool>>> downloading;
        if (control == QLatin1String("clearName"))
            naming.emplace(InputDialog::show(*dialogs, "旧名字"));
        else
            downloading.emplace(ExportDialog::show(*container, service.url(QStringLiteral("/works/w1.mp3")).toString(),
                                                   folder.filePath(QStringLiteral("w1.mp3"))));
        QTRY_VERIFY(item(control) && item(control)->isVisible());
        QQuickItem *target = item(control);
        QVERIFY(!findItem(target, QStringLiteral("focusRing"))->isVisible());

        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), target);
        QVERIFY(findItem(target, QStringLiteral("focusRing"))->isVisible());
        QTest::keyClick(window, Qt::Key(key));
        if (naming) {
            QCOMPARE(item("nameField")->property("text").toString(), QString());
            QVERIFY(item("nameField")->hasActiveFocus()); // typing goes on in the field
            click(item("dialogDecline"));
            QCOMPARE(awaitTask(*naming), std::optional<QString>());
        } else {
            QCOMPARE(awaitTask(*downloading), std::optional<bool>());
            QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("w1.mp3"))));
        }
        QVERIFY(dialogs->openRequests().isEmpty());
    }

    void downloadHintRemembersTheTickedBox()
    {
        AppPreferences prefs(*store);
        auto task = DownloadHintDialog::show(*dialogs, prefs);
        click(item("dontShowAgainRow"));
        click(item("dialogConfirm"));
        QVERIFY(awaitTask(task));
        QVERIFY(prefs.downloadHintDismissed());
    }

    void refusingTheTermsExits()
    {
        auto task = UserTermDialog::requireConsent(*dialogs, *appExit);
        QVERIFY(findText(window->contentItem(), QStringLiteral("服务协议和隐私政策")));
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(dialogs->openRequests().size(), 1);
        click(item("refuseLink"));
        QVERIFY(!awaitTask(task));
        QCOMPARE(appExit->codes, QList<int>{0});
    }

    // A link opens its document above the dialog; back from the document, the same dialog
    // still waits for its answer.
    void termsLinkOpensTheDocumentAbove()
    {
        auto task = UserTermDialog::requireConsent(*dialogs, *appExit);
        QQuickItem *paragraph = item("termsParagraph");
        QVERIFY(paragraph);
        QVERIFY(QMetaObject::invokeMethod(paragraph, "linkActivated", Q_ARG(QString, QStringLiteral("privacy_policy"))));
        QVERIFY(router->location().startsWith(QStringLiteral("/markdown/privacy_policy")));
        QVERIFY(router->location().contains(QStringLiteral("title=")));
        QVERIFY(!findText(window->contentItem(), QStringLiteral("服务协议和隐私政策")));

        // The back request goes to the document, not to the dialog.
        QVERIFY(router->handleBack());
        QCOMPARE(dialogs->openRequests().size(), 1);
        QVERIFY(findText(window->contentItem(), QStringLiteral("服务协议和隐私政策")));
        click(item("agreeButton"));
        QVERIFY(awaitTask(task));
        QVERIFY(appExit->codes.isEmpty());
    }

    // The keyboard: Enter agrees; Tab walks the two links of the paragraph, then the buttons,
    // and never leaves the dialog for the page behind.
    void termsDialogByKeyboard()
    {
        auto task = UserTermDialog::requireConsent(*dialogs, *appExit);
        QTRY_VERIFY(item("agreeButton"));
        QQuickItem *paragraph = item("termsParagraph");
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), paragraph);
        QCOMPARE(paragraph->property("keyboardLink").toInt(), 0);
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(paragraph->property("keyboardLink").toInt(), 1);
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), item("agreeButton"));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), item("refuseLink"));
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(window->activeFocusItem());
        QCOMPARE(window->activeFocusItem(), paragraph);

        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Tab); // the agree button: Enter here agrees too
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(awaitTask(task));
        QVERIFY(appExit->codes.isEmpty());
    }

    void termsDialogEnterAgrees()
    {
        auto task = UserTermDialog::requireConsent(*dialogs, *appExit);
        QTRY_VERIFY(item("agreeButton"));
        QTest::keyClick(window, Qt::Key_Enter);
        QVERIFY(awaitTask(task));
        QVERIFY(appExit->codes.isEmpty());
    }

    void toastsStackAndLeaveOnTime()
    {
        Toaster &toaster = container->read(toasterProvider);
        toaster.show(QStringLiteral("已保存到本地"));
        clock->advance(1000ms);
        toaster.show(QStringLiteral("下载文件失败,请确保网络畅通，请稍后再试"));
        QVERIFY(findText(window->contentItem(), QStringLiteral("已保存到本地")));
        QVERIFY(findText(window->contentItem(), QStringLiteral("下载文件失败,请确保网络畅通，请稍后再试")));

        clock->advance(1250ms); // the short one has left, the long one stays longer
        QVERIFY(!findText(window->contentItem(), QStringLiteral("已保存到本地")));
        QVERIFY(findText(window->contentItem(), QStringLiteral("下载文件失败,请确保网络畅通，请稍后再试")));
        clock->advance(2600ms);
        QVERIFY(!findText(window->contentItem(), QStringLiteral("下载文件失败,请确保网络畅通，请稍后再试")));
    }
};

QTEST_MAIN(TestDialogHost)
#include "test_dialog_host.moc"
