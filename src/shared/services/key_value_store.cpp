/*
 * Typed readers that work over any store, and the QSettings store, which passes each call on to
 * the one QSettings object it owns.
 */
#include "shared/services/key_value_store.h"

#include <QSettings>

std::optional<bool> KeyValueStore::getBool(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // The strings "true" and "false", which an INI file gives back, read as the bool; any other
    // text, "1" and "yes" included, reads as absent.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<qint64> KeyValueStore::getInt(const QString &key) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    // Any of the four integer kinds reads as a qint64.
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    // Text is parsed as a base-10 integer: "42" gives 42, while "4.2" or an empty text fails the
    // parse and reads as absent.
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok)
            return n;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> KeyValueStore::getString(const QString &key) const
{
    const QVariant v = value(key);
    // Only a stored string counts; a stored number is not turned into text.
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

// With no arguments, QSettings uses the organization and application names set on the application
// object.
SettingsKeyValueStore::SettingsKeyValueStore()
    : m_settings(std::make_unique<QSettings>())
{
}

SettingsKeyValueStore::SettingsKeyValueStore(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

SettingsKeyValueStore::~SettingsKeyValueStore() = default;

QVariant SettingsKeyValueStore::value(const QString &key) const
{
    return m_settings->value(key);
}

bool SettingsKeyValueStore::contains(const QString &key) const
{
    return m_settings->contains(key);
}

void SettingsKeyValueStore::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
}

void SettingsKeyValueStore::remove(const QString &key)
{
    m_settings->remove(key);
}

void SettingsKeyValueStore::sync()
{
    m_settings->sync();
}
