/*
 * Parses a UTF-8 text holding one JSON object into a flat tape of 8-byte nodes, and builds Qt JSON
 * values from that tape only when they are asked for. Reader walks the text once, checks the
 * grammar and appends one node per value in document order. A container's node records how many
 * nodes lie inside it, so the next sibling is reached by skipping span(node). Strings and numbers
 * keep only an offset and a length into the copied text, which stringAt, valueAt and value decode
 * later.
 */
#include "features/dubbing/models/event_data.h"

#include <QJsonArray>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {

using Node = EventData::Node;
// push fills a node as {offset, length, kind, escape flag}; this assertion stops the build if that
// layout grows past 8 bytes. The first eight nodes fit in the array's inline storage.
static_assert(sizeof(Node) == 8);
using Nodes = QVarLengthArray<Node, 8>;

// Containers deeper than this are refused rather than read on an ever deeper stack.
constexpr int kMaxDepth = 512;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The double a number's text stands for; none when it is too large for a double.
std::optional<double> toDouble(const char *begin, const char *end)
{
    double d = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, d);
    // Out of range is split on the exponent's sign: "1e-400" gives 0.0, "-1e-400" gives -0.0, and
    // "1e400" gives none.
    if (ec == std::errc::result_out_of_range) {
        // Too small rounds to zero; too large has no JSON value.
        const bool negativeExponent = QByteArrayView(begin, end).contains("e-") || QByteArrayView(begin, end).contains("E-");
        if (negativeExponent)
            return *begin == '-' ? -0.0 : 0.0;
        return std::nullopt;
    }
    // Any other failure, or characters left after the number, also gives none.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return d;
}

// Checks the JSON grammar and records one node per value.
class Reader {
public:
    Reader(QByteArrayView text, Nodes &nodes) : m_begin(text.data()), m_at(text.data()), m_end(text.data() + text.size()), m_nodes(nodes) {}

    // Only an object is accepted at the top, and only whitespace may follow it, so "{} x" and
    // "[1]" both fail. Nodes appended before a failure are left behind; parseObject then drops the
    // whole tape.
    bool readObjectText()
    {
        skipSpace();
        if (m_at == m_end || *m_at != '{' || !readValue(0))
            return false;
        skipSpace();
        return m_at == m_end;
    }

private:
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    // Returns the new node's index so that containers, strings and numbers can fill in its length
    // once their content has been read.
    qsizetype push(Node::Kind kind, const char *at)
    {
        m_nodes.append(Node{quint32(at - m_begin), 0, kind, 0});
        return m_nodes.size() - 1;
    }

    bool literal(const char *word, qsizetype length, Node::Kind kind)
    {
        // The whole word must match, so "nul" fails. A word followed by more letters, as in
        // "nullx", fails later at the caller's check for a separator.
        if (m_end - m_at < length || QByteArrayView(m_at, length) != QByteArrayView(word, length))
            return false;
        push(kind, m_at);
        m_at += length;
        return true;
    }

    bool readValue(int depth)
    {
        if (m_at == m_end)
            return false;
        // The first character decides the kind. Anything else is tried as a number, which refuses
        // it unless it starts with '-' or a digit.
        switch (*m_at) {
        case '{': return readContainer(Node::Object, '}', depth);
        case '[': return readContainer(Node::Array, ']', depth);
        case '"': return readString();
        case 't': return literal("true", 4, Node::True);
        case 'f': return literal("false", 5, Node::False);
        case 'n': return literal("null", 4, Node::Null);
        default: return readNumber();
        }
    }

    bool readContainer(Node::Kind kind, char close, int depth)
    {
        // The top object reads at depth 0, so containers nest at most 512 deep, the top one
        // included; the 513th level fails.
        if (depth >= kMaxDepth)
            return false;
        const qsizetype index = push(kind, m_at);
        ++m_at;
        skipSpace();
        // An empty container keeps the length 0 that push gave it.
        if (m_at < m_end && *m_at == close) {
            ++m_at;
            return true;
        }
        // A member key must be a string followed by ':'. Every value must be followed by ',' or
        // the closing bracket. A trailing comma, as in "[1,]", fails because ']' is then read as a
        // number.
        for (;;) {
            if (kind == Node::Object) {
                if (m_at == m_end || *m_at != '"' || !readString())
                    return false;
                skipSpace();
                if (m_at == m_end || *m_at != ':')
                    return false;
                ++m_at;
                skipSpace();
            }
            if (!readValue(depth + 1))
                return false;
            skipSpace();
            if (m_at == m_end)
                return false;
            if (*m_at == close) {
                ++m_at;
                break;
            }
            if (*m_at != ',')
                return false;
            ++m_at;
            skipSpace();
        }
        // The length counts every node nested inside, keys included: {"a":[1,2]} gives the object
        // 4 (key, array, 1, 2) and the array 2.
        m_nodes[index].length = quint32(m_nodes.size() - index - 1);
        return true;
    }

    bool readString()
    {
        // The node's offset points past the opening quote, and its length leaves out both quotes.
        // Escapes stay raw in the text and only set the flag.
        ++m_at; // the opening quote
        const qsizetype index = push(Node::String, m_at);
        const char *const start = m_at;
        bool escaped = false;
        while (m_at < m_end) {
            const char c = *m_at;
            if (c == '"') {
                m_nodes[index].escaped = escaped;
                m_nodes[index].length = quint32(m_at - start);
                ++m_at;
                return true;
            }
            // A raw control character inside a string is refused.
            if (uchar(c) < 0x20)
                return false;
            if (c == '\\') {
                escaped = true;
                if (++m_at == m_end)
                    return false;
                switch (*m_at) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
                case 'u':
                    // Counting from 'u', the escape needs five bytes: the 'u' and four hex digits.
                    // After m_at += 4, the ++m_at below steps past the last digit.
                    if (m_end - m_at < 5)
                        return false;
                    for (int i = 1; i <= 4; ++i) {
                        if (hexDigit(m_at[i]) < 0)
                            return false;
                    }
                    m_at += 4;
                    break;
                default: return false;
                }
            }
            ++m_at;
        }
        return false;
    }

    // Follows JSON's number grammar: an optional minus, then a lone 0 or digits without a leading
    // zero, then an optional fraction and exponent. "01" reads as 0 and then fails at the caller
    // on '1'. "1." and "-" fail here, and "+1" never gets here with a valid start.
    bool readNumber()
    {
        const char *const start = m_at;
        bool integer = true;
        if (m_at < m_end && *m_at == '-')
            ++m_at;
        if (m_at == m_end || !isDigit(*m_at))
            return false;
        if (*m_at == '0') {
            ++m_at;
        } else {
            while (m_at < m_end && isDigit(*m_at))
                ++m_at;
        }
        if (m_at < m_end && *m_at == '.') {
            integer = false;
            ++m_at;
            if (m_at == m_end || !isDigit(*m_at))
                return false;
            while (m_at < m_end && isDigit(*m_at))
                ++m_at;
        }
        bool exponent = false;
        if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
            integer = false;
            exponent = true;
            ++m_at;
            if (m_at < m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (m_at == m_end || !isDigit(*m_at))
                return false;
            while (m_at < m_end && isDigit(*m_at))
                ++m_at;
        }
        // Only an exponent or a very long number can leave the range of a double.
        if ((exponent || m_at - start > 300) && !toDouble(start, m_at))
            return false;
        // Integer means no fraction and no exponent. Such text may still exceed 64 bits; valueAt
        // deals with that.
        const qsizetype index = push(integer ? Node::Integer : Node::Double, start);
        m_nodes[index].length = quint32(m_at - start);
        return true;
    }

    const char *const m_begin;
    const char *m_at;
    const char *const m_end;
    Nodes &m_nodes;
};

// Counts the nodes a value takes on the tape, itself included, so adding it to an index lands on
// the next sibling.
qsizetype span(const Node &node)
{
    return node.kind == Node::Object || node.kind == Node::Array ? 1 + qsizetype(node.length) : 1;
}

// The text of an escaped string, read (the escapes were checked when the text was read).
QString unescape(QByteArrayView raw)
{
    QString out;
    out.reserve(raw.size());
    // plain marks where the bytes after the last escape begin. Each run of plain bytes is
    // converted from UTF-8 as a whole, so multibyte characters are never split.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\')
            continue;
        out += QString::fromUtf8(raw.sliced(plain, i - plain));
        const char c = raw[++i];
        switch (c) {
        case 'b': out += QChar(u'\b'); break;
        case 'f': out += QChar(u'\f'); break;
        case 'n': out += QChar(u'\n'); break;
        case 'r': out += QChar(u'\r'); break;
        case 't': out += QChar(u'\t'); break;
        case 'u': {
            char16_t unit = 0;
            for (int k = 1; k <= 4; ++k)
                unit = char16_t(unit * 16 + hexDigit(raw[i + k]));
            // Halves of a surrogate pair come as two escapes and join in the UTF-16 text.
            out += QChar(unit);
            i += 4;
            break;
        }
        default: out += QLatin1Char(c); break; // '"', '\\', '/'
        }
        // i sits on the escape's last character here, so the next plain run starts right after it.
        plain = i + 1;
    }
    out += QString::fromUtf8(raw.sliced(plain));
    return out;
}

} // namespace

// Text over maxTextSize is refused before anything is copied. The tape keeps its own copy of the
// text, so node offsets stay valid after the caller's buffer is gone.
std::optional<EventData> EventData::parseObject(QByteArrayView utf8)
{
    if (utf8.size() > maxTextSize)
        return std::nullopt;
    auto tape = std::make_shared<Tape>();
    tape->text = utf8.toByteArray();
    Reader reader(tape->text, tape->nodes);
    if (!reader.readObjectText())
        return std::nullopt;
    return EventData(std::move(tape));
}

// index must name a String node. A string without escapes is converted straight from the UTF-8
// slice.
QString EventData::stringAt(qsizetype index) const
{
    const Node &node = m_tape->nodes[index];
    const QByteArrayView raw = QByteArrayView(m_tape->text).sliced(node.at, node.length);
    return node.escaped ? unescape(raw) : QString::fromUtf8(raw);
}

QJsonValue EventData::valueAt(qsizetype index) const
{
    const Node &node = m_tape->nodes[index];
    const char *const text = m_tape->text.constData() + node.at;
    switch (node.kind) {
    case Node::Object: {
        QJsonObject object;
        const qsizetype end = index + span(node);
        // A key sits at i and its value at i + 1, so the next key is at i + 1 + span(value). With
        // duplicate keys, QJsonObject::insert replaces the earlier value, so the last one wins.
        for (qsizetype i = index + 1; i < end; i += 1 + span(m_tape->nodes[i + 1]))
            object.insert(stringAt(i), valueAt(i + 1));
        return object;
    }
    case Node::Array: {
        QJsonArray array;
        const qsizetype end = index + span(node);
        for (qsizetype i = index + 1; i < end; i += span(m_tape->nodes[i]))
            array.append(valueAt(i));
        return array;
    }
    case Node::String: return stringAt(index);
    case Node::Integer: {
        qint64 n = 0;
        // Integer text is first read as a 64-bit integer.
        const auto [ptr, ec] = std::from_chars(text, text + node.length, n);
        if (ec == std::errc())
            return n;
        // Past the range of a 64-bit integer it is read as a double, as Qt does (and may round back
        // into the range: -9223372036854775809 is -2^63).
        [[fallthrough]];
    }
    case Node::Double: {
        // A whole number within 64 bits is kept as an integer, however it was written, as Qt does.
        const double d = toDouble(text, text + node.length).value_or(0.0);
        // "2.0" and "1e3" become the integers 2 and 1000, while "2.5" stays a double. The upper
        // bound is excluded because 2^63 itself does not fit in qint64.
        if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return qint64(d);
        return d;
    }
    case Node::True: return true;
    case Node::False: return false;
    case Node::Null: return QJsonValue::Null;
    }
    // Reached only for a kind outside the enumeration.
    return {};
}

QJsonObject EventData::toObject() const
{
    // Node 0 is always the top object, because readObjectText accepts nothing else.
    return valueAt(0).toObject();
}

// Looks only at the top object's own members and gives Undefined for a missing key. The scan does
// not stop at the first match, so with duplicate keys the last one wins, as in toObject.
QJsonValue EventData::value(QLatin1StringView key) const
{
    const Nodes &nodes = m_tape->nodes;
    const qsizetype end = span(nodes[0]);
    // An ASCII key reads the same in UTF-8, so plain keys of the text compare as bytes.
    const QByteArrayView keyBytes(key.data(), key.size());
    const bool asciiKey = std::all_of(keyBytes.begin(), keyBytes.end(), [](char c) { return uchar(c) < 0x80; });
    qsizetype found = -1;
    for (qsizetype i = 1; i < end; i += 1 + span(nodes[i + 1])) {
        const Node &k = nodes[i];
        // A Latin-1 key that is not ASCII does not match UTF-8 bytes, and an escaped key differs
        // from its raw text. In both cases the key is decoded and compared as text.
        const bool same = k.escaped || !asciiKey ? stringAt(i) == key
                                                 : QByteArrayView(m_tape->text).sliced(k.at, k.length) == keyBytes;
        if (same)
            found = i + 1;
    }
    return found < 0 ? QJsonValue(QJsonValue::Undefined) : valueAt(found);
}
