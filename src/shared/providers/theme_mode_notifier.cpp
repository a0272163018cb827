/*
 * Keeps the user's theme mode in memory and mirrors it to the key-value store as lowercase text.
 * The constructor reads the stored text once. setThemeMode writes to the store on every call but
 * signals only on a real change, and cycleTheme always goes through setThemeMode, so each step is
 * both stored and signalled.
 */
#include "shared/providers/theme_mode_notifier.h"

#include "shared/providers/global_providers.h"
#include "shared/services/key_value_store.h"

QString themeModeText(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    case ThemeMode::System:
        break;
    }
    // System falls through to here, as does any value outside the three enumerators.
    return QStringLiteral("system");
}

ThemeMode themeModeFromText(const std::optional<QString> &text)
{
    // Case matters: "Dark" is not a mode we wrote, so it follows the system.
    if (text == QLatin1String("light"))
        return ThemeMode::Light;
    if (text == QLatin1String("dark"))
        return ThemeMode::Dark;
    return ThemeMode::System;
}

ThemeModeNotifier::ThemeModeNotifier(KeyValueStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_state(themeModeFromText(store.getString(QLatin1String(kThemeModeKey))))
{
}

void ThemeModeNotifier::setThemeMode(ThemeMode mode)
{
    // The write happens before the equality check, so choosing the current mode still stores it;
    // only the signal is skipped.
    m_store.setValue(QLatin1String(kThemeModeKey), themeModeText(mode));
    if (mode == m_state)
        return;
    m_state = mode;
    Q_EMIT stateChanged(mode);
}

void ThemeModeNotifier::cycleTheme()
{
    switch (m_state) {
    case ThemeMode::System:
        setThemeMode(ThemeMode::Light);
        break;
    case ThemeMode::Light:
        setThemeMode(ThemeMode::Dark);
        break;
    case ThemeMode::Dark:
        setThemeMode(ThemeMode::System);
        break;
    }
}

const Provider<ThemeModeNotifier> themeModeProvider{"themeModeProvider", [](ProviderContainer &c) {
    return std::make_shared<ThemeModeNotifier>(c.read(keyValueStoreProvider));
}};
