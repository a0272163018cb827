/*
 * Checks DubbingInputFormatter::apply, which takes the field's value before and after an edit and
 * returns the value to keep. caretValue turns a string holding a bar into text with a collapsed
 * caret at the bar, and shown puts the bar back at selectionEnd, so rows compare marked strings.
 * One table covers removing the closing bracket of a mark; the other checks what an insert keeps
 * under maxLength.
 */
#include "features/dubbing/widgets/dubbing_input_formatter.h"

#include <QTest>

namespace {
// "a|b" → the text without the bar, the caret at the bar.
TextEditingValue caretValue(const QString &marked)
{
    // Needs exactly one bar; the index counts UTF-16 units, so "中[=zhong4]|国" gives 10.
    const int at = int(marked.indexOf(QLatin1Char('|')));
    QString text = marked;
    text.remove(at, 1);
    return {text, at, at};
}

QString shown(const TextEditingValue &v)
{
    QString out = v.text;
    out.insert(v.selectionEnd, QLatin1Char('|'));
    return out;
}
} // namespace

class TestInputFormatter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void backspaceBehindAMark_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after"); // what the field holds after a plain Backspace
        QTest::addColumn<QString>("expected");
        // Backspace takes the "]" of a reading mark, and apply removes the rest of that mark too.
        QTest::newRow("reading mark") << "中[=zhong4]|国" << "中[=zhong4|国" << "中|国";
        QTest::newRow("short pause") << "好[0.3秒]|" << "好[0.3秒|" << "好|";
        // A 12-second pause is not a mark, so only the bracket goes.
        QTest::newRow("long pause keeps the rest") << "等[12秒]|" << "等[12秒|" << "等[12秒|";
        QTest::newRow("bracket of no mark") << "a]|b" << "a|b" << "a|b";
        // This row and the next two come back unchanged: another character removed, typing, or a
        // bracket removed with the caret in front of the mark.
        QTest::newRow("another character") << "好[0.3秒]x|" << "好[0.3秒]|" << "好[0.3秒]|";
        QTest::newRow("typing") << "好|" << "好a|" << "好a|";
        QTest::newRow("delete in front") << "好|[0.3秒]" << "好|[0.3秒" << "好|[0.3秒";
    }
    void backspaceBehindAMark()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, expected);
        QCOMPARE(shown(DubbingInputFormatter::apply(caretValue(before), caretValue(after))), expected);
    }

    void deleteInFrontOfTheClosingBracket()
    {
        // Delete with the caret before "]": the caret stays where the bracket was.
        const TextEditingValue previous{QStringLiteral("好[0.3秒]"), 6, 6};
        const TextEditingValue next{QStringLiteral("好[0.3秒"), 6, 6};
        // Caret 6 sits between 秒 and "]"; losing that bracket removes the whole pause mark and the
        // caret falls back to 1.
        QCOMPARE(shown(DubbingInputFormatter::apply(previous, next)), QStringLiteral("好|"));
    }

    // The field holds at most 10,000 characters: an edit keeps only as much of what it inserts as
    // fits, at the caret, and never cuts the text around it.
    void anEditKeepsWhatFits_data()
    {
        const int max = DubbingInputFormatter::maxLength;
        const auto run = [](char c, qsizetype n) { return QString(n, QLatin1Char(c)); };
        const QString full = run('a', max);
        const QString smile = QString::fromUtf16(u"😀");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("from"); // the selection the insert replaces
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("caret");
        QTest::newRow("paste into an empty field") << "" << 0 << 0 << run('b', max + 50) << run('b', max) << max;
        QTest::newRow("typing at the start of a full text")
            << run('z', 1) + run('a', max - 1) << 0 << 0 << "x" << run('z', 1) + run('a', max - 1) << 0;
        QTest::newRow("typing a letter the text repeats") << full << 5000 << 5000 << "a" << full << 5000;
        // Before holds max − 10 units, so 10 of the 20 b's fit and the caret ends at 5010.
        QTest::newRow("paste in the middle")
            << run('a', 5000) + run('z', max - 5010) << 5000 << 5000 << run('b', 20)
            << run('a', 5000) + run('b', 10) + run('z', max - 5010) << 5010;
        QTest::newRow("a paste over a selection") << full << 0 << 3 << run('b', 5) << run('b', 3) + run('a', max - 3)
                                                  << 3;
        // Two units are free but "b" and the pair need three; half a pair is not kept, so only "b"
        // stays.
        QTest::newRow("never half a surrogate pair")
            << run('a', max - 2) << max - 2 << max - 2 << "b" + smile << run('a', max - 2) + "b" << max - 1;
        QTest::newRow("no room for a pair") << run('a', max - 1) << 0 << 0 << smile << run('a', max - 1) << 0;
        // Text set by code may be longer than the field takes.
        QTest::newRow("a pair replaced in a longer text")
            << smile + full << 0 << 2 << QString::fromUtf16(u"😁x") << full << 0;
    }
    void anEditKeepsWhatFits()
    {
        QFETCH(QString, before);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, insert);
        QFETCH(QString, expected);
        QFETCH(int, caret);
        const TextEditingValue previous{before, from, to};
        const int at = from + int(insert.size());
        // Builds what a plain edit gives: insert placed between the text before from and the text
        // after to, with the caret after insert.
        const TextEditingValue next{before.left(from) + insert + before.mid(to), at, at};
        const TextEditingValue kept = DubbingInputFormatter::apply(previous, next);
        // Lengths go through QCOMPARE and texts through QVERIFY, so a failure prints two numbers,
        // not two long texts.
        QCOMPARE(kept.text.size(), expected.size());
        QVERIFY(kept.text == expected);
        QCOMPARE(kept.selectionStart, caret);
        QCOMPARE(kept.selectionEnd, caret);
    }
};

QTEST_GUILESS_MAIN(TestInputFormatter)
#include "test_input_formatter.moc"
