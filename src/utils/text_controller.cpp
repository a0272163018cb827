/*
 * Stores the field's value and signals only real changes.
 */
#include "utils/text_controller.h"

void TextController::setValue(const TextEditingValue &value)
{
    // An equal value, text and selection alike, emits nothing.
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

void TextController::setText(const QString &text)
{
    setValue({text, int(text.size()), int(text.size())});
}
