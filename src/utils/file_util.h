#pragma once

#include <QString>

// The download cache: "<StorageManager::temporaryDirectory()>/download". Small local file
// operations, so they run synchronously. Paths use "/", which Qt accepts on every platform;
// convert with QDir::toNativeSeparators only for display.
class FileUtil {
public:
    // Creates the download cache folder (with its parents) when missing, readable by its owner only,
    // and takes other users' rights from one that has them; false when either fails.
    static bool initAllDir();

    // "<temp>/download/<fileName>".
    static QString downloadCachePath(const QString &fileName);

    // capacity() of the bytes of the files lying directly in the cache folder (sub-folders are not
    // counted); "0.0M" when the folder is missing.
    static QString getCacheSizeM();

    // Deletes the cache folder with everything in it, then creates it afresh.
    static bool clearCache();

private:
    static QString downloadDirectory();
};
