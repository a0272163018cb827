/*
 * Implements the pause bar's edit: it finds the selection, checks whether a pause mark ends the
 * text before it, and replaces the selection (and that mark when it grows) with a new mark
 * formatted as "[" + shortest number + "秒]".
 */
#include "features/dubbing/services/text_controller_utils.h"

#include "shared/services/toaster.h"
#include "utils/number_format.h"
#include "utils/string_utils.h"
#include "utils/text_controller.h"

#include <algorithm>

namespace {

const QString kTooLong = QStringLiteral("间隔时间太长");

QString pauseMark(double seconds)
{
    return QLatin1Char('[') + NumberFormat::shortest(seconds) + QStringLiteral("秒]");
}

} // namespace

void TextControllerUtils::addBreak(TextController &controller, Toaster &toaster, double time)
{
    const TextEditingValue &value = controller.value();
    if (!value.hasValidSelection())
        return;
    // The selection may run backwards, so its ends are ordered first.
    const int start = std::min(value.selectionStart, value.selectionEnd);
    const int end = std::max(value.selectionStart, value.selectionEnd);
    const QString before = value.text.left(start);

    qsizetype from = start;
    QString mark;
    if (StringUtils::endWithBreak(before)) {
        from = StringUtils::startIndex(before);
        if (time == 0) {
            mark = QStringLiteral("[0.0秒]");
        } else {
            // This drops "[" and the closing "秒]". With before "ab[0.6秒]", from is 2, and
            // sliced(3, 9 - 2 - 3) reads "0.6".
            const QStringView number = QStringView(before).sliced(from + 1, before.size() - from - 3);
            const double m = number.toDouble();
            // In thousandths so that 0.6 + 0.3 gives 0.9 rather than 0.8999999999999999.
            const double sum = (time * 1000 + m * 1000) / 1000;
            // For example, 9.8 + 0.3 gives 10.1 and is refused with nothing changed. 0.6 + 0.3
            // gives "[0.9秒]".
            if (sum >= 10) {
                toaster.show(kTooLong);
                return;
            }
            mark = pauseMark(sum);
        }
    } else if (StringUtils::endWithBreakLong(before)) {
        toaster.show(kTooLong);
        return;
    } else {
        mark = pauseMark(time);
    }

    QString text = value.text;
    // from may lie before start, so the old mark is replaced together with the selection.
    text.replace(from, end - from, mark);
    const int caret = int(from + mark.size());
    controller.setValue({text, caret, caret});
}
