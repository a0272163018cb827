/*
 * Keeps a fixed line height on every block of a Quick text document. setDocument and setLineHeight
 * both call apply, and each later content change queues apply again. apply merges a FixedHeight
 * block format over the whole document with undo recording turned off. It skips the work when the
 * first block already has the height or when the document holds undo or redo steps.
 */
#include "shared/widgets/document_line_height.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

DocumentLineHeight::DocumentLineHeight(QObject *parent) : QObject(parent) {}

void DocumentLineHeight::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    // Drops the link to the previous document's changes before linking the new one.
    disconnect(m_changes);
    m_document = document;
    if (QTextDocument *text = document ? document->textDocument() : nullptr) {
        // After the change: a format set from inside it would be part of the user's edit.
        m_changes = connect(text, &QTextDocument::contentsChanged, this, &DocumentLineHeight::apply, Qt::QueuedConnection);
    }
    apply();
    Q_EMIT documentChanged();
}

void DocumentLineHeight::setLineHeight(qreal height)
{
    if (qFuzzyCompare(m_lineHeight, height))
        return;
    m_lineHeight = height;
    apply();
    Q_EMIT lineHeightChanged();
}

void DocumentLineHeight::apply()
{
    QTextDocument *text = m_document ? m_document->textDocument() : nullptr;
    // The default height of 0, or any negative height, leaves the document untouched.
    if (!text || m_lineHeight <= 0)
        return;
    const QTextBlockFormat first = text->firstBlock().blockFormat();
    if (first.lineHeightType() == QTextBlockFormat::FixedHeight && qFuzzyCompare(first.lineHeight(), m_lineHeight))
        return;
    // While any history is present the format is not set; it waits until the history is empty
    // again.
    if (text->isUndoAvailable() || text->isRedoAvailable())
        return;
    // Turning the history off clears it; it is empty here.
    const bool history = text->isUndoRedoEnabled();
    text->setUndoRedoEnabled(false);
    QTextCursor cursor(text);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(m_lineHeight, QTextBlockFormat::FixedHeight);
    cursor.mergeBlockFormat(format);
    text->setUndoRedoEnabled(history);
}
