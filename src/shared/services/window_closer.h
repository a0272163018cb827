#pragma once

#include "shared/core/provider_container.h"

#include <QObject>

// Closes the application's window from code that may outlive the page that asked: a close the
// user asked for, held while a page asked about it, goes through here once nothing is left to
// lose. The root view closes its window on `closeRequested` (mountRoot).
class WindowCloser : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void closeWindow() { Q_EMIT closeRequested(); }

Q_SIGNALS:
    void closeRequested();
};

extern const Provider<WindowCloser> windowCloserProvider;
