#include "utils/file_util.h"

#include "config/storage_manager.h"
#include "utils/string_utils.h"

#include <QDir>
#include <QFileInfo>

QString FileUtil::downloadDirectory()
{
    return QDir(StorageManager::temporaryDirectory()).filePath(QStringLiteral("download"));
}

bool FileUtil::initAllDir()
{
    return QDir().mkpath(downloadDirectory());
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
    if (dir.exists())
        dir.removeRecursively();
    return initAllDir();
}
