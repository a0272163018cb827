#pragma once

#include "shared/core/provider_container.h"

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

#include <atomic>

// The network managers of Qt Quick's images: each keeps a disk cache of its own in a sub-folder of
// the private cache folder (Qt makes one manager per thread; a disk cache is not shared across
// threads), so pictures from the service are fetched once and survive restarts.
class ImageCacheFactory final : public QQmlNetworkAccessManagerFactory {
public:
    static constexpr qint64 kMaxCacheBytes = 100 * 1024 * 1024;

    explicit ImageCacheFactory(QString cacheFolder);

    QNetworkAccessManager *create(QObject *parent) override;

private:
    QString m_folder;
    std::atomic<int> m_created{0};
};

// The app's factory, over the private cache folder; lives as long as the container, which
// outlives the engine that uses it.
extern const Provider<ImageCacheFactory> imageCacheFactoryProvider;
