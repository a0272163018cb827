#pragma once

#include <QString>

#include <optional>

// What the platform tells about this computer: the computer's name, the product name and
// display version of the operating system, and environment variables. On Windows these come
// from the registry (SOFTWARE\Microsoft\Windows NT\CurrentVersion); elsewhere from QSysInfo.
class SystemDescription {
public:
    virtual ~SystemDescription() = default;
    virtual QString computerName() const = 0;
    virtual QString productName() const = 0;
    virtual QString displayVersion() const = 0;
    // nullopt when the variable does not exist; an existing empty variable gives "".
    virtual std::optional<QString> environment(const char *name) const = 0;
};

class PlatformSystemDescription final : public SystemDescription {
public:
    QString computerName() const override;
    QString productName() const override;
    QString displayVersion() const override;
    std::optional<QString> environment(const char *name) const override;
};
