/*
 * Makes the network managers that Qt Quick uses for images: each gets a redirect policy and, when
 * a cache folder is known, a disk cache of its own in a numbered sub-folder; the provider passes
 * in the app's cache directory.
 */
#include "shared/services/image_cache.h"

#include "shared/services/storage_paths.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>

ImageCacheFactory::ImageCacheFactory(QString cacheFolder)
    : m_folder(std::move(cacheFolder))
{
}

QNetworkAccessManager *ImageCacheFactory::create(QObject *parent)
{
    auto *manager = new QNetworkAccessManager(parent);
    // Redirects stay within the scheme: never from https down to http.
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // An empty folder gives a manager with no disk cache at all.
    if (m_folder.isEmpty())
        return manager;
    // fetch_add hands out 0, 1, 2 in turn even when managers are made on several threads at once,
    // so the first two use "images/0" and "images/1" and never share a folder.
    const int index = m_created.fetch_add(1);
    auto *cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(QDir(m_folder).filePath(QStringLiteral("images/%1").arg(index)));
    cache->setMaximumCacheSize(kMaxCacheBytes);
    manager->setCache(cache);
    return manager;
}

const Provider<ImageCacheFactory> imageCacheFactoryProvider{"imageCacheFactoryProvider", [](ProviderContainer &c) {
    return std::make_shared<ImageCacheFactory>(c.read(storagePathsProvider).cacheDirectory);
}};
