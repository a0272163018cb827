/*
 * Implements the StrictFields readers. Each looks the key up in the object and converts the value.
 * On a bad value it records a failure on the shared JsonReader and returns 0, an empty list or an
 * invalid time. The caller drops the record once reader.ok() is false. The free functions format
 * date-times and int lists for output.
 */
#include "features/dubbing/models/strict_fields.h"

#include <QJsonArray>

void StrictFields::missing(const QString &key)
{
    // A missing key is reported only while the reader has not failed yet. So it never replaces an
    // earlier message, such as the range error optInteger raised for the same key.
    if (m_reader.ok())
        m_reader.fail(QStringLiteral("'%1' is missing").arg(key));
}

std::optional<int> StrictFields::optInteger(const QString &key)
{
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // Any JSON number goes through wholeNumberAs<int>. A string, boolean, array or object, or a
    // number that doesn't convert, fails the record. Absent and null give none without failing.
    const auto value = v.isDouble() ? wholeNumberAs<int>(v.toDouble()) : std::nullopt;
    if (!value)
        m_reader.fail(QStringLiteral("'%1' is not a whole number in range").arg(key));
    return value;
}

int StrictFields::integer(const QString &key)
{
    const auto value = optInteger(key);
    if (!value)
        missing(key);
    // Returns 0 when the member is absent or invalid; by then the reader has failed.
    return value.value_or(0);
}

QList<int> StrictFields::integers(const QString &key)
{
    const QJsonValue v = m_object.value(key);
    if (!v.isArray()) {
        if (v.isUndefined() || v.isNull())
            missing(key);
        else
            m_reader.fail(QStringLiteral("'%1' is not a list").arg(key));
        return {};
    }
    const QJsonArray array = v.toArray();
    QList<int> out;
    out.reserve(array.size());
    // The first bad item fails the record and returns an empty list, not the items read so far.
    for (const QJsonValue &item : array) {
        const auto value = item.isDouble() ? wholeNumberAs<int>(item.toDouble()) : std::nullopt;
        if (!value) {
            m_reader.fail(QStringLiteral("'%1' holds an item that is not a whole number in range").arg(key));
            return {};
        }
        out.append(*value);
    }
    return out;
}

QDateTime StrictFields::dateTime(const QString &key)
{
    const auto text = m_reader.optString(key);
    if (!text) {
        missing(key);
        return {};
    }
    // Unparsable text fails the record; the invalid QDateTime is returned either way.
    const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!time.isValid())
        m_reader.fail(QStringLiteral("'%1' is not an ISO-8601 time").arg(key));
    return time;
}

QString isoDateTime(const QDateTime &time)
{
    // Writes the same Qt::ISODateWithMs format that dateTime() reads.
    return time.toString(Qt::ISODateWithMs);
}

QString intListText(const QList<int> &values)
{
    // An empty list gives "[]". The separator goes before every item except the first.
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += QLatin1String(", ");
        out += QString::number(values[i]);
    }
    return out + QLatin1Char(']');
}
