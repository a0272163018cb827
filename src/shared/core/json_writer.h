#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <concepts>
#include <optional>
#include <utility>
#include <vector>

// A JSON value for request bodies. Objects keep their members in the order they were added and
// doubles are written with a fraction part ("1.0"), which the service's strict readers expect;
// QJsonDocument sorts keys and writes 1.0 as 1, so it is used for reading only.
class OrderedJson {
public:
    enum class Kind { Null, Bool, Int, Double, String, Array, Object };

    OrderedJson() = default; // null
    OrderedJson(std::nullptr_t) {}
    OrderedJson(bool value) : m_kind(Kind::Bool), m_bool(value) {}
    // Any integer type (int, qint64, qsizetype) but bool and the character types.
    template<std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t>)
    OrderedJson(T value) : m_kind(Kind::Int), m_int(qint64(value))
    {
    }
    OrderedJson(double value) : m_kind(Kind::Double), m_double(value) {}
    OrderedJson(const QString &value) : m_kind(Kind::String), m_string(value) {}
    OrderedJson(const char *utf8) : m_kind(Kind::String), m_string(QString::fromUtf8(utf8)) {}
    // None is written as null.
    template<typename T>
    OrderedJson(const std::optional<T> &value)
    {
        if (value)
            *this = OrderedJson(*value);
    }

    static OrderedJson object() { return OrderedJson(Kind::Object); }
    static OrderedJson array() { return OrderedJson(Kind::Array); }
    // Whole numbers that QJsonValue holds as integers stay integers; other numbers are doubles.
    // Members of objects come in QJsonObject's (sorted) order.
    static OrderedJson fromJsonValue(const QJsonValue &value);

    // Appends a member to an object (the key is not looked up: callers add each key once).
    OrderedJson &insert(const QString &key, OrderedJson value);
    // Appends an element to an array.
    OrderedJson &append(OrderedJson value);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    // The member of an object with that key, or null.
    OrderedJson value(const QString &key) const;
    const std::vector<std::pair<QString, OrderedJson>> &members() const { return m_members; }
    const std::vector<OrderedJson> &elements() const { return m_elements; }

    // Compact UTF-8 text. A double that is not finite has no JSON form and is written as null.
    QByteArray toJson() const;
    // The same value as Qt's JSON value (for comparisons and for Qt APIs; the order is lost).
    QJsonValue toJsonValue() const;

    friend bool operator==(const OrderedJson &, const OrderedJson &) = default;

private:
    explicit OrderedJson(Kind kind) : m_kind(kind) {}
    void write(QByteArray &out) const;

    Kind m_kind = Kind::Null;
    bool m_bool = false;
    qint64 m_int = 0;
    double m_double = 0;
    QString m_string;
    std::vector<OrderedJson> m_elements;
    std::vector<std::pair<QString, OrderedJson>> m_members;
};

// The quoted JSON string form of a text.
void writeJsonString(QByteArray &out, const QString &text);
