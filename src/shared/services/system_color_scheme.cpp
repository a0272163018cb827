/*
 * Decides whether the desktop prefers dark colours from two sources. One is a platform preference:
 * the desktop portal over D-Bus where built in, or the personalisation setting on Windows. The
 * other is the lightness of the application palette. isDark() prefers the platform preference and
 * falls back to the palette. The constructor reads both and then watches them, through an
 * application event filter for palette changes and a PortalWatcher for the portal's change signal.
 * Both setters emit changed() only when the combined answer flips.
 */
#include "shared/services/system_color_scheme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#ifdef MIRAVO_HAS_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#endif
#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace {

#ifdef MIRAVO_HAS_DBUS
constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kPortalSettings = "org.freedesktop.portal.Settings";
constexpr auto kAppearance = "org.freedesktop.appearance";
constexpr auto kColorScheme = "color-scheme";

// The portal's value: 1 prefers dark, 2 prefers light, 0 (or anything else) has no preference.
std::optional<bool> fromPortalValue(QVariant value)
{
    // Read() wraps the value in one variant more than the signal does.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

// Listens to the portal's change signal (QtDBus connects signals to named slots only).
class PortalWatcher : public QObject {
    Q_OBJECT
public:
    // Parented to the owner, so it is destroyed with it. It reads the current value first and only
    // then subscribes to changes.
    explicit PortalWatcher(PlatformColorScheme *owner) : QObject(owner), m_owner(owner)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a session bus, neither the read nor the subscription is attempted, and the owner
        // keeps its palette answer.
        if (!bus.isConnected())
            return;
        QDBusMessage read = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                           QLatin1String(kPortalSettings), QStringLiteral("Read"));
        read << QLatin1String(kAppearance) << QLatin1String(kColorScheme);
        // A short wait at start beats showing the wrong theme for a moment; a missing portal
        // answers at once with an error.
        const QDBusMessage reply = bus.call(read, QDBus::Block, 300);
        // Only a proper reply carrying an argument sets the preference; an error reply leaves it
        // unset.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            owner->setPlatformPreference(fromPortalValue(reply.arguments().constFirst()));
        bus.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath), QLatin1String(kPortalSettings),
                    QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    }

private Q_SLOTS:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
    {
        // The signal carries every portal setting change; only the appearance colour scheme is
        // used.
        if (nameSpace == QLatin1String(kAppearance) && key == QLatin1String(kColorScheme))
            m_owner->setPlatformPreference(fromPortalValue(value.variant()));
    }

private:
    PlatformColorScheme *m_owner;
};
#endif

#ifdef Q_OS_WIN
// A missing AppsUseLightTheme value gives no preference; 0 means apps are not light, so dark.
std::optional<bool> windowsAppsUseDark()
{
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    if (!light.isValid())
        return std::nullopt;
    return light.toInt() == 0;
}
#endif

} // namespace

// The palette is read in the initialiser so that isDark() has an answer before any platform
// preference arrives.
PlatformColorScheme::PlatformColorScheme(QObject *parent)
    : SystemColorScheme(parent)
    , m_paletteDark(paletteIsDark())
{
    // Without an application instance, no palette changes are watched.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
#ifdef MIRAVO_HAS_DBUS
    new PortalWatcher(this);
#endif
#ifdef Q_OS_WIN
    // Set directly rather than through setPlatformPreference(), since nothing can be connected to
    // changed() during construction.
    m_platformDark = windowsAppsUseDark();
#endif
}

bool PlatformColorScheme::isDark() const
{
    // Example: a dark palette with the portal preferring light gives false; with no platform
    // preference it gives true.
    return m_platformDark.value_or(m_paletteDark);
}

void PlatformColorScheme::setPlatformPreference(std::optional<bool> dark)
{
    // A platform preference equal to the current answer changes nothing visible and emits nothing.
    const bool before = isDark();
    m_platformDark = dark;
    if (isDark() != before)
        Q_EMIT changed();
}

bool PlatformColorScheme::eventFilter(QObject *watched, QEvent *event)
{
    // Only palette changes of the application object itself count; every event is still passed on.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()) {
        setPaletteDark(paletteIsDark());
#ifdef Q_OS_WIN
        // Windows repaints the palette when the user switches the apps' mode.
        setPlatformPreference(windowsAppsUseDark());
#endif
    }
    return SystemColorScheme::eventFilter(watched, event);
}

void PlatformColorScheme::setPaletteDark(bool dark)
{
    const bool before = isDark();
    // While a platform preference is set, a palette change alters no result and emits nothing.
    m_paletteDark = dark;
    if (isDark() != before)
        Q_EMIT changed();
}

bool PlatformColorScheme::paletteIsDark()
{
    // Without a GUI application there is no palette, so it reads as light.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    // Lightness runs from 0 to 255, and anything below the midpoint is dark: a window colour of
    // lightness 40 is dark, one of 240 is light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// Each container gets an instance with no parent, owned by the shared pointer.
const Provider<SystemColorScheme> systemColorSchemeProvider{"systemColorSchemeProvider", [](ProviderContainer &) {
    return std::make_shared<PlatformColorScheme>();
}};

#ifdef MIRAVO_HAS_DBUS
#include "system_color_scheme.moc"
#endif
