#pragma once

#include "shared/core/provider_container.h"

#include <QObject>

#include <optional>

// Whether the desktop prefers dark colours. Qt 6.4 has no colour-scheme API of its own.
class SystemColorScheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isDark() const = 0;

Q_SIGNALS:
    void changed();
};

// Asks the platform: on Linux the desktop portal's "color-scheme" setting when a portal
// answers with a preference; on Windows the personalisation setting of apps; otherwise the
// lightness of the application palette's window colour.
class PlatformColorScheme final : public SystemColorScheme {
    Q_OBJECT
public:
    explicit PlatformColorScheme(QObject *parent = nullptr);
    bool isDark() const override;

    // A preference of the platform itself: true dark, false light, none when it has none.
    void setPlatformPreference(std::optional<bool> dark);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPaletteDark(bool dark);
    static bool paletteIsDark();

    std::optional<bool> m_platformDark;
    bool m_paletteDark = false;
};

extern const Provider<SystemColorScheme> systemColorSchemeProvider;
