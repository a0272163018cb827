/*
 * Works out the platform's cache and music folders, and in prepare() creates them, logging each
 * one that fails.
 */
#include "shared/services/storage_paths.h"

#include "utils/file_util.h"
#include "utils/logger.h"
#include "utils/storage_manager.h"

#include <QDir>
#include <QStandardPaths>

StoragePaths StoragePaths::platform()
{
    StoragePaths paths;
    paths.cacheDirectory = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    paths.exportDirectory = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (paths.exportDirectory.isEmpty()) // a platform without a music folder
        paths.exportDirectory = QDir::home().filePath(QStringLiteral("Music"));
    return paths;
}

bool StoragePaths::prepare() const
{
    bool ok = true;
    // Both folders are attempted even when the first fails; the result is false if either failed.
    if (!QDir().mkpath(exportDirectory)) {
        appLog().w(QStringLiteral("[Storage] cannot create the export folder ") + exportDirectory);
        ok = false;
    }

    // Set before initAllDir(), since the download cache is made under this folder.
    StorageManager::setTemporaryDirectory(cacheDirectory);
    if (!FileUtil::initAllDir()) {
        appLog().w(QStringLiteral("[Storage] cannot prepare the download cache in ") + cacheDirectory);
        ok = false;
    }
    return ok;
}

const Provider<StoragePaths> storagePathsProvider{"storagePathsProvider", [](ProviderContainer &) {
    return std::make_shared<StoragePaths>(StoragePaths::platform());
}};
