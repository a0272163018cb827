/*
 * Tests WindowPlacement. fitToScreens keeps, moves, shrinks or recentres a saved rectangle so that
 * it lands on a screen. read accepts a stored place only when all four values are present, numeric
 * and sensible. restore and save tie a window to a key-value store. The round trip writes a place,
 * restores it onto a window, moves and maximises the window, saves, and reads back the normal
 * geometry.
 */
#include "app/window_placement.h"
#include "support/fake_platform.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

// The main window opens where it was last, always on a screen.
class TestWindowPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fitsTheSavedPlaceOnAScreen_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("placed");
        // The first screen in each list is the primary; right begins at laptop's right edge.
        const QRect laptop(0, 0, 1600, 1000);
        const QRect right(1600, 0, 1920, 1080);
        QTest::newRow("inside: kept") << QRect(100, 50, 420, 800) << QList<QRect>{laptop} << QRect(100, 50, 420, 800);
        QTest::newRow("on the second screen: kept there")
            << QRect(2000, 100, 800, 900) << QList<QRect>{laptop, right} << QRect(2000, 100, 800, 900);
        // Centred on the primary: x = (1600-800)/2 = 400 and y = (1000-900)/2 = 50.
        QTest::newRow("second screen gone: centred on the primary")
            << QRect(2000, 100, 800, 900) << QList<QRect>{laptop} << QRect(400, 50, 800, 900);
        // Shifted left by its overflow: 1400+420 = 1820 passes 1600 by 220, so x becomes 1180 and
        // the size stays.
        QTest::newRow("half off the right edge: moved in")
            << QRect(1400, 100, 420, 800) << QList<QRect>{laptop} << QRect(1180, 100, 420, 800);
        QTest::newRow("above the top: moved down") << QRect(100, -300, 420, 800) << QList<QRect>{laptop}
                                                  << QRect(100, 0, 420, 800);
        QTest::newRow("larger than the screen: shrunk")
            << QRect(-50, -50, 3000, 2000) << QList<QRect>{laptop} << QRect(0, 0, 1600, 1000);
        // Only a 10x10 corner overlaps, so it is recentred rather than clamped: (1600-420)/2 = 590
        // and (1000-800)/2 = 100.
        QTest::newRow("only a sliver shows: centred on the primary")
            << QRect(1590, 990, 420, 800) << QList<QRect>{laptop} << QRect(590, 100, 420, 800);
        // 700 of its 800 width lie on right against 100 on laptop, so it is moved into right at x
        // 1600.
        QTest::newRow("mostly on the second screen: moved into it")
            << QRect(1500, 100, 800, 900) << QList<QRect>{laptop, right} << QRect(1600, 100, 800, 900);
        // The screen is smaller than the 360x600 minimum passed below, and the screen's own
        // rectangle wins over the minimum.
        QTest::newRow("screen below the minimum: the screen")
            << QRect(0, 0, 420, 800) << QList<QRect>{QRect(0, 0, 320, 480)} << QRect(0, 0, 320, 480);
        QTest::newRow("no screen: nothing") << QRect(0, 0, 420, 800) << QList<QRect>{} << QRect();
    }
    void fitsTheSavedPlaceOnAScreen()
    {
        QFETCH(QRect, saved);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, placed);
        QCOMPARE(WindowPlacement::fitToScreens(saved, screens, QSize(360, 600)), placed);
    }

    void readsOnlyAWholeSensiblePlace_data()
    {
        QTest::addColumn<QVariantList>("values"); // x, y, width, height
        QTest::addColumn<bool>("read");
        QTest::newRow("whole") << QVariantList{10, 20, 420, 800} << true;
        QTest::newRow("as text (an INI file)") << QVariantList{"10", "20", "420", "800"} << true;
        QTest::newRow("negative position") << QVariantList{-1200, -20, 420, 800} << true;
        QTest::newRow("a member missing") << QVariantList{10, 20, 420, QVariant()} << false;
        QTest::newRow("not a number") << QVariantList{10, "left", 420, 800} << false;
        QTest::newRow("zero width") << QVariantList{10, 20, 0, 800} << false;
        QTest::newRow("absurd size") << QVariantList{10, 20, 420, 1e12} << false;
    }
    void readsOnlyAWholeSensiblePlace()
    {
        QFETCH(QVariantList, values);
        QFETCH(bool, read);
        MemoryKeyValueStore store;
        // Only valid values are stored, so the missing-member row leaves its height key absent.
        const char *keys[] = {WindowPlacement::kX, WindowPlacement::kY, WindowPlacement::kWidth,
                              WindowPlacement::kHeight};
        for (int i = 0; i < 4; ++i) {
            if (values[i].isValid())
                store.setValue(QLatin1String(keys[i]), values[i]);
        }
        const std::optional<SavedWindowPlacement> placement = WindowPlacement::read(store);
        QCOMPARE(placement.has_value(), read);
        // Text rows compare equal because toInt reads "10" as 10.
        if (read)
            QCOMPARE(placement->normal, QRect(values[0].toInt(), values[1].toInt(), values[2].toInt(), values[3].toInt()));
    }

    void restoresAndSavesTheWindow()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect available = screen->availableGeometry();
        // Small enough for any screen (the offscreen one is 800x600).
        const QRect wanted(available.x() + 30, available.y() + 40, 400, 500);

        MemoryKeyValueStore store;
        WindowPlacement::write(store, {wanted, false});
        QQuickWindow window;
        window.setMinimumSize(QSize(200, 200));
        window.resize(420, 800);
        // The place was written before the window is shown; restore applies it at once, so the
        // geometry already matches.
        WindowPlacement *placement = WindowPlacement::restore(window, store);
        QCOMPARE(WindowPlacement::of(window), placement);
        QCOMPARE(window.geometry(), wanted);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Moved and resized by the user, then maximised: the normal place is what is kept.
        const QRect moved(available.x() + 50, available.y() + 60, 380, 520);
        // geometry() answers at once; the change is reported (and followed) when the window
        // system's event arrives, as it does for a user's move.
        QSignalSpy reported(&window, &QWindow::heightChanged);
        window.setGeometry(moved);
        QTRY_VERIFY(!reported.isEmpty());
        QCOMPARE(window.geometry(), moved);
        // Maximised before save, so the saved normal must still be the moved rectangle, with the
        // maximised flag kept apart from it.
        window.setWindowStates(Qt::WindowMaximized);
        QTRY_VERIFY(window.windowStates().testFlag(Qt::WindowMaximized));
        placement->save();
        const std::optional<SavedWindowPlacement> saved = WindowPlacement::read(store);
        QVERIFY(saved);
        QCOMPARE(saved->normal, moved);
        QVERIFY(saved->maximized);
        // syncs counts flushes of the store, and save must make at least one.
        QVERIFY(store.syncs > 0);

        // Without a saved place the window keeps the view's size.
        MemoryKeyValueStore empty;
        QQuickWindow fresh;
        fresh.resize(420, 800);
        // An empty store reads as no place, so restore leaves the size set by resize.
        WindowPlacement::restore(fresh, empty);
        QCOMPARE(fresh.size(), QSize(420, 800));
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "test_window_placement.moc"
