/*
 * Keeps the folder path in one static string that the getter and setter share.
 */
#include "utils/storage_manager.h"

#include <QStandardPaths>

QString &StorageManager::temporaryDirectoryRef()
{
    static QString path;
    return path;
}

QString StorageManager::temporaryDirectory()
{
    QString &path = temporaryDirectoryRef();
    // Empty counts as unset: setting "" brings back the cache location on the next read.
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return path;
}

void StorageManager::setTemporaryDirectory(const QString &path)
{
    temporaryDirectoryRef() = path;
}
