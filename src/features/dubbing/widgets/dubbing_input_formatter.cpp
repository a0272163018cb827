/*
 * Applies the field's two edit rules in order: removeWholeMark widens the deletion of a mark's
 * closing bracket to the whole mark, then limit trims newly inserted text to fit maxLength,
 * comparing previous with what removeWholeMark returned.
 */
#include "features/dubbing/widgets/dubbing_input_formatter.h"

#include "utils/string_utils.h"

#include <algorithm>

TextEditingValue DubbingInputFormatter::removeWholeMark(const TextEditingValue &previous, const TextEditingValue &next)
{
    // Only a single removed character with a valid selection qualifies; a non-empty selection also
    // fails below, since replacing it by one character leaves rebuilt shorter than previous.
    if (next.text.size() + 1 != previous.text.size() || !next.hasValidSelection())
        return next;
    const int s = std::min(next.selectionStart, next.selectionEnd);
    const int e = std::max(next.selectionStart, next.selectionEnd);
    QString rebuilt = next.text;
    rebuilt.replace(s, e - s, QStringLiteral("]"));
    // Putting ']' back at the caret must give the old text exactly, so previous held the bracket
    // at index e.
    if (rebuilt != previous.text)
        return next;
    const QString upToBracket = previous.text.left(e + 1);
    if (!StringUtils::endWithBreak(upToBracket) && !StringUtils::endPhoneticize(upToBracket))
        return next;
    const qsizetype k = StringUtils::startIndex(next.text.left(e));
    if (k < 0)
        return next;
    TextEditingValue out;
    out.text = next.text;
    // startIndex finds where the mark begins before the caret; with k 2 and caret 4, next[2, 4) is
    // removed and the caret lands at 2.
    out.text.remove(k, e - k);
    out.selectionStart = out.selectionEnd = int(k);
    return out;
}

TextEditingValue DubbingInputFormatter::limit(const TextEditingValue &previous, const TextEditingValue &next)
{
    const QString &before = previous.text;
    const QString &after = next.text;
    // Edits that stay within maxLength or do not grow the text pass untouched, so an over-long
    // text can still shrink.
    if (after.size() <= maxLength || after.size() <= before.size())
        return next;
    // The edit replaced before[p, before.size() - q) by after[p, after.size() - q): the common
    // suffix stops at the caret, so what was typed or pasted is the part that ends there.
    const qsizetype caret = std::clamp<qsizetype>(std::max(next.selectionStart, next.selectionEnd), 0, after.size());
    qsizetype q = 0;
    while (q < after.size() - caret && q < before.size() && after.at(after.size() - 1 - q) == before.at(before.size() - 1 - q))
        ++q;
    qsizetype p = 0;
    while (p < after.size() - q && p < before.size() - q && after.at(p) == before.at(p))
        ++p;
    // A surrogate pair is kept or inserted whole.
    if (p > 0 && after.at(p - 1).isHighSurrogate())
        --p;
    if (q > 0 && after.at(after.size() - q).isLowSurrogate())
        --q;
    const QString inserted = after.mid(p, after.size() - q - p);
    // keep is the room left beside the kept prefix and suffix: 9998 characters, caret at the end,
    // pasting five gives p 9998, q 0, keep 2 and caret 10000.
    qsizetype keep = std::clamp<qsizetype>(maxLength - p - q, 0, inserted.size());
    if (keep > 0 && keep < inserted.size() && inserted.at(keep - 1).isHighSurrogate())
        --keep;
    TextEditingValue out;
    out.text = after.left(p) + inserted.left(keep) + after.right(q);
    out.selectionStart = out.selectionEnd = int(p + keep);
    return out;
}

TextEditingValue DubbingInputFormatter::apply(const TextEditingValue &previous, const TextEditingValue &next)
{
    return limit(previous, removeWholeMark(previous, next));
}
