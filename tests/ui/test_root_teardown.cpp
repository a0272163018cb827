#include "features/auth/models/captcha_page_args.h"
#include "features/auth/pages/login_page_state.h"
#include "shared/services/dialog_service.h"
#include "ui/root_view_harness.h"

#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <optional>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

// Taking the root view down at exit, in a process of its own: a crash here ends the process.
class TestRootTeardown : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void endsCleanlyAfterADialogAndAFocusedPage()
    {
        RootViewHarness harness;
        QVERIFY(harness.start());
        harness.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(harness.window));
        Router &router = harness.router();
        router.go(QStringLiteral("/home"));
        QCoreApplication::processEvents();

        // A shared dialog over a page, closed by a back request...
        [[maybe_unused]] auto help = router.push(QStringLiteral("/help"));
        ConfirmDialogArgs args;
        args.content = QStringLiteral("确定要删除这个作品吗？");
        std::optional<QCoro::Task<std::optional<bool>>> dialog;
        dialog.emplace(harness.container->read(dialogServiceProvider).showConfirm(args));
        QCoreApplication::processEvents();
        QVERIFY(router.handleBack());
        QCoreApplication::processEvents();

        // ...then a page whose text field takes the keyboard focus.
        const CaptchaPageArgs captcha = phoneLoginCaptchaArgs(QStringLiteral("13800138000"), 60, 6);
        [[maybe_unused]] auto page = router.push(QStringLiteral("/captcha"), QVariant::fromValue(captcha));
        QCoreApplication::processEvents();
        QVERIFY(harness.window->activeFocusItem());

        unmountRoot(*harness.engine);
        harness.engine.reset();
    }
};

QTEST_MAIN(TestRootTeardown)
#include "test_root_teardown.moc"
