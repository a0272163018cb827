/*
 * Implements JsonReader's checked accessors over one JSON object. Each accessor looks a member up
 * and treats missing and null alike. On a wrong kind it records an error through fail without
 * stopping, so callers read on and test ok() once. The two integer readers share optWhole, which
 * prefers the exact 64-bit integer Qt kept over its double.
 */
#include "shared/core/json_reader.h"

#include <limits>

JsonReader::JsonReader(const QJsonObject &object, QString context)
    : m_object(object), m_context(std::move(context))
{
}

QJsonValue JsonReader::member(const QString &key) const
{
    return m_object.value(key);
}

void JsonReader::fail(const QString &why)
{
    // Only the first failure is kept. With context "pagination" and why "'x' is missing" the text
    // is "pagination: 'x' is missing"; with no context it is why alone.
    if (m_error.isEmpty())
        m_error = m_context.isEmpty() ? why : m_context + QStringLiteral(": ") + why;
}

void JsonReader::typeError(const QString &key, const char *expected)
{
    fail(QStringLiteral("'%1' is not %2").arg(key, QLatin1String(expected)));
}

QString JsonReader::reqString(const QString &key)
{
    const QJsonValue v = member(key);
    if (!v.isString()) {
        if (v.isUndefined() || v.isNull())
            fail(QStringLiteral("'%1' is missing").arg(key));
        else
            typeError(key, "a text");
        // Either failure returns an empty text, so the value means something only when ok() holds
        // at the end.
        return {};
    }
    return v.toString();
}

std::optional<QString> JsonReader::optString(const QString &key)
{
    const QJsonValue v = member(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString()) {
        typeError(key, "a text");
        return std::nullopt;
    }
    return v.toString();
}

template<typename Int>
std::optional<Int> JsonReader::optWhole(const QString &key)
{
    const QJsonValue v = member(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble()) {
        typeError(key, "a number");
        return std::nullopt;
    }
    // The parser keeps an integer that fits 64 bits exactly, which a double does not above 2^53 (a
    // long id would come back changed); other numbers are read through their double.
    std::optional<Int> value;
    const qint64 integer = v.toInteger(0);
    // toInteger returns its default unless the number is an integer that fits qint64, so trying
    // two defaults tells the cases apart. 2.5 gives 0 and then 1 and takes the double path, while
    // 0 gives 0 both times and stays on the integer path.
    if (integer != 0 || v.toInteger(1) == 0) {
        // An integer that fits qint64 can still miss Int: for int, 3000000000 leaves value empty
        // and reports "a number in range".
        if (integer >= std::numeric_limits<Int>::min() && integer <= std::numeric_limits<Int>::max())
            value = Int(integer);
    } else {
        value = wholeNumberAs<Int>(v.toDouble());
    }
    if (!value)
        typeError(key, "a number in range");
    return value;
}

std::optional<qint64> JsonReader::optInt(const QString &key)
{
    return optWhole<qint64>(key);
}

std::optional<int> JsonReader::optInt32(const QString &key)
{
    return optWhole<int>(key);
}

std::optional<double> JsonReader::optDouble(const QString &key)
{
    const QJsonValue v = member(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble()) {
        typeError(key, "a number");
        return std::nullopt;
    }
    return v.toDouble();
}

std::optional<bool> JsonReader::optBool(const QString &key)
{
    const QJsonValue v = member(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool()) {
        typeError(key, "a boolean");
        return std::nullopt;
    }
    return v.toBool();
}

std::optional<QJsonObject> JsonReader::obj(const QString &key)
{
    const QJsonValue v = member(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isObject()) {
        typeError(key, "an object");
        return std::nullopt;
    }
    return v.toObject();
}

QList<QJsonObject> JsonReader::objArray(const QString &key)
{
    const QJsonValue v = member(key);
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray()) {
        typeError(key, "a list");
        return {};
    }
    QList<QJsonObject> out;
    const QJsonArray array = v.toArray();
    out.reserve(array.size());
    for (const QJsonValue &item : array) {
        if (!item.isObject()) {
            // One item that is not an object fails the whole member and returns an empty list,
            // never a partial one.
            fail(QStringLiteral("'%1' holds an item that is not an object").arg(key));
            return {};
        }
        out.append(item.toObject());
    }
    return out;
}
