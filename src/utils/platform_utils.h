#pragma once

#include <QString>

class PlatformUtils {
public:
    // The application's version ("1.2.3"): QCoreApplication's when set (on Windows Qt reads the
    // executable's version resource), otherwise the version the build was configured with.
    static QString getAppVersion();
};
