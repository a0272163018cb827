/*
 * Maps event kinds to and from their names and builds SseEvent values from a stream event's name
 * and data line. parse converts both views to UTF-8, picks the kind by exact name, and hands the
 * data bytes to fromData. fromData keeps the event only when EventData accepts the text as one
 * JSON object.
 */
#include "features/dubbing/models/sse_event.h"

#include <QJsonDocument>

QString sseEventTypeName(SseEventType type)
{
    switch (type) {
    case SseEventType::progress: return QStringLiteral("SseEventType.progress");
    case SseEventType::done: return QStringLiteral("SseEventType.done");
    case SseEventType::error: return QStringLiteral("SseEventType.error");
    }
    // Reached only for a value outside the three enumerators; it gives the function a return on
    // every path.
    return {};
}

std::optional<SseEventType> sseEventTypeNamed(QByteArrayView name)
{
    if (name == "progress")
        return SseEventType::progress;
    if (name == "done")
        return SseEventType::done;
    if (name == "error")
        return SseEventType::error;
    return std::nullopt;
}

std::optional<SseEvent> SseEvent::parse(QStringView name, QStringView data)
{
    if (name.isEmpty() || data.isEmpty())
        return std::nullopt;
    const std::optional<SseEventType> type = sseEventTypeNamed(name.toUtf8());
    if (!type)
        return std::nullopt;
    // The view handed to fromData points into bytes, which lives until fromData returns.
    const QByteArray bytes = data.toUtf8();
    return fromData(*type, bytes);
}

std::optional<SseEvent> SseEvent::fromData(SseEventType type, QByteArrayView data)
{
    // Only an object is an event's data, with JSON white space allowed on both sides; anything
    // else is skipped without a word.
    if (data.isEmpty())
        return std::nullopt;
    std::optional<EventData> object = EventData::parseObject(data);
    if (!object)
        return std::nullopt;
    return SseEvent(type, std::move(*object));
}

QString SseEvent::toString() const
{
    // data() builds a whole QJsonObject from the tape on each call, so this is the costly path.
    // Compact output keeps the log entry on one line.
    return QStringLiteral("SseEvent(type: %1, data: %2)")
        .arg(sseEventTypeName(m_type), QString::fromUtf8(QJsonDocument(data()).toJson(QJsonDocument::Compact)));
}
