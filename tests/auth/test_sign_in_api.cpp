/*
 * Tests of the sign-in API service and the send-code notifier, run against the fake service that
 * AppFixture wires in. One group checks what goes out: the exact bytes of each request body, key
 * order included, and which bearer token a signed-in binding carries. The others check what comes
 * back: how strictly answers are read, and which states and notifications a code request passes
 * through. Each test builds its own fixture, makes one or two calls, then reads the requests the
 * fake recorded or the state the notifier ended in.
 */
#include "features/auth/providers/send_code_notifier.h"
#include "features/auth/services/auth_api_service.h"
#include "support/app_fixture.h"

#include <QSignalSpy>

namespace {
// Shared by the body, strictness and state tests; the fake's recorded requests are looked up by
// method and this path.
constexpr auto sendCodePath = "/api/v1/auth/send-code";
}

class TestSignInApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row names a call, the path it posts to and the body expected byte for byte, so a
    // reordered or added key fails even where the JSON would parse equal. The logout row expects
    // an empty QByteArray: that call posts no body.
    void requestBodiesKeepTheirKeyOrder_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("send code") << "sendCode" << sendCodePath
                                   << QByteArray(R"({"phone_num":"13800000000","country_code":"+86","purpose":"bind_phone"})");
        QTest::newRow("phone login") << "phone" << "/api/v1/auth/login"
                                     << QByteArray(R"({"identity_type":"phone","identifier":"13800000000","code":"123456","platform":"ios"})");
        QTest::newRow("wechat login") << "wechat" << "/api/v1/auth/login"
                                      << QByteArray(R"({"identity_type":"wechat","code":"wx-ok","wechat_scene":"mobile","platform":"ios"})");
        QTest::newRow("binding with pending token")
            << "pending" << "/api/v1/auth/bind-phone"
            << QByteArray(R"({"phone":"13800000000","code":"123456","pending_token":"p1"})");
        QTest::newRow("refresh") << "refresh" << "/api/v1/auth/refresh-token" << QByteArray(R"({"refresh_token":"r1"})");
        QTest::newRow("logout has no body") << "logout" << "/api/v1/auth/logout" << QByteArray();
    }
    // Dispatches on the row's call name, and any name not matched falls through to logout. The
    // number and the code "123456" typed here must match the row bodies. Only the first POST
    // recorded on the row's path is compared.
    void requestBodiesKeepTheirKeyOrder()
    {
        QFETCH(QString, call);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        AppFixture f;
        AuthApiService &api = f.container.read(authApiServiceProvider);
        const QString phone = "13800000000";
        if (call == "sendCode")
            awaitTask(api.sendCode(phone, SendCodePurpose::bindPhone));
        else if (call == "phone")
            awaitTask(api.loginWithPhoneCode(phone, "123456"));
        else if (call == "wechat")
            awaitTask(api.loginWithWechat("wx-ok"));
        else if (call == "pending")
            awaitTask(api.bindPhoneWithPending(phone, "123456", "p1"));
        else if (call == "refresh")
            awaitTask(api.refreshToken("r1"));
        else
            awaitTask(api.logout());
        QCOMPARE(f.service.requests("POST", path).value(0).body, body);
    }

    // A refresh answer needs both tokens, while a login answer may lack the refresh token. A flag
    // given as a number, a count with a fraction and a count given as text are all refused.
    void answersAreReadStrictly_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("ok");
        QTest::newRow("refresh answer without refresh token") << "refresh" << QJsonObject{{"access_token", "a"}} << false;
        QTest::newRow("refresh answer with both") << "refresh" << QJsonObject{{"access_token", "a"}, {"refresh_token", "r"}} << true;
        QTest::newRow("login answer without refresh token")
            << "login" << QJsonObject{{"access_token", "a"}} << true;
        QTest::newRow("login answer with a number for a flag")
            << "login" << QJsonObject{{"access_token", "a"}, {"is_new_user", 1}} << false;
        QTest::newRow("send-code answer with a fraction") << "sendCode" << QJsonObject{{"resend_after", 1.5}} << false;
        QTest::newRow("send-code expire_in as text") << "sendCode" << QJsonObject{{"expire_in", "300"}} << false;
    }
    // The scripted answer is queued on the call's path before the call, so it is the answer the
    // call reads. An accepted refresh must yield exactly "a" and "r". An accepted login without a
    // refresh token still yields a pair, with an empty refresh part rather than no pair.
    void answersAreReadStrictly()
    {
        QFETCH(QString, call);
        QFETCH(QJsonObject, answer);
        QFETCH(bool, ok);
        AppFixture f;
        AuthApiService &api = f.container.read(authApiServiceProvider);
        const QString path = call == "refresh" ? "/api/v1/auth/refresh-token"
                           : call == "login"   ? "/api/v1/auth/login"
                                               : sendCodePath;
        f.service.enqueue("POST", path, FakeReply::json(200, answer));
        bool gotOk = false;
        QString error;
        if (call == "refresh") {
            const auto r = awaitTask(api.refreshToken("r"));
            gotOk = r.isOk();
            if (r.isOk())
                QCOMPARE(r.value(), (TokenPair{"a", "r"}));
        } else if (call == "login") {
            const auto r = awaitTask(api.loginWithPhoneCode("1", "2"));
            gotOk = r.isOk();
            if (r.isOk())
                QCOMPARE(r.value().tokens, std::optional(TokenPair{"a", ""}));
        } else {
            gotOk = awaitTask(api.sendCode("1", SendCodePurpose::login)).isOk();
        }
        QCOMPARE(gotOk, ok);
    }

    // With nothing stored, the binding carries the token passed to the call. Once a pair is saved,
    // the stored access token is used instead, so "stored" wins over "given". The second body
    // holds only phone and code.
    void signedInBindingCarriesTheGivenTokenOnlyWhenNoneIsStored()
    {
        AppFixture f;
        AuthApiService &api = f.container.read(authApiServiceProvider);
        awaitTask(api.bindPhone("13800000000", "123456", "given"));
        QCOMPARE(f.service.requests("POST", "/api/v1/auth/bind-phone").value(0).header("authorization"),
                 QByteArray("Bearer given"));
        QCoro::waitFor(f.tokens().saveTokens({"stored", "r"}));
        awaitTask(api.bindPhone("13800000000", "123456", "given"));
        QCOMPARE(f.service.requests("POST", "/api/v1/auth/bind-phone").value(1).header("authorization"),
                 QByteArray("Bearer stored"));
        QCOMPARE(f.service.requests("POST", "/api/v1/auth/bind-phone").value(1).body,
                 QByteArray(R"({"phone":"13800000000","code":"123456"})"));
    }

    // Counts out of range fall back to 60 s and 6 digits: code_length 0 or 100000, resend_after
    // 1e9 or -5. In-range values such as 8 digits or 30 s are kept. An unknown key alone changes
    // nothing, while resend_after given as text is an error whose message names the field.
    void sendCodeStates_data()
    {
        QTest::addColumn<QJsonObject>("answer"); // scripted 200 answer; empty: the stand-in's own
        QTest::addColumn<bool>("cooldown");
        QTest::addColumn<QString>("expected"); // "success 60/6" or the error message
        QTest::newRow("stand-in answer") << QJsonObject() << false << "success 60/6";
        QTest::newRow("empty answer object") << QJsonObject{{"x", 1}} << false << "success 60/6";
        QTest::newRow("own values") << QJsonObject{{"resend_after", 30}, {"code_length", 4}} << false << "success 30/4";
        // Counts the code page would be sized or held by: the usual ones instead.
        QTest::newRow("a hundred thousand digits") << QJsonObject{{"code_length", 100000}} << false << "success 60/6";
        QTest::newRow("no digits") << QJsonObject{{"code_length", 0}} << false << "success 60/6";
        QTest::newRow("eight digits") << QJsonObject{{"code_length", 8}} << false << "success 60/8";
        QTest::newRow("wait of 1e9 s") << QJsonObject{{"resend_after", 1e9}} << false << "success 60/6";
        QTest::newRow("negative wait") << QJsonObject{{"resend_after", -5}} << false << "success 60/6";
        QTest::newRow("resend_after as text")
            << QJsonObject{{"resend_after", "60"}} << false << "SendCodeResponse: 'resend_after' is not a number";
        QTest::newRow("cooldown") << QJsonObject() << true << "发送太频繁，请稍后重试";
    }
    // An empty answer leaves the fake's own reply in place, and cooldown makes the fake refuse the
    // send. The notifier is already Sending when sendCode returns, before the task is awaited.
    // Exactly two stateChanged signals follow, into Sending and into the outcome. The request
    // carries purpose "login", taken from the provider's argument, whatever the outcome.
    void sendCodeStates()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, cooldown);
        QFETCH(QString, expected);
        AppFixture f;
        f.routes->setCooldown(cooldown);
        if (!answer.isEmpty())
            f.service.enqueue("POST", sendCodePath, FakeReply::json(200, answer));
        const auto sender = f.container.watch(sendCodeProvider(SendCodePurpose::login));
        QSignalSpy changed(sender.get(), &SendCodeNotifier::stateChanged);
        auto sending = sender->sendCode("13800000000");
        QVERIFY(std::holds_alternative<SendCodeSending>(sender->state()));
        QCoro::waitFor(sending);
        QCOMPARE(changed.count(), 2);
        QString got;
        if (const auto *ok = std::get_if<SendCodeSuccess>(&sender->state()))
            got = QStringLiteral("success %1/%2").arg(ok->resendAfter).arg(ok->codeLength);
        else if (const auto *error = std::get_if<SendCodeError>(&sender->state()))
            got = error->message;
        QCOMPARE(got, expected);
        QCOMPARE(f.service.requests("POST", sendCodePath).value(0).json.toObject().value("purpose").toString(),
                 QStringLiteral("login"));
    }

    // The first send happens before the spy exists, so only the second send's two signals are
    // counted, even though its success equals the earlier one. While a handle is held, watching
    // the same purpose returns the same notifier. Once the last handle is reset, the next watch
    // gives a new notifier in Idle with the same purpose. The two sends count as two codes at the
    // fake.
    void eachSendNotifiesAndAReleasedSenderStartsIdle()
    {
        AppFixture f;
        auto sender = f.container.watch(sendCodeProvider(SendCodePurpose::bindPhone));
        QCoro::waitFor(sender->sendCode("13800000000"));
        QSignalSpy changed(sender.get(), &SendCodeNotifier::stateChanged);
        QCoro::waitFor(sender->sendCode("13800000000"));
        QCOMPARE(changed.count(), 2); // sending, then the same success again
        QCOMPARE(f.container.watch(sendCodeProvider(SendCodePurpose::bindPhone)), sender);

        sender.reset();
        const auto fresh = f.container.watch(sendCodeProvider(SendCodePurpose::bindPhone));
        QVERIFY(std::holds_alternative<SendCodeIdle>(fresh->state()));
        QCOMPARE(fresh->purpose(), SendCodePurpose::bindPhone);
        QCOMPARE(f.routes->codesSent, 2);
    }
};

QTEST_GUILESS_MAIN(TestSignInApi)
#include "test_sign_in_api.moc"
