#pragma once

#include "utils/whole_number.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// Strict reading of a JSON record. The first member of the wrong kind is remembered as an
// error text, and the caller checks `ok()` once at the end, so a record is either read whole
// or not at all. A missing member and null read the same.
class JsonReader {
public:
    explicit JsonReader(const QJsonObject &object, QString context = {});

    QString reqString(const QString &key);
    std::optional<QString> optString(const QString &key);
    QString optString(const QString &key, const QString &fallback) { return optString(key).value_or(fallback); }
    // Any JSON number, truncated toward zero; an integer is read exactly (all 64 bits). A number
    // outside the range is an error like a member of the wrong kind. One limit: Qt's parser turns
    // a number just below −2^63 (down to −2^63 − 1024) into the integer −2^63 itself and keeps
    // nothing of the text that would tell them apart, so such a number reads as −2^63.
    std::optional<qint64> optInt(const QString &key);
    qint64 optInt(const QString &key, qint64 fallback) { return optInt(key).value_or(fallback); }
    // The same for a member that must fit an int.
    std::optional<int> optInt32(const QString &key);
    int optInt32(const QString &key, int fallback) { return optInt32(key).value_or(fallback); }
    std::optional<double> optDouble(const QString &key);
    double optDouble(const QString &key, double fallback) { return optDouble(key).value_or(fallback); }
    // Only JSON booleans; a number is an error.
    std::optional<bool> optBool(const QString &key);
    bool optBool(const QString &key, bool fallback) { return optBool(key).value_or(fallback); }
    std::optional<QJsonObject> obj(const QString &key);
    // The objects of an array member; a missing member gives an empty list.
    QList<QJsonObject> objArray(const QString &key);

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    void fail(const QString &why);

private:
    QJsonValue member(const QString &key) const;
    template<typename Int>
    std::optional<Int> optWhole(const QString &key);
    void typeError(const QString &key, const char *expected);

    QJsonObject m_object;
    QString m_context;
    QString m_error;
};

// The outcome of reading a record: the value, or the reason it could not be read.
template<typename T>
struct JsonRead {
    std::optional<T> value;
    QString error;
    explicit operator bool() const { return value.has_value(); }
};
