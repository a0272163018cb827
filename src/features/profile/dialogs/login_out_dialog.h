#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class ProviderContainer;

// The sign-out confirmation of the profile page.
class LoginOutDialog {
public:
    // Completes after the user's choice and, when confirmed, after the sign-out. Nothing
    // happens when `context` (the page that asked) is gone by the time the user confirms.
    static QCoro::Task<> show(ProviderContainer &container, QPointer<QObject> context);
};
