/*
 * Resolves the cache and export folders from the platform's standard locations and creates them in
 * prepare. prepare makes the export folder, registers the cache as the temporary directory,
 * creates its download subfolder with owner-only permissions, runs FileUtil::initAllDir, and then
 * narrows the download folder when any group or other bit is set. It returns false when any of
 * these fails, but only the initAllDir failure stops the steps after it.
 */
#include "app/storage_paths.h"

#include "config/storage_manager.h"
#include "utils/file_util.h"
#include "utils/logger.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// Any one of these bits set on the download folder triggers the narrowing in prepare.
constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
    | QFile::WriteOther | QFile::ExeOther;
} // namespace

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
    if (!QDir().mkpath(exportDirectory)) {
        appLog().w(QStringLiteral("[Storage] cannot create the export folder ") + exportDirectory);
        ok = false;
    }

    StorageManager::setTemporaryDirectory(cacheDirectory);
    const QString download = QDir(cacheDirectory).filePath(QStringLiteral("download"));
    // Made owner-only from the start, so no other user can read it even for a moment.
    if (!QDir().exists(download)) {
        QDir().mkpath(cacheDirectory);
        // Created with owner-only bits; an existing folder keeps its permissions until the check
        // below.
        QDir().mkdir(download, kOwnerOnly);
    }
    if (!FileUtil::initAllDir()) {
        appLog().w(QStringLiteral("[Storage] cannot create the download cache ") + download);
        // Returning here skips the permission check below.
        return false;
    }
    // An earlier version may have left it readable by others.
    if ((QFile::permissions(download) & kOthers) && !QFile::setPermissions(download, kOwnerOnly)) {
        appLog().w(QStringLiteral("[Storage] cannot restrict the download cache ") + download);
        ok = false;
    }
    return ok;
}

const Provider<StoragePaths> storagePathsProvider{"storagePathsProvider", [](ProviderContainer &) {
    // The paths are resolved once, when the provider builds the object.
    return std::make_shared<StoragePaths>(StoragePaths::platform());
}};
