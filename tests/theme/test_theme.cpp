/*
 * Tests the theme layer with fakes standing in for the platform. ThemeModeNotifier reads and
 * writes the mode in a MemoryKeyValueStore under the key theme_mode, and AppTheme combines that
 * mode with a FakeSystemColorScheme to decide between dark and light. Given a ManualClock,
 * AppTheme moves its colours to the new palette over about 200 ms as the clock is advanced. Given
 * a null clock, the target palette is expected at once. The remaining cases check contrast between
 * paired colours of the static light and dark palettes, and BrandColors interpolation.
 */
#include "shared/providers/theme_mode_notifier.h"
#include "shared/widgets/app_theme.h"
#include "support/fake_platform.h"
#include "support/fake_system_color_scheme.h"
#include "support/manual_clock.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// Registers ThemeMode as a metatype so that QTest can hold it in a data column and QFETCH it.
Q_DECLARE_METATYPE(ThemeMode)

class TestTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedModeIsRead_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("absent") << QVariant() << ThemeMode::System;
        QTest::newRow("system") << QVariant(QStringLiteral("system")) << ThemeMode::System;
        QTest::newRow("light") << QVariant(QStringLiteral("light")) << ThemeMode::Light;
        QTest::newRow("dark") << QVariant(QStringLiteral("dark")) << ThemeMode::Dark;
        // Only exact lowercase text is matched. "Dark", a non-string value and an absent key all
        // read as System.
        QTest::newRow("other case") << QVariant(QStringLiteral("Dark")) << ThemeMode::System;
        QTest::newRow("not text") << QVariant(2) << ThemeMode::System;
    }
    void storedModeIsRead()
    {
        QFETCH(QVariant, stored);
        QFETCH(ThemeMode, mode);
        MemoryKeyValueStore store;
        if (stored.isValid())
            store.values.insert(QStringLiteral("theme_mode"), stored);
        // The store is filled before the notifier is built, so the stored text decides the first
        // state() it reports.
        QCOMPARE(ThemeModeNotifier(store).state(), mode);
    }

    void cycleGoesRoundAndStoresEachStep()
    {
        MemoryKeyValueStore store;
        ThemeModeNotifier notifier(store);
        QSignalSpy changes(&notifier, &ThemeModeNotifier::stateChanged);
        QStringList stored;
        // Starting from System (an empty store), the steps go Light, Dark, System. Each step
        // writes its text to the store and emits stateChanged once, so three calls give three
        // signals.
        for (int i = 0; i < 3; ++i) {
            notifier.cycleTheme();
            stored << store.values.value(QStringLiteral("theme_mode")).toString();
        }
        QCOMPARE(stored, (QStringList{"light", "dark", "system"}));
        QCOMPARE(notifier.state(), ThemeMode::System);
        QCOMPARE(changes.count(), 3);
    }

    void settingTheCurrentModeStillStoresIt()
    {
        // A sign-out returns to system: a stored text that read as system is rewritten.
        MemoryKeyValueStore store;
        store.values.insert(QStringLiteral("theme_mode"), QStringLiteral("Dark"));
        ThemeModeNotifier notifier(store);
        QSignalSpy changes(&notifier, &ThemeModeNotifier::stateChanged);
        // "Dark" already reads as System, so this call changes no state and emits nothing, yet the
        // exact "system" text is still written over it.
        notifier.setThemeMode(ThemeMode::System);
        QCOMPARE(store.values.value(QStringLiteral("theme_mode")).toString(), QStringLiteral("system"));
        QCOMPARE(changes.count(), 0);
    }

    void darkFollowsModeAndSystem_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("no mode, system light") << QString() << false << false;
        QTest::newRow("no mode, system dark") << QString() << true << true;
        QTest::newRow("system, system dark") << "system" << true << true;
        QTest::newRow("light, system dark") << "light" << true << false;
        QTest::newRow("dark, system light") << "dark" << false << true;
        // The mixed-case text reads as System, so the light system scheme decides.
        QTest::newRow("Dark, system light") << "Dark" << false << false;
    }
    void darkFollowsModeAndSystem()
    {
        QFETCH(QString, stored);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        auto store = std::make_shared<MemoryKeyValueStore>();
        if (!stored.isNull())
            store->values.insert(QStringLiteral("theme_mode"), stored);
        // A null clock: the checks below expect current() to equal the target palette straight
        // away, with no transition.
        AppTheme theme(std::make_shared<ThemeModeNotifier>(*store), std::make_shared<FakeSystemColorScheme>(systemDark),
                       nullptr);
        QCOMPARE(theme.dark(), dark);
        const ThemeData expected = dark ? AppTheme::darkTheme() : AppTheme::lightTheme();
        QCOMPARE(theme.current(), expected);
        // Dark uses a solid 0x4A grey; light uses black at alpha 204, which is 80% of 255.
        QCOMPARE(theme.toastBackground(), dark ? QColor(0x4A, 0x4A, 0x4A) : QColor(0, 0, 0, 204));
    }

    void systemChangesMatterOnlyInSystemMode()
    {
        MemoryKeyValueStore store;
        auto mode = std::make_shared<ThemeModeNotifier>(store);
        auto system = std::make_shared<FakeSystemColorScheme>(false);
        AppTheme theme(mode, system, nullptr);
        // In System mode a change of the platform scheme flips dark() at once.
        system->setDark(true);
        QVERIFY(theme.dark());
        mode->setThemeMode(ThemeMode::Light);
        QVERIFY(!theme.dark());
        // While Light is chosen, system changes, even back and forth, leave dark() false.
        // Returning to System picks up the current dark scheme.
        system->setDark(false);
        system->setDark(true);
        QVERIFY(!theme.dark());
        mode->setThemeMode(ThemeMode::System);
        QVERIFY(theme.dark());
    }

    void changeMovesColoursOver200ms()
    {
        MemoryKeyValueStore store;
        auto mode = std::make_shared<ThemeModeNotifier>(store);
        auto clock = std::make_shared<ManualClock>();
        AppTheme theme(mode, std::make_shared<FakeSystemColorScheme>(false), clock);
        const QColor light = AppTheme::lightTheme().surface;
        const QColor dark = AppTheme::darkTheme().surface;

        // dark() switches immediately, but surface() still shows the light colour until the clock
        // advances.
        mode->setThemeMode(ThemeMode::Dark);
        QVERIFY(theme.dark());
        QCOMPARE(theme.surface(), light);

        // 96 ms is about half of the transition, so the surface's lightness lies strictly between
        // the two palettes.
        clock->advance(96ms);
        const QColor halfway = theme.surface();
        QVERIFY(halfway.lightnessF() < light.lightnessF());
        QVERIFY(halfway.lightnessF() > dark.lightnessF());

        // 96 + 112 = 208 ms passes the end, so the whole palette is the dark one and no timer is
        // left pending.
        clock->advance(112ms);
        QCOMPARE(theme.current(), AppTheme::darkTheme());
        QCOMPARE(clock->pendingTimers(), 0);

        // Switching back half-way starts from the colours on screen, not from the end.
        mode->setThemeMode(ThemeMode::Light);
        // After 48 ms toward light, reversing to dark starts from the partly lightened colour, so
        // the surface is not yet dark. A further 208 ms completes the move.
        clock->advance(48ms);
        mode->setThemeMode(ThemeMode::Dark);
        const QColor turned = theme.surface();
        QVERIFY(turned != dark);
        clock->advance(208ms);
        QCOMPARE(theme.surface(), dark);
    }

    void readableColoursInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void readableColoursInBothThemes()
    {
        QFETCH(bool, dark);
        const ThemeData t = dark ? AppTheme::darkTheme() : AppTheme::lightTheme();
        // The selected tab's label on the tab bars (shell and help page).
        QVERIFY2(contrastRatio(t.selectedTab, t.surfaceContainer) >= 4.5,
                 qPrintable(QString::number(contrastRatio(t.selectedTab, t.surfaceContainer))));
        // The veil behind a blurred dialog darkens whatever it covers: the page, the red bar, white text.
        for (const QColor &under : {t.background, t.appBarBackground, QColor(Qt::white), t.surfaceContainer}) {
            // The scrim is composited over each background. The result must be darker, unless the
            // background is already nearly black (lightness under 0.1), and it may not contrast
            // more with black than the background did.
            const QColor veiled = compositeOver(t.scrim, under);
            QVERIFY2(veiled.lightnessF() < under.lightnessF() || under.lightnessF() < 0.1,
                     qPrintable(under.name() + QStringLiteral(" -> ") + veiled.name()));
            QVERIFY2(contrastRatio(veiled, QColor(Qt::black)) <= contrastRatio(under, QColor(Qt::black)),
                     qPrintable(under.name()));
        }
        // The keyboard focus outline stands out from the page.
        QVERIFY(contrastRatio(t.focusRing, t.background) >= 3.0);
        // The declining dialog button ("否", "取消"): its label reads on its fill, and the fill is of
        // the dialog's own lightness (a pale button on a dark dialog glares).
        QVERIFY2(contrastRatio(t.onSecondary, t.secondary) >= 3.0,
                 qPrintable(QString::number(contrastRatio(t.onSecondary, t.secondary))));
        // Cards stand out from the page in both themes.
        for (const QColor &page : {t.background, t.surface})
            QVERIFY2(contrastRatio(page, t.dark ? t.surfaceContainerLow : t.surfaceContainerLowest) >= 1.08,
                     qPrintable(page.name()));
        // A colour counts as light when it contrasts more with black than with white.
        const auto light = [](const QColor &c) { return contrastRatio(c, Qt::black) > contrastRatio(c, Qt::white); };
        QCOMPARE(light(t.secondary), light(t.dialogBackground));
    }

    void brandColoursLerp()
    {
        const BrandColors brand = BrandColors::fromColorScheme();
        QCOMPARE(brand.linkColor, QColor(0x1A, 0x90, 0xFC));
        // other is all black, so each lerp toward it shows how far a brand colour moves toward
        // black.
        BrandColors other{Qt::black, Qt::black, Qt::black};
        // A null target returns brand unchanged, and t = 1.0 returns the other colours exactly.
        QCOMPARE(brand.lerp(nullptr, 0.5), brand);
        QCOMPARE(brand.lerp(&other, 1.0), other);
        QCOMPARE(brand.lerp(&other, 0.5).inactiveColor, QColor(0x54, 0x54, 0x54));
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
