#include "features/dubbing/services/sse_parser.h"

QList<SseEvent> SseParser::parseChunk(QStringView chunk)
{
    QList<SseEvent> events;
    qsizetype lineFeed = chunk.indexOf(u'\n');
    if (lineFeed < 0) {
        m_buffer += chunk;
        return events;
    }
    if (m_buffer.isEmpty()) {
        readLine(chunk.first(lineFeed), events);
    } else {
        m_buffer += chunk.first(lineFeed);
        readLine(m_buffer, events);
        m_buffer.resize(0); // keeps its capacity for the next long line
    }
    qsizetype start = lineFeed + 1;
    while ((lineFeed = chunk.indexOf(u'\n', start)) >= 0) {
        readLine(chunk.sliced(start, lineFeed - start), events);
        start = lineFeed + 1;
    }
    m_buffer += chunk.sliced(start);
    return events;
}

void SseParser::readLine(QStringView rawLine, QList<SseEvent> &events)
{
    // Trimming also takes the carriage return of a CR LF line end.
    const QStringView line = rawLine.trimmed();
    if (line.isEmpty()) {
        m_eventName.reset();
        return;
    }
    if (line.startsWith(u"event:")) {
        const QStringView name = line.sliced(6).trimmed();
        if (!m_eventName || *m_eventName != name) // the same name again needs no new copy
            m_eventName = name.toString();
        return;
    }
    if (line.startsWith(u"data:")) {
        if (!m_eventName)
            return;
        if (auto event = SseEvent::parse(*m_eventName, line.sliced(5).trimmed()))
            events.append(std::move(*event));
    }
    // Comments (":…"), "id:", "retry:" and anything else are ignored.
}
