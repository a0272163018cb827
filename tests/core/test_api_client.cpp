/*
 * Drives ApiClient, its token renewal and its HttpSender against the in-process FakeService of
 * ApiFixture, where time moves only when the ManualClock is advanced. Each test builds its own
 * fixture and scripts the service with enqueue, route, failNext, delay, hang or
 * expireAllAccessTokens. It then runs requests as QCoro tasks and checks both the result the
 * caller gets and what the service recorded through requests() and count(). The renewal tests
 * count POSTs to the refresh endpoint to show that concurrent 401s share one renewal and that
 * repeats carry the new bearer. Timeouts are reached by stepping the clock just past a limit, such
 * as 10001 ms against the 10 s receive limit, instead of waiting for it.
 */
#include "api_test_fixture.h"

#include "shared/core/cursor_pagination.h"
#include "shared/core/http_sender.h"
#include "shared/core/error_interceptor.h"
#include "shared/core/token_refresh_interceptor.h"
#include "shared/core/try_api_call.h"
#include "support/clock_pump.h"
#include "utils/logger.h"

#include <QJsonArray>
#include <QNetworkReply>

#include <vector>

using namespace std::chrono_literals;

namespace {
// Unwraps the failure of a result for tests that expect one. An Ok result aborts the whole run
// through qFatal instead of yielding a default error, so an unexpected success can never pass as a
// matching error type.
ApiError errorOf(const ApiResult<ApiResponse> &r)
{
    if (r.isOk())
        qFatal("expected a failure");
    return r.error();
}
} // namespace

// Each private slot is one QtTest case. A slot ending in _data supplies rows that QFETCH reads in
// the slot of the same name, which runs once per row with a fresh ApiFixture.
class TestApiClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With no sign-in and nothing written into DeviceInfo, the request still carries every device
    // header: fixed platform and channel values, empty strings for the descriptive fields and
    // "false" for the three flags, but no authorization header.
    void headersWithoutTokenAndBeforeTheDeviceIsDescribed()
    {
        ApiFixture f;
        QVERIFY(awaitTask(f.api().get("/api/v1/config/settings")).isErr()); // 404 is fine here
        // QList::value(0) gives a default FakeRequest when nothing was recorded, so a missing
        // request fails on the header checks instead of crashing.
        const FakeRequest r = f.service.requests().value(0);
        QVERIFY(!r.hasHeader("authorization"));
        QCOMPARE(r.header("x-platform"), QByteArray("windows"));
        QCOMPARE(r.header("x-app-channel"), QByteArray("corvane"));
        // Each descriptive header must be present with an empty value, not left out; QVERIFY2 puts
        // the header name into the failure message.
        for (const char *empty : {"x-app-version", "x-device-model", "x-device-manufacturer", "x-device-os-version",
                                  "x-device-name", "x-device-product-name"}) {
            QVERIFY2(r.hasHeader(empty), empty);
            QVERIFY2(r.header(empty).isEmpty(), empty);
        }
        QCOMPARE(r.header("x-device-is-emulator"), QByteArray("false"));
        QCOMPARE(r.header("x-device-is-rooted"), QByteArray("false"));
        QCOMPARE(r.header("x-device-has-proxy"), QByteArray("false"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        QVERIFY(r.header("accept-encoding").contains("gzip"));
    }

    // A value of printable ASCII goes out unchanged, but any other character makes the whole value
    // percent-encoded from UTF-8. That is why the space becomes %20 in the tab row yet stays
    // literal in the first row. In the last row the marks !*'() and ~ stay literal while é becomes
    // %C3%A9.
    void headerValues_data()
    {
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("printable ascii untouched") << "DESKTOP-1 (x)" << QByteArray("DESKTOP-1 (x)");
        QTest::newRow("chinese encoded whole") << "中文-PC" << QByteArray("%E4%B8%AD%E6%96%87-PC");
        QTest::newRow("tab encodes the whole value") << "A\tB C" << QByteArray("A%09B%20C");
        QTest::newRow("uri component marks kept") << "é!*'()~" << QByteArray("%C3%A9!*'()~");
    }
    void headerValues()
    {
        QFETCH(QString, deviceName);
        QFETCH(QByteArray, sent);
        ApiFixture f;
        f.signIn();
        f.api(); // built before the description is filled: the headers still see later values
        // These fields are written after api() has built the client, so the expected header values
        // show that they are taken from the shared DeviceInfo at send time.
        f.deviceInfo->deviceName = deviceName;
        f.deviceInfo->appVersion = "1.2.3";
        f.deviceInfo->hasProxy = true;
        awaitTask(f.api().get("/api/v1/users/profile"));
        const FakeRequest r = f.service.requests().value(0);
        QCOMPARE(r.header("x-device-name"), sent);
        QCOMPARE(r.header("x-app-version"), QByteArray("1.2.3"));
        QCOMPARE(r.header("x-device-has-proxy"), QByteArray("true"));
        // The bearer must be exactly the access token stored by signIn, compared as Latin-1 bytes.
        QCOMPARE(r.header("authorization"), "Bearer " + f.tokens.accessToken().toLatin1());
    }

    // Query parameters keep list order and a key may repeat. pageQuery puts page_size 20 and
    // next_cursor first, then both ids entries follow. The cursor's space and slash must arrive at
    // the service as the same text.
    void listQueryKeepsOrderAndRepeatedKeys()
    {
        ApiFixture f;
        f.service.enqueue("GET", "/api/v1/templates",
                          FakeReply::json(200, QJsonObject{{"data", QJsonArray{}},
                                                           {"pagination", QJsonObject{{"next_cursor", ""}}}}));
        QueryList query = pageQuery(QStringLiteral("c 2/3"));
        query.append(std::pair<QString, QString>("ids", "3"));
        query.append(std::pair<QString, QString>("ids", "7"));
        const auto result = awaitTask(f.api().get("/api/v1/templates", query));
        QVERIFY(result.isOk());
        const FakeRequest r = f.service.requests().value(0);
        QCOMPARE(r.query, (QueryList{{"page_size", "20"}, {"next_cursor", "c 2/3"}, {"ids", "3"}, {"ids", "7"}}));
        // An empty next_cursor in the reply parses to a page whose hasMore() is false. The parse
        // result is tested for truth before its value is dereferenced.
        const auto page = CursorPagination::fromJson(result.value().body.toObject().value("pagination").toObject());
        QVERIFY(page && !page.value->hasMore());
    }

    // Any single JSON value is accepted as a body, including a bare null, number or string with
    // spaces around it. Input that is not exactly one value, such as two comma-separated values or
    // text shaped like the inside of a bracket pair, yields Undefined.
    void bodiesAreRead_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QJsonValue>("body");
        QTest::newRow("object") << QByteArray(R"({"a":1})") << QJsonValue(QJsonObject{{"a", 1}});
        QTest::newRow("array") << QByteArray("[1, 2]") << QJsonValue(QJsonArray{1, 2});
        QTest::newRow("null") << QByteArray(" null ") << QJsonValue(QJsonValue::Null);
        QTest::newRow("number") << QByteArray("42") << QJsonValue(42);
        QTest::newRow("text") << QByteArray(R"("好")") << QJsonValue(QStringLiteral("好"));
        QTest::newRow("two values") << QByteArray("1, 2") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("a bracket pair's inside") << QByteArray("1] , [2") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("not json") << QByteArray("<html/>") << QJsonValue(QJsonValue::Undefined);
    }
    void bodiesAreRead()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QJsonValue, body);
        ApiFixture f;
        f.service.enqueue("GET", "/api/v1/config/settings", FakeReply::raw(200, raw, {{"Content-Type", "application/json"}}));
        const auto result = awaitTask(f.api().get("/api/v1/config/settings"));
        // A body that cannot be read as one JSON value still leaves a 200 as an Ok result; only
        // body becomes Undefined.
        QVERIFY(result.isOk());
        QCOMPARE(result.value().body, body);
    }

    // Fifty keys holding the same sentence make the body compressible. With the service
    // compressing its answers, the client must hand back an object identical to the one enqueued.
    void gzipAnswersAreDecoded()
    {
        ApiFixture f;
        f.service.gzip(true);
        QJsonObject big;
        for (int i = 0; i < 50; ++i)
            big.insert(QString::number(i), "repeated text to make compression worthwhile");
        f.service.enqueue("GET", "/api/v1/config/settings", FakeReply::json(200, big));
        const auto result = awaitTask(f.api().get("/api/v1/config/settings"));
        QVERIFY(result.isOk());
        QCOMPARE(result.value().body.toObject(), big);
    }

    // Known types get their own text unless the service sent a message, which then wins. An
    // unknown type, a missing type or a numeric type all map to internalServer. A text error, a
    // non-JSON body or non-UTF-8 bytes use the reason phrase of the status (503, 502, 500), and a
    // numeric type with no message gets the generic text.
    void errorBodies_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("known kind") << FakeReply::error(422, "quota_exceeded") << int(ApiErrorType::quotaExceeded)
                                    << "配额已用尽";
        QTest::newRow("service message wins")
            << FakeReply::error(429, "sms_send_cooldown", QStringLiteral("60 秒后再试"))
            << int(ApiErrorType::smsSendCooldown) << "60 秒后再试";
        QTest::newRow("unknown type keeps message")
            << FakeReply::error(400, "brand_new_kind", QStringLiteral("x"), QJsonObject{{"k", 1}})
            << int(ApiErrorType::internalServer) << "x";
        QTest::newRow("message without type") << FakeReply::errorWithoutType(400, "只有消息")
                                              << int(ApiErrorType::internalServer) << "只有消息";
        QTest::newRow("error as text uses the status phrase")
            << FakeReply::errorAsText(503, "down", "Service Unavailable") << int(ApiErrorType::internalServer)
            << "Service Unavailable";
        QTest::newRow("type as number") << FakeReply::errorTypeAsNumber(400, 42) << int(ApiErrorType::internalServer)
                                        << "网络请求出错，请稍后重试";
        QTest::newRow("body not json") << FakeReply::raw(502, "<html>bad gateway</html>")
                                       << int(ApiErrorType::internalServer) << "Bad Gateway";
        QTest::newRow("body not utf-8") << FakeReply::raw(500, QByteArray("{\"error\":\"\xff\xfe\"}"))
                                        << int(ApiErrorType::internalServer) << "Internal Server Error";
    }
    void errorBodies()
    {
        QFETCH(FakeReply, reply);
        QFETCH(int, kind);
        QFETCH(QString, text);
        ApiFixture f;
        f.service.enqueue("GET", "/api/v1/config/settings", reply);
        // No row is an authentication failure, so sessionInvalid must never fire.
        QSignalSpy invalid(&f.api(), &ApiClient::sessionInvalid);
        const ApiError e = errorOf(awaitTask(f.api().get("/api/v1/config/settings")));
        QCOMPARE(int(e.type()), kind);
        QCOMPARE(e.text(), text);
        QCOMPARE(invalid.count(), 0);
    }

    void unknownTypeKeepsTheDetails()
    {
        ApiFixture f;
        // The extra object passed here is what details() must hand back for an unknown type.
        f.service.failNext("GET", "/api/v1/config/settings", 400, "brand_new_kind", QStringLiteral("x"),
                           QJsonObject{{"field", "phone"}});
        const ApiError e = errorOf(awaitTask(f.api().get("/api/v1/config/settings")));
        // details() is optional, so value_or gives an empty object and a missing payload fails the
        // comparison instead of the dereference.
        QCOMPARE(e.details().value_or(QJsonObject()).value("field").toString(), QStringLiteral("phone"));
    }

    // Two client signals each fire once per matching failure. sessionInvalid fires for an
    // authentication error on a protected path with no bearer; phoneBindingRequired fires once the
    // signed-in user is marked as needing a phone. The final quota_exceeded failure must raise
    // neither, so the sum stays at 2.
    void globalReactions()
    {
        ApiFixture f;
        QSignalSpy invalid(&f.api(), &ApiClient::sessionInvalid);
        QSignalSpy phone(&f.api(), &ApiClient::phoneBindingRequired);
        // No bearer on a protected path: the sign-in is gone.
        QCOMPARE(errorOf(awaitTask(f.api().get("/api/v1/users/profile"))).type(), ApiErrorType::authentication);
        QCOMPARE(invalid.count(), 1);
        f.signIn();
        f.service.markNeedsPhone("u1");
        QCOMPARE(errorOf(awaitTask(f.api().get("/api/v1/users/profile"))).type(),
                 ApiErrorType::phoneBindingRequired);
        QCOMPARE(phone.count(), 1);
        f.service.failNext("GET", "/api/v1/config/settings", 422, "quota_exceeded");
        awaitTask(f.api().get("/api/v1/config/settings"));
        QCOMPARE(invalid.count() + phone.count(), 2);
    }

    // Three requests rejected for the expired token must all wait on one refresh POST. Each is
    // sent twice, first with the old bearer and then repeated, giving 6 profile calls of which
    // exactly 3 carry the new access token.
    void concurrentExpiredRequestsShareOneRenewal()
    {
        ApiFixture f;
        f.signIn();
        const QString oldAccess = f.tokens.accessToken();
        f.service.expireAllAccessTokens();
        f.service.route("GET", "/api/v1/users/profile",
                        [](const FakeRequest &r) { return FakeReply::json(200, QJsonObject{{"user", r.user}}); });

        // All three tasks are started before the first is awaited, so their first tries are in
        // flight together.
        auto a = f.api().get("/api/v1/users/profile");
        auto b = f.api().get("/api/v1/users/profile");
        auto c = f.api().get("/api/v1/users/profile");
        for (auto *task : {&a, &b, &c}) {
            const auto result = awaitTask(*task);
            QVERIFY(result.isOk());
            QCOMPARE(result.value().body.toObject().value("user").toString(), QStringLiteral("u1"));
        }
        QCOMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), 1);
        const QString newAccess = f.tokens.accessToken();
        QVERIFY(newAccess != oldAccess);
        const auto profileCalls = f.service.requests("GET", "/api/v1/users/profile");
        QCOMPARE(profileCalls.size(), 6);
        int repeats = 0;
        for (const FakeRequest &r : profileCalls)
            repeats += r.header("authorization") == "Bearer " + newAccess.toLatin1();
        QCOMPARE(repeats, 3);
    }

    // More requests than Qt opens connections to one host (6): the later ones go out with the old
    // bearer after the renewal and are repeated with the new one, without a second renewal.
    void burstWiderThanTheConnectionLimitRenewsOnce()
    {
        ApiFixture f;
        f.signIn();
        f.service.expireAllAccessTokens();
        f.service.route("GET", "/api/v1/users/profile",
                        [](const FakeRequest &r) { return FakeReply::json(200, QJsonObject{{"user", r.user}}); });
        // Each of the 12 requests is still sent exactly twice, giving 24 profile calls, while the
        // refresh endpoint sees one POST.
        constexpr int burst = 12;
        std::vector<QCoro::Task<ApiResult<ApiResponse>>> tasks;
        for (int i = 0; i < burst; ++i)
            tasks.push_back(f.api().get("/api/v1/users/profile"));
        for (auto &task : tasks)
            QVERIFY(awaitTask(task).isOk());
        QCOMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), 1);
        QCOMPARE(f.service.count("GET", "/api/v1/users/profile"), 2 * burst);
    }

    // A /works request is held 1000 ms by the service while a profile request triggers and
    // completes the renewal. When the held 401 arrives, it was for an older bearer than the stored
    // one. The client must simply repeat it, so the refresh count stays at 1.
    void lateAnswerToAnOldBearerIsRepeatedWithoutRenewal()
    {
        ApiFixture f;
        f.signIn();
        f.service.expireAllAccessTokens();
        f.service.route("GET", "/api/v1/users/profile",
                        [](const FakeRequest &r) { return FakeReply::json(200, QJsonObject{{"user", r.user}}); });
        f.service.route("GET", "/api/v1/works",
                        [](const FakeRequest &r) { return FakeReply::json(200, QJsonObject{{"user", r.user}}); });
        f.service.delay("/api/v1/works", 1000);
        auto late = f.api().get("/api/v1/works");
        QVERIFY(awaitTask(f.api().get("/api/v1/users/profile")).isOk()); // renews the pair
        QCOMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), 1);
        f.clock.advance(1000ms); // the old bearer's 401
        // QTRY_COMPARE turns the event loop until the repeat is recorded. The delay on /works also
        // holds the repeat's answer, hence the second advance.
        QTRY_COMPARE(f.service.count("GET", "/api/v1/works"), 2);
        f.clock.advance(1000ms); // the repeat's answer
        const auto result = awaitTask(late);
        QVERIFY(result.isOk());
        QCOMPARE(result.value().body.toObject().value("user").toString(), QStringLiteral("u1"));
        QCOMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), 1);
        // value(1) is the repeat; it must carry the access token stored now.
        QCOMPARE(f.service.requests("GET", "/api/v1/works").value(1).header("authorization"),
                 "Bearer " + f.tokens.accessToken().toLatin1());
    }

    // Every request waiting for one refused renewal receives the refusal, not only the first two.
    void everyWaiterOfARefusedRenewalGetsTheRefusal()
    {
        ApiFixture f;
        f.signIn();
        f.service.invalidateRefreshTokens();
        // onError is called directly on the interceptor with a made-up 401 of type
        // auth_access_token_expired. The service already refuses every refresh token.
        TokenRefreshInterceptor &refresh = f.api().tokenRefresh();
        ApiRequest request;
        request.method = "GET";
        request.path = "/api/v1/users/profile";
        request.setHeader("Authorization", "Bearer " + f.tokens.accessToken().toLatin1());
        ApiResponse expired;
        expired.status = 401;
        expired.body = QJsonObject{{"error", QJsonObject{{"type", "auth_access_token_expired"}}}};
        const HttpOutcome failure{TransportKind::badResponse, expired, QStringLiteral("badResponse")};
        // All eight onError tasks start before the first is awaited. Only one refresh POST may
        // follow, and its refusal has to reach each of them as authRefreshTokenInvalid.
        constexpr int waiters = 8;
        std::vector<QCoro::Task<HttpOutcome>> tasks;
        for (int i = 0; i < waiters; ++i)
            tasks.push_back(refresh.onError(request, failure));
        for (auto &task : tasks) {
            HttpOutcome outcome = awaitTask(task);
            QCOMPARE(ErrorInterceptor::errorOf(outcome).type(), ApiErrorType::authRefreshTokenInvalid);
        }
        QCOMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), 1);
    }

    // The refresh request uses device headers fixed when api() first builds the client. osVersion,
    // set before, is sent; model, set after, stays empty; deviceName is not sent at all. The
    // request carries no bearer, and the refresh token travels in the JSON body.
    void refreshClientSendsOnlyFrozenDeviceHeaders()
    {
        ApiFixture f;
        f.signIn();
        f.deviceInfo->osVersion = "Windows 23H2";
        f.api();                             // built now: these values are frozen for the refresh client
        f.deviceInfo->model = "filled later"; // not seen by it
        f.service.expireAllAccessTokens();
        awaitTask(f.api().get("/api/v1/users/profile"));
        const FakeRequest refresh = f.service.requests("POST", "/api/v1/auth/refresh-token").value(0);
        QVERIFY(!refresh.hasHeader("authorization"));
        QCOMPARE(refresh.header("x-device-os-version"), QByteArray("Windows 23H2"));
        QVERIFY(refresh.header("x-device-model").isEmpty());
        QVERIFY(!refresh.hasHeader("x-device-name"));
        QCOMPARE(refresh.json.toObject().value("refresh_token").toString(), f.tokens.refreshToken());
    }

    // Both paths end as authRefreshTokenInvalid. With an empty stored refresh token, no POST is
    // sent (0); otherwise the service refuses the single POST (1).
    void refusedRenewalSignsOut_data()
    {
        QTest::addColumn<bool>("emptyRefreshToken");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("refreshPosts");
        QTest::newRow("service refuses the refresh token") << false << int(ApiErrorType::authRefreshTokenInvalid) << 1;
        QTest::newRow("no refresh token stored") << true << int(ApiErrorType::authRefreshTokenInvalid) << 0;
    }
    void refusedRenewalSignsOut()
    {
        QFETCH(bool, emptyRefreshToken);
        QFETCH(int, kind);
        QFETCH(int, refreshPosts);
        ApiFixture f;
        f.signIn();
        if (emptyRefreshToken)
            awaitTask(f.tokens.saveTokens({f.tokens.accessToken(), ""}));
        f.service.expireAllAccessTokens();
        f.service.invalidateRefreshTokens();
        QSignalSpy invalid(&f.api(), &ApiClient::sessionInvalid);
        auto a = f.api().get("/api/v1/users/profile");
        auto b = f.api().get("/api/v1/users/profile");
        QCOMPARE(int(errorOf(awaitTask(a)).type()), kind);
        QCOMPARE(int(errorOf(awaitTask(b)).type()), kind);
        QCOMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), refreshPosts);
        QCOMPARE(invalid.count(), 2); // one pass of the reactions per failed request
    }

    // A refresh that fails with internal_server_error reaches the caller as that error. It is not
    // a refused token, so sessionInvalid stays silent and getTokens() still finds the stored pair.
    void refreshFailingWithAnotherKindKeepsTheUserSignedIn()
    {
        ApiFixture f;
        f.signIn();
        f.service.expireAllAccessTokens();
        f.service.failNext("POST", "/api/v1/auth/refresh-token", 500, "internal_server_error");
        QSignalSpy invalid(&f.api(), &ApiClient::sessionInvalid);
        QCOMPARE(errorOf(awaitTask(f.api().get("/api/v1/users/profile"))).type(), ApiErrorType::internalServer);
        QCOMPARE(invalid.count(), 0);
        QVERIFY(f.tokens.getTokens());
    }

    // The route fails every profile call with auth_access_token_invalid, so the repeat after the
    // renewal fails again. That second failure goes to the caller as it is: 2 profile calls and
    // only 1 refresh.
    void repeatFailingAgainIsNotRenewedTwice()
    {
        ApiFixture f;
        f.signIn();
        f.service.expireAllAccessTokens();
        f.service.route("GET", "/api/v1/users/profile",
                        [](const FakeRequest &) { return FakeReply::error(401, "auth_access_token_invalid"); });
        const ApiError e = errorOf(awaitTask(f.api().get("/api/v1/users/profile")));
        QCOMPARE(e.type(), ApiErrorType::authAccessTokenInvalid);
        QCOMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), 1);
        QCOMPARE(f.service.count("GET", "/api/v1/users/profile"), 2);
    }

    // Only the token-expiry kinds start a renewal. A 401 authentication_error, a 403 or a 500 each
    // come back with their own type and no refresh POST.
    void nonRefreshableFailuresPassStraightOn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("type");
        QTest::newRow("401 authentication_error") << 401 << "authentication_error";
        QTest::newRow("403") << 403 << "permission_error";
        QTest::newRow("500") << 500 << "internal_server_error";
    }
    void nonRefreshableFailuresPassStraightOn()
    {
        QFETCH(int, status);
        QFETCH(QString, type);
        ApiFixture f;
        f.signIn();
        f.service.failNext("GET", "/api/v1/users/profile", status, type);
        // ApiErrorTypes::type turns the mapped enum back into its wire name, so each row compares
        // against the string it sent.
        QCOMPARE(ApiErrorTypes::type(errorOf(awaitTask(f.api().get("/api/v1/users/profile"))).type()), type);
        QCOMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), 0);
    }

    // A streamed POST rejected for the expired token is renewed and sent again. received holds
    // exactly one copy of the two events, so the first try's 401 never reaches onChunk.
    void streamedRequestIsRefreshedAndRepeated()
    {
        ApiFixture f;
        f.signIn();
        f.service.expireAllAccessTokens();
        f.service.route("POST", "/api/v1/dubbing/tts", [](const FakeRequest &) {
            return FakeReply::events({{"data: {\"event\":\"progress\"}\n\n", 0}, {"data: {\"event\":\"done\"}\n\n", 0}});
        });
        QByteArray received;
        ApiRequest request;
        request.method = "POST";
        request.path = "/api/v1/dubbing/tts";
        request.body = ApiClient::encodeJson(QJsonObject{{"ssml", "<speak>你好</speak>"}});
        request.mode = ResponseMode::Stream;
        request.onChunk = [&received](const QByteArray &bytes) { received += bytes; };
        const auto result = awaitTask(f.api().send(request));
        QVERIFY(result.isOk());
        QCOMPARE(received, QByteArray("data: {\"event\":\"progress\"}\n\ndata: {\"event\":\"done\"}\n\n"));
        QCOMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), 1);
        QCOMPARE(f.service.count("POST", "/api/v1/dubbing/tts"), 2);
        // value(1) is the repeat. Its body must still decode to the same SSML, so the encoded body
        // is sent intact a second time.
        QCOMPARE(f.service.requests("POST", "/api/v1/dubbing/tts").value(1).json.toObject().value("ssml").toString(),
                 QStringLiteral("<speak>你好</speak>"));
    }

    void streamedDownloadIsHandedOnInBoundedPieces_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("requestBody"); // empty: none
        QTest::newRow("GET") << QByteArray("GET") << QByteArray();
        QTest::newRow("POST with a body") << QByteArray("POST") << QByteArray(R"({"tts_id":"t1"})");
    }
    void streamedDownloadIsHandedOnInBoundedPieces()
    {
        // A fast sender must not have its whole body read into memory ahead of the consumer.
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, requestBody);
        ApiFixture f;
        // 16 MiB of one byte, far larger than the bound on a single piece checked below.
        const QByteArray body(16 * 1024 * 1024, 'm');
        f.service.route(method, "/static/long.mp3", [&body](const FakeRequest &) { return FakeReply::raw(200, body); });
        ApiRequest request;
        request.method = method;
        request.path = "/static/long.mp3";
        // The GET row sends no body; the POST row shows that a request body does not change the
        // bounded reads.
        if (!requestBody.isEmpty())
            request.body = requestBody;
        request.mode = ResponseMode::Stream;
        qint64 received = 0;
        qint64 largest = 0;
        request.onChunk = [&](const QByteArray &bytes) {
            received += bytes.size();
            largest = std::max<qint64>(largest, bytes.size());
        };
        QVERIFY(awaitTask(f.api().send(request)).isOk());
        QCOMPARE(received, body.size());
        // Qt may go a little past its bound while the consumer's reads are reported back; unbounded,
        // pieces of several MB arrive.
        QVERIFY2(largest <= 2 * HttpSender::kStreamReadBufferBytes, QByteArray::number(largest).constData());
    }

    // A failed streamed request hands nothing to onChunk. Its error body is read whole and mapped,
    // giving quotaExceeded.
    void streamedFailureBodyIsReadBeforeMapping()
    {
        ApiFixture f;
        f.signIn();
        f.service.failNext("POST", "/api/v1/dubbing/export", 422, "quota_exceeded");
        ApiRequest request;
        request.method = "POST";
        request.path = "/api/v1/dubbing/export";
        request.mode = ResponseMode::Stream;
        bool chunked = false;
        request.onChunk = [&chunked](const QByteArray &) { chunked = true; };
        QCOMPARE(errorOf(awaitTask(f.api().send(request))).type(), ApiErrorType::quotaExceeded);
        QVERIFY(!chunked);
    }

    // The receive limit is 10 s: at 9999 ms the task is still pending, and 2 ms later (10001 ms)
    // it fails as connectionTimeout. A cancel through CancelToken ends as requestCancelled
    // instead, with its own type.
    void receiveTimeoutAndCancelAreToldApart()
    {
        ApiFixture f;
        f.service.hang("/api/v1/config/settings");
        auto timedOut = f.api().get("/api/v1/config/settings");
        // The clock only moves after the service has recorded the request, so the 9999 ms step
        // counts from a sent request.
        QTRY_COMPARE(f.service.count("GET", "/api/v1/config/settings"), 1);
        f.clock.advance(9999ms);
        QVERIFY(!timedOut.isReady());
        f.clock.advance(2ms);
        const ApiError timeout = errorOf(awaitTask(timedOut));
        QCOMPARE(timeout.type(), ApiErrorType::connectionTimeout);
        QCOMPARE(timeout.text(), QStringLiteral("网络连接超时，请检查网络"));

        CancelToken token;
        auto cancelled = f.api().post("/api/v1/config/settings", QJsonObject{}, token);
        // Two requests in total: the timed-out GET and this POST.
        QTRY_COMPARE(f.service.requests().size(), 2);
        token.cancel();
        QCOMPARE(errorOf(awaitTask(cancelled)).type(), ApiErrorType::requestCancelled);
        // Already cancelled: fails at once, nothing is sent.
        QCOMPARE(errorOf(awaitTask(f.api().post("/api/v1/config/settings", {}, token))).type(),
                 ApiErrorType::requestCancelled);
        QCOMPARE(f.service.requests().size(), 2);
    }

    // A cancel ends the request at once, also while it waits for a renewal that others share; the
    // renewal goes on for them.
    void aCancelWhileTheRenewalRunsEndsAtOnce()
    {
        ApiFixture f;
        f.signIn();
        f.service.expireAllAccessTokens();
        // The refresh answer is held 5000 ms, so both requests are parked on the renewal when the
        // cancel comes.
        f.service.delay("/api/v1/auth/refresh-token", 5000);
        const QString profile = QStringLiteral("/api/v1/users/profile");
        f.service.route("GET", profile,
                        [](const FakeRequest &r) { return FakeReply::json(200, QJsonObject{{"user", r.user}}); });
        CancelToken token;
        ApiRequest request;
        request.method = "GET";
        request.path = profile;
        // Only the first request carries the token; the second shares the same renewal and must be
        // unaffected.
        request.cancelToken = token;
        auto cancelled = f.api().send(request);
        auto waiting = f.api().get(profile);
        QTRY_COMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), 1);
        token.cancel();
        // Not a step of the clock: the renewal has not answered.
        QCOMPARE(errorOf(awaitTask(cancelled)).type(), ApiErrorType::requestCancelled);
        // The shared renewal is still held, so the other waiter has not finished.
        QVERIFY(!waiting.isReady());
        f.clock.advance(5000ms);
        QVERIFY(awaitTask(waiting).isOk());
        QCOMPARE(f.service.count("GET", profile), 3); // the two first tries, the waiting one's repeat
    }

    void stalledBodyTimesOutBetweenPieces()
    {
        ApiFixture f;
        // The service stalls partway through the answer. Advancing 10001 ms must end the request
        // as connectionTimeout, so the limit also covers the gap between pieces of the body.
        f.service.stallAfter("/api/v1/config/settings", 4);
        f.service.enqueue("GET", "/api/v1/config/settings", FakeReply::json(200, QJsonObject{{"k", "some value"}}));
        auto task = f.api().get("/api/v1/config/settings");
        QTRY_COMPARE(f.service.count("GET", "/api/v1/config/settings"), 1);
        f.clock.advance(10001ms);
        QCOMPARE(errorOf(awaitTask(task)).type(), ApiErrorType::connectionTimeout);
    }

    // The send limit holds until the whole body is out (Qt says "sent" after the head and a first
    // piece); once it is out, the wait for the answer is the receive limit's.
    void anUploadTheServiceStopsReadingIsASendTimeout_data()
    {
        // A 24 MiB body the service never reads hits the 1500 ms send limit. A 64-byte or 4 MiB
        // body that is read in full but never answered hits the 4 s receive limit instead.
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<bool>("serviceReads");
        QTest::addColumn<int>("kind");
        QTest::newRow("large body, never read") << qint64(24) * 1024 * 1024 << false << int(TransportKind::sendTimeout);
        QTest::newRow("small body read, never answered") << qint64(64) << true << int(TransportKind::receiveTimeout);
        QTest::newRow("large body read, never answered")
            << qint64(4) * 1024 * 1024 << true << int(TransportKind::receiveTimeout);
    }
    void anUploadTheServiceStopsReadingIsASendTimeout()
    {
        QFETCH(qint64, bodyBytes);
        QFETCH(bool, serviceReads);
        QFETCH(int, kind);
        ApiFixture f;
        const QString path = QStringLiteral("/api/v1/dubbing/upload");
        // The serviceReads rows use hang, whose body is read but never answered; the other row
        // uses stopReading.
        serviceReads ? f.service.hang(path) : f.service.stopReading(path);
        // HttpSender is used without ApiClient, so the outcome is the raw transport kind, not a
        // mapped ApiError.
        HttpSender sender(f.service.baseUrl(), f.clock);
        ApiRequest request;
        request.method = "POST";
        request.path = path;
        request.body = QByteArray(bodyBytes, 'x');
        request.sendTimeout = 1500ms;
        request.receiveTimeout = 4s; // past the send limit; the clock steps through it with real turns
        qint64 sent = 0;
        request.onUploadProgress = [&sent](qint64 done, qint64) { sent = std::max(sent, done); };
        QCoro::Task<HttpOutcome> task = sender.send(request);
        const std::optional<HttpOutcome> outcome = runWithEvents(f.clock, task, 60s);
        // An empty optional means the task did not finish within the 60 s bound.
        QVERIFY(outcome);
        QCOMPARE(transportKindName(outcome->kind), transportKindName(TransportKind(kind)));
        // Upload progress reaches the full size only in the rows where the service read the body,
        // so sent == bodyBytes must equal serviceReads.
        QCOMPARE(sent == bodyBytes, serviceReads);
    }

    // The reply outlives the send (it is deleted later): a sign of it that comes after the answer
    // (a signal queued before the end) touches nothing of the finished send and arms no timer.
    void signsAfterTheEndTouchNothing()
    {
        ApiFixture f;
        HttpSender sender(f.service.baseUrl(), f.clock);
        int progress = 0;
        {
            ApiRequest request;
            request.method = "POST";
            request.path = QStringLiteral("/api/v1/users/profile");
            request.body = QByteArray("{}");
            request.onUploadProgress = [&progress](qint64, qint64) { ++progress; };
            const HttpOutcome outcome = awaitTask(sender.send(request));
            QVERIFY(outcome.kind != TransportKind::cancelled);
        }
        // The finished replies are still children of the sender, so findChildren reaches them to
        // replay their signals.
        const QList<QNetworkReply *> replies = sender.findChildren<QNetworkReply *>();
        QVERIFY(!replies.isEmpty());
        const int before = progress;
        for (QNetworkReply *reply : replies) {
            // Each signal a reply can emit during a send is fired again by hand. None may call
            // onUploadProgress, whose request has already gone out of scope.
            Q_EMIT reply->requestSent();
            Q_EMIT reply->encrypted();
            Q_EMIT reply->metaDataChanged();
            Q_EMIT reply->readyRead();
            Q_EMIT reply->uploadProgress(2, 2);
        }
        QCOMPARE(progress, before);
        // Advancing the clock and processing events would fire any timer those signals armed; the
        // test requires that this has no effect.
        f.clock.advance(60s);
        QCoreApplication::processEvents();
    }

    // A renewal's answer that comes after a sign-out, or after a sign-in with another pair, stores
    // nothing: the user stays signed out, or keeps the newer pair.
    void lateRenewalAnswerNeverOverwritesANewerState_data()
    {
        QTest::addColumn<bool>("signInAgain");
        QTest::newRow("signed out meanwhile") << false;
        QTest::newRow("signed in anew meanwhile") << true;
    }
    // The renewal's answer is held 1000 ms. Meanwhile the tokens are cleared, and in one row a new
    // pair is saved. Once the answer lands, the tokens must equal the newer state, which is null
    // strings when signed out.
    void lateRenewalAnswerNeverOverwritesANewerState()
    {
        QFETCH(bool, signInAgain);
        ApiFixture f;
        f.signIn();
        f.service.expireAllAccessTokens();
        f.service.route("GET", "/api/v1/users/profile",
                        [](const FakeRequest &r) { return FakeReply::json(200, QJsonObject{{"user", r.user}}); });
        f.service.delay("/api/v1/auth/refresh-token", 1000);
        auto task = f.api().get("/api/v1/users/profile");
        QTRY_COMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), 1);
        QVERIFY(QCoro::waitFor(f.tokens.clearTokens()));
        QString newerAccess;
        QString newerRefresh;
        if (signInAgain) {
            f.signIn();
            newerAccess = f.tokens.accessToken();
            newerRefresh = f.tokens.refreshToken();
        }
        f.clock.advance(1000ms);
        // The result itself is not checked; only what the late answer did to storage is.
        [[maybe_unused]] const auto result = awaitTask(task);
        QCOMPARE(f.tokens.accessToken(), newerAccess);
        QCOMPARE(f.tokens.refreshToken(), newerRefresh);
        // A second TokenStorage over the same prefs and secrets shows what was persisted, not only
        // what the first instance holds in memory.
        TokenStorage reread(f.prefs, f.secrets);
        QCoro::waitFor(reread.load());
        QCOMPARE(reread.refreshToken(), newerRefresh);
    }

    // A request belongs to the session it was made in. Whatever of it is still out when the user
    // signs out (and perhaps signs in as someone else) ends as cancelled, without a word: never a
    // lost sign-in, whose reaction would open a login the user did not ask for or sign the next
    // account out, and never repeated with the next account's pair or answered with the old
    // account's data.
    void aRequestEndsWithItsSession_data()
    {
        QTest::addColumn<int>("late"); // what is still out at the sign-out: 401 or 200 (the request's own
                                       // answer, a 401 of the `type`), 0 (the renewal's answer)
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("requests"); // the later ones wait on the first one's renewal
        QTest::addColumn<bool>("signInAgain");
        const QString expired = QStringLiteral("auth_access_token_expired");
        // Ten rows: five situations, each run once with and once without a later sign-in as u2.
        for (const bool again : {false, true}) {
            const char *after = again ? ", then another sign-in" : "";
            QTest::addRow("the renewal's answer%s", after) << 0 << expired << 1 << again;
            QTest::addRow("waiting on the renewal%s", after) << 0 << expired << 3 << again;
            QTest::addRow("the request's own 401%s", after) << 401 << expired << 1 << again;
            QTest::addRow("a lost sign-in's 401%s", after) << 401 << "authentication_error" << 1 << again;
            QTest::addRow("the request's answer%s", after) << 200 << QString() << 1 << again;
        }
    }
    void aRequestEndsWithItsSession()
    {
        QFETCH(int, late);
        QFETCH(QString, type);
        QFETCH(int, requests);
        QFETCH(bool, signInAgain);
        const QString profile = QStringLiteral("/api/v1/users/profile");
        ApiFixture f;
        f.signIn("u1");
        f.service.route("GET", profile,
                        [](const FakeRequest &r) { return FakeReply::json(200, QJsonObject{{"user", r.user}}); });
        // When late is 0, the renewal is held. Otherwise only the first profile answer is held, by
        // the enqueued reply with delayMs 1000.
        if (late == 0) {
            f.service.expireAllAccessTokens();
            f.service.delay("/api/v1/auth/refresh-token", 1000);
        } else {
            // Only this answer is late: a repeat would be answered at once.
            const QJsonObject body = late == 401
                ? QJsonObject{{"error", QJsonObject{{"type", type}}}}
                : QJsonObject{{"user", "u1"}};
            FakeReply reply = FakeReply::json(late, body);
            reply.delayMs = 1000;
            f.service.enqueue("GET", profile, reply);
        }
        QSignalSpy invalid(&f.api(), &ApiClient::sessionInvalid);
        std::vector<QCoro::Task<ApiResult<ApiResponse>>> tasks;
        for (int i = 0; i < requests; ++i)
            tasks.push_back(f.api().get(profile));
        // With the renewal held, the service has seen every request plus one refresh POST
        // (requests + 1, so 4 in the three-request row); otherwise it has seen just the requests.
        QTRY_COMPARE(f.service.requests().size(), late == 0 ? requests + 1 : requests);

        QVERIFY(QCoro::waitFor(f.tokens.clearTokens()));
        if (signInAgain)
            f.signIn("u2");
        // Releases whatever was held. Every task must then end as requestCancelled and raise no
        // sessionInvalid.
        f.clock.advance(1000ms);
        for (auto &task : tasks) {
            const ApiResult<ApiResponse> result = awaitTask(task);
            QVERIFY(result.isErr());
            QCOMPARE(result.error().type(), ApiErrorType::requestCancelled);
        }
        QCOMPARE(invalid.count(), 0);
        // Only the renewal rows sent a refresh POST; a held 401 that arrives after the sign-out
        // must not start one.
        QCOMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), late == 0 ? 1 : 0);
        // The service saw the requests under the first account only, never with the second's pair.
        const QList<FakeRequest> seen = f.service.requests("GET", profile);
        // seen.size() equal to requests means no request was repeated after the sign-out.
        QCOMPARE(seen.size(), requests);
        for (const FakeRequest &r : seen)
            QVERIFY(r.user != QStringLiteral("u2"));
    }

    // A refresh that never answers times out after 10 s like any request. The client then treats
    // it as a refused renewal: authRefreshTokenInvalid, that kind's fixed text, and one
    // sessionInvalid.
    void renewalTimingOutGivesTheMadeUpAnswer()
    {
        ApiFixture f;
        f.signIn();
        f.service.expireAllAccessTokens();
        f.service.hang("/api/v1/auth/refresh-token");
        QSignalSpy invalid(&f.api(), &ApiClient::sessionInvalid);
        auto task = f.api().get("/api/v1/users/profile");
        QTRY_COMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), 1);
        f.clock.advance(10001ms);
        const ApiError e = errorOf(awaitTask(task));
        QCOMPARE(e.type(), ApiErrorType::authRefreshTokenInvalid);
        QCOMPARE(e.text(), QStringLiteral("登录状态异常，请重新登录"));
        QCOMPARE(invalid.count(), 1);
    }

    void connectionRefusedIsANetworkError()
    {
        ApiFixture f;
        QUrl closed = f.service.baseUrl();
        closed.setPort(1); // nothing listens there
        // A separate TokenStorage and ApiClient point at the closed port; the fixture's own client
        // is never built.
        TokenStorage tokens(f.prefs, f.secrets);
        ApiClient client(f.deviceInfo, tokens, f.clock, closed);
        // A refused connection maps to networkError with its own text, distinct from the timeout
        // text.
        const ApiError e = errorOf(awaitTask(client.get("/api/v1/config/settings")));
        QCOMPARE(e.type(), ApiErrorType::networkError);
        QCOMPARE(e.text(), QStringLiteral("网络错误，请检查网络连接"));
    }

    // Qt's own English wording of a failure is for the log; the user reads Chinese.
    void anUnnamedTransportFailureReadsInChinese()
    {
        ApiFixture f;
        QStringList lines;
        // Log lines are captured, and the sink is removed before the first check, which could
        // otherwise return early and leave the lambda's captured list dangling.
        appLog().setSink([&lines](const QString &line) { lines << line; });
        ApiRequest request;
        // An ftp URL set on request.url gives a transport failure that has no specific mapping.
        request.url = QUrl(QStringLiteral("ftp://127.0.0.1/x"));
        const ApiError e = errorOf(awaitTask(f.api().send(request)));
        appLog().setSink(nullptr);
        QCOMPARE(e.type(), ApiErrorType::networkError);
        QCOMPARE(e.text(), QStringLiteral("网络请求失败"));
        // The failing URL must appear in exactly one log line; on failure the whole log is
        // printed.
        QVERIFY2(lines.filter(QStringLiteral("ftp")).size() == 1, qPrintable(lines.join('\n')));
    }

    // tryApiCall runs the decoder on the body of an Ok result. The first answer parses with
    // nextCursor "n". The second has page_size as a string, which fromJson rejects, and that
    // decode failure comes back as internalServer with a text naming the field.
    void tryApiCallDecodes()
    {
        ApiFixture f;
        f.service.enqueue("GET", "/api/v1/config/settings", FakeReply::json(200, QJsonObject{{"next_cursor", "n"}}));
        f.service.enqueue("GET", "/api/v1/config/settings", FakeReply::json(200, QJsonObject{{"page_size", "x"}}));
        const auto decode = objectBody(&CursorPagination::fromJson);
        const auto good = awaitTask(tryApiCall<CursorPagination>(f.api().get("/api/v1/config/settings"), decode));
        QCOMPARE(good.value().nextCursor, std::optional<QString>("n"));
        const auto bad = awaitTask(tryApiCall<CursorPagination>(f.api().get("/api/v1/config/settings"), decode));
        QCOMPARE(bad.error().type(), ApiErrorType::internalServer);
        QVERIFY(bad.error().text().contains("page_size"));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, which the networking and QSignalSpy
// need. The included moc file supplies the Q_OBJECT code for this class, which is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestApiClient)
#include "test_api_client.moc"
