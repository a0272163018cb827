#pragma once

#include <QString>

class NameUtils {
public:
    // Cache file name of a download: the MD5 of the URL, ".", and everything after the URL's last
    // "." (query and fragment included; the whole URL when it has no "."). "/" and "\" in that
    // suffix become "_", so the name is always one file directly in the cache folder.
    static QString string2FileName(const QString &url);
};
