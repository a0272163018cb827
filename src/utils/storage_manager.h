#pragma once

#include <QString>

// Where the application keeps its local files. The folders are decided once at start
// (`init` in the boot sequence); tests point them at a temporary folder.
class StorageManager {
public:
    // The private per-user folder under which the download cache lies
    // (the platform's cache location, not the shared temporary folder).
    static QString temporaryDirectory();
    static void setTemporaryDirectory(const QString &path);

private:
    static QString &temporaryDirectoryRef();
};
