#pragma once

#include "shared/core/provider_container.h"

#include <QString>

// The folders the application keeps files in. The platform's by default; tests point them at a
// temporary folder.
struct StoragePaths {
    // Private per-user folder; the download cache lies in it as "download".
    QString cacheDirectory;
    // Where the user's exported audio goes.
    QString exportDirectory;

    // The cache location and the music folder of the platform.
    static StoragePaths platform();

    // Makes the folders exist: the export folder with its parents, the download cache owner-only
    // (what lands there is the user's own audio). False when one of them could not be made.
    bool prepare() const;
};

extern const Provider<StoragePaths> storagePathsProvider;
