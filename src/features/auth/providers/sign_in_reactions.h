#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class ApiClient;
class AuthNotifier;

// The two failures that concern the whole application rather than the screen whose request
// failed: a lost sign-in signs the user out locally and opens the login; an account without a
// phone opens the phone binding. The navigation is given as callbacks, which own their own
// rules (no second login page; no push while the binding page is current; nothing while no
// screen is mounted). The caller still gets its failure as usual.
class SignInReactions : public QObject {
    Q_OBJECT
public:
    SignInReactions(ApiClient &api, AuthNotifier &auth, std::function<void()> startLogin,
                    std::function<void()> pushBindPhone, QObject *parent = nullptr);

private:
    void onSessionInvalid();

    QPointer<AuthNotifier> m_auth;
    std::function<void()> m_startLogin;
    std::function<void()> m_pushBindPhone;
};
