/*
 * Implements OrderedJson, a JSON value whose object members keep their insertion order, together
 * with its serializer. fromJsonValue builds one from Qt's values, and insert and append grow
 * objects and arrays. write emits compact JSON text, escaping strings and keys through
 * writeJsonString. toJsonValue converts back to Qt's types, whose objects do not keep that order.
 * Non-finite doubles become null in both outputs.
 */
#include "shared/core/json_writer.h"

#include "utils/number_format.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

#include <cmath>

OrderedJson OrderedJson::fromJsonValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const QVariant v = value.toVariant();
        // Qt keeps an integer that fits 64 bits as an integer, and its variant then reports
        // LongLong or Int: 2^60 stays exact, while 2.5 goes on as a double.
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            return v.toLongLong();
        return value.toDouble();
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        OrderedJson out = array();
        for (const QJsonValue &item : value.toArray())
            out.append(fromJsonValue(item));
        return out;
    }
    case QJsonValue::Object: {
        OrderedJson out = object();
        const QJsonObject obj = value.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            out.insert(it.key(), fromJsonValue(it.value()));
        return out;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

OrderedJson &OrderedJson::insert(const QString &key, OrderedJson value)
{
    // No key check is made: a duplicate key adds a second member, which write emits twice while
    // value() returns the first.
    Q_ASSERT(m_kind == Kind::Object);
    m_members.emplace_back(key, std::move(value));
    return *this;
}

OrderedJson &OrderedJson::append(OrderedJson value)
{
    Q_ASSERT(m_kind == Kind::Array);
    m_elements.push_back(std::move(value));
    return *this;
}

OrderedJson OrderedJson::value(const QString &key) const
{
    // Linear search in insertion order; a missing key gives the default value.
    for (const auto &member : m_members) {
        if (member.first == key)
            return member.second;
    }
    return {};
}

QByteArray OrderedJson::toJson() const
{
    QByteArray out;
    write(out);
    return out;
}

void writeJsonString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // Runs that need no escape go out as UTF-8 in one piece. A lone surrogate has no UTF-8 form:
    // it is written as \uXXXX, so a text read with one is written back unchanged.
    const QStringView view(text);
    // Start of the stretch of characters not yet written.
    qsizetype run = 0;
    for (qsizetype i = 0; i < view.size(); ++i) {
        const char16_t c = view[i].unicode();
        // A valid surrogate pair stays in the run; toUtf8 encodes it as one four-byte sequence.
        if (QChar::isHighSurrogate(c) && i + 1 < view.size() && QChar::isLowSurrogate(view[i + 1].unicode())) {
            ++i;
            continue;
        }
        // Only controls below 0x20, the quote, the backslash and a lone surrogate break the run.
        if (c >= 0x20 && c != u'"' && c != u'\\' && !QChar::isSurrogate(c))
            continue;
        out += view.sliced(run, i - run).toUtf8();
        run = i + 1;
        switch (c) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        default:
            out += "\\u";
            out += hex[(c >> 12) & 0xf];
            out += hex[(c >> 8) & 0xf];
            out += hex[(c >> 4) & 0xf];
            out += hex[c & 0xf];
        }
    }
    // Flushes the run after the last escape, or the whole text if nothing needed escaping.
    out += view.sliced(run).toUtf8();
    out += '"';
}

void OrderedJson::write(QByteArray &out) const
{
    switch (m_kind) {
    case Kind::Null:
        out += "null";
        break;
    case Kind::Bool:
        out += m_bool ? "true" : "false";
        break;
    case Kind::Int:
        out += QByteArray::number(m_int);
        break;
    case Kind::Double:
        // NaN and infinities have no JSON form and are written as null.
        if (std::isfinite(m_double))
            out += NumberFormat::shortest(m_double).toLatin1();
        else
            out += "null";
        break;
    case Kind::String:
        writeJsonString(out, m_string);
        break;
    case Kind::Array: {
        out += '[';
        bool first = true;
        for (const OrderedJson &item : m_elements) {
            // A comma goes before every element but the first.
            if (!first)
                out += ',';
            first = false;
            item.write(out);
        }
        out += ']';
        break;
    }
    case Kind::Object: {
        out += '{';
        bool first = true;
        for (const auto &[key, item] : m_members) {
            if (!first)
                out += ',';
            first = false;
            writeJsonString(out, key);
            out += ':';
            item.write(out);
        }
        out += '}';
        break;
    }
    }
}

QJsonValue OrderedJson::toJsonValue() const
{
    switch (m_kind) {
    case Kind::Null:
        return QJsonValue(QJsonValue::Null);
    case Kind::Bool:
        return m_bool;
    case Kind::Int:
        return m_int;
    case Kind::Double:
        // Non-finite numbers become null here, as in write.
        return std::isfinite(m_double) ? QJsonValue(m_double) : QJsonValue(QJsonValue::Null);
    case Kind::String:
        return m_string;
    case Kind::Array: {
        QJsonArray out;
        for (const OrderedJson &item : m_elements)
            out.append(item.toJsonValue());
        return out;
    }
    case Kind::Object: {
        QJsonObject out;
        for (const auto &[key, item] : m_members)
            out.insert(key, item.toJsonValue());
        return out;
    }
    }
    return {};
}
