#include "features/dubbing/services/sse_parser.h"

#include <QChar>
#include <QVarLengthArray>

#include <cstring>

namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The code point of the one whole UTF-8 character in `bytes`; -1 when it is not one.
char32_t onlyCharacter(QByteArrayView bytes)
{
    const QString text = QString::fromUtf8(bytes);
    const QList<uint> codes = text.toUcs4();
    return codes.size() == 1 ? codes.front() : char32_t(-1);
}

// Trims white space at both ends as QString::trimmed does (Unicode spaces too), on UTF-8.
QByteArrayView trimmed(QByteArrayView line)
{
    for (;;) {
        while (!line.isEmpty() && isAsciiSpace(line.front()))
            line = line.sliced(1);
        if (line.isEmpty() || uchar(line.front()) < 0x80)
            break;
        const uchar lead = uchar(line.front());
        const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (length > line.size() || !QChar::isSpace(onlyCharacter(line.first(length))))
            break;
        line = line.sliced(length);
    }
    for (;;) {
        while (!line.isEmpty() && isAsciiSpace(line.back()))
            line.chop(1);
        if (line.isEmpty() || uchar(line.back()) < 0x80)
            break;
        qsizetype start = line.size() - 1;
        while (start > 0 && line.size() - start < 4 && (uchar(line[start]) & 0xC0) == 0x80)
            --start;
        if (!QChar::isSpace(onlyCharacter(line.sliced(start))))
            break;
        line.truncate(start);
    }
    return line;
}

} // namespace

QList<SseEvent> SseParser::parseChunk(QStringView chunk)
{
    // The encoder keeps a high surrogate that ends one piece for the next one.
    QVarLengthArray<char, 2048> bytes(m_encoder.requiredSpace(chunk.size()));
    char *end = m_encoder.appendToBuffer(bytes.data(), chunk);
    return parseUtf8(QByteArrayView(bytes.data(), end));
}

QList<SseEvent> SseParser::parseUtf8(QByteArrayView chunk)
{
    QList<SseEvent> events;
    const char *at = chunk.data();
    const char *const end = at + chunk.size();
    auto nextLineFeed = [end](const char *from) {
        return static_cast<const char *>(std::memchr(from, '\n', size_t(end - from)));
    };
    const char *lineFeed = chunk.isEmpty() ? nullptr : nextLineFeed(at);
    if (!lineFeed) {
        keep(at, end);
        return events;
    }
    if (m_buffer.isEmpty()) {
        readLine(QByteArrayView(at, lineFeed), events);
    } else {
        keep(at, lineFeed);
        readLine(m_buffer, events);
        m_buffer.resize(0); // keeps its capacity for the next long line
    }
    at = lineFeed + 1;
    while (at < end && (lineFeed = nextLineFeed(at))) {
        readLine(QByteArrayView(at, lineFeed), events);
        at = lineFeed + 1;
    }
    keep(at, end);
    return events;
}

void SseParser::keep(const char *from, const char *to)
{
    if (from == to)
        return;
    // Cheaper than QByteArray::append for the many short pieces of a slow stream.
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + (to - from));
    std::memcpy(m_buffer.data() + old, from, size_t(to - from));
}

std::optional<QString> SseParser::currentEventName() const
{
    if (!m_named)
        return std::nullopt;
    return QString::fromUtf8(m_eventName);
}

void SseParser::readLine(QByteArrayView rawLine, QList<SseEvent> &events)
{
    // Trimming also takes the carriage return of a CR LF line end.
    const QByteArrayView line = trimmed(rawLine);
    if (line.isEmpty()) {
        m_named = false;
        m_eventType.reset();
        return;
    }
    if (line.startsWith("event:")) {
        const QByteArrayView name = trimmed(line.sliced(6));
        if (!m_named || m_eventName != name) { // the same name again needs no new copy
            m_eventName.resize(0);
            m_eventName.append(name);
            m_eventType = sseEventTypeNamed(name);
        }
        m_named = true;
        return;
    }
    if (line.startsWith("data:")) {
        // A data line without a name, or with a name the client does not know, is no event.
        if (!m_eventType)
            return;
        if (auto event = SseEvent::fromData(*m_eventType, trimmed(line.sliced(5))))
            events.append(std::move(*event));
    }
    // Comments (":…"), "id:", "retry:" and anything else are ignored.
}
