#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;
class Toaster;

// `Toast.show(text)` for QML, through the container's Toaster; `Toast.toasts` is the model the
// toast host shows (null when the Toaster is not the on-screen one, as in tests).
class QmlToast : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Toast)
    QML_SINGLETON
    Q_PROPERTY(QAbstractItemModel *toasts READ toasts CONSTANT)
public:
    explicit QmlToast(std::shared_ptr<Toaster> toaster, QObject *parent = nullptr);
    static QmlToast *create(QQmlEngine *engine, QJSEngine *);

    Q_INVOKABLE void show(const QString &text);
    Q_INVOKABLE void show(const QString &text, int durationMs);

    QAbstractItemModel *toasts() const;

private:
    std::shared_ptr<Toaster> m_toaster;
};
