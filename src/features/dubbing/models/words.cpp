#include "features/dubbing/models/words.h"

#include "features/dubbing/models/polyphone_dict.h"

namespace {

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// The end (exclusive) of a pause mark with a one-digit whole part at `at` ("[3秒]", "[3.秒]",
// "[3.5秒]"), or -1.
qsizetype shortPauseAt(QStringView s, qsizetype at)
{
    const qsizetype n = s.size();
    if (at + 4 > n || s[at] != u'[' || !isDigit(s[at + 1]))
        return -1;
    qsizetype i = at + 2;
    if (s[i] == u'.') {
        ++i;
        if (i < n && isDigit(s[i]))
            ++i;
    }
    if (i + 1 < n && s[i] == u'秒' && s[i + 1] == u']')
        return i + 2;
    return -1;
}

// The end (exclusive) of a reading mark at `at` ("[=zhong4]", also "[=5]"), or -1.
qsizetype readingAt(QStringView s, qsizetype at)
{
    const qsizetype n = s.size();
    if (at + 3 > n || s[at] != u'[' || s[at + 1] != u'=')
        return -1;
    qsizetype i = at + 2;
    while (i < n && s[i].unicode() >= u'a' && s[i].unicode() <= u'z')
        ++i;
    if (i + 1 < n && s[i].unicode() >= u'0' && s[i].unicode() <= u'5' && s[i + 1] == u']')
        return i + 2;
    return -1;
}

} // namespace

QString wordsTypeName(WordsType type)
{
    switch (type) {
    case WordsType::NORMAL:
        return QStringLiteral("WordsType.NORMAL");
    case WordsType::BREAK:
        return QStringLiteral("WordsType.BREAK");
    case WordsType::POLYPHONE:
        return QStringLiteral("WordsType.POLYPHONE");
    }
    return {};
}

QList<Words> Words::fromString(const QString &input)
{
    const QString text = input.trimmed();
    const QStringView s(text);
    const qsizetype n = s.size();

    // One scan, run twice: first to count the runs, so the list is allocated once, then to
    // make them. `add(start, end, type, markerEnd)`; the marker of a run is [end, markerEnd).
    const auto scan = [&](auto &&add) {
        qsizetype p = 0;
        qsizetype i = 0;
        while (i < n) {
            if (!Dict::contains(s[i])) {
                if (const qsizetype end = shortPauseAt(s, i); end > 0) {
                    if (p < i)
                        add(p, i, WordsType::NORMAL, i);
                    add(i, end, WordsType::BREAK, end);
                    p = i = end;
                } else {
                    if (i == n - 1)
                        add(p, n, WordsType::NORMAL, n);
                    ++i;
                }
                continue;
            }
            if (p < i)
                add(p, i, WordsType::NORMAL, i);
            const qsizetype end = readingAt(s, i + 1);
            add(i, i + 1, WordsType::POLYPHONE, end > 0 ? end : i + 1);
            p = i = end > 0 ? end : i + 1;
        }
    };

    qsizetype count = 0;
    scan([&](qsizetype, qsizetype, WordsType, qsizetype) { ++count; });
    QList<Words> out;
    out.reserve(count);
    scan([&](qsizetype start, qsizetype end, WordsType type, qsizetype markerEnd) {
        out.append({text.sliced(start, end - start), type,
                    markerEnd > end ? text.sliced(end, markerEnd - end) : QString()});
    });
    return out;
}
