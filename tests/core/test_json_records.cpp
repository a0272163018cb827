/*
 * Tests the JSON record readers. JsonReader's whole-number rules are checked for 64-bit and 32-bit
 * members, with numbers given both as doubles in a QJsonObject and as text parsed by
 * QJsonDocument. Further checks cover CursorPagination defaults and wrong kinds, readCursorPage
 * with an optional or required paging block, pageQuery, TokenPair, and JsonReader keeping its
 * first error. Each reader collects an error as it reads, and a record is refused once ok() turns
 * false.
 */
#include "shared/core/cursor_pagination.h"
#include "shared/core/json_reader.h"
#include "shared/models/token_pair.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

class TestJsonRecords : public QObject {
    Q_OBJECT

    // Member "n" read as a qint64 and as an int: the number, or "error" when it is refused.
    static void readsAsWholeNumbers(const QJsonObject &json, const QString &asInt64, const QString &asInt32)
    {
        // Each width gets a fresh reader, so a refusal at 64 bits does not leak into the 32-bit
        // ok() check.
        JsonReader wide(json, "Rec");
        const std::optional<qint64> n64 = wide.optInt("n");
        QCOMPARE(n64 ? QString::number(*n64) : QStringLiteral("error"), asInt64);
        // An out-of-range number must set the reader's error, not just return nullopt the way an
        // absent member would.
        QCOMPARE(wide.ok(), asInt64 != "error");
        JsonReader narrow(json, "Rec");
        const std::optional<int> n32 = narrow.optInt32("n");
        QCOMPARE(n32 ? QString::number(*n32) : QStringLiteral("error"), asInt32);
        QCOMPARE(narrow.ok(), asInt32 != "error");
        if (!narrow.ok())
            QCOMPARE(narrow.error(), QStringLiteral("Rec: 'n' is not a number in range"));
    }

private Q_SLOTS:
    void cursorPagination_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QString>("next"); // "<none>" for none
        // With no type or page_size, the defaults "cursor" and 20 apply. An empty cursor reads as
        // no cursor, the same as null.
        QTest::newRow("empty cursor, nothing else") << QJsonObject{{"next_cursor", ""}} << "cursor" << 20 << "<none>";
        QTest::newRow("null cursor") << QJsonObject{{"next_cursor", QJsonValue()}} << "cursor" << 20 << "<none>";
        QTest::newRow("page size as double") << QJsonObject{{"page_size", 50.0}, {"next_cursor", "c2"}} << "cursor" << 50
                                             << "c2";
        // 19.9 is cut to 19, not rounded, and a given type replaces the default.
        QTest::newRow("fraction truncated") << QJsonObject{{"page_size", 19.9}, {"type", "x"}} << "x" << 19 << "<none>";
    }
    void cursorPagination()
    {
        QFETCH(QString, type);
        QFETCH(int, pageSize);
        QFETCH(QJsonObject, json);
        QFETCH(QString, next);
        const auto read = CursorPagination::fromJson(json);
        QVERIFY(read);
        QCOMPARE(read.value->type, type);
        QCOMPARE(read.value->pageSize, pageSize);
        QCOMPARE(read.value->nextCursor.value_or("<none>"), next);
        // hasMore is true exactly when there is a next cursor.
        QCOMPARE(read.value->hasMore(), next != "<none>");
    }

    // A number outside the member's range is an error of that member, like a wrong kind; the limits
    // themselves still read.
    void wholeNumbersInRange_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("asInt64"); // "error" when refused
        QTest::addColumn<QString>("asInt32");
        // Each row gives the value read at 64 bits and at 32 bits, or "error". The range check
        // applies after truncation toward zero.
        QTest::newRow("1e19") << 1e19 << "error" << "error";
        QTest::newRow("-1e19") << -1e19 << "error" << "error";
        // 9223372036854775807 cannot be held as a double and rounds up to 2^63, one past the
        // largest qint64, so it is refused.
        QTest::newRow("2^63 (the double nearest the largest qint64)") << 9223372036854775807.0 << "error" << "error";
        // -2^63 is exact as a double and is the smallest qint64, so it reads at 64 bits.
        QTest::newRow("-2^63") << -9223372036854775808.0 << "-9223372036854775808" << "error";
        // 2^63 - 1024 is the largest double under 2^63, so it is the largest double accepted at 64
        // bits.
        QTest::newRow("largest double below 2^63") << 9223372036854774784.0 << "9223372036854774784" << "error";
        QTest::newRow("3e9") << 3e9 << "3000000000" << "error";
        QTest::newRow("-3e9") << -3e9 << "-3000000000" << "error";
        QTest::newRow("2^31") << 2147483648.0 << "2147483648" << "error";
        // 2147483647.9 truncates to 2147483647, the largest int, so both widths accept it.
        QTest::newRow("just under 2^31") << 2147483647.9 << "2147483647" << "2147483647";
        QTest::newRow("-2^31") << -2147483648.0 << "-2147483648" << "-2147483648";
        // -2147483648.9 truncates toward zero to -2147483648, the smallest int, so it still fits.
        QTest::newRow("just over -2^31 - 1") << -2147483648.9 << "-2147483648" << "-2147483648";
        QTest::newRow("fraction truncated toward zero") << -7.9 << "-7" << "-7";
    }
    void wholeNumbersInRange()
    {
        QFETCH(double, number);
        QFETCH(QString, asInt64);
        QFETCH(QString, asInt32);
        readsAsWholeNumbers(QJsonObject{{"n", number}}, asInt64, asInt32);
        // A failed QCOMPARE returns only from the helper, so this check stops the test before the
        // paging comparison.
        if (QTest::currentTestFailed())
            return;
        // The paging block reads its page size the same way.
        QCOMPARE(bool(CursorPagination::fromJson({{"page_size", number}})), asInt32 != "error");
    }

    // Integers as the service writes them are read exactly, all 64 bits (a double keeps 53); what
    // does not fit is still refused.
    void wholeNumbersFromTheWire_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QString>("asInt64"); // "error" when refused
        QTest::addColumn<QString>("asInt32");
        // These rows are read from text, so integers keep all 64 bits instead of being rounded
        // through a double.
        QTest::newRow("largest qint64") << QByteArray("9223372036854775807") << "9223372036854775807" << "error";
        QTest::newRow("smallest qint64") << QByteArray("-9223372036854775808") << "-9223372036854775808" << "error";
        // 2^63 is one past the largest qint64, so even exact parsing refuses it.
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << "error" << "error";
        // The reader's stated limit: Qt's parser stores a text within 1024 below -2^63 as the
        // integer -2^63 and keeps nothing else of it; one further down is refused.
        QTest::newRow("-2^63 - 1 (the limit)") << QByteArray("-9223372036854775809") << "-9223372036854775808" << "error";
        QTest::newRow("-2^63 - 1024 (the limit)") << QByteArray("-9223372036854776832") << "-9223372036854775808" << "error";
        QTest::newRow("-2^63 - 2048") << QByteArray("-9223372036854777856") << "error" << "error";
        // 2^53 + 1 has no exact double. Reading it exactly shows that the integer the parser kept
        // is used, not a double.
        QTest::newRow("2^53 + 1") << QByteArray("9007199254740993") << "9007199254740993" << "error";
        QTest::newRow("a 19-digit id") << QByteArray("1234567890123456789") << "1234567890123456789" << "error";
        QTest::newRow("largest int") << QByteArray("2147483647") << "2147483647" << "2147483647";
        QTest::newRow("2^31") << QByteArray("2147483648") << "2147483648" << "error";
        QTest::newRow("-2^31 - 1") << QByteArray("-2147483649") << "-2147483649" << "error";
        // "-0" reads as plain 0 at both widths.
        QTest::newRow("zero") << QByteArray("-0") << "0" << "0";
        // Exponent and fraction forms are parsed as doubles, then go through the same truncation
        // and range rules.
        QTest::newRow("exponent") << QByteArray("1e3") << "1000" << "1000";
        QTest::newRow("fraction truncated") << QByteArray("-12.9") << "-12" << "-12";
        QTest::newRow("1e19") << QByteArray("1e19") << "error" << "error";
    }
    void wholeNumbersFromTheWire()
    {
        QFETCH(QByteArray, number);
        QFETCH(QString, asInt64);
        QFETCH(QString, asInt32);
        // The number goes through Qt's JSON parser as text, so its integer handling is what is
        // tested.
        const QJsonObject json = QJsonDocument::fromJson("{\"n\": " + number + "}").object();
        // Without this check, a parse failure would yield an empty object, and the absent member
        // would read as nothing, not as an error.
        QVERIFY(json.contains("n"));
        readsAsWholeNumbers(json, asInt64, asInt32);
    }

    void cursorPaginationRejectsWrongKinds()
    {
        // There is no coercion between kinds: the string "20" is not taken as a page size, and a
        // number is not taken as a cursor.
        QVERIFY(!CursorPagination::fromJson({{"page_size", "20"}}));
        QVERIFY(!CursorPagination::fromJson({{"next_cursor", 5}}));
        const QJsonObject written = CursorPagination{}.toJson();
        // With no cursor, toJson writes next_cursor as an explicit null instead of leaving the key
        // out.
        QVERIFY(written.contains("next_cursor") && written.value("next_cursor").isNull());
    }

    // The shared list-page reader: a missing paging block is refused only where it is required,
    // and the first element that does not read fails the page.
    void cursorPages()
    {
        // Item is a minimal list element. readCursorPage takes its fromJson as the reader for each
        // element of "data".
        struct Item {
            QString n;
            static JsonRead<Item> fromJson(const QJsonObject &json)
            {
                JsonReader r(json, QStringLiteral("Item"));
                Item item{r.reqString(QStringLiteral("n"))};
                // On failure the reader's first error message is passed up as the read's error.
                if (!r.ok())
                    return {std::nullopt, r.error()};
                return {item, {}};
            }
        };
        struct Page {
            QList<Item> data;
            CursorPagination pagination;
        };
        const QJsonObject noBlock{{"data", QJsonArray{QJsonObject{{"n", "1"}}, QJsonObject{{"n", "2"}}}}};
        // With the block optional and absent, the page reads with default pagination and reports
        // no more pages.
        const JsonRead<Page> optional = readCursorPage<Page>(noBlock, "Page", &Item::fromJson, PagingBlock::optional);
        QVERIFY(optional);
        QCOMPARE(optional.value->data.size(), 2);
        QCOMPARE(optional.value->data[1].n, QStringLiteral("2"));
        QVERIFY(!optional.value->pagination.hasMore());
        QVERIFY(!readCursorPage<Page>(noBlock, "Page", &Item::fromJson, PagingBlock::required));

        QJsonObject withBlock{{"data", QJsonArray{QJsonObject{{"n", "1"}}}},
                              {"pagination", QJsonObject{{"type", "cursor"}, {"page_size", 20}, {"next_cursor", "c2"}}}};
        const JsonRead<Page> required = readCursorPage<Page>(withBlock, "Page", &Item::fromJson, PagingBlock::required);
        QVERIFY(required);
        QCOMPARE(required.value->pagination.nextCursor, std::optional<QString>(QStringLiteral("c2")));
        // The second element's "n" is a number, so that element fails, and the whole page fails
        // even though the first element read.
        withBlock.insert("data", QJsonArray{QJsonObject{{"n", "1"}}, QJsonObject{{"n", 2}}});
        QVERIFY(!readCursorPage<Page>(withBlock, "Page", &Item::fromJson, PagingBlock::optional));
    }

    void pageQuerySendsCursorOnlyWhenThereIsOne()
    {
        using Q = QList<std::pair<QString, QString>>;
        // The default page size is 20. Both nullopt and an empty string leave next_cursor out.
        QCOMPARE(pageQuery(std::nullopt), (Q{{"page_size", "20"}}));
        QCOMPARE(pageQuery(QString()), (Q{{"page_size", "20"}}));
        // page_size always comes first, and next_cursor follows only when a cursor is given.
        QCOMPARE(pageQuery(QStringLiteral("abc"), 10), (Q{{"page_size", "10"}, {"next_cursor", "abc"}}));
    }

    void tokenPairNeedsBothTexts()
    {
        // An empty refresh_token is accepted: only the presence and kind of each member matter.
        const auto ok = TokenPair::fromJson({{"access_token", "a"}, {"refresh_token", ""}});
        QVERIFY(ok);
        QCOMPARE(*ok.value, (TokenPair{"a", ""}));
        QCOMPARE(ok.value->toJson(), (QJsonObject{{"access_token", "a"}, {"refresh_token", ""}}));
        // A missing member and a member of the wrong kind are both refused.
        QVERIFY(!TokenPair::fromJson({{"access_token", "a"}}));
        QVERIFY(!TokenPair::fromJson({{"access_token", "a"}, {"refresh_token", 1}}));
    }

    void readerKeepsTheFirstErrorAndRejectsNumbersAsBooleans()
    {
        // "Rec" becomes the prefix of the reader's error messages.
        JsonReader r({{"flag", 1}, {"name", 2}}, "Rec");
        // The number 1 is not taken as a boolean. The read gives nullopt and records an error.
        QCOMPARE(r.optBool("flag"), std::nullopt);
        // name is also of the wrong kind, but the recorded error stays the first one, about flag.
        r.optString("name");
        QVERIFY(!r.ok());
        QCOMPARE(r.error(), QStringLiteral("Rec: 'flag' is not a boolean"));
        // The number 3 among the objects gives an empty list, not the objects before it, and marks
        // the reader as failed.
        JsonReader list({{"items", QJsonArray{QJsonObject{}, 3}}});
        QVERIFY(list.objArray("items").isEmpty());
        QVERIFY(!list.ok());
    }
};

QTEST_GUILESS_MAIN(TestJsonRecords)
#include "test_json_records.moc"
