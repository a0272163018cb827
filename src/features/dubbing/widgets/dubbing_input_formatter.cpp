#include "features/dubbing/widgets/dubbing_input_formatter.h"

#include "utils/string_utils.h"

#include <algorithm>

TextEditingValue DubbingInputFormatter::removeWholeMark(const TextEditingValue &previous, const TextEditingValue &next)
{
    if (next.text.size() + 1 != previous.text.size() || !next.hasValidSelection())
        return next;
    const int s = std::min(next.selectionStart, next.selectionEnd);
    const int e = std::max(next.selectionStart, next.selectionEnd);
    QString rebuilt = next.text;
    rebuilt.replace(s, e - s, QStringLiteral("]"));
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
    out.text.remove(k, e - k);
    out.selectionStart = out.selectionEnd = int(k);
    return out;
}

TextEditingValue DubbingInputFormatter::cut(const TextEditingValue &value)
{
    if (value.text.size() <= maxLength)
        return value;
    qsizetype keep = maxLength;
    if (value.text.at(keep - 1).isHighSurrogate())
        --keep;
    TextEditingValue out = value;
    out.text.truncate(keep);
    out.selectionStart = std::min<int>(out.selectionStart, int(keep));
    out.selectionEnd = std::min<int>(out.selectionEnd, int(keep));
    return out;
}

TextEditingValue DubbingInputFormatter::apply(const TextEditingValue &previous, const TextEditingValue &next)
{
    return cut(removeWholeMark(previous, next));
}
