/*
 * Reads and writes the frame's settings through the key-value store. Each getter has a default for
 * an absent key: 0, false or an empty string. Popup stamps stay optional, so "never shown" differs
 * from a stamp of zero. Only the terms consent is synced at once.
 */
#include "shared/services/app_preferences.h"

#include <QUrl>

#include "shared/services/key_value_store.h"

qint64 AppPreferences::lastUpdateShowTime() const
{
    // An absent key reads as 0, the "never shown" value.
    return m_store.getInt(QLatin1String(kLastUpdateShowTime)).value_or(0);
}

void AppPreferences::setLastUpdateShowTime(qint64 days)
{
    m_store.setValue(QLatin1String(kLastUpdateShowTime), days);
}

bool AppPreferences::userTermAgreed() const
{
    return m_store.getBool(QLatin1String(kUserTermAgreed)).value_or(false);
}

void AppPreferences::setUserTermAgreed(bool agreed)
{
    m_store.setValue(QLatin1String(kUserTermAgreed), agreed);
    // The consent must survive a crash right after the dialog.
    m_store.sync();
}

bool AppPreferences::downloadHintDismissed() const
{
    return m_store.getBool(QLatin1String(kDownloadHintDismissed)).value_or(false);
}

void AppPreferences::setDownloadHintDismissed(bool dismissed)
{
    m_store.setValue(QLatin1String(kDownloadHintDismissed), dismissed);
}

QString AppPreferences::lastOpenFolder() const
{
    // An absent key gives an empty QString, which openFilesFromLastFolder treats as no folder.
    return m_store.getString(QLatin1String(kLastOpenFolder)).value_or(QString());
}

void AppPreferences::setLastOpenFolder(const QString &folder)
{
    m_store.setValue(QLatin1String(kLastOpenFolder), folder);
}

QString AppPreferences::popupStampKey(const QString &name)
{
    // Everything but letters, digits and -._~ is encoded, "/" and "%" included; a lone "%" (which
    // no encoding gives) stands for the empty name.
    const QString encoded = name.isEmpty() ? QStringLiteral("%") : QString::fromLatin1(QUrl::toPercentEncoding(name));
    // Example: the name "a/b" gives "popup_stamp/a%2Fb", and the empty name gives "popup_stamp/%".
    return QLatin1String(kPopupStampGroup) + u'/' + encoded;
}

std::optional<qint64> AppPreferences::popupStamp(const QString &name) const
{
    // Empty when the popup was never stamped, as opposed to a stored 0.
    return m_store.getInt(popupStampKey(name));
}

void AppPreferences::setPopupStamp(const QString &name, qint64 hours)
{
    m_store.setValue(popupStampKey(name), hours);
}
