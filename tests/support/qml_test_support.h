#pragma once

// Helpers of the tests that load QML: a recorder of what the QML engine and Qt Quick complain
// about, a loader of windows written inline, lookups of items in a scene and clicks on them, and
// the application's QML sources.

#include <QByteArray>
#include <QByteArrayView>
#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QtGlobal>

#include <memory>
#include <utility>

namespace qmltest {

// Whether a message is a complaint of the QML engine or of Qt Quick (warnings and worse).
inline bool isQmlWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return false;
    const QByteArrayView category(context.category ? context.category : "");
    return category.startsWith("qml") || category.startsWith("js") || category.startsWith("qt.qml")
        || category.startsWith("qt.quick") || message.contains(QLatin1String(".qml"))
        || message.contains(QLatin1String("qrc:/"));
}

// While it lives, records every QML and Qt Quick warning or error; each message still reaches the
// handler that was installed before (in `miravo_tests`, the one that fails the running test).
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
        if (self && isQmlWarning(type, context, message))
            self->m_warnings.append(message);
        if (self && self->m_previous)
            self->m_previous(type, context, message);
    }

    static inline WarningRecorder *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_warnings;
};

// The window that `qml` describes, created in `engine` as the document at `url`; null, with the
// component's errors logged, when it does not load or is not a window.
inline std::unique_ptr<QQuickWindow> createWindow(QQmlEngine &engine, const QByteArray &qml,
                                                  const QUrl &url = QUrl(QStringLiteral("qrc:/test/Window.qml")))
{
    QQmlComponent component(&engine);
    component.setData(qml, url);
    std::unique_ptr<QObject> object(component.create());
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    if (!window) {
        qWarning() << component.errors();
        return nullptr;
    }
    object.release();
    return std::unique_ptr<QQuickWindow>(window);
}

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

// A left click at the centre of `item`, which must be shown.
inline void click(QQuickItem *item)
{
    QVERIFY(item);
    QVERIFY(item->isVisible());
    QVERIFY(item->window());
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
}

// Every QML file of the application, as compiled in: its resource path and its text. For the
// tests that hold a rule over all pages and widgets.
inline QList<std::pair<QString, QByteArray>> applicationQml()
{
    QList<std::pair<QString, QByteArray>> files;
    QDirIterator it(QStringLiteral(":/qt/qml/Miravo"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.append({file.fileName(), file.readAll()});
    }
    return files;
}

// Walks the frames of a QML source as the scans of the sources read them: every "{" opens a frame
// named by what stands before it on its line (`open(type, line)`), "}" closes the latest
// (`close()`), and `word(rest, line)` sees the text from each start of a word within a frame.
// Comments and string literals are skipped.
template<typename Open, typename Close, typename Word>
void walkQmlFrames(const QString &source, Open open, Close close, Word word)
{
    static const QRegularExpression typeName(QStringLiteral(R"(([A-Za-z_][\w.]*)\s*$)"));
    int depth = 0;
    int line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c == QLatin1Char('\n')) {
            ++line;
            lineStart = i + 1;
        } else if (source.mid(i, 2) == QLatin1String("//")) {
            while (i + 1 < source.size() && source.at(i + 1) != QLatin1Char('\n'))
                ++i;
        } else if (source.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
            line += int(source.mid(i, end - i).count(QLatin1Char('\n')));
            i = end < 0 ? source.size() : end + 1;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
            for (++i; i < source.size() && source.at(i) != c; ++i) {
                if (source.at(i) == QLatin1Char('\\'))
                    ++i;
            }
        } else if (c == QLatin1Char('{')) {
            ++depth;
            open(typeName.match(source.mid(lineStart, i - lineStart)).captured(1), line);
        } else if (c == QLatin1Char('}')) {
            if (depth > 0) {
                --depth;
                close();
            }
        } else if (depth > 0 && (i == 0 || !source.at(i - 1).isLetterOrNumber())) {
            word(QStringView(source).mid(i, 64), line);
        }
    }
}

} // namespace qmltest
