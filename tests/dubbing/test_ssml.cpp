/*
 * Checks the conversion between the editor's markup and SSML, and the pause insertion done on a
 * TextController. The markup has pause marks such as [0.3秒] and reading marks such as 中[=zhong4].
 * Data rows pin the exact toSSML output and its validity, what fromSSML accepts or refuses, and
 * the round trip through both. The fromSSML rows also require isValidSSML to agree with fromSSML
 * on every input. The addBreak rows drive a TextController holding a selection, with a
 * FakeToaster, and check the text, caret, toast and change signal; a last test repeats the default
 * pause up to its cap.
 */
#include "features/dubbing/services/text_controller_utils.h"
#include "support/fake_toaster.h"
#include "utils/ssml_converter.h"
#include "utils/text_controller.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// SSML written with single quotes for its attributes.
QString ssml(const char *text)
{
    // Every single quote becomes a double quote, so ssml("<break strength='weak'/>") yields <break
    // strength="weak"/>; text that must keep an apostrophe cannot go through it.
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

} // namespace

class TestSsml : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toSSML_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("ssml");
        QTest::addColumn<bool>("valid");
        // Leading and trailing blanks are dropped before wrapping, so an all-blank input gives the
        // same empty speak element as an empty one.
        QTest::newRow("empty") << "" << "<speak></speak>" << true;
        QTest::newRow("blanks") << " \n\t " << "<speak></speak>" << true;
        // Pause values map by size: 0 becomes strength none, 0.3 becomes strength weak, and
        // anything else gets an explicit time with one decimal, as the next rows show (12 becomes
        // 12.0s, "1." becomes 1.0s).
        QTest::newRow("weak pause") << " 你好[0.3秒]世界 " << ssml("<speak>你好<break strength='weak'/>世界</speak>")
                                    << true;
        QTest::newRow("zero") << "[0秒]" << ssml("<speak><break strength='none'/></speak>") << true;
        QTest::newRow("zero with fraction") << "[0.0秒]" << ssml("<speak><break strength='none'/></speak>") << true;
        QTest::newRow("just above weak") << "[0.4秒]" << ssml("<speak><break time='0.4s'/></speak>") << true;
        QTest::newRow("two digits") << "[12秒]" << ssml("<speak><break time='12.0s'/></speak>") << true;
        QTest::newRow("point without digit") << "[1.秒]" << ssml("<speak><break time='1.0s'/></speak>") << true;
        // A pause mark is recognised only with at most one decimal, so [1.25秒] stays literal text
        // inside speak.
        QTest::newRow("two decimals is text") << "[1.25秒]" << "<speak>[1.25秒]</speak>" << true;
        // A reading mark wraps the one character before it in a py phoneme; with no character of
        // its own before it (start of text, another reading mark, a pause mark) the mark is
        // dropped.
        QTest::newRow("reading") << "中[=zhong4]" << ssml("<speak><phoneme alphabet='py' ph='zhong4'>中</phoneme></speak>")
                                 << true;
        QTest::newRow("reading at start dropped") << "[=zhong4]中" << "<speak>中</speak>" << true;
        QTest::newRow("two readings side by side")
            << "中[=zhong4]国[=guo2]"
            << ssml("<speak><phoneme alphabet='py' ph='zhong4'>中</phoneme><phoneme alphabet='py' ph='guo2'>国</phoneme></speak>")
            << true;
        // A capital letter, tone 6 or a reading with no letters is not accepted, so the whole mark
        // stays as literal text.
        QTest::newRow("capital letter is text") << "中[=Zhong4]" << "<speak>中[=Zhong4]</speak>" << true;
        QTest::newRow("tone 6 is text") << "中[=zhong6]" << "<speak>中[=zhong6]</speak>" << true;
        QTest::newRow("no letters is text here") << "中[=5]" << "<speak>中[=5]</speak>" << true;
        // A reading mark without a character of its own is dropped rather than wrapping a "]".
        QTest::newRow("second reading in a row")
            << "中[=zhong1][=zhong4]" << ssml("<speak><phoneme alphabet='py' ph='zhong1'>中</phoneme></speak>") << true;
        QTest::newRow("reading after a pause")
            << "好[0.3秒][=hao3]" << ssml("<speak>好<break strength='weak'/></speak>") << true;
        // The character before the mark is U+20000, two UTF-16 code units; the phoneme must wrap
        // both, not only the low surrogate.
        QTest::newRow("reading of a surrogate pair")
            << QString::fromUcs4(U"a\U00020000[=a1]")
            << QString::fromUcs4(U"<speak>a<phoneme alphabet=\"py\" ph=\"a1\">\U00020000</phoneme></speak>") << true;
        QTest::newRow("mixed") << "行[=xing2]吗[1.5秒]好"
                               << ssml("<speak><phoneme alphabet='py' ph='xing2'>行</phoneme>吗<break time='1.5s'/>好</speak>")
                               << true;
        // Markup is not escaped, so a bare < or & makes the output ill-formed while a lone > is
        // still valid; the valid column is what isValidSSML says of the converted text.
        QTest::newRow("less-than is not escaped") << "a < b" << "<speak>a < b</speak>" << false;
        QTest::newRow("lone ampersand") << "a & b" << "<speak>a & b</speak>" << false;
        QTest::newRow("lone greater-than") << "a > b" << "<speak>a > b</speak>" << true;
        // Input already in a bare speak tag is not wrapped again, yet its marks are still
        // converted.
        QTest::newRow("already SSML, marks converted")
            << "<speak>好[1秒]</speak>" << ssml("<speak>好<break time='1.0s'/></speak>") << true;
        // A speak tag with attributes also passes through unwrapped but is judged invalid; any
        // other leading markup, a DOCTYPE included, is wrapped in a new speak element.
        QTest::newRow("SSML with attributes is not wrapped")
            << ssml("<speak version='1.1'>a</speak>") << ssml("<speak version='1.1'>a</speak>") << false;
        QTest::newRow("another root is wrapped") << "<p>a</p>" << "<speak><p>a</p></speak>" << true;
        QTest::newRow("a DOCTYPE is wrapped")
            << ssml("<!DOCTYPE speak [<!ENTITY e 'boom'>]><speak>&e;</speak>")
            << ssml("<speak><!DOCTYPE speak [<!ENTITY e 'boom'>]><speak>&e;</speak></speak>") << false;
    }
    void toSSML()
    {
        QFETCH(QString, markup);
        QFETCH(QString, ssml);
        QFETCH(bool, valid);
        // The comparison is exact, so quoting, the self-closing form and the one-decimal time
        // format all matter.
        const QString converted = SSMLConverter::toSSML(markup);
        QCOMPARE(converted, ssml);
        QCOMPARE(SSMLConverter::isValidSSML(converted), valid);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("back");
        // Pause values change on the way back: strength none always reads as [0.0秒] (so 0 becomes
        // 0.0), 0.2 comes back as 0.3, and a whole time loses its point (2.0 becomes 2).
        QTest::newRow("none") << "[0.0秒]" << "[0.0秒]";
        QTest::newRow("weak") << "[0.3秒]" << "[0.3秒]";
        QTest::newRow("whole") << "[2秒]" << "[2秒]";
        QTest::newRow("fraction") << "[1.5秒]" << "[1.5秒]";
        QTest::newRow("whole with point") << "[2.0秒]" << "[2秒]";
        QTest::newRow("below weak") << "[0.2秒]" << "[0.3秒]";
        QTest::newRow("zero whole") << "[0秒]" << "[0.0秒]";
        // Leading and trailing blanks are trimmed, inner blanks and line breaks kept.
        QTest::newRow("readings and pauses") << " 中[=zhong4]国[0.3秒]行[=hang2]了 " << "中[=zhong4]国[0.3秒]行[=hang2]了";
        QTest::newRow("plain with lines") << "第一行\n第二行 " << "第一行\n第二行";
        QTest::newRow("greater-than") << "a>b" << "a>b";
    }
    void roundTrip()
    {
        QFETCH(QString, markup);
        QFETCH(QString, back);
        const auto parsed = SSMLConverter::fromSSML(SSMLConverter::toSSML(markup));
        QVERIFY(parsed);
        QCOMPARE(parsed->customText, back);
    }

    void fromSSML_data()
    {
        QTest::addColumn<QString>("ssml");
        QTest::addColumn<QString>("markup"); // "<none>" when refused
        // A newline separates the two paragraphs, but none follows the last one, so the trailing
        // text joins it: 一\n二三.
        QTest::newRow("two paragraphs") << "<speak><p>一</p><p>二</p>三</speak>" << "一\n二三";
        QTest::newRow("blanks kept inside, trimmed outside")
            << "  <speak> a <break strength=\"weak\"/> b </speak>\n" << "a [0.3秒] b";
        // Entities are decoded to plain characters (&#x4E2D; becomes 中) and are not escaped again
        // in the markup.
        QTest::newRow("entities decoded") << "<speak>a&amp;b&lt;c&#x4E2D;</speak>" << "a&b<c中";
        // A phoneme with ph puts [=ph] after each text node inside it, nested elements included; a
        // comment splits x and y into two nodes, so each gets a mark.
        QTest::newRow("one text node through entities")
            << "<speak><phoneme alphabet=\"py\" ph=\"x1\">a&amp;b</phoneme></speak>" << "a&b[=x1]";
        QTest::newRow("reading over two characters")
            << "<speak><phoneme alphabet=\"py\" ph=\"hang2\">银行</phoneme></speak>" << "银行[=hang2]";
        QTest::newRow("reading through nested elements")
            << "<speak><phoneme ph=\"hang2\"><s>行</s></phoneme>走</speak>" << "行[=hang2]走";
        QTest::newRow("phoneme without ph") << "<speak><phoneme>行</phoneme></speak>" << "行";
        QTest::newRow("comment splits a text node")
            << "<speak><phoneme ph=\"a1\">x<!--c-->y</phoneme></speak>" << "x[=a1]y[=a1]";
        // CDATA content is dropped entirely rather than kept as text.
        QTest::newRow("CDATA ignored") << "<speak>a<![CDATA[zz]]>b</speak>" << "ab";
        QTest::newRow("nested speak") << "<speak><speak>x</speak></speak>" << "x";
        // Only a break's own attributes count; its children are skipped, and medium strength or no
        // attributes leaves no mark at all.
        QTest::newRow("break children ignored") << "<speak>a<break time=\"1s\">x<b>y</b></break>b</speak>"
                                                << "a[1秒]b";
        QTest::newRow("medium strength leaves nothing") << "<speak>a<break strength=\"medium\"/>b</speak>" << "ab";
        QTest::newRow("bare break leaves nothing") << "<speak>a<break/>b</speak>" << "ab";
        // When both are present, strength decides and time is ignored.
        QTest::newRow("strength wins over time") << "<speak><break strength=\"none\" time=\"3s\"/></speak>"
                                                 << "[0.0秒]";
        // A time that is not a plain number of seconds, such as 500ms or abc, is read as 0 and
        // gives [0秒].
        QTest::newRow("milliseconds read as 0") << "<speak><break time=\"500ms\"/></speak>" << "[0秒]";
        QTest::newRow("not a number") << "<speak><break time=\"abc\"/></speak>" << "[0秒]";
        // Times round half up to one decimal: 1.25 is exact in binary and goes to 1.3, while the
        // double nearest 0.35 lies just below it and goes to 0.3.
        QTest::newRow("tie rounds up") << "<speak><break time=\"1.25s\"/></speak>" << "[1.3秒]";
        QTest::newRow("below a tie rounds down") << "<speak><break time=\"0.35s\"/></speak>" << "[0.3秒]";
        QTest::newRow("whole time") << "<speak><break time=\"2.0s\"/></speak>" << "[2秒]";
        // Refused: a speak tag with attributes, text not starting with <speak> after blanks,
        // anything ill-formed or unclosed, content after the root, an undeclared entity or a
        // DOCTYPE.
        QTest::newRow("start tag with attributes") << "<speak version=\"1.1\">a</speak>" << "<none>";
        QTest::newRow("no speak prefix") << "hello" << "<none>";
        QTest::newRow("not well-formed") << "<speak>a < b</speak>" << "<none>";
        QTest::newRow("unclosed") << "<speak>a" << "<none>";
        QTest::newRow("content after the root") << "<speak>a</speak><x/>" << "<none>";
        QTest::newRow("undeclared entity") << "<speak>&e;</speak>" << "<none>";
        QTest::newRow("DOCTYPE inside") << "<speak><!DOCTYPE x [<!ENTITY e \"b\">]>&e;</speak>" << "<none>";
        // An empty speak element is accepted and yields empty markup, not a refusal.
        QTest::newRow("empty") << "<speak></speak>" << "";
    }
    void fromSSML()
    {
        QFETCH(QString, ssml);
        QFETCH(QString, markup);
        const auto parsed = SSMLConverter::fromSSML(ssml);
        // Validity and parsing must agree: isValidSSML is true exactly for the inputs fromSSML
        // accepts.
        QCOMPARE(parsed.has_value(), markup != "<none>");
        QCOMPARE(SSMLConverter::isValidSSML(ssml), parsed.has_value());
        if (parsed)
            QCOMPARE(parsed->customText, markup);
    }

    void addBreak_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selEnd");
        QTest::addColumn<double>("time"); // < 0: the default
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("toast");
        // Positions count UTF-16 units: 你 is one and [0.3秒] six, so a default 0.3 s pause inserted
        // at 1 leaves the caret at 7, right after the mark.
        QTest::newRow("new mark at the caret") << "你好" << 1 << 1 << -1.0 << "你[0.3秒]好" << 7 << false;
        QTest::newRow("no pause") << "你好" << 2 << 2 << 0.0 << "你好[0.0秒]" << 8 << false;
        // A selection in either direction is removed first and the mark goes where it began: 你好世界
        // with 1..3 keeps 你 and 界.
        QTest::newRow("selection replaced") << "你好世界" << 1 << 3 << -1.0 << "你[0.3秒]界" << 7 << false;
        QTest::newRow("reversed selection") << "你好世界" << 3 << 1 << -1.0 << "你[0.3秒]界" << 7 << false;
        // A caret right after an existing pause mark adds to that mark instead of inserting
        // another, and the caret stays after its closing bracket.
        QTest::newRow("merged") << "好[0.3秒]" << 7 << 7 << -1.0 << "好[0.6秒]" << 7 << false;
        // The sum is shown with one decimal; plain double addition of 0.6 and 0.3 gives
        // 0.8999999999999999, so the merge must round to reach 0.9.
        QTest::newRow("0.6 + 0.3 is 0.9") << "[0.6秒]" << 6 << 6 << -1.0 << "[0.9秒]" << 6 << false;
        QTest::newRow("merged up to 9.9") << "[9.6秒]" << 6 << 6 << -1.0 << "[9.9秒]" << 6 << false;
        // A merged whole keeps its decimal: 0.7 + 0.3 shows as [1.0秒], unlike fromSSML, which
        // writes [1秒].
        QTest::newRow("merged into a whole") << "[0.7秒]" << 6 << 6 << -1.0 << "[1.0秒]" << 6 << false;
        // [1.秒] is five units long, so caret 5 sits after it; the merged [1.3秒] is six, moving the
        // caret to 6.
        QTest::newRow("merged, point without digit") << "[1.秒]x" << 5 << 5 << -1.0 << "[1.3秒]x" << 6 << false;
        QTest::newRow("merged in the middle") << "a[0.3秒]b" << 7 << 7 << -1.0 << "a[0.6秒]b" << 7 << false;
        QTest::newRow("merge replaces the selection too") << "好[0.3秒]世界" << 7 << 9 << -1.0 << "好[0.6秒]" << 7
                                                          << false;
        // An explicit time of 0 replaces the pause before the caret instead of adding to it.
        QTest::newRow("time 0 turns a pause into none") << "好[2.5秒]" << 7 << 7 << 0.0 << "好[0.0秒]" << 7 << false;
        // The cap is 9.9 s: 9.9 + 0.3 exceeds it, so the text stays and the toast shows, and a
        // mark already above the cap is refused whatever time is added.
        QTest::newRow("10 s refused") << "[9.9秒]" << 6 << 6 << -1.0 << "[9.9秒]" << 6 << true;
        QTest::newRow("long mark refused") << "[12秒]" << 5 << 5 << -1.0 << "[12秒]" << 5 << true;
        QTest::newRow("long mark refused even for 0") << "[12秒]" << 5 << 5 << 0.0 << "[12秒]" << 5 << true;
        // A reading mark before the caret is not a pause, so a new [0.3秒] is appended and the
        // caret moves from 10 to 16.
        QTest::newRow("reading mark is no pause") << "中[=zhong4]" << 10 << 10 << -1.0 << "中[=zhong4][0.3秒]" << 16
                                                  << false;
        // A selection of -1 means none, and addBreak then changes nothing.
        QTest::newRow("no selection: nothing") << "你好" << -1 << -1 << -1.0 << "你好" << -1 << false;
    }
    void addBreak()
    {
        QFETCH(QString, text);
        QFETCH(int, selStart);
        QFETCH(int, selEnd);
        QFETCH(double, time);
        QFETCH(QString, result);
        QFETCH(int, caret);
        QFETCH(bool, toast);
        TextController controller;
        controller.setValue({text, selStart, selEnd});
        QSignalSpy changed(&controller, &TextController::valueChanged);
        FakeToaster toaster;
        if (time < 0)
            TextControllerUtils::addBreak(controller, toaster);
        else
            TextControllerUtils::addBreak(controller, toaster, time);
        QCOMPARE(controller.text(), result);
        QCOMPARE(toaster.texts, toast ? QStringList{"间隔时间太长"} : QStringList{});
        // valueChanged fires exactly once when the text changes and not at all when addBreak
        // leaves it alone.
        QCOMPARE(changed.count(), result == text ? 0 : 1);
        if (result != text) {
            // After a change the selection collapses onto the caret.
            QCOMPARE(controller.value().selectionStart, caret);
            QCOMPARE(controller.value().selectionEnd, caret);
        }
    }

    void repeatedPausesGrowToTheLimit()
    {
        TextController controller;
        controller.setText(QStringLiteral("好"));
        FakeToaster toaster;
        // Each call merges 0.3 s into the mark after 好: 33 × 0.3 reaches the 9.9 cap exactly, and
        // a 34th would make 10.2.
        for (int i = 0; i < 33; ++i)
            TextControllerUtils::addBreak(controller, toaster);
        QCOMPARE(controller.text(), QStringLiteral("好[9.9秒]"));
        QVERIFY(toaster.texts.isEmpty());
        TextControllerUtils::addBreak(controller, toaster);
        QCOMPARE(controller.text(), QStringLiteral("好[9.9秒]"));
        QCOMPARE(toaster.texts, QStringList{"间隔时间太长"});
    }
};

QTEST_GUILESS_MAIN(TestSsml)
#include "test_ssml.moc"
