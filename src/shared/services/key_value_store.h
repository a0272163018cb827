#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

// The key-value preferences store. Stored types are not trusted (an INI file keeps only text),
// so the typed readers convert explicitly and read a value of the wrong kind as absent.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    virtual QVariant value(const QString &key) const = 0;
    virtual bool contains(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    // Writes pending changes to disk now.
    virtual void sync() = 0;

    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
};

// The store of the application: QSettings in the platform's native place (the registry on
// Windows, an INI file under ~/.config on Linux).
class SettingsKeyValueStore final : public KeyValueStore {
public:
    SettingsKeyValueStore();
    // A store in a given INI file (tests of the real store).
    explicit SettingsKeyValueStore(const QString &iniPath);
    ~SettingsKeyValueStore() override;

    QVariant value(const QString &key) const override;
    bool contains(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    void sync() override;

private:
    std::unique_ptr<QSettings> m_settings;
};
