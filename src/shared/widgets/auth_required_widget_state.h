#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class ProviderContainer;

// The signed-out placeholder's one rule: its button starts the sign-in flow.
class AuthRequiredWidgetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit AuthRequiredWidgetState(QObject *parent = nullptr) : QObject(parent) {}

    // Tests give the container directly; in QML it is the engine's.
    void setContainer(ProviderContainer *container) { m_container = container; }

    Q_INVOKABLE void login();

private:
    QPointer<ProviderContainer> m_container;
};
