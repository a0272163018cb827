/*
 * Tests NumberFormat's double formatting and OrderedJson, a JSON builder that writes object
 * members in the order they were inserted. shortest must give the fewest digits that read back to
 * the same double, with a point or an exponent in every row; oneDecimal rounds the exact binary
 * value, with true ties going up. The OrderedJson tests write with toJson, compare the bytes to an
 * expected text, and parse them back with QJsonDocument to check that nothing changed.
 */
#include "shared/core/json_writer.h"
#include "support/test_bytes.h"
#include "utils/number_format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <limits>

class TestJsonWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shortestReadsBackWithAPoint_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Whole values get ".0"; negative zero keeps its sign.
        QTest::newRow("whole") << 1.0 << "1.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("tenth") << 0.1 << "0.1";
        // The sum is not the double nearest 0.3, so 17 significant digits are needed to read back
        // to it.
        QTest::newRow("sum that is not 0.3") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("speed") << 1.1 << "1.1";
        QTest::newRow("negative") << -2.5 << "-2.5";
        QTest::newRow("large whole stays plain") << 100000.0 << "100000.0";
        QTest::newRow("1e20 plain") << 1e20 << "100000000000000000000.0";
        // Plain notation reaches 1e20; 1e21 switches to an exponent, signed and of at least two
        // digits as in "1.5e-08".
        QTest::newRow("1e21 exponent") << 1e21 << "1.0e+21";
        QTest::newRow("tiny exponent") << 1.5e-8 << "1.5e-08";
        QTest::newRow("largest") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
    }
    void shortestReadsBackWithAPoint()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        const QString written = NumberFormat::shortest(value);
        QCOMPARE(written, text);
        // A comparison of doubles cannot tell 0.0 from -0.0, so the text check above is what
        // covers the sign.
        QCOMPARE(written.toDouble(), value);
    }

    void oneDecimalRoundsTheExactValueTiesUp_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("tie 0.25 goes up") << 0.25 << "0.3";     // printf gives 0.2
        QTest::newRow("tie 0.75 goes up") << 0.75 << "0.8";
        QTest::newRow("tie 2.25 goes up") << 2.25 << "2.3";     // printf gives 2.2
        // Ties go toward the larger value, not away from zero.
        QTest::newRow("tie -0.25 to the larger") << -0.25 << "-0.2";
        // Stored as 0.34999999999999997…, below the tie, so it rounds down; 0.45 is stored a
        // little above 0.45 and 1.15 a little below 1.15.
        QTest::newRow("0.35 lies below the tie") << 0.35 << "0.3";
        QTest::newRow("0.45 lies above the tie") << 0.45 << "0.5";
        QTest::newRow("1.15 lies below the tie") << 1.15 << "1.1";
        QTest::newRow("whole") << 2.0 << "2.0";
        QTest::newRow("already one decimal") << 1.5 << "1.5";
        QTest::newRow("rounds into the next whole") << 9.96 << "10.0";
        QTest::newRow("large") << 12.0 << "12.0";
    }
    void oneDecimalRoundsTheExactValueTiesUp()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(NumberFormat::oneDecimal(value), text);
    }

    void objectsKeepOrderAndWriteEveryKind()
    {
        OrderedJson inner = OrderedJson::object();
        // "z" stays before "a", and the int 1 and the double 2.0 keep their kinds in the output as
        // "1" and "2.0".
        inner.insert("z", 1).insert("a", 2.0);
        OrderedJson list = OrderedJson::array();
        list.append(1).append(0.5).append(nullptr);
        OrderedJson json = OrderedJson::object();
        json.insert("zeta", true)
            .insert("alpha", std::optional<QString>())
            .insert("mid", QStringLiteral("中\"\\\n\t\x01"))
            .insert("list", list)
            .insert("inner", inner)
            .insert("big", qint64(1) << 40)
            .insert("nan", std::nan(""));
        const QByteArray bytes = json.toJson();
        // The text member is written as "中\"\\\n\t\u0001".
        QCOMPARE(bytes, q("{'zeta':true,'alpha':null,'mid':'中") + "\\\"\\\\\\n\\t\\u0001"
                            + q("','list':[1,0.5,null],'inner':{'z':1,'a':2.0},'big':1099511627776,'nan':null}"));

        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // QJsonObject compares by content, not order, so this checks the values while the byte
        // comparison checks the order.
        QCOMPARE(doc.object(), json.toJsonValue().toObject());
        QCOMPARE(doc.object().value("mid").toString(), QStringLiteral("中\"\\\n\t\x01"));
    }

    // Texts are written so that reading them gives the same UTF-16 text back, lone surrogates
    // included (they have no UTF-8 form and are written escaped).
    void textsReadBackUnchanged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << QStringView(u"a b").toString() << QByteArray("\"a b\"");
        QTest::newRow("a pair as UTF-8") << QStringView(u"a\U0001F600").toString() << QByteArray("\"a\xF0\x9F\x98\x80\"");
        QTest::newRow("lone high surrogate at the end") << QStringView(u"a\xD83D").toString() << QByteArray("\"a\\ud83d\"");
        QTest::newRow("lone low surrogate") << QStringView(u"\xDC00x").toString() << QByteArray("\"\\udc00x\"");
        // Only the first high surrogate is lone and escaped; the high-low pair after it is written
        // as UTF-8.
        QTest::newRow("high then another high") << QStringView(u"\xD83D\xD83D\xDE00").toString()
                                                << QByteArray("\"\\ud83d\xF0\x9F\x98\x80\"");
        QTest::newRow("low before high") << QStringView(u"\xDE00\xD83D").toString() << QByteArray("\"\\ude00\\ud83d\"");
        QTest::newRow("controls and quotes") << QStringView(u"\x1f\"\\").toString() << QByteArray("\"\\u001f\\\"\\\\\"");
    }
    void textsReadBackUnchanged()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, written);
        OrderedJson json = OrderedJson::object();
        json.insert("name", text);
        const QByteArray bytes = json.toJson();
        QCOMPARE(bytes, "{\"name\":" + written + "}");
        QJsonParseError error;
        const QJsonDocument read = QJsonDocument::fromJson(bytes, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(read.object().value("name").toString(), text);
    }

    void convertsFromQtValues()
    {
        const QJsonObject source{{"n", 3}, {"d", 2.5}, {"s", "x"}, {"l", QJsonArray{true, QJsonValue()}}};
        const OrderedJson json = OrderedJson::fromJsonValue(source);
        QCOMPARE(json.value("n").kind(), OrderedJson::Kind::Int);
        QCOMPARE(json.value("d").kind(), OrderedJson::Kind::Double);
        // QJsonObject keeps its keys sorted, so members come out as d, l, n, s, not in the
        // initializer's order.
        QCOMPARE(json.toJson(), QByteArray(q("{'d':2.5,'l':[true,null],'n':3,'s':'x'}")));
    }
};

QTEST_GUILESS_MAIN(TestJsonWriter)
#include "test_json_writer.moc"
