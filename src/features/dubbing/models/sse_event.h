#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <optional>

// The kinds of event a job's event stream may carry that the client understands.
enum class SseEventType { progress, done, error };

// "SseEventType.progress", ...
QString sseEventTypeName(SseEventType type);

// One event of a job's event stream: its kind and its data object.
class SseEvent {
public:
    SseEvent(SseEventType type, QJsonObject data) : m_type(type), m_data(std::move(data)) {}

    SseEventType type() const { return m_type; }
    const QJsonObject &data() const { return m_data; }

    // The event named `name` with the data line's text; none when the name is empty or not one of
    // the three kinds (exact case), or the data is empty or not a JSON object.
    static std::optional<SseEvent> parse(QStringView name, QStringView data);

    QString toString() const;
    friend bool operator==(const SseEvent &, const SseEvent &) = default;

private:
    SseEventType m_type;
    QJsonObject m_data;
};
