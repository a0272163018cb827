#pragma once

#include "shared/core/provider_container.h"

#include <QObject>
#include <QString>

#include <optional>

class KeyValueStore;

enum class ThemeMode { System, Light, Dark };

// The stored text of a mode ("system", "light", "dark"), and back: anything else, absent
// included, reads as system.
QString themeModeText(ThemeMode mode);
ThemeMode themeModeFromText(const std::optional<QString> &text);

// The user's choice among following the system, light and dark, kept under "theme_mode".
class ThemeModeNotifier : public QObject {
    Q_OBJECT
public:
    explicit ThemeModeNotifier(KeyValueStore &store, QObject *parent = nullptr);

    ThemeMode state() const { return m_state; }

    // The state changes at once; the store write is not awaited.
    void setThemeMode(ThemeMode mode);
    // system -> light -> dark -> system.
    void cycleTheme();

    static constexpr const char *kThemeModeKey = "theme_mode";

Q_SIGNALS:
    void stateChanged(ThemeMode mode);

private:
    KeyValueStore &m_store;
    ThemeMode m_state;
};

extern const Provider<ThemeModeNotifier> themeModeProvider;
