#pragma once

#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

// What the root view needs from C++: the screen-size debug line.
class RootViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;

    // Logs the window's logical and physical size at debug level.
    Q_INVOKABLE void logScreen(qreal width, qreal height, qreal devicePixelRatio) const;

    // "[Screen] logical: 420x800dp  physical: 840x1600px  dpr: 2.00"
    static QString screenLine(QSizeF logical, qreal devicePixelRatio);
};
