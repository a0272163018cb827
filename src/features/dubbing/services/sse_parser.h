#pragma once

#include "features/dubbing/models/sse_event.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Incremental reader of one job's event stream. Text arrives in pieces that may end anywhere;
// a line counts once its line feed has arrived. Every "data:" line after an "event:" line is one
// complete event of its own (lines are not gathered up to the blank line); a blank line forgets
// the event name.
class SseParser {
public:
    // The events completed by this piece of text, in order.
    QList<SseEvent> parseChunk(QStringView chunk);

    // Text after the last line feed, waiting for the rest of its line.
    const QString &buffer() const { return m_buffer; }
    const std::optional<QString> &currentEventName() const { return m_eventName; }

private:
    void readLine(QStringView line, QList<SseEvent> &events);

    QString m_buffer;
    std::optional<QString> m_eventName;
};
