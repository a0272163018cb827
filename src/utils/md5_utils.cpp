/*
 * Hashes text as UTF-8 with Qt's MD5, returned as lower-case hex.
 */
#include "utils/md5_utils.h"

#include <QCryptographicHash>

QString Md5Utils::string2md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}
