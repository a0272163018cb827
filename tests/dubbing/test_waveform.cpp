/*
 * Checks WaveformItem's static geometry helpers and its drag signals and painting. The helpers
 * turn peaks per second into milliseconds per pixel, pick which peaks fall inside the visible
 * width, and map a horizontal drag to a clamped offset. The voice flag flips direction: dragging
 * voice right delays it, while dragging music left skips further into it. The drag test feeds
 * dragUpdate steps between dragStart and dragEnd, expecting dragStarted on the first movement and
 * offsetEdited only when the drag ends somewhere new.
 */
#include "features/dubbing/widgets/waveform_item.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

class TestWaveform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void millisecondsPerPixel_data()
    {
        QTest::addColumn<int>("pps");
        QTest::addColumn<double>("ms");
        // The rows fit 1.5 pixels per peak: 10 pps is 15 px a second, 66.7 ms a pixel; with 0 pps
        // the item falls back to 50 ms.
        QTest::newRow("no peaks per second") << 0 << 50.0;
        QTest::newRow("10 pps") << 10 << 1000.0 / 15.0;
        QTest::newRow("20 pps") << 20 << 1000.0 / 30.0;
    }
    void millisecondsPerPixel()
    {
        QFETCH(int, pps);
        QFETCH(double, ms);
        QCOMPARE(WaveformItem::msPerPixel(pps), ms);
    }

    void visibleRange_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("offsetPx");
        QTest::addColumn<bool>("voice");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("startX");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("end");
        // At 1.5 px a peak, 30 px hold 20 peaks; a voice offset of 15.2 rounds to 15 px, leaving
        // 15 px for 10 peaks.
        QTest::newRow("voice at rest") << 100 << 0.0 << true << 30.0 << 0 << 0 << 20;
        QTest::newRow("voice delayed") << 100 << 15.2 << true << 30.0 << 15 << 0 << 10;
        // Music shifts left instead: 15 px skips its first 10 peaks and shows peaks 10 to 30.
        QTest::newRow("music skipped") << 100 << 15.0 << false << 30.0 << -15 << 10 << 30;
        QTest::newRow("all past the right edge") << 100 << 40.0 << true << 30.0 << 40 << 0 << 0;
        QTest::newRow("fewer peaks than width") << 4 << 0.0 << true << 300.0 << 0 << 0 << 4;
        QTest::newRow("no peaks") << 0 << 0.0 << true << 300.0 << 0 << 0 << 0;
        // 12000 peaks is ten minutes at 20 pps; 9000 px skips 6000 peaks, and 9400 / 1.5 = 6266.7
        // rounds up to 6267, so a partly visible peak is drawn.
        QTest::newRow("10 minutes, scrolled far") << 12000 << 9000.0 << false << 400.0 << -9000 << 6000 << 6267;
    }
    void visibleRange()
    {
        QFETCH(int, count);
        QFETCH(double, offsetPx);
        QFETCH(bool, voice);
        QFETCH(double, width);
        QFETCH(int, startX);
        QFETCH(int, first);
        QFETCH(int, end);
        const WaveformItem::VisibleRange r = WaveformItem::visibleRange(count, offsetPx, voice, width);
        QCOMPARE(r.startX, startX);
        QCOMPARE(r.first, first);
        QCOMPARE(r.end, end);
    }

    void dragMath_data()
    {
        QTest::addColumn<bool>("voice");
        QTest::addColumn<double>("dx");
        QTest::addColumn<int>("expected");
        // 20 pps: 33.3 ms a pixel; the offset starts at 1000 ms, at most 10 s.
        QTest::newRow("voice right delays") << true << 30.0 << 2000;
        // Clamping applies after scaling: 1000 − 3333 becomes 0 and 1000 + 33333 becomes 10000.
        QTest::newRow("voice left, clamped at 0") << true << -100.0 << 0;
        QTest::newRow("music left skips further") << false << -30.0 << 2000;
        QTest::newRow("music right, clamped at 0") << false << 100.0 << 0;
        QTest::newRow("clamped at the maximum") << true << 1000.0 << 10000;
    }
    void dragMath()
    {
        QFETCH(bool, voice);
        QFETCH(double, dx);
        QFETCH(int, expected);
        QCOMPARE(WaveformItem::draggedOffset(1000, dx, 20, voice, 10000), expected);
    }

    void aDragReportsOnceAndEndsWithTheNewOffset()
    {
        WaveformItem item;
        item.setPeaksPerSecond(20);
        item.setMaxOffsetMs(10000);
        item.setOffsetMs(500);
        QSignalSpy started(&item, &WaveformItem::dragStarted);
        QSignalSpy edited(&item, &WaveformItem::offsetEdited);
        item.dragStart();
        QCOMPARE(started.count(), 0); // a press without movement stops nothing
        // dragUpdate steps add up: 6 px at 33.3 ms a pixel moves the 500 ms offset to 700.
        item.dragUpdate(3);
        item.dragUpdate(3);
        QCOMPARE(started.count(), 1);
        // The displayed offset follows the drag at once, while offsetEdited waits for dragEnd.
        QCOMPARE(item.displayOffsetMs(), 700);
        item.dragEnd();
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.at(0).at(0).toInt(), 700);
        // A drag back to where it began changes nothing.
        item.setOffsetMs(700);
        item.dragStart();
        item.dragUpdate(3);
        item.dragUpdate(-3);
        item.dragEnd();
        QCOMPARE(edited.count(), 1);
    }

    void drawsTheVisiblePeaksClamped()
    {
        WaveformItem item;
        item.setSize(QSizeF(30, 20));
        item.setPeaks({40000, -5, 16384});
        QImage image(30, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        item.paint(&painter);
        painter.end();
        // The first peak fills the height (clamped), the second draws nothing.
        QVERIFY(qAlpha(image.pixel(0, 1)) > 0);
        QVERIFY(qAlpha(image.pixel(0, 18)) > 0);
        QCOMPARE(qAlpha(image.pixel(2, 5)), 0);
    }
};

QTEST_MAIN(TestWaveform)
#include "test_waveform.moc"
