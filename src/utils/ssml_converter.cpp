#include "utils/ssml_converter.h"

#include "utils/number_format.h"

#include <QXmlStreamReader>

#include <charconv>
#include <cmath>

// The two marks are matched by hand rather than with QRegularExpression: they are fixed, simple
// forms, and a hand scan keeps the conversion of a long text well under a millisecond.
//   reading: "[=" [a-z]+ [0-5] "]"
//   pause:   "[" [0-9]+ ("." [0-9]?)? "秒]"

namespace {

constexpr char16_t kSeconds = u'秒';

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isLower(QChar c)
{
    return c.unicode() >= u'a' && c.unicode() <= u'z';
}

// The end (exclusive) of a reading mark starting at `at`, or -1. `pinyin` gets its text.
qsizetype readingMarkAt(QStringView text, qsizetype at, QStringView *pinyin)
{
    const qsizetype n = text.size();
    if (at + 1 >= n || text[at] != u'[' || text[at + 1] != u'=')
        return -1;
    qsizetype i = at + 2;
    while (i < n && isLower(text[i]))
        ++i;
    if (i == at + 2 || i + 1 >= n)
        return -1;
    if (text[i].unicode() < u'0' || text[i].unicode() > u'5' || text[i + 1] != u']')
        return -1;
    if (pinyin)
        *pinyin = text.sliced(at + 2, i + 1 - (at + 2));
    return i + 2;
}

// The end (exclusive) of a pause mark starting at `at`, or -1. `number` gets the seconds text.
qsizetype pauseMarkAt(QStringView text, qsizetype at, QStringView *number)
{
    const qsizetype n = text.size();
    if (at >= n || text[at] != u'[')
        return -1;
    qsizetype i = at + 1;
    while (i < n && isDigit(text[i]))
        ++i;
    if (i == at + 1)
        return -1;
    if (i < n && text[i] == u'.') {
        ++i;
        if (i < n && isDigit(text[i]))
            ++i;
    }
    if (i + 1 >= n || text[i] != kSeconds || text[i + 1] != u']')
        return -1;
    if (number)
        *number = text.sliced(at + 1, i - (at + 1));
    return i + 2;
}

// Whether a pause mark ends exactly at `end` (exclusive).
bool pauseMarkEndsAt(QStringView text, qsizetype end)
{
    if (end < 4 || text[end - 1] != u']' || text[end - 2] != kSeconds)
        return false;
    qsizetype i = end - 3;
    while (i >= 0 && (isDigit(text[i]) || text[i] == u'.'))
        --i;
    return i >= 0 && pauseMarkAt(text, i, nullptr) == end;
}

double parseNumber(QStringView digits)
{
    const QByteArray latin = digits.toLatin1();
    double value = 0;
    std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    return value;
}

QString replacePhonemeMarkers(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 2);
    qsizetype last = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        i = text.indexOf(QLatin1String("[="), i);
        if (i < 0)
            break;
        QStringView pinyin;
        const qsizetype end = readingMarkAt(text, i, &pinyin);
        if (end < 0) {
            ++i;
            continue;
        }
        // A mark with no character of its own (at the start, right after another reading mark
        // or after a pause mark) is dropped; wrapping the "]" would turn the mark before it
        // into spoken text.
        const bool ownCharacter = i > 0 && i != last && !pauseMarkEndsAt(text, i);
        if (ownCharacter) {
            qsizetype charStart = i - 1;
            // The whole character when it is a surrogate pair, never half of it.
            if (text[charStart].isLowSurrogate() && charStart - 1 >= last && text[charStart - 1].isHighSurrogate())
                --charStart;
            out += text.sliced(last, charStart - last);
            out += QLatin1String("<phoneme alphabet=\"py\" ph=\"");
            out += pinyin;
            out += QLatin1String("\">");
            out += text.sliced(charStart, i - charStart);
            out += QLatin1String("</phoneme>");
        } else {
            out += text.sliced(last, i - last);
        }
        last = end;
        i = end;
    }
    if (last == 0)
        return text.toString();
    out += text.sliced(last, n - last);
    return out;
}

QString replaceBreakMarkers(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    qsizetype i = 0;
    while (true) {
        i = text.indexOf(QLatin1Char('['), i);
        if (i < 0)
            break;
        QStringView number;
        const qsizetype end = pauseMarkAt(text, i, &number);
        if (end < 0) {
            ++i;
            continue;
        }
        out += QStringView(text).sliced(last, i - last);
        const double v = parseNumber(number);
        if (v == 0)
            out += QLatin1String("<break strength=\"none\"/>");
        else if (v <= 0.3)
            out += QLatin1String("<break strength=\"weak\"/>");
        else
            out += QLatin1String("<break time=\"") + NumberFormat::oneDecimal(v) + QLatin1String("s\"/>");
        last = end;
        i = end;
    }
    if (last == 0)
        return text;
    out += QStringView(text).sliced(last);
    return out;
}

// Well-formed, without a DOCTYPE, and with a root element named speak.
bool isSpeakDocument(const QString &text)
{
    // A document starts and ends with a tag (the text is trimmed): plain text needs no parser.
    if (!text.startsWith(QLatin1Char('<')) || !text.endsWith(QLatin1Char('>')))
        return false;
    QXmlStreamReader xml(text);
    bool rootSeen = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            return false;
        case QXmlStreamReader::StartElement:
            if (!rootSeen && xml.name() != QLatin1String("speak"))
                return false;
            rootSeen = true;
            break;
        default:
            break;
        }
    }
    return !xml.hasError() && rootSeen;
}

QString breakToCustom(QStringView strength, QStringView time, bool *ok)
{
    if (strength == QLatin1String("none"))
        return QStringLiteral("[0.0秒]");
    if (strength == QLatin1String("weak"))
        return QStringLiteral("[0.3秒]");
    if (time.isEmpty())
        return {};
    QString digits = time.toString();
    digits.remove(QLatin1Char('s'));
    bool parsed = false;
    double v = digits.toDouble(&parsed);
    // Not a number counts as 0 (so "500ms" gives 0); an overflow or "inf" has no mark form.
    if (!parsed)
        v = 0;
    if (!std::isfinite(v)) {
        *ok = false;
        return {};
    }
    v += 0.0; // no "-0"
    if (v == std::trunc(v))
        return QLatin1Char('[') + QString::number(v, 'f', 0) + QStringLiteral("秒]");
    return QLatin1Char('[') + NumberFormat::oneDecimal(v) + QStringLiteral("秒]");
}

} // namespace

QString SSMLConverter::toSSML(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return QStringLiteral("<speak></speak>");
    const QString converted = replaceBreakMarkers(replacePhonemeMarkers(text));
    if (isSpeakDocument(converted))
        return converted;
    return QStringLiteral("<speak>") + converted + QStringLiteral("</speak>");
}

std::optional<SSMLParseResult> SSMLConverter::fromSSML(const QString &input)
{
    const QString text = input.trimmed();
    if (!text.startsWith(QLatin1String("<speak>")))
        return std::nullopt;

    QXmlStreamReader xml(text);
    QString out;
    out.reserve(text.size());
    QStringList readings;    // the reading in effect, per open element
    qsizetype skipDepth = 0; // inside a break, whose children are not walked
    int paragraphs = 0;
    bool rootSeen = false;
    // The parser may report one text node in pieces (around entities): its reading mark is
    // written once, when the node ends.
    bool inText = false;
    const auto endText = [&] {
        if (inText && !readings.last().isEmpty())
            out += QLatin1String("[=") + readings.last() + QLatin1Char(']');
        inText = false;
    };

    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::Characters && !xml.isCDATA()) {
            // Blanks outside the root are no text.
            if (skipDepth == 0 && !readings.isEmpty() && !xml.text().isEmpty()) {
                out += xml.text();
                inText = true;
            }
            continue;
        }
        endText();
        switch (token) {
        case QXmlStreamReader::DTD:
            return std::nullopt;
        case QXmlStreamReader::StartElement: {
            if (skipDepth > 0) {
                ++skipDepth;
                break;
            }
            const QStringView name = xml.name();
            if (!rootSeen) {
                if (name != QLatin1String("speak"))
                    return std::nullopt;
                rootSeen = true;
                readings.append(QString());
                break;
            }
            if (name == QLatin1String("break")) {
                const QXmlStreamAttributes attributes = xml.attributes();
                bool ok = true;
                out += breakToCustom(attributes.value(QLatin1String("strength")),
                                     attributes.value(QLatin1String("time")), &ok);
                if (!ok)
                    return std::nullopt;
                skipDepth = 1;
                break;
            }
            if (name == QLatin1String("p") && ++paragraphs > 1)
                out += QLatin1Char('\n');
            if (name == QLatin1String("phoneme"))
                readings.append(xml.attributes().value(QLatin1String("ph")).toString());
            else
                readings.append(readings.last());
            break;
        }
        case QXmlStreamReader::EndElement:
            if (skipDepth > 0)
                --skipDepth;
            else if (!readings.isEmpty())
                readings.removeLast();
            break;
        default:
            break;
        }
    }
    if (xml.hasError() || !rootSeen)
        return std::nullopt;
    return SSMLParseResult{out.trimmed()};
}

bool SSMLConverter::isValidSSML(const QString &text)
{
    return fromSSML(text).has_value();
}
