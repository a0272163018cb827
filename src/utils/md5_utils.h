#pragma once

#include <QString>

class Md5Utils {
public:
    // MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
    static QString string2md5(const QString &text);
};
