/*
 * Manages the download cache folder under the temporary directory. initAllDir creates the folder
 * owner-only and strips other users' rights from it, and clearCache deletes the folder and calls
 * initAllDir to recreate it.
 */
#include "utils/file_util.h"

#include "utils/storage_manager.h"
#include "utils/string_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// Any one of these bits on the folder makes initAllDir reset it to owner-only.
constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
    | QFile::WriteOther | QFile::ExeOther;
} // namespace

QString FileUtil::downloadDirectory()
{
    return QDir(StorageManager::temporaryDirectory()).filePath(QStringLiteral("download"));
}

bool FileUtil::initAllDir()
{
    const QString dir = downloadDirectory();
    // Made owner-only from the start, so no other user can read it even for a moment.
    if (!QDir().exists(dir)) {
        // The parents are made first because mkdir creates only the last folder, and only that
        // folder gets the owner-only rights.
        QDir().mkpath(StorageManager::temporaryDirectory());
        if (!QDir().mkdir(dir, kOwnerOnly))
            return false;
    }
    // An earlier version may have left it readable by others.
    return !(QFile::permissions(dir) & kOthers) || QFile::setPermissions(dir, kOwnerOnly);
}

QString FileUtil::downloadCachePath(const QString &fileName)
{
    return QDir(downloadDirectory()).filePath(fileName);
}

QString FileUtil::getCacheSizeM()
{
    qint64 total = 0;
    const QDir dir(downloadDirectory());
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files)
        total += file.size();
    return StringUtils::capacity(total);
}

bool FileUtil::clearCache()
{
    QDir dir(downloadDirectory());
    // The removal's own result is ignored; the answer comes from recreating the folder.
    if (dir.exists())
        dir.removeRecursively();
    return initAllDir();
}
