#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;

// The keyboard's right click: the Menu key or Shift+F10 on `target` (the item this is put in
// unless set), or on whatever in it has the focus, emits `activated`, where a right click or a
// long press would act. Every right-button and press-and-hold handler of the application has one
// beside it: a keyboard user reaches the text menu, select mode and deleting a track so. A key
// held down acts once.
class ContextKey : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
public:
    explicit ContextKey(QObject *parent = nullptr);

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Whether the key is the Menu key or Shift+F10.
    static bool isContextKey(const QKeyEvent &event);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void activated();
    void targetChanged();
    void enabledChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickItem> m_target;
    bool m_targetSet = false;
    bool m_enabled = true;
};
