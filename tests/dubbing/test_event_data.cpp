/*
 * Tests EventData::parseObject, a reader of one JSON object, against Qt's own QJsonDocument.
 * Accepted texts must give the same QJsonObject, keep the raw text unchanged and answer member
 * lookups. Texts that are not exactly one well-formed object, or that are too deeply nested, must
 * be refused.
 */
#include "features/dubbing/models/event_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <limits>

class TestEventData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What reads as an object reads as Qt's own JSON reader reads it.
    void readsLikeQt_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("white space around and inside") << QByteArray(" \r\n\t{ \"a\" : 1 , \"b\" :\n[ ] }\t ");
        QTest::newRow("nesting") << QByteArray("{\"a\":{\"b\":[1,[2,{\"c\":null}],{}]},\"d\":[true,false]}");
        QTest::newRow("escapes") << QByteArray("{\"s\":\"q\\\" b\\\\ s\\/ \\b\\f\\n\\r\\t \\u00e9 \\ud83d\\ude00 end\"}");
        QTest::newRow("raw UTF-8 and an escaped key") << QByteArray("{\"\\u006d\":\"语音合成中，请稍候\"}");
        QTest::newRow("numbers") << QByteArray("{\"a\":0,\"b\":-0,\"c\":12,\"d\":-12,\"e\":1.5,\"f\":1e3,\"g\":1E-2,\"h\":2.5e+3,\"i\":-0.25}");
        // 9223372036854775808 is one past the largest qint64, so this row also checks numbers
        // beyond the integer range against Qt's reading.
        QTest::newRow("integer limits")
            << QByteArray("{\"max\":9223372036854775807,\"min\":-9223372036854775808,\"past\":9223372036854775808}");
        QTest::newRow("just past the least integer") << QByteArray("{\"a\":-9223372036854775809,\"b\":-9223372036854776833}");
        QTest::newRow("whole numbers written as doubles")
            << QByteArray("{\"a\":-1e+16,\"b\":1e18,\"c\":2.0,\"d\":9.3e18,\"e\":-9.2233720368547758e18,\"f\":1e16}");
        QTest::newRow("empty key and string") << QByteArray("{\"\":\"\"}");
        QTest::newRow("peaks") << QByteArray("{\"tts_id\":\"t-1\",\"peaks\":[0,7919,15838,23757],\"peaks_per_second\":50}");
    }
    // For each accepted text, the object must match Qt's, text() must return the input byte for
    // byte, and every key that can be looked up through a Latin-1 view must give Qt's value.
    void readsLikeQt()
    {
        QFETCH(QByteArray, text);
        const std::optional<EventData> data = EventData::parseObject(text);
        QVERIFY(data);
        QJsonParseError error;
        const QJsonObject expected = QJsonDocument::fromJson(text, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(data->toObject(), expected);
        QCOMPARE(data->text(), text);
        // Only empty keys and keys that start with an ASCII character are looked up directly.
        // Other keys cannot go through toLatin1 and are checked only via toObject.
        for (const QString &key : expected.keys()) {
            if (key.isEmpty() || key.front().unicode() < 0x80)
                QCOMPARE(data->value(QLatin1StringView(key.toLatin1())), expected.value(key));
        }
    }

    void refusesWhatIsNotOneObject_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Each text breaks one rule: no object at all, an unclosed or extra bracket, a missing or
        // trailing comma, an unquoted or single-quoted key, a leading zero, a malformed number, a
        // bad literal or escape, a raw tab in a string, trailing content, two objects, an
        // overflowing number or NaN.
        const QList<QByteArray> texts = {
            "", "  ", "[1]", "\"s\"", "7", "null", "{", "}", "{\"a\":}", "{\"a\" 1}", "{\"a\":1,}", "{,}", "{\"a\":1 \"b\":2}",
            "{a:1}", "{'a':1}", "{\"a\":01}", "{\"a\":1.}", "{\"a\":.5}", "{\"a\":-}", "{\"a\":1e}", "{\"a\":+1}",
            "{\"a\":tru}", "{\"a\":nul}", "{\"a\":\"x\\q\"}", "{\"a\":\"\\u12G4\"}", "{\"a\":\"\\u12\"}", "{\"a\":\"tab\there\"}",
            "{\"a\":\"open}", "{} x", "{}{}", "{\"a\":1e999}", "{\"a\":NaN}", "{\"a\":[1,2}", "{\"a\":[1,]}"};
        // The empty text cannot serve as a row name, so it is named "(empty)".
        for (const QByteArray &text : texts)
            QTest::newRow(text.isEmpty() ? "(empty)" : text.constData()) << text;
        // The value is 600 opening brackets inside the object's first member.
        QTest::newRow("too deep") << QByteArray(600, '[').prepend("{\"a\":");
    }
    void refusesWhatIsNotOneObject()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!EventData::parseObject(text));
    }

    // Integers stay integers and decimals stay doubles. An overflowing number refuses the whole
    // text, while an underflowing one is accepted as zero.
    void numbersKeepTheirKind()
    {
        const auto data = EventData::parseObject("{\"i\":42,\"d\":42.0,\"big\":9223372036854775807,\"past\":1e400,\"tiny\":1e-400}");
        // 1e400 is past every double: refused as a whole.
        QVERIFY(!data);
        // Without 1e400 the text is accepted. 1e-400 underflows and reads as 0.0.
        const auto ok = EventData::parseObject("{\"i\":42,\"d\":42.5,\"big\":9223372036854775807,\"tiny\":1e-400}");
        QVERIFY(ok);
        QCOMPARE(ok->value(QLatin1StringView("i")).toInteger(), 42);
        QCOMPARE(ok->value(QLatin1StringView("d")).toDouble(), 42.5);
        // The largest qint64 comes back exactly as an integer, not rounded through a double.
        QCOMPARE(ok->value(QLatin1StringView("big")).toInteger(), std::numeric_limits<qint64>::max());
        QCOMPARE(ok->value(QLatin1StringView("tiny")).toDouble(), 0.0);
    }

    void memberLookup()
    {
        const auto data = EventData::parseObject("{\"a\":1,\"nested\":{\"b\":2},\"a\":\"last\",\"\\u0063\":[3]}");
        QVERIFY(data);
        // A key given twice keeps its last value, in both forms.
        QCOMPARE(data->value(QLatin1StringView("a")), QJsonValue(QStringLiteral("last")));
        QCOMPARE(data->toObject().value(QLatin1String("a")), QJsonValue(QStringLiteral("last")));
        QCOMPARE(data->value(QLatin1StringView("c")), QJsonValue(QJsonArray{3}));
        // Only members of the object itself are found.
        QVERIFY(data->value(QLatin1StringView("b")).isUndefined());
        QCOMPARE(data->value(QLatin1StringView("nested")).toObject().value(QLatin1String("b")).toInt(), 2);
    }
};

QTEST_GUILESS_MAIN(TestEventData)
#include "test_event_data.moc"
