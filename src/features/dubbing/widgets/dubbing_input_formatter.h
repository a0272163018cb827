#pragma once

#include "utils/text_controller.h"

// The text field's rules on a committed edit: deleting the closing bracket of a short pause mark
// or of a reading mark removes the whole mark; then the text is cut to its first 10,000
// characters (never inside a surrogate pair).
class DubbingInputFormatter {
public:
    static constexpr int maxLength = 10000;

    // `next` is the field's value after the edit (caret or selection in it), `previous` before it.
    static TextEditingValue apply(const TextEditingValue &previous, const TextEditingValue &next);
    static TextEditingValue removeWholeMark(const TextEditingValue &previous, const TextEditingValue &next);
    static TextEditingValue cut(const TextEditingValue &value);
};
