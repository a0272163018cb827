#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class ProviderContainer;

// The splash page: when the page is created it awaits the boot sequence (which the entry has
// usually started already; otherwise the page starts it) and, when the sequence lets the
// application go on, replaces the whole location with /home.
class SplashPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit SplashPageState(QObject *parent = nullptr);

    // Tests give the container directly; in QML it is the engine's.
    void setContainer(ProviderContainer *container) { m_container = container; }

    // Called once the page exists; a second call does nothing.
    Q_INVOKABLE void start();

    // The launch image of the theme.
    Q_INVOKABLE static QString launchImage(bool dark);

private:
    QCoro::Task<> processCallback(ProviderContainer &container);

    QPointer<ProviderContainer> m_container;
    bool m_started = false;
};
