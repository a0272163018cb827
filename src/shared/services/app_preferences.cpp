#include "shared/services/app_preferences.h"

#include "shared/services/key_value_store.h"

qint64 AppPreferences::lastUpdateShowTime() const
{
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
