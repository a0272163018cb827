#pragma once

#include "features/dubbing/models/event_data.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <optional>

// The kinds of event a job's event stream may carry that the client understands.
enum class SseEventType { progress, done, error };

// "SseEventType.progress", ...
QString sseEventTypeName(SseEventType type);
// The kind an "event:" line names ("progress", "done", "error", exact case); none for any other.
std::optional<SseEventType> sseEventTypeNamed(QByteArrayView name);

// One event of a job's event stream: its kind and its data object.
class SseEvent {
public:
    SseEvent(SseEventType type, EventData data) : m_type(type), m_data(std::move(data)) {}

    SseEventType type() const { return m_type; }
    // The data object in Qt's form, built on each call.
    QJsonObject data() const { return m_data.toObject(); }
    // One member of the data object, without building the rest; undefined when absent.
    QJsonValue value(QLatin1StringView key) const { return m_data.value(key); }
    // The data line's UTF-8 text as it came, for log lines.
    const QByteArray &text() const { return m_data.text(); }

    // The event named `name` with the data line's text; none when the name is empty or not one of
    // the three kinds (exact case), or the data is empty or not a JSON object (white space around
    // the object is allowed).
    static std::optional<SseEvent> parse(QStringView name, QStringView data);
    // The event of kind `type` with the UTF-8 text of a data line; none when the data is empty or
    // not a JSON object.
    static std::optional<SseEvent> fromData(SseEventType type, QByteArrayView data);

    QString toString() const;
    friend bool operator==(const SseEvent &, const SseEvent &) = default;

private:
    SseEventType m_type;
    EventData m_data;
};
