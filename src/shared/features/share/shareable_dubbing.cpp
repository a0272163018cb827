/*
 * Turns a template parameter's JSON into the audio link, its text and a file name whose base is
 * cleaned, given a fallback and capped before the timestamp and extension are added.
 */
#include "shared/features/share/shareable_dubbing.h"

#include "utils/reg_utils.h"

namespace {
// Keeps the whole name far below the 255 bytes file systems allow (64 ideographs are 192 bytes).
constexpr qsizetype kMaxFileBaseLength = 64;

// A missing key or a value of another type, such as a number or null, comes back empty instead of
// being converted.
QString shareJsonText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}
} // namespace

QString ShareableDubbing::buildDownloadFileName(const QString &name, const QDateTime &now)
{
    QString base = name;
    base.remove(RegUtils::notName());
    base = base.trimmed();
    // A name that is empty after cleaning gets the fallback base, so the file name never begins
    // with the underscore.
    if (base.isEmpty())
        base = QStringLiteral("配音");
    // QString::truncate counts UTF-16 units: a 100-unit base keeps its first 64, and a shorter
    // base is left as it is.
    base.truncate(kMaxFileBaseLength);
    return base + u'_' + now.toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".mp3");
}

ShareableDubbing ShareableDubbing::fromTemplateParam(const QJsonObject &param, const QString &templateId,
                                                     const QDateTime &now)
{
    // The template id plays no part in the result.
    Q_UNUSED(templateId)
    return {shareJsonText(param, QStringLiteral("audio_url")), shareJsonText(param, QStringLiteral("text")),
            buildDownloadFileName(shareJsonText(param, QStringLiteral("dubbing_name")), now)};
}
