#pragma once

#include "shared/providers/theme_mode_notifier.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <memory>

class Clock;
class ClockTimer;
class QJSEngine;
class QQmlEngine;
class SystemColorScheme;

// Three extra colours present in both themes.
struct BrandColors {
    QColor accentTint;
    QColor linkColor;
    QColor inactiveColor;

    // The same three colours whatever scheme the theme is built on.
    static BrandColors fromColorScheme();
    // Each colour moved linearly towards `other` at `t`; unchanged when there is no other.
    BrandColors lerp(const BrandColors *other, double t) const;
    bool operator==(const BrandColors &) const = default;
};

// The colours of one theme: the roles screens use, the settings of the shared controls and
// the brand colours.
struct ThemeData {
    bool dark = false;

    QColor primary, onPrimary, secondary, onSecondary, error, onError;
    QColor surface, onSurface;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor onSurfaceVariant, outline, outlineVariant, surfaceTint;
    QColor background, onBackground;

    QColor divider, dialogBackground;
    QColor appBarBackground, appBarForeground;
    QColor cursorColor, selectionColor;
    QColor buttonDisabled;
    QColor textFieldBorder, textFieldFocusedBorder, textFieldHint;
    QColor scrollBarThumb;
    QColor chipBackground, chipLabel;
    QColor toastBackground;
    // The veil over the page behind a blurred dialog (alpha included): it darkens in both themes.
    QColor scrim;
    // Text and icon of a selected tab: the brand red, lighter in dark mode to stay legible.
    QColor selectedTab;
    // The outline of the control that has the keyboard focus.
    QColor focusRing;

    BrandColors brand;

    // Every colour moved linearly from `a` to `b` at `t`; `dark` is the one of `b`.
    static ThemeData lerp(const ThemeData &a, const ThemeData &b, double t);
    bool operator==(const ThemeData &) const = default;
};

QColor lerpColor(const QColor &a, const QColor &b, double t);
// The contrast ratio of two opaque colours (1 to 21), as the accessibility guidelines define it.
double contrastRatio(const QColor &a, const QColor &b);
// `over` (with its alpha) laid over the opaque `under`.
QColor compositeOver(const QColor &over, const QColor &under);

// The current theme as QML sees it: `Theme.primary`, `Theme.titleMedium`, `Theme.dark`.
// Dark is the stored mode "dark", or "system" while the system prefers dark. A change of
// theme moves every colour to the new theme over 200 ms; `dark` flips at once.
class AppTheme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY themeChanged)

    Q_PROPERTY(QColor primary READ primary NOTIFY themeChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY themeChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY themeChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY themeChanged)
    Q_PROPERTY(QColor error READ error NOTIFY themeChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY themeChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY themeChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY themeChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY themeChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY themeChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY themeChanged)
    Q_PROPERTY(QColor background READ background NOTIFY themeChanged)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY themeChanged)
    Q_PROPERTY(QColor dialogBackground READ dialogBackground NOTIFY themeChanged)

    Q_PROPERTY(QColor accentTint READ accentTint NOTIFY themeChanged)
    Q_PROPERTY(QColor linkColor READ linkColor NOTIFY themeChanged)
    Q_PROPERTY(QColor inactiveColor READ inactiveColor NOTIFY themeChanged)

    // Settings of the shared controls.
    Q_PROPERTY(QColor appBarBackground READ appBarBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor appBarForeground READ appBarForeground NOTIFY themeChanged)
    Q_PROPERTY(QColor cursorColor READ cursorColor NOTIFY themeChanged)
    Q_PROPERTY(QColor selectionColor READ selectionColor NOTIFY themeChanged)
    Q_PROPERTY(QColor buttonDisabled READ buttonDisabled NOTIFY themeChanged)
    Q_PROPERTY(QColor textFieldBorder READ textFieldBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor textFieldFocusedBorder READ textFieldFocusedBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor textFieldHint READ textFieldHint NOTIFY themeChanged)
    Q_PROPERTY(QColor scrollBarThumb READ scrollBarThumb NOTIFY themeChanged)
    Q_PROPERTY(QColor chipBackground READ chipBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor chipLabel READ chipLabel NOTIFY themeChanged)
    Q_PROPERTY(QColor toastBackground READ toastBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY themeChanged)
    Q_PROPERTY(QColor selectedTab READ selectedTab NOTIFY themeChanged)
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY themeChanged)

    // Readable widths on a wide window: forms and dialogs stay a centred column about a phone
    // wide, running text keeps a measure of about 40 Han characters of the body style, lists of
    // cards and rows a centred column as wide as the works list.
    Q_PROPERTY(int formWidth READ formWidth CONSTANT)
    Q_PROPERTY(int listWidth READ listWidth CONSTANT)
    Q_PROPERTY(int textMeasure READ textMeasure CONSTANT)

    Q_PROPERTY(QFont displayMedium READ displayMedium NOTIFY themeChanged)
    Q_PROPERTY(QFont headlineLarge READ headlineLarge NOTIFY themeChanged)
    Q_PROPERTY(QFont headlineMedium READ headlineMedium NOTIFY themeChanged)
    Q_PROPERTY(QFont headlineSmall READ headlineSmall NOTIFY themeChanged)
    Q_PROPERTY(QFont titleLarge READ titleLarge NOTIFY themeChanged)
    Q_PROPERTY(QFont titleMedium READ titleMedium NOTIFY themeChanged)
    Q_PROPERTY(QFont titleSmall READ titleSmall NOTIFY themeChanged)
    Q_PROPERTY(QFont bodyLarge READ bodyLarge NOTIFY themeChanged)
    Q_PROPERTY(QFont bodyMedium READ bodyMedium NOTIFY themeChanged)
    Q_PROPERTY(QFont bodySmall READ bodySmall NOTIFY themeChanged)
    Q_PROPERTY(QFont labelLarge READ labelLarge NOTIFY themeChanged)
    Q_PROPERTY(QFont labelMedium READ labelMedium NOTIFY themeChanged)
    Q_PROPERTY(QFont labelSmall READ labelSmall NOTIFY themeChanged)

public:
    static constexpr int kTransitionMs = 200;

    static ThemeData lightTheme();
    static ThemeData darkTheme();
    static bool resolveDark(ThemeMode mode, bool systemDark);
    // A font of the family the application uses, at a fixed pixel size.
    static QFont textStyle(int pixelSize, QFont::Weight weight);
    // Every text style's line is this many times its size. QFont cannot carry it: `ThemeText`
    // applies it to the texts set in a style.
    static constexpr qreal lineHeightFactor = 1.4;
    Q_INVOKABLE static qreal lineHeightOf(qreal pixelSize) { return pixelSize * lineHeightFactor; }
    // The width of a centred column in `space`: `margin` narrower than the space on a narrow
    // window (its two sides together), at most `measure` (a list's width unless given) on a wide one.
    Q_INVOKABLE static qreal columnWidth(qreal space, qreal margin, qreal measure = kListWidth)
    {
        return std::max<qreal>(0, std::min(space - margin, measure));
    }

    // Without a clock the theme changes at once.
    AppTheme(std::shared_ptr<ThemeModeNotifier> mode, std::shared_ptr<SystemColorScheme> system,
             std::shared_ptr<Clock> clock, QObject *parent = nullptr);
    static AppTheme *create(QQmlEngine *engine, QJSEngine *);

    // The colours shown now (between two themes while a change runs).
    const ThemeData &current() const { return m_current; }
    bool dark() const { return m_target.dark; }

    QColor primary() const { return m_current.primary; }
    QColor onPrimary() const { return m_current.onPrimary; }
    QColor secondary() const { return m_current.secondary; }
    QColor onSecondary() const { return m_current.onSecondary; }
    QColor error() const { return m_current.error; }
    QColor onError() const { return m_current.onError; }
    QColor surface() const { return m_current.surface; }
    QColor onSurface() const { return m_current.onSurface; }
    QColor surfaceContainerLowest() const { return m_current.surfaceContainerLowest; }
    QColor surfaceContainerLow() const { return m_current.surfaceContainerLow; }
    QColor surfaceContainer() const { return m_current.surfaceContainer; }
    QColor surfaceContainerHigh() const { return m_current.surfaceContainerHigh; }
    QColor surfaceContainerHighest() const { return m_current.surfaceContainerHighest; }
    QColor onSurfaceVariant() const { return m_current.onSurfaceVariant; }
    QColor outline() const { return m_current.outline; }
    QColor outlineVariant() const { return m_current.outlineVariant; }
    QColor background() const { return m_current.background; }
    QColor onBackground() const { return m_current.onBackground; }
    QColor divider() const { return m_current.divider; }
    QColor dialogBackground() const { return m_current.dialogBackground; }

    QColor accentTint() const { return m_current.brand.accentTint; }
    QColor linkColor() const { return m_current.brand.linkColor; }
    QColor inactiveColor() const { return m_current.brand.inactiveColor; }

    QColor appBarBackground() const { return m_current.appBarBackground; }
    QColor appBarForeground() const { return m_current.appBarForeground; }
    QColor cursorColor() const { return m_current.cursorColor; }
    QColor selectionColor() const { return m_current.selectionColor; }
    QColor buttonDisabled() const { return m_current.buttonDisabled; }
    QColor textFieldBorder() const { return m_current.textFieldBorder; }
    QColor textFieldFocusedBorder() const { return m_current.textFieldFocusedBorder; }
    QColor textFieldHint() const { return m_current.textFieldHint; }
    QColor scrollBarThumb() const { return m_current.scrollBarThumb; }
    QColor chipBackground() const { return m_current.chipBackground; }
    QColor chipLabel() const { return m_current.chipLabel; }
    QColor toastBackground() const { return m_current.toastBackground; }
    QColor scrim() const { return m_current.scrim; }
    QColor selectedTab() const { return m_current.selectedTab; }
    QColor focusRing() const { return m_current.focusRing; }

    static constexpr int kFormWidth = 460;
    static constexpr int kTextMeasure = 640;
    static constexpr int kListWidth = 720;
    int formWidth() const { return kFormWidth; }
    int listWidth() const { return kListWidth; }
    int textMeasure() const { return kTextMeasure; }

    QFont displayMedium() const { return textStyle(20, QFont::Normal); }
    QFont headlineLarge() const { return textStyle(24, QFont::Medium); }
    QFont headlineMedium() const { return textStyle(20, QFont::Medium); }
    QFont headlineSmall() const { return textStyle(18, QFont::Medium); }
    QFont titleLarge() const { return textStyle(18, QFont::Medium); }
    QFont titleMedium() const { return textStyle(16, QFont::Medium); }
    QFont titleSmall() const { return textStyle(14, QFont::Medium); }
    QFont bodyLarge() const { return textStyle(18, QFont::Normal); }
    QFont bodyMedium() const { return textStyle(16, QFont::Normal); }
    QFont bodySmall() const { return textStyle(14, QFont::Normal); }
    QFont labelLarge() const { return textStyle(12, QFont::Normal); }
    QFont labelMedium() const { return textStyle(11, QFont::Normal); }
    QFont labelSmall() const { return textStyle(10, QFont::Normal); }

Q_SIGNALS:
    void themeChanged();

private:
    // Light and fixed: for an engine without a provider container. Private on purpose: a
    // default-constructible singleton would be built by QML without create(), and the stored
    // theme mode would never reach the screens.
    explicit AppTheme(QObject *parent = nullptr);

    void retarget();
    void step();

    std::shared_ptr<ThemeModeNotifier> m_mode;
    std::shared_ptr<SystemColorScheme> m_system;
    std::shared_ptr<Clock> m_clock;
    ThemeData m_from;
    ThemeData m_target;
    ThemeData m_current;
    qint64 m_transitionStart = 0;
    ClockTimer *m_tick = nullptr;
};
