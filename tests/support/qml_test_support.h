#pragma once

// Helpers of the tests that load QML: a recorder of what the QML engine and Qt Quick complain
// about, and lookups of items in a scene.

#include <QByteArrayView>
#include <QQuickItem>
#include <QStringList>
#include <QtGlobal>

namespace qmltest {

// While it lives, records every QML and Qt Quick warning or error; each message still reaches the
// handler that was installed before.
class WarningRecorder {
public:
    WarningRecorder()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningRecorder::handle);
    }
    ~WarningRecorder()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    WarningRecorder(const WarningRecorder &) = delete;
    WarningRecorder &operator=(const WarningRecorder &) = delete;

    const QStringList &warnings() const { return m_warnings; }
    bool isEmpty() const { return m_warnings.isEmpty(); }
    QString text() const { return m_warnings.join(QLatin1Char('\n')); }
    void clear() { m_warnings.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        WarningRecorder *self = s_current;
        if (self && type != QtDebugMsg && type != QtInfoMsg) {
            const QByteArrayView category(context.category ? context.category : "");
            if (category.startsWith("qml") || category.startsWith("js") || category.startsWith("qt.qml")
                || category.startsWith("qt.quick") || message.contains(QLatin1String(".qml"))
                || message.contains(QLatin1String("qrc:/")))
                self->m_warnings.append(message);
        }
        if (self && self->m_previous)
            self->m_previous(type, context, message);
    }

    static inline WarningRecorder *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_warnings;
};

// The first item under `root` (itself included) with this object name.
inline QQuickItem *findItem(QQuickItem *root, const QString &objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

// The first visible item under `root` whose `text` is exactly `text`.
inline QQuickItem *findText(QQuickItem *root, const QString &text)
{
    if (!root)
        return nullptr;
    if (root->isVisible() && root->property("text").toString() == text)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findText(child, text))
            return found;
    }
    return nullptr;
}

// Whether a Text on screen (it and all its ancestors visible) shows exactly `text`.
inline bool showsText(QQuickItem *root, const QString &text)
{
    if (!root || !root->isVisible())
        return false;
    if (root->inherits("QQuickText") && root->property("text").toString() == text)
        return true;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (showsText(child, text))
            return true;
    }
    return false;
}

} // namespace qmltest
