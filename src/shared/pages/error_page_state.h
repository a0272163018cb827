#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The page shown for a location that no route matches, or for a route opened without the
// argument it needs. Its one action leads to the home tab.
class ErrorPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;

    Q_INVOKABLE void goHome();
};
