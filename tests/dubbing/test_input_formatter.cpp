#include "features/dubbing/widgets/dubbing_input_formatter.h"

#include <QTest>

namespace {
// "a|b" → the text without the bar, the caret at the bar.
TextEditingValue caretValue(const QString &marked)
{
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
        QTest::newRow("reading mark") << "中[=zhong4]|国" << "中[=zhong4|国" << "中|国";
        QTest::newRow("short pause") << "好[0.3秒]|" << "好[0.3秒|" << "好|";
        QTest::newRow("long pause keeps the rest") << "等[12秒]|" << "等[12秒|" << "等[12秒|";
        QTest::newRow("bracket of no mark") << "a]|b" << "a|b" << "a|b";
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
        QCOMPARE(shown(DubbingInputFormatter::apply(previous, next)), QStringLiteral("好|"));
    }

    void cutAtTheLimit()
    {
        const QString big(DubbingInputFormatter::maxLength + 50, QLatin1Char('a'));
        const TextEditingValue cut = DubbingInputFormatter::apply({}, {big, int(big.size()), int(big.size())});
        QCOMPARE(cut.text.size(), DubbingInputFormatter::maxLength);
        QCOMPARE(cut.selectionEnd, DubbingInputFormatter::maxLength);
        // Never inside a surrogate pair.
        QString pair(DubbingInputFormatter::maxLength - 1, QLatin1Char('a'));
        pair += QString::fromUtf16(u"😀") + QStringLiteral("b");
        const TextEditingValue kept = DubbingInputFormatter::cut({pair, 0, 0});
        QCOMPARE(kept.text.size(), DubbingInputFormatter::maxLength - 1);
    }
};

QTEST_GUILESS_MAIN(TestInputFormatter)
#include "test_input_formatter.moc"
