#include "utils/document_edit.h"

#include <QString>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

void applyTextAsEdit(QTextDocument &document, const QString &text, bool replacesLastEdit)
{
    // A typed key is its own undo command (not an edit block that a later edit could join), so the
    // rule's result replaces it instead.
    if (replacesLastEdit && document.isUndoAvailable())
        document.undo();
    const QString current = document.toPlainText();
    if (current == text)
        return;
    const qsizetype shorter = std::min(current.size(), text.size());
    qsizetype start = 0;
    while (start < shorter && current[start] == text[start])
        ++start;
    qsizetype tail = 0;
    while (tail < shorter - start && current[current.size() - 1 - tail] == text[text.size() - 1 - tail])
        ++tail;
    // Never split a surrogate pair at either edge of the replacement.
    if (start > 0 && current[start - 1].isHighSurrogate())
        --start;
    if (tail > 0 && current[current.size() - tail].isLowSurrogate())
        --tail;

    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.setPosition(int(start));
    cursor.setPosition(int(current.size() - tail), QTextCursor::KeepAnchor);
    cursor.insertText(text.mid(start, text.size() - tail - start));
    cursor.endEditBlock();
}
