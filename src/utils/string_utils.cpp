#include "utils/string_utils.h"

#include "utils/reg_utils.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace {

// One-digit pauses ("[3秒]", "[1.5秒]", "[1.秒]") and readings ("[=hang2]"), anywhere in a text.
const QRegularExpression &shortMarks()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\[[0-9]秒\\]|\\[[0-9]\\.[0-9]{0,1}秒\\]|\\[=[a-z]*[0-5]\\]"));
    return pattern;
}

QString removeShortMarks(QString text)
{
    return text.remove(shortMarks());
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

} // namespace

QString StringUtils::getDubbingString(const QString &text)
{
    QString s = removeShortMarks(text.trimmed());

    QString out;
    out.reserve(s.size());
    bool inSpace = false;
    for (QChar c : std::as_const(s)) {
        switch (c.unicode()) {
        case u'\t':
        case u'\r':
            c = u' ';
            break;
        case u'\n':
        case u'\b':
        case u'\f':
        case u'\v':
            continue;
        default:
            break;
        }
        // No trim here: a space left in front of a removed mark still counts.
        if (c.isSpace()) {
            if (!inSpace)
                out.append(u' ');
            inSpace = true;
        } else {
            out.append(c);
            inSpace = false;
        }
    }
    return out;
}

int StringUtils::getDubbingLengthSync(const QString &text)
{
    // Summed in text order: the rounding of e.g. "hello world" (3.999...) depends on it.
    double sum = 0.0;
    for (const QChar c : getDubbingString(text))
        sum += isAsciiLetter(c) ? 0.3 : 1.0;
    return int(std::round(sum));
}

QString StringUtils::getDubbingName(const QString &text)
{
    return removeShortMarks(text).remove(RegUtils::notName()).left(10);
}

QString StringUtils::durationToText(std::chrono::milliseconds duration)
{
    if (duration <= std::chrono::milliseconds::zero())
        return QStringLiteral("0:00");
    const qint64 totalSeconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    return QStringLiteral("%1:%2").arg(totalSeconds / 60).arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
}

QString StringUtils::timeFormat(const QString &text)
{
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return {};
    return parsed.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString StringUtils::timeFormatOrRaw(const QString &text)
{
    const QString formatted = timeFormat(text);
    return formatted.isEmpty() ? text : formatted;
}

QString StringUtils::capacity(qint64 bytes)
{
    // One rule for every sign: -1 gives "-0.0M". A caller that shows an unknown size otherwise
    // decides that itself.
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + u'M';
}

qsizetype StringUtils::startIndex(const QString &text)
{
    return text.lastIndexOf(u'[');
}

// The end-of-text checks use \z rather than $, which would also accept a final "\n".

bool StringUtils::endWithBreak(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:\\[[0-9]秒\\]|\\[[0-9]\\.[0-9]{0,1}秒\\])\\z"));
    return pattern.match(text).hasMatch();
}

bool StringUtils::endWithBreakLong(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:\\[[0-9]{2,}秒\\]|\\[[0-9]{2,}\\.[0-9]{0,1}秒\\])\\z"));
    return pattern.match(text).hasMatch();
}

bool StringUtils::endPhoneticize(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("\\[=[a-z]*[0-5]\\]\\z"));
    return pattern.match(text).hasMatch();
}
