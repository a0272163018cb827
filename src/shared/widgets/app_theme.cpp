/*
 * Builds the light and dark colour sets and animates between them for QML. Both sets start from
 * common(), and each then sets its own surface roles. AppTheme keeps three sets: m_target is the
 * chosen theme, m_current is what the getters return, and m_from is the snapshot taken when a
 * change begins. retarget runs when the stored mode or the system scheme changes; step, driven by
 * a clock timer every kTickMs, blends m_from into m_target over kTransitionMs and then drops the
 * timer.
 */
#include "shared/widgets/app_theme.h"

#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "shared/services/system_color_scheme.h"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace {
// About one frame at 60 Hz, so a 200 ms change takes roughly 12 to 13 steps.
constexpr int kTickMs = 16;

// The value carries its own alpha byte, so 0x80858585 is about half transparent.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

// QColor::fromRgb ignores any alpha in the value; opacity alone sets it, so 0xFFCEC9 at 0.3 gives
// alpha 0.3.
QColor withAlpha(QRgb rgb, double opacity)
{
    QColor c = QColor::fromRgb(rgb);
    c.setAlphaF(float(opacity));
    return c;
}

// Parts both themes share: the brand red and the controls that keep their colours.
ThemeData common()
{
    ThemeData t;
    t.primary = argb(0xFFD81E07);
    t.onPrimary = Qt::white;
    t.secondary = argb(0xFFFFCEC9);
    t.onSecondary = argb(0xFFD81E07);
    t.onError = Qt::white;
    t.surfaceTint = Qt::transparent;
    t.appBarBackground = argb(0xFFD81E07);
    t.appBarForeground = Qt::white;
    t.cursorColor = argb(0xFFD81E07);
    t.buttonDisabled = withAlpha(0xFFCEC9, 0.3);
    t.textFieldFocusedBorder = argb(0xFFD81E07);
    t.focusRing = argb(0xFF1A90FC);
    t.brand = BrandColors::fromColorScheme();
    return t;
}
} // namespace

// Blends each channel, alpha included, as straight floats: at t = 0.5 between white and black it
// gives 0.5 grey. t is not clamped here; step clamps it.
QColor lerpColor(const QColor &a, const QColor &b, double t)
{
    const auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

namespace {
double relativeLuminance(const QColor &c)
{
    const auto channel = [](float v) {
        // Linearises the sRGB channel, using a straight slope below 0.03928 and a 2.4 power above
        // it. White then weighs 1 in total and black 0.
        return v <= 0.03928f ? double(v) / 12.92 : std::pow((double(v) + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The added 0.05 keeps black against black at 1 instead of a division by zero; white on black
    // gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The result is opaque: the alpha of under is ignored, and the alpha of over weights each channel.
// Black at 0.5 over white gives 0.5 grey.
QColor compositeOver(const QColor &over, const QColor &under)
{
    const float a = over.alphaF();
    const auto mix = [a](float top, float bottom) { return top * a + bottom * (1 - a); };
    return QColor::fromRgbF(mix(over.redF(), under.redF()), mix(over.greenF(), under.greenF()),
                            mix(over.blueF(), under.blueF()));
}

BrandColors BrandColors::fromColorScheme()
{
    return {argb(0xFFFCD6D6), argb(0xFF1A90FC), argb(0xFFA8A8A8)};
}

BrandColors BrandColors::lerp(const BrandColors *other, double t) const
{
    if (!other)
        return *this;
    return {lerpColor(accentTint, other->accentTint, t), lerpColor(linkColor, other->linkColor, t),
            lerpColor(inactiveColor, other->inactiveColor, t)};
}

ThemeData ThemeData::lerp(const ThemeData &a, const ThemeData &b, double t)
{
    // Starting from a copy of b gives dark and every unlisted field the value of b. A colour added
    // to ThemeData but left out of this list jumps at the end of a change instead of fading.
    ThemeData r = b;
    const auto mix = [&](QColor ThemeData::*field) { r.*field = lerpColor(a.*field, b.*field, t); };
    for (QColor ThemeData::*field :
         {&ThemeData::primary, &ThemeData::onPrimary, &ThemeData::secondary, &ThemeData::onSecondary,
          &ThemeData::error, &ThemeData::onError, &ThemeData::surface, &ThemeData::onSurface,
          &ThemeData::surfaceContainerLowest, &ThemeData::surfaceContainerLow, &ThemeData::surfaceContainer,
          &ThemeData::surfaceContainerHigh, &ThemeData::surfaceContainerHighest, &ThemeData::onSurfaceVariant,
          &ThemeData::outline, &ThemeData::outlineVariant, &ThemeData::surfaceTint, &ThemeData::background,
          &ThemeData::onBackground, &ThemeData::divider, &ThemeData::dialogBackground,
          &ThemeData::appBarBackground, &ThemeData::appBarForeground, &ThemeData::cursorColor,
          &ThemeData::selectionColor, &ThemeData::buttonDisabled, &ThemeData::textFieldBorder,
          &ThemeData::textFieldFocusedBorder, &ThemeData::textFieldHint, &ThemeData::scrollBarThumb,
          &ThemeData::chipBackground, &ThemeData::chipLabel, &ThemeData::toastBackground, &ThemeData::scrim,
          &ThemeData::selectedTab, &ThemeData::focusRing})
        mix(field);
    // brand is a struct of its own and is outside the pointer list, so it is blended here.
    r.brand = a.brand.lerp(&b.brand, t);
    return r;
}

ThemeData AppTheme::lightTheme()
{
    ThemeData t = common();
    t.dark = false;
    t.error = argb(0xFFB20000);
    // Pages have a tone of their own, so white cards keep an edge on them.
    t.surface = argb(0xFFF5F6F8);
    t.onSurface = argb(0xFF0F0F10);
    t.surfaceContainerLowest = Qt::white;
    t.surfaceContainerLow = Qt::white;
    t.surfaceContainer = Qt::white;
    t.surfaceContainerHigh = argb(0xFFF6F7F8);
    t.surfaceContainerHighest = argb(0x80858585);
    t.onSurfaceVariant = argb(0xFF646464);
    t.outline = argb(0xFFECECEE);
    t.outlineVariant = argb(0xFFD8C2BC);
    t.background = argb(0xFFF5F6F8);
    t.onBackground = Qt::black;
    t.divider = argb(0xFFCDCDCD);
    t.dialogBackground = argb(0xFFF9FAFC);
    t.selectionColor = withAlpha(0x5B9BD5, 0.35);
    t.textFieldBorder = argb(0xFF646464);
    t.textFieldHint = argb(0xFFC8C8C8);
    t.scrollBarThumb = withAlpha(0x646464, 0.5);
    t.chipBackground = argb(0xFFFAFAFA);
    t.chipLabel = argb(0xFF646464);
    t.toastBackground = withAlpha(0x000000, 0.8);
    t.scrim = withAlpha(0x0F0F10, 0.3);
    // Follows primary, which common() set, so the light theme's selected tab is the brand red.
    t.selectedTab = t.primary;
    return t;
}

ThemeData AppTheme::darkTheme()
{
    ThemeData t = common();
    t.dark = true;
    t.error = argb(0xFFFF6B6B);
    t.surface = argb(0xFF121212);
    t.onSurface = Qt::white;
    t.surfaceContainerLowest = argb(0xFF0F0F0F);
    t.surfaceContainerLow = argb(0xFF1E1E1E);
    t.surfaceContainer = argb(0xFF1E1E1E);
    t.surfaceContainerHigh = argb(0xFF2A2A2A);
    t.surfaceContainerHighest = argb(0xFF3A3A3A);
    t.onSurfaceVariant = argb(0xFF999999);
    t.outline = argb(0xFF3A3A3A);
    t.outlineVariant = argb(0xFF333333);
    t.background = argb(0xFF121212);
    t.onBackground = Qt::white;
    t.divider = argb(0xFF4A4A4A);
    t.dialogBackground = argb(0xFF121212);
    t.selectionColor = withAlpha(0x5B9BD5, 0.45);
    t.textFieldBorder = argb(0xFF999999);
    t.textFieldHint = argb(0xFF666666);
    t.scrollBarThumb = withAlpha(0x999999, 0.5);
    t.chipBackground = argb(0xFF222222);
    t.chipLabel = argb(0xFF999999);
    t.toastBackground = argb(0xFF4A4A4A);
    // The declining dialog button: the light theme's pale pink would glare on a dark dialog.
    t.secondary = argb(0xFF3A1F1C);
    t.onSecondary = argb(0xFFFF8A7A);
    // The on-surface colour is white here: a veil of it would lighten the page.
    t.scrim = withAlpha(0x000000, 0.5);
    // The brand red on the dark bar reaches only 3.3:1.
    t.selectedTab = argb(0xFFFF6F5C);
    return t;
}

// Any mode other than Dark, or System while the system is dark, resolves to light.
bool AppTheme::resolveDark(ThemeMode mode, bool systemDark)
{
    return mode == ThemeMode::Dark || (mode == ThemeMode::System && systemDark);
}

QFont AppTheme::textStyle(int pixelSize, QFont::Weight weight)
{
    // Pixel sizes, so the system's text scale never changes the layout.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    // The hint lets font matching fall back to a sans-serif family when the named one is not
    // installed.
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

AppTheme::AppTheme(std::shared_ptr<ThemeModeNotifier> mode, std::shared_ptr<SystemColorScheme> system,
                   std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent)
    , m_mode(std::move(mode))
    , m_system(std::move(system))
    , m_clock(std::move(clock))
{
    // The first theme shows without animation: current starts equal to the target, and m_from
    // stays default until a change.
    m_target = resolveDark(m_mode->state(), m_system->isDark()) ? darkTheme() : lightTheme();
    m_current = m_target;
    connect(m_mode.get(), &ThemeModeNotifier::stateChanged, this, &AppTheme::retarget);
    connect(m_system.get(), &SystemColorScheme::changed, this, &AppTheme::retarget);
}

AppTheme::AppTheme(QObject *parent)
    : QObject(parent)
    , m_target(lightTheme())
    , m_current(m_target)
{
}

// QML calls this for the singleton. Without a provider container the private constructor gives a
// fixed light theme, which has no mode or system to listen to and so never changes.
AppTheme *AppTheme::create(QQmlEngine *engine, QJSEngine *)
{
    ProviderContainer *container = ProviderContainer::fromEngine(engine);
    if (!container)
        return new AppTheme();
    return new AppTheme(container->handle(themeModeProvider), container->handle(systemColorSchemeProvider),
                        container->handle(clockProvider));
}

void AppTheme::retarget()
{
    const bool dark = resolveDark(m_mode->state(), m_system->isDark());
    // Only a change of the resolved darkness counts: moving from Dark to System while the system
    // is dark returns here with no signal.
    if (dark == m_target.dark)
        return;
    // The snapshot is taken from the colours on screen, not from the old target, so a change
    // during a running transition continues from where it is without a jump.
    m_from = m_current;
    m_target = dark ? darkTheme() : lightTheme();
    if (!m_clock) {
        m_current = m_target;
        Q_EMIT themeChanged();
        return;
    }
    m_transitionStart = m_clock->elapsedMs();
    // A running timer is reused; only the start time resets, so the new transition again takes the
    // full kTransitionMs.
    if (!m_tick) {
        m_tick = m_clock->startTimer(std::chrono::milliseconds(kTickMs), true, this);
        connect(m_tick, &ClockTimer::timeout, this, &AppTheme::step);
    }
    // `dark` has flipped already; the colours follow on the next ticks.
    Q_EMIT themeChanged();
}

void AppTheme::step()
{
    // The elapsed fraction of the transition: 100 ms after the start t = 0.5, and a late tick
    // clamps to 1.
    const double t = std::clamp(double(m_clock->elapsedMs() - m_transitionStart) / kTransitionMs, 0.0, 1.0);
    m_current = t >= 1.0 ? m_target : ThemeData::lerp(m_from, m_target, t);
    // At the end the current set equals the target exactly. The timer is only scheduled for
    // deletion, because step is called from its own timeout.
    if (t >= 1.0) {
        m_tick->stop();
        m_tick->deleteLater();
        m_tick = nullptr;
    }
    Q_EMIT themeChanged();
}
