#pragma once

#include "utils/text_controller.h"

// The text field's rules on a committed edit: deleting the closing bracket of a short pause mark
// or of a reading mark removes the whole mark; then an edit that would make the text longer than
// 10,000 characters keeps only as much of what it inserts as fits, at the caret (never half a
// surrogate pair). The text around the edit is never cut.
class DubbingInputFormatter {
public:
    static constexpr int maxLength = 10000;

    // `next` is the field's value after the edit (caret or selection in it), `previous` before it.
    static TextEditingValue apply(const TextEditingValue &previous, const TextEditingValue &next);
    static TextEditingValue removeWholeMark(const TextEditingValue &previous, const TextEditingValue &next);
    static TextEditingValue limit(const TextEditingValue &previous, const TextEditingValue &next);
};
