/*
 * Drives the sign-in pages through the real QML view and checks that what the user types, clicks
 * and tabs to reaches the page's State objects. Each test pushes a named route on the harness
 * router. It then finds the page's State by type and its items by objectName, and acts with
 * synthetic keys and clicks. The harness and a warning recorder are set up once for the whole run.
 * After each test, the router is popped back to its root, the view must stop being busy, and any
 * recorded QML warning fails the test.
 */
#include "features/auth/models/captcha_page_args.h"
#include "features/auth/pages/captcha_page_state.h"
#include "features/auth/pages/login_page_state.h"
#include "features/auth/providers/auth_notifier.h"
#include "shared/core/api_client.h"
#include "ui/root_view_harness.h"

#include <QNetworkReply>
#include <QScopeGuard>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Imports the statically linked QML plugin so its types are registered before the harness loads
// the view.
Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

// Sends one key click per character, each converted to Latin-1, so only Latin-1 text such as
// digits and ASCII letters types as written.
void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Codes handed to recordCode, kept across calls; the code-page test clears it before typing and
// compares it afterwards.
QStringList g_codes;
// Submit handler for the code page: records the code it receives and always answers retry with a
// message, after which the test expects the page's code to be empty.
QCoro::Task<CaptchaSubmitOutcome> recordCode(ProviderContainer &, QString, QString code, CancelToken)
{
    g_codes << code;
    co_return CaptchaSubmitOutcome::retry(QStringLiteral("验证码错误，请重新输入"));
}

} // namespace

// The sign-in pages in the real view: what the user sees and types reaches their States.
class TestSignInPagesQml : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The recorder is created before the harness starts, so warnings raised while the view loads
    // are caught too; /home then serves as the root that cleanup pops back to.
    void initTestCase()
    {
        m_recorder = std::make_unique<qmltest::WarningRecorder>();
        QVERIFY(m_harness.start());
        m_harness.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_harness.window));
        m_harness.router().go(QStringLiteral("/home"));
    }

    void cleanupTestCase()
    {
        m_recorder.reset();
    }

    // Pops every page a test pushed and waits for the view's transition to end, then fails with
    // the text of any recorded warning.
    void cleanup()
    {
        Router &router = m_harness.router();
        while (router.canPop())
            router.pop();
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        QVERIFY2(m_recorder->isEmpty(), qPrintable(m_recorder->text()));
    }

    void loginPageTakesTheNumberAndTheConsent()
    {
        [[maybe_unused]] auto login = m_harness.router().pushNamed(QStringLiteral("login"));
        QQuickItem *page = m_harness.currentRootPage();
        QVERIFY(page);
        auto *state = page->findChild<LoginPageState *>();
        QVERIFY(state);
        for (const char *text : {"Miravo", "输入手机号", "未注册的手机号验证后自动创建账户"})
            QVERIFY2(qmltest::findText(page, QString::fromUtf8(text)), text);

        QQuickItem *field = qmltest::findItem(page, QStringLiteral("phoneField"));
        QVERIFY(field);
        field->forceActiveFocus();
        // The letter is dropped and input stops at eleven digits: 1380000 and 00012 give twelve
        // digits, cut to 13800000001.
        typeText(m_harness.window, QStringLiteral("1380000a00012"));
        QCOMPARE(state->phone(), QStringLiteral("13800000001"));

        // A tap on the row outside the links gives (and takes back) the consent.
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        QQuickItem *tick = qmltest::findItem(page, QStringLiteral("agreementTick"));
        QVERIFY(tick);
        qmltest::click(tick);
        QVERIFY(state->agreed());
        qmltest::click(tick);
        QVERIFY(!state->agreed());
    }

    // A keyboard user: the number takes the keys at once, Tab walks every control (the consent
    // tick and both links included) with a visible focus outline, Space and Enter act.
    void loginPageKeyboardWalk()
    {
        [[maybe_unused]] auto login = m_harness.router().pushNamed(QStringLiteral("login"));
        QQuickItem *page = m_harness.currentRootPage();
        QVERIFY(page);
        auto *state = page->findChild<LoginPageState *>();
        QVERIFY(state);
        QQuickItem *field = qmltest::findItem(page, QStringLiteral("phoneField"));
        // The page gives the phone field focus by itself; unlike the first test, nothing forces it
        // here.
        QTRY_VERIFY(field->hasActiveFocus());
        typeText(m_harness.window, QStringLiteral("13800000003"));
        QCOMPARE(state->phone(), QStringLiteral("13800000003"));
        // Waits for the push transition to end before tabbing.
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());

        // The Tab order after the phone field; each stop must report visualFocus and show a
        // focusRing child that is visible and wider than zero.
        const QStringList expected{QStringLiteral("sendCodeButton"), QStringLiteral("agreementTick"),
                                   QStringLiteral("agreementLink_user_agreement"),
                                   QStringLiteral("agreementLink_privacy_policy")};
        for (const QString &name : expected) {
            QTest::keyClick(m_harness.window, Qt::Key_Tab);
            QQuickItem *focused = m_harness.window->activeFocusItem();
            QVERIFY(focused);
            QCOMPARE(focused->objectName(), name);
            QVERIFY2(focused->property("visualFocus").toBool(), qPrintable(name));
            QQuickItem *ring = qmltest::findItem(focused, QStringLiteral("focusRing"));
            QVERIFY2(ring && ring->isVisible() && ring->width() > 0, qPrintable(name));
        }

        // Back to the tick: Space gives the consent, Enter takes it back.
        QTest::keyClick(m_harness.window, Qt::Key_Backtab);
        // Two Backtabs from the privacy-policy link step back through the user-agreement link to
        // the tick.
        QTest::keyClick(m_harness.window, Qt::Key_Backtab);
        QQuickItem *tick = qmltest::findItem(page, QStringLiteral("agreementTick"));
        QCOMPARE(m_harness.window->activeFocusItem(), tick);
        QTest::keyClick(m_harness.window, Qt::Key_Space);
        QVERIFY(state->agreed());
        QTest::keyClick(m_harness.window, Qt::Key_Return);
        QVERIFY(!state->agreed());

        // A click gives no outline.
        qmltest::click(tick);
        QVERIFY(state->agreed());
        // Focus that comes from a click sets no visualFocus, so the ring stays hidden.
        QVERIFY(!qmltest::findItem(tick, QStringLiteral("focusRing"))->isVisible());

        // Enter on a link opens its document.
        QTest::keyClick(m_harness.window, Qt::Key_Tab);
        // The click left focus on the tick, so one Tab reaches the first link.
        QCOMPARE(m_harness.window->activeFocusItem()->objectName(), QStringLiteral("agreementLink_user_agreement"));
        QTest::keyClick(m_harness.window, Qt::Key_Return);
        // Navigation may finish later, hence the retry; startsWith allows for more path after the
        // document name.
        QTRY_VERIFY(m_harness.router().location().startsWith(QStringLiteral("/markdown/user_agreement")));
    }

    void codePageShowsTheCodeLengthAndTakesDigits()
    {
        // With codeLength 4 the page builds codeBox0 to codeBox3 and no codeBox4; resendAfter 60
        // appears as the countdown text.
        CaptchaPageArgs args;
        args.phone = QStringLiteral("13800000002");
        args.resendAfter = 60;
        args.codeLength = 4;
        args.onSubmit = recordCode;
        [[maybe_unused]] auto shown = m_harness.router().pushNamed(QStringLiteral("captcha"), QVariant::fromValue(args));
        QQuickItem *page = m_harness.currentRootPage();
        QVERIFY(page);
        auto *state = page->findChild<CaptchaPageState *>();
        QVERIFY(state);
        // The argument made it through the view to the page.
        QCOMPARE(state->phone(), args.phone);
        QVERIFY(qmltest::findText(page, QStringLiteral("验证码已发送至+86 13800000002")));
        QCOMPARE(state->resendText(), QStringLiteral("60秒后重新获取验证码"));
        QVERIFY(qmltest::findText(page, QStringLiteral("60秒后重新获取验证码")));
        QVERIFY(qmltest::findItem(page, QStringLiteral("codeBox3")));
        QVERIFY(!qmltest::findItem(page, QStringLiteral("codeBox4")));

        g_codes.clear();
        QTRY_VERIFY(qmltest::findItem(page, QStringLiteral("codeInput"))->hasActiveFocus());
        // The x is dropped and the four digits submit once as 1234.
        typeText(m_harness.window, QStringLiteral("12x34"));
        QCOMPARE(g_codes, QStringList{QStringLiteral("1234")});
        QCOMPARE(state->code(), QString());
    }

    // Return in the phone field stands for 获取短信验证码 and acts only as the button would: while
    // a code is on its way, or a sign-in runs, it asks for nothing.
    void returnActsOnlyAsTheSendButton_data()
    {
        // Three rows: on the login page a code is already on its way or a sign-in is running, and
        // on the binding page a code is on its way.
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("signingIn");
        QTest::newRow("login, a code on its way") << "login" << false;
        QTest::newRow("login, a sign-in running") << "login" << true;
        QTest::newRow("binding, a code on its way") << "bindPhone" << false;
    }
    void returnActsOnlyAsTheSendButton()
    {
        QFETCH(QString, route);
        QFETCH(bool, signingIn);
        const QString sendPath = QStringLiteral("/api/v1/auth/send-code");
        const QString loginPath = QStringLiteral("/api/v1/auth/login");
        // Both endpoints hang, so their requests stay running and can be counted as live replies.
        m_harness.service.hang(sendPath);
        m_harness.service.hang(loginPath);
        ApiClient &api = m_harness.container->read(apiClientProvider);
        AuthNotifier &auth = m_harness.container->read(authProvider);
        // What hangs ends with the row, whatever it found.
        const auto release = qScopeGuard([&] {
            m_harness.service.clearFaults(sendPath);
            m_harness.service.clearFaults(loginPath);
            for (QNetworkReply *reply : api.findChildren<QNetworkReply *>())
                reply->abort();
            QTest::qWaitFor([&] { return auth.status() != AuthNotifier::Status::Loading; });
        });
        // The requests out to `path`: a press that asks sends at once.
        const auto out = [&api](const QString &path) {
            const QList<QNetworkReply *> replies = api.findChildren<QNetworkReply *>();
            return std::count_if(replies.cbegin(), replies.cend(),
                                 [&](QNetworkReply *reply) { return reply->isRunning() && reply->url().path() == path; });
        };
        // Starts a login that hangs on the login endpoint, keeping auth in Loading.
        if (signingIn) {
            [[maybe_unused]] auto login = auth.loginWithPhoneCode(QStringLiteral("13800000003"), QStringLiteral("123456"));
            QTRY_COMPARE(auth.status(), AuthNotifier::Status::Loading);
        }
        [[maybe_unused]] auto shown = m_harness.router().pushNamed(route);
        QQuickItem *page = m_harness.currentRootPage();
        QVERIFY(page);
        // Only the login page carries a consent; giving it means the button then depends only on
        // the number and on what is in flight.
        if (auto *login = page->findChild<LoginPageState *>())
            login->setAgreed(true);
        QQuickItem *field = qmltest::findItem(page, QStringLiteral("phoneField"));
        QTRY_VERIFY(field->hasActiveFocus());
        typeText(m_harness.window, QStringLiteral("13800000003"));
        QQuickItem *button = qmltest::findItem(page, QStringLiteral("sendCodeButton"));
        // The first Return sends one code request, which hangs, leaving the button disabled.
        if (!signingIn) {
            QTest::keyClick(m_harness.window, Qt::Key_Return);
            QTRY_COMPARE(out(sendPath), 1);
        }
        QVERIFY(!button->isEnabled());
        QTest::keyClick(m_harness.window, Qt::Key_Return);
        // Lets any request that the second Return would start get created before counting: still
        // one when a code is on its way, and none during a sign-in.
        QCoreApplication::processEvents();
        QCOMPARE(out(sendPath), signingIn ? 0 : 1);
    }

    void bindingPageLoads()
    {
        // Checks only that the binding page's texts are present.
        [[maybe_unused]] auto shown = m_harness.router().pushNamed(QStringLiteral("bindPhone"));
        QQuickItem *page = m_harness.currentRootPage();
        for (const char *text : {"绑定手机号", "输入手机号绑定账号", "获取短信验证码"})
            QVERIFY2(qmltest::findText(page, QString::fromUtf8(text)), text);
    }

private:
    // Created in initTestCase and destroyed in cleanupTestCase.
    std::unique_ptr<qmltest::WarningRecorder> m_recorder;
    // Built with the test object; initTestCase starts it and shows its window.
    RootViewHarness m_harness;
};

QTEST_MAIN(TestSignInPagesQml)
#include "test_sign_in_pages_qml.moc"
