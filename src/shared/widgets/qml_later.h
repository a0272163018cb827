#pragma once

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// `Later.call(owner, fn, args…)` for QML: runs `fn` once on the event loop's next turn, as
// Qt.callLater does (a function asked for twice before then runs once, with the last arguments),
// but only while `owner` lives in a valid context. A call asked for by an item that is gone by
// then, or that was torn down while it was still being made (a page left during its opening),
// never runs: Qt.callLater ran those against a half-destroyed item.
class QmlLater : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Later)
    QML_SINGLETON
public:
    explicit QmlLater(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE void call(QObject *owner, const QJSValue &fn, const QJSValue &arg1 = QJSValue(QJSValue::UndefinedValue),
                          const QJSValue &arg2 = QJSValue(QJSValue::UndefinedValue));

    // Whether a call asked for by `owner` may still run: it lives and its QML context is valid.
    static bool ownerLives(const QObject *owner);

private:
    struct Pending {
        QPointer<QObject> owner;
        QJSValue fn;
        QJSValueList args;
    };
    void runPending();

    QList<Pending> m_pending;
};
