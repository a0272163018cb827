/*
 * Tests the correction page state: where and how large the reading menu for a chip is drawn in a
 * window, how picking a reading writes a mark after that character in the corrected text, and how
 * given text is trimmed, escaped for the view and split into runs. Each test builds its own
 * CorrectionPageState from an args map holding the text.
 */
#include "features/dubbing/models/polyphone_dict.h"
#include "features/dubbing/pages/correction_page_state.h"

#include <QTest>

class TestCorrectionPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the reading count, the chip's rect and the window width, and expects the menu
    // rect, the tip's x inside the menu and whether the menu sits below the chip. The widths fit
    // 72-wide cells with 1-unit gaps: 2*72+1 = 145 and 6*72+5 = 437, centred on the chip, e.g. 210
    // - 72.5 = 137.5.
    void menuGeometry_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QRectF>("chip");
        QTest::addColumn<double>("window");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("tipX");
        QTest::addColumn<bool>("pointsUp");
        QTest::newRow("two readings above") << 2 << QRectF(200, 100, 20, 24) << 800.0 << QRectF(137.5, 50, 145, 50)
                                            << 72.5 << false;
        QTest::newRow("six readings") << 6 << QRectF(390, 300, 20, 24) << 800.0 << QRectF(181.5, 250, 437, 50) << 218.5
                                      << false;
        // The 50-high menu goes above at chip top - 50; a chip at 58 puts it below at 58 + 24 =
        // 82, one at 59 keeps it above at 9, so these two rows pin the switch.
        QTest::newRow("top at 58: below") << 2 << QRectF(200, 58, 20, 24) << 800.0 << QRectF(137.5, 82, 145, 50)
                                          << 72.5 << true;
        QTest::newRow("top at 59: above") << 2 << QRectF(200, 59, 20, 24) << 800.0 << QRectF(137.5, 9, 145, 50)
                                          << 72.5 << false;
        // An 8-unit margin holds: chip centre 10 puts the menu at 8 and the tip at 2; on the right
        // the menu stops at 800 - 8 - 145 = 647 and the tip, 795 - 647 = 148, is held at the menu
        // width 145.
        QTest::newRow("left edge clamps") << 2 << QRectF(0, 100, 20, 24) << 800.0 << QRectF(8, 50, 145, 50) << 2.0
                                          << false;
        QTest::newRow("right edge clamps") << 2 << QRectF(790, 100, 10, 24) << 800.0 << QRectF(647, 50, 145, 50)
                                           << 145.0 << false; // the tip stays on the menu
        // The menu takes 360 - 16 = 344 and the cells shrink so that 6 cells and 5 gaps still fit;
        // the tip is the chip centre 110 less the margin 8.
        QTest::newRow("narrow window shrinks the cells") << 6 << QRectF(100, 100, 20, 24) << 360.0
                                                         << QRectF(8, 50, 344, 50) << 102.0 << false;
    }
    void menuGeometry()
    {
        QFETCH(int, n);
        QFETCH(QRectF, chip);
        QFETCH(double, window);
        QFETCH(QRectF, rect);
        QFETCH(double, tipX);
        QFETCH(bool, pointsUp);
        const CorrectionPageState::MenuGeometry g = CorrectionPageState::menuGeometry(n, chip, window);
        QCOMPARE(g.rect, rect);
        QCOMPARE(g.tipX, tipX);
        QCOMPARE(g.pointsUp, pointsUp);
        // For every row, n cells and n - 1 one-unit gaps stay within the menu width, allowing for
        // rounding.
        QVERIFY(g.cellWidth * n + (n - 1) <= rect.width() + 1e-9);
    }

    // The trimmed text gives three runs; 行 is a chip and 不 is plain, so runAt gives -1 for it. The
    // second 行 is found by its offset once the first carries its mark, and picking one chip twice
    // keeps only the last reading.
    void picksWriteReadingMarks()
    {
        CorrectionPageState page;
        page.setArgs({{QStringLiteral("text"), QStringLiteral("  行不行  ")}});
        QCOMPARE(page.runs().size(), 3);
        QCOMPARE(page.runAt(0), 0);
        QCOMPARE(page.runAt(1), -1); // 不 is plain
        QCOMPARE(page.runAt(2), 2);
        const QStringList readings = Dict::readings(QChar(u'行'));
        const int xing = int(readings.indexOf(QStringLiteral("xing2")));
        const int hang = int(readings.indexOf(QStringLiteral("hang2")));
        QVERIFY(xing >= 0 && hang >= 0);
        page.openMenu(0, QRectF(10, 100, 20, 24), 800);
        QVERIFY(page.menuOpen());
        QCOMPARE(page.menuReadings(), readings);
        page.pick(hang);
        page.openMenu(0, QRectF(10, 100, 20, 24), 800);
        page.pick(xing); // the last pick wins
        QVERIFY(!page.menuOpen());
        page.openMenu(page.runAt(int(QStringLiteral("行[=xing2]不").size())), QRectF(10, 100, 20, 24), 800);
        page.pick(hang);
        QCOMPARE(page.correctedText(), QStringLiteral("行[=xing2]不行[=hang2]"));
    }

    // The corrected text is only trimmed, while the view's html escapes it; an empty rect is not a
    // chip, so openMenu opens nothing.
    void plainTextComesBackTrimmedAndEscapedInTheView()
    {
        CorrectionPageState page;
        page.setArgs({{QStringLiteral("text"), QStringLiteral(" <img src=x> 你好 ")}});
        QCOMPARE(page.correctedText(), QStringLiteral("<img src=x> 你好"));
        QVERIFY(!page.html().contains(QStringLiteral("<img")));
        QVERIFY(page.html().contains(QStringLiteral("&lt;img")));
        page.openMenu(0, QRectF(), 800); // not a chip: nothing opens
        QVERIFY(!page.menuOpen());
    }

    // Only the first marker after a character joins its run; the second stays plain text and the
    // corrected text keeps both as given.
    void aSecondMarkerStaysPlainText()
    {
        CorrectionPageState page;
        page.setArgs({{QStringLiteral("text"), QStringLiteral("中[=zhong1][=zhong4]")}});
        QCOMPARE(page.runs().value(0).toString(), QStringLiteral("中[=zhong1]"));
        QCOMPARE(page.correctedText(), QStringLiteral("中[=zhong1][=zhong4]"));
    }
};

QTEST_MAIN(TestCorrectionPage)
#include "test_correction_page.moc"
