#pragma once

#include "features/dubbing/models/sse_event.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <QStringView>

#include <optional>

// Incremental reader of one job's event stream. Text arrives in pieces that may end anywhere;
// a line counts once its line feed has arrived. Every "data:" line after an "event:" line is one
// complete event of its own (lines are not gathered up to the blank line); a blank line forgets
// the event name.
//
// The reader works on UTF-8: the stream's bytes go in as they come (`parseUtf8`), so the text is
// never widened to UTF-16 and back before its JSON is read.
class SseParser {
public:
    // The events completed by this piece of decoded text, in order. A surrogate pair cut between
    // two pieces is joined again.
    QList<SseEvent> parseChunk(QStringView chunk);
    // The same for a piece of the stream's bytes, which the caller has checked to be UTF-8 (a
    // character may be cut at the end of a piece).
    QList<SseEvent> parseUtf8(QByteArrayView chunk);

    // Text after the last line feed, waiting for the rest of its line.
    QString buffer() const { return QString::fromUtf8(m_buffer); }
    std::optional<QString> currentEventName() const;

private:
    void readLine(QByteArrayView line, QList<SseEvent> &events);
    // Appends text that waits for the rest of its line.
    void keep(const char *from, const char *to);

    QByteArray m_buffer;
    QByteArray m_eventName;
    bool m_named = false;
    // The kind the current name selects; none for a name the client does not know.
    std::optional<SseEventType> m_eventType;
    QStringEncoder m_encoder{QStringEncoder::Utf8};
};
