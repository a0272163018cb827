#pragma once

#include <QObject>
#include <QString>

// The text of an editing field with its selection (start <= end after normalising; a collapsed
// selection is the caret). Positions are UTF-16 code units.
struct TextEditingValue {
    QString text;
    int selectionStart = -1; // -1: no selection
    int selectionEnd = -1;

    bool hasValidSelection() const
    {
        return selectionStart >= 0 && selectionEnd >= 0 && selectionStart <= text.size()
               && selectionEnd <= text.size();
    }

    friend bool operator==(const TextEditingValue &, const TextEditingValue &) = default;
};

// Holds the value of a text field so that code other than the field (the pause bar, the
// correction page, opening a draft) can change it; listeners hear every change of the value.
class TextController : public QObject {
    Q_OBJECT
public:
    explicit TextController(QObject *parent = nullptr) : QObject(parent) {}

    const TextEditingValue &value() const { return m_value; }
    const QString &text() const { return m_value.text; }
    // Emits valueChanged when the new value differs.
    void setValue(const TextEditingValue &value);
    // Replaces the text and puts the caret at its end.
    void setText(const QString &text);

Q_SIGNALS:
    void valueChanged();

private:
    TextEditingValue m_value;
};
