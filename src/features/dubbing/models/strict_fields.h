#pragma once

#include "shared/core/json_reader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Required members on top of JsonReader, for records whose every key must be present: a missing
// member, null and a member of another kind all fail the record. Integers accept any number and
// keep the part before the point.
class StrictFields {
public:
    StrictFields(JsonReader &reader, const QJsonObject &object) : m_reader(reader), m_object(object) {}

    QString string(const QString &key) { return m_reader.reqString(key); }
    int integer(const QString &key);
    QList<int> integers(const QString &key);
    // ISO-8601 text.
    QDateTime dateTime(const QString &key);

    // An optional integer that must fit an int (a larger value fails the record).
    std::optional<int> optInteger(const QString &key);

private:
    void missing(const QString &key);

    JsonReader &m_reader;
    const QJsonObject &m_object;
};

// The ISO-8601 form written for date-times, with milliseconds: "Z" for UTC, the offset of a time
// read with one.
QString isoDateTime(const QDateTime &time);

// "[1, 2, 3]" for log lines.
QString intListText(const QList<int> &values);
