/*
 * Holds the cache size text for the profile page. It is measured synchronously when built, on
 * refresh and after clear, and the value is disposed of when nothing watches it.
 */
#include "features/profile/providers/cache_size.h"

#include "utils/file_util.h"

#include <QPointer>

const AutoDisposeProvider<CacheSize> cacheSizeProvider{"cacheSizeProvider", [](ProviderContainer &) {
    return std::make_shared<CacheSize>();
}};

CacheSize::CacheSize(QObject *parent) : QObject(parent)
{
    measure();
}

void CacheSize::measure()
{
    const AsyncValue<QString> next = AsyncValue<QString>::data(FileUtil::getCacheSizeM());
    // An equal measurement emits nothing.
    if (next == m_value)
        return;
    m_value = next;
    Q_EMIT valueChanged();
}

QCoro::Task<> CacheSize::clear()
{
    FileUtil::clearCache();
    measure();
    co_return;
}
