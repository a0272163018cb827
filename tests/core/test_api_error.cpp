/*
 * Checks the table of API error kinds and the ApiError value built on it. Each kind must have its
 * own wire string, a status and a non-empty default message. ApiError::fromJson reads a server
 * error object: an unknown or missing type becomes internalServer, and a member of the wrong JSON
 * kind makes the whole object unreadable. Equality and hashing look only at the kind.
 * ApiResult::when runs the ok or error handler, and toJson writes the default message when none
 * was given.
 */
#include "shared/core/api_error.h"

#include <QJsonArray>
#include <QTest>

class TestApiError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKindRoundTripsThroughItsWireString()
    {
        QSet<QString> wires;
        // The loop takes kinds to be the values 0 to count-1. The set catches two kinds that share
        // a wire string, which would make fromType unable to tell them apart.
        for (int i = 0; i < ApiErrorTypes::count; ++i) {
            const auto kind = ApiErrorType(i);
            const QString wire = ApiErrorTypes::type(kind);
            QVERIFY2(!wires.contains(wire), qPrintable(wire));
            wires.insert(wire);
            QCOMPARE(ApiErrorTypes::fromType(wire), std::optional(kind));
            QVERIFY(!ApiErrorTypes::message(kind).isEmpty());
        }
        // fromType itself has no fallback: an unknown string gives nullopt. Only fromJson maps
        // unknown types to internalServer.
        QCOMPARE(ApiErrorTypes::fromType("no_such_kind"), std::nullopt);
        QCOMPARE(ApiErrorTypes::name(ApiErrorType::quotaExceeded), QStringLiteral("ApiErrorType.quotaExceeded"));
    }

    void kindTable_data()
    {
        QTest::addColumn<QString>("wire");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Each row ties a wire string to its status and default message. The "local" row pins
        // request_cancelled to status 0 rather than an HTTP code.
        QTest::newRow("first") << "invalid_request_error" << 400 << "请求参数错误";
        QTest::newRow("quota") << "quota_exceeded" << 422 << "配额已用尽";
        QTest::newRow("sms") << "sms_daily_limit_reached" << 429 << "今日发送次数已达上限";
        QTest::newRow("tts") << "tts_cache_expired" << 404 << "TTS 缓存已过期";
        QTest::newRow("local") << "request_cancelled" << 0 << "请求已取消";
    }
    void kindTable()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, wire);
        const auto kind = ApiErrorTypes::fromType(wire);
        QVERIFY(kind);
        QCOMPARE(ApiErrorTypes::status(*kind), status);
        QCOMPARE(ApiErrorTypes::message(*kind), message);
    }

    void fromJson_data()
    {
        QTest::addColumn<QJsonObject>("error");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasDetails");
        // A known type with no message takes its kind's default text, and with no details member
        // it reports no details.
        QTest::newRow("known, no message") << QJsonObject{{"type", "quota_exceeded"}} << true
                                           << int(ApiErrorType::quotaExceeded) << "配额已用尽" << false;
        // The kind falls back to internalServer, but the server's own message and details are
        // still kept.
        QTest::newRow("unknown type keeps message and details")
            << QJsonObject{{"type", "brand_new"}, {"message", "x"}, {"details", QJsonObject{{"a", 1}}}} << true
            << int(ApiErrorType::internalServer) << "x" << true;
        QTest::newRow("message without type") << QJsonObject{{"message", "only text"}} << true
                                              << int(ApiErrorType::internalServer) << "only text" << false;
        // JSON null in message or details counts as absent, so the kind's default message is used
        // instead of an empty text.
        QTest::newRow("null members read as absent")
            << QJsonObject{{"type", "permission_error"}, {"message", QJsonValue()}, {"details", QJsonValue()}} << true
            << int(ApiErrorType::permission) << "权限不足，无法执行此操作" << false;
        // Rows with readable false leave the kind, text and details columns as placeholders,
        // because the whole read must fail.
        QTest::newRow("type is a number") << QJsonObject{{"type", 42}} << false << 0 << "" << false;
        QTest::newRow("details is a list")
            << QJsonObject{{"type", "quota_exceeded"}, {"details", QJsonArray{1}}} << false << 0 << "" << false;
        QTest::newRow("message is a number") << QJsonObject{{"type", "quota_exceeded"}, {"message", 3}} << false << 0
                                             << "" << false;
    }
    void fromJson()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, hasDetails);
        QFETCH(QJsonObject, error);
        QFETCH(bool, readable);
        const std::optional<ApiError> e = ApiError::fromJson(error);
        QCOMPARE(e.has_value(), readable);
        // Stopping here keeps the placeholder values of unreadable rows from being compared.
        if (!readable)
            return;
        QCOMPARE(int(e->type()), kind);
        QCOMPARE(e->text(), text);
        QCOMPARE(e->details().has_value(), hasDetails);
    }

    void equalityLooksAtTheKindOnly()
    {
        const ApiError a(ApiErrorType::quotaExceeded, QStringLiteral("one"));
        const ApiError b(ApiErrorType::quotaExceeded, QStringLiteral("two"), QJsonObject{{"k", 1}});
        // a and b differ in text and details but compare equal. Their hashes must match too, or
        // QSet and QHash would treat them as two entries.
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == ApiError(ApiErrorType::conflict, QStringLiteral("one"))));
        // Equality carries through the result wrappers. An ok value never equals an error, even
        // one built from the same kind.
        QCOMPARE(ApiErr<int>(a), ApiErr<int>(b));
        QVERIFY(!(ApiOk(1) == ApiErr<int>(a)));
        QCOMPARE(ApiOk(QStringLiteral("v")), ApiOk(QStringLiteral("v")));
    }

    void whenCallsTheMatchingCase()
    {
        auto describe = [](const ApiResult<int> &r) {
            // when takes the ok handler first and the error handler second, and returns the chosen
            // handler's value.
            return r.when([](int v) { return QString::number(v); }, [](const ApiError &e) { return e.text(); });
        };
        QCOMPARE(describe(ApiOk(7)), QStringLiteral("7"));
        // An ApiError built from a kind alone has that kind's default message as its text.
        QCOMPARE(describe(ApiErr<int>(ApiError(ApiErrorType::networkError))), QStringLiteral("网络错误，请检查网络连接"));
    }

    void toJsonWritesDefaultMessageAndDetailsOnlyWhenPresent()
    {
        const QJsonObject plain = ApiError(ApiErrorType::notFound).toJson();
        // Comparing whole objects proves there is no details key when none was given, and that the
        // default message is written out.
        QCOMPARE(plain, (QJsonObject{{"type", "not_found_error"}, {"message", "请求的资源不存在"}}));
        const QJsonObject detailed = ApiError(ApiErrorType::conflict, "m", QJsonObject{{"id", 3}}).toJson();
        QCOMPARE(detailed.value("details").toObject().value("id").toInt(), 3);
    }
};

// The test runs without a GUI, and the moc include is needed because the Q_OBJECT class is defined
// in this .cpp file.
QTEST_GUILESS_MAIN(TestApiError)
#include "test_api_error.moc"
