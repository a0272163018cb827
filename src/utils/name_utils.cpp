#include "utils/name_utils.h"

#include "utils/md5_utils.h"

QString NameUtils::string2FileName(const QString &url)
{
    // The suffix holds no "." by construction, so it can never form "..".
    QString suffix = url.mid(url.lastIndexOf(u'.') + 1);
    suffix.replace(u'/', u'_').replace(u'\\', u'_');
    return Md5Utils::string2md5(url) + u'.' + suffix;
}
