#pragma once

#include "shared/pages/routed_page_state.h"

#include <QCoro/QCoroTask>
#include <QtQml/qqmlregistration.h>

// The splash page: when the page is created it awaits the boot sequence (which the entry has
// usually started already; otherwise the page starts it) and, when the sequence lets the
// application go on, replaces the whole location with /home. A page the boot itself opened over
// the splash (the login of a stored sign-in the service revoked, the phone binding) is the
// user's: the boot goes on under it, and /home follows once the splash shows again.
class SplashPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit SplashPageState(QObject *parent = nullptr);

    // Called once the page exists; a second call does nothing.
    Q_INVOKABLE void start();

    // The launch image of the theme.
    Q_INVOKABLE static QString launchImage(bool dark);

private:
    QCoro::Task<> processCallback();

    bool m_started = false;
};
