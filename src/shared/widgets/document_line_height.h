#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

// Gives every paragraph of a text field's document a fixed line height: QML's TextEdit has no line
// height of its own, so a TextArea set in a theme style takes the style's line this way. A new
// paragraph takes the format of the one it splits from; a document filled anew (which clears its
// history) gets the height again. The format is set only while the document has no history, so it
// is never an undo step.
class DocumentLineHeight : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY lineHeightChanged)
public:
    explicit DocumentLineHeight(QObject *parent = nullptr);

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    qreal lineHeight() const { return m_lineHeight; }
    void setLineHeight(qreal height);

Q_SIGNALS:
    void documentChanged();
    void lineHeightChanged();

private:
    void apply();

    QPointer<QQuickTextDocument> m_document;
    QMetaObject::Connection m_changes;
    qreal m_lineHeight = 0;
};
