/*
 * Tests the StringUtils text helpers and the RegUtils patterns, mostly data-driven: each slot
 * ending in _data declares columns and rows, and the slot of the same name without that suffix
 * fetches one row at a time and compares the helper's result with the expected column.
 * initTestCase runs before every other slot, so the fixed zone it sets is in force when timeFormat
 * converts instants to local time. Apart from that zone, the slots share no state.
 */
#include "utils/reg_utils.h"
#include "utils/string_utils.h"

#include <QTest>

#include <ctime>

using namespace std::chrono_literals;

class TestStringUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Local time is UTC+8 (POSIX form, needs no zone database) so dates are deterministic.
        qputenv("TZ", "CST-8");
        // tzset makes the C library reread TZ now; without it, the local-time conversions could
        // still use the zone read at startup.
        tzset();
    }

    void dubbingString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trimmed") << u"  你好  "_qs << u"你好"_qs;
        // One-digit pauses ("3", "1.5", even "1.") and the lowercase reading mark are all
        // stripped, leaving only the spoken characters.
        QTest::newRow("short marks removed") << u"今[3秒]天[1.5秒]好[1.秒][=hang2]"_qs << u"今天好"_qs;
        QTest::newRow("long pauses stay") << u"好[12秒]和[10.5秒]"_qs << u"好[12秒]和[10.5秒]"_qs;
        // The text is trimmed before marks are removed, so the space that only became trailing
        // once the mark went is kept.
        QTest::newRow("space before removed mark stays") << u"你好 [3秒]"_qs << u"你好 "_qs;
        QTest::newRow("tab and CR become spaces, runs collapse") << u"a\t\r b"_qs << u"a b"_qs;
        QTest::newRow("LF BS FF VT dropped") << u"a\nb\bc\fd\ve"_qs << u"abcde"_qs;
        // Ideographic and no-break spaces count as whitespace and merge into a single ASCII space.
        QTest::newRow("unicode whitespace collapses") << u"你\u3000\u00a0好"_qs << u"你 好"_qs;
        // A capital letter, a digit 6 or a non-number before 秒 is enough to keep a bracket as
        // literal text.
        QTest::newRow("not a mark") << u"[a秒][=Hang2][=hang6]"_qs << u"[a秒][=Hang2][=hang6]"_qs;
    }
    void dubbingString()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(StringUtils::getDubbingString(text), expected);
    }

    void dubbingLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("cjk") << u"你好"_qs << 2;
        // The expected values imply that a Latin letter weighs 0.3 and the total rounds half up:
        // "abc" is 0.9 and gives 1, "ab" is 0.6 and gives 1, "a" is 0.3 and gives 0.
        QTest::newRow("abc 0.9") << u"abc"_qs << 1;
        QTest::newRow("ab 0.6") << u"ab"_qs << 1;
        QTest::newRow("a 0.3") << u"a"_qs << 0;
        // Outer spaces are trimmed first, so only the single letter (0.3) is billed, which rounds
        // to 0.
        QTest::newRow("lone letter between spaces") << u" a "_qs << 0;
        QTest::newRow("abcde exactly 1.5 rounds up") << u"abcde"_qs << 2;
        // Ten letters at 0.3 plus the space at 1 sum to just under 4 in floating point, and
        // rounding still gives 4.
        QTest::newRow("hello world 3.999...") << u"hello world"_qs << 4;
        QTest::newRow("short pause not billed") << u"[3秒]你好"_qs << 2;
        // A two-digit pause is not stripped, so its five characters "[", "1", "2", "秒" and "]"
        // each count 1.
        QTest::newRow("long pause billed as text") << u"[12秒]"_qs << 5;
        // The mark is removed but the space before it survives trimming, so it is two CJK
        // characters plus one space, giving 3.
        QTest::newRow("trim happens before mark removal") << u"你好 [3秒]"_qs << 3;
        QTest::newRow("digits and punctuation count 1") << u"1,2。"_qs << 4;
        // Length is counted in UTF-16 units, so one emoji made of a surrogate pair counts 2.
        QTest::newRow("surrogate pair counts twice") << u"😀"_qs << 2;
    }
    void dubbingLength()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(StringUtils::getDubbingLengthSync(text), expected);
    }

    void dubbingName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks go") << u"你好 world 2"_qs << u"你好world2"_qs;
        // After the mark and the comma are dropped, the name is cut to its first ten characters.
        QTest::newRow("marks go, ten units kept") << u"今天[1.5秒]天气很好，适合出门散步和晒太阳"_qs << u"今天天气很好适合出门"_qs;
        QTest::newRow("punctuation goes") << u"Hello, World!"_qs << u"HelloWorld"_qs;
        QTest::newRow("only punctuation") << u"，。！？"_qs << QString();
        QTest::newRow("reading mark goes") << u"银行[=hang2]"_qs << u"银行"_qs;
        QTest::newRow("long pause digits stay") << u"等[12秒]"_qs << u"等12秒"_qs;
        // 龥 (U+9FA5) is the last character kept; U+9FA6 and the full-width letter and digit are
        // dropped like punctuation.
        QTest::newRow("outside CJK range and full-width go") << u"龥\u9FA6ｂ１"_qs << u"龥"_qs;
    }
    void dubbingName()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(StringUtils::getDubbingName(text), expected);
    }

    void durationToText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << u"0:00"_qs;
        // Negative durations clamp to zero instead of printing a sign.
        QTest::newRow("negative") << qint64(-1000) << u"0:00"_qs;
        QTest::newRow("65 s") << qint64(65'000) << u"1:05"_qs;
        QTest::newRow("59.9 s truncates") << qint64(59'900) << u"0:59"_qs;
        // Minutes are not wrapped into hours: 4503 s gives 75 minutes and 3 seconds.
        QTest::newRow("75 min 3 s") << qint64((75 * 60 + 3) * 1000) << u"75:03"_qs;
    }
    void durationToText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, expected);
        QCOMPARE(StringUtils::durationToText(std::chrono::milliseconds(ms)), expected);
    }

    void timeFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // With local time at UTC+8, 16:07Z becomes 00:07 on the next day.
        QTest::newRow("UTC crosses midnight") << u"2024-03-05T16:07:00Z"_qs << u"2024-03-06 00:07"_qs;
        // The fraction is dropped and the +05:30 offset is applied first: 16:07 at +05:30 is 10:37
        // UTC, which is 18:37 local.
        QTest::newRow("fraction and offset") << u"2024-03-05T16:07:59.123456+05:30"_qs << u"2024-03-05 18:37"_qs;
        // A string with no zone is read as local time, so it comes back unchanged.
        QTest::newRow("no zone is local") << u"2024-03-05T16:07:00"_qs << u"2024-03-05 16:07"_qs;
        QTest::newRow("space separator") << u"2024-03-05 01:02:03Z"_qs << u"2024-03-05 09:02"_qs;
        QTest::newRow("word") << u"yesterday"_qs << QString();
        // Fields that form no real date make the result an empty string, the same as unparsable
        // text.
        QTest::newRow("impossible date") << u"2024-02-30T10:00:00Z"_qs << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void timeFormat()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(StringUtils::timeFormat(text), expected);
    }

    void capacity_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << u"0.0M"_qs;
        // Bytes are divided by 1048576 and shown with one decimal: 1572864 is exactly 1.5, and
        // 10000000 is about 9.54, which prints as 9.5.
        QTest::newRow("1.5 MiB") << qint64(1'572'864) << u"1.5M"_qs;
        QTest::newRow("10 million bytes") << qint64(10'000'000) << u"9.5M"_qs;
        QTest::newRow("minus one keeps its sign") << qint64(-1) << u"-0.0M"_qs;
        QTest::newRow("negative 1.5 MiB") << qint64(-1'572'864) << u"-1.5M"_qs;
        // 262144 bytes is exactly 0.25 MiB, which rounds up to 0.3.
        QTest::newRow("a tie rounds away from zero") << qint64(262'144) << u"0.3M"_qs;
        QTest::newRow("a negative tie alike") << qint64(-262'144) << u"-0.3M"_qs;
        QTest::newRow("large") << qint64(5) * 1024 * 1024 * 1024 << u"5120.0M"_qs;
    }
    void capacity()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(StringUtils::capacity(bytes), expected);
    }

    // startIndex is the position of the "[" of a mark that ends the text, or -1 if there is none.
    // The three flags tell which kind of mark it is: a one-digit pause, a pause of two or more
    // digits, or a reading.
    void marksAtEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("startIndex");
        QTest::addColumn<bool>("breakShort");
        QTest::addColumn<bool>("breakLong");
        QTest::addColumn<bool>("phoneticize");
        QTest::newRow("plain") << u"你好"_qs << qsizetype(-1) << false << false << false;
        // 你 is at 0, "[1秒]" fills 1 to 4 and 好 is at 5, so the final mark starts at 6; only the
        // last mark matters.
        QTest::newRow("one digit") << u"你[1秒]好[3秒]"_qs << qsizetype(6) << true << false << false;
        QTest::newRow("one digit with point") << u"好[1.5秒]"_qs << qsizetype(1) << true << false << false;
        QTest::newRow("one digit bare point") << u"好[1.秒]"_qs << qsizetype(1) << true << false << false;
        QTest::newRow("two digits") << u"好[12秒]"_qs << qsizetype(1) << false << true << false;
        QTest::newRow("two digits with point") << u"好[120.5秒]"_qs << qsizetype(1) << false << true << false;
        QTest::newRow("reading") << u"行[=hang2]"_qs << qsizetype(1) << false << false << true;
        QTest::newRow("reading without letters") << u"[=5]"_qs << qsizetype(0) << false << false << true;
        QTest::newRow("mark not at end") << u"[3秒]好"_qs << qsizetype(0) << false << false << false;
        QTest::newRow("trailing newline is not the end") << u"[3秒]\n"_qs << qsizetype(0) << false << false << false;
        // Two decimal places match no mark kind, yet startIndex still finds the bracket.
        QTest::newRow("two decimals") << u"[1.55秒]"_qs << qsizetype(0) << false << false << false;
    }
    void marksAtEnd()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, startIndex);
        QFETCH(bool, breakShort);
        QFETCH(bool, breakLong);
        QFETCH(bool, phoneticize);
        QCOMPARE(StringUtils::startIndex(text), startIndex);
        QCOMPARE(StringUtils::endWithBreak(text), breakShort);
        QCOMPARE(StringUtils::endWithBreakLong(text), breakLong);
        QCOMPARE(StringUtils::endPhoneticize(text), phoneticize);
    }

    void isPhone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        // Eleven ASCII digits, a leading 1, and a second digit that must lie in a range containing
        // 3 and 9 but not 2.
        QTest::newRow("138") << u"13812345678"_qs << true;
        QTest::newRow("199") << u"19912345678"_qs << true;
        QTest::newRow("128") << u"12812345678"_qs << false;
        QTest::newRow("ten digits") << u"1381234567"_qs << false;
        QTest::newRow("twelve digits") << u"138123456789"_qs << false;
        QTest::newRow("+86 prefix") << u"+8613812345678"_qs << false;
        // The whole string must match, so a trailing newline or any non-ASCII digit is refused.
        QTest::newRow("trailing newline") << u"13812345678\n"_qs << false;
        QTest::newRow("full-width digits") << u"１３８１２３４５６７８"_qs << false;
        QTest::newRow("arabic-indic digits") << u"138١٢٣٤٥٦٧٨"_qs << false;
    }
    void isPhone()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(RegUtils::isPhone(text), expected);
    }

    // name accepts one CJK ideograph from 一 to 龥 or one ASCII letter or digit, and notName matches
    // exactly the characters name refuses. U+4DFF and U+9FA6 sit just outside the CJK bounds.
    void namePatterns()
    {
        const QStringList allowed{u"一"_qs, u"龥"_qs, u"a"_qs, u"Z"_qs, u"0"_qs, u"9"_qs};
        const QStringList refused{u"\u4DFF"_qs, u"\u9FA6"_qs, u"_"_qs, u" "_qs, u"，"_qs, u"ｂ"_qs, u"１"_qs,
                                  u"é"_qs, u"😀"_qs};
        for (const QString &c : allowed) {
            QVERIFY2(RegUtils::name().match(c).hasMatch(), qPrintable(c));
            QVERIFY2(!RegUtils::notName().match(c).hasMatch(), qPrintable(c));
        }
        for (const QString &c : refused) {
            QVERIFY2(!RegUtils::name().match(c).hasMatch(), qPrintable(c));
            QVERIFY2(RegUtils::notName().match(c).hasMatch(), qPrintable(c));
        }
    }
};

QTEST_GUILESS_MAIN(TestStringUtils)
#include "test_string_utils.moc"
