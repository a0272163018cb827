#include "features/auth/providers/sign_in_reactions.h"

#include "features/auth/providers/auth_notifier.h"
#include "shared/core/api_client.h"

SignInReactions::SignInReactions(ApiClient &api, AuthNotifier &auth, std::function<void()> startLogin,
                                 std::function<void()> pushBindPhone, QObject *parent)
    : QObject(parent), m_auth(&auth), m_startLogin(std::move(startLogin)), m_pushBindPhone(std::move(pushBindPhone))
{
    connect(&api, &ApiClient::sessionInvalid, this, &SignInReactions::onSessionInvalid);
    connect(&api, &ApiClient::phoneBindingRequired, this, [this] {
        if (m_pushBindPhone)
            m_pushBindPhone();
    });
}

void SignInReactions::onSessionInvalid()
{
    // Not awaited: the login opens at once, the stored pair goes in the background. Only a
    // sign-in is lost: a refusal of what was asked signed out ends nothing, not a sign-in whose
    // answer is still on its way (its request belongs to the session a sign-out would end).
    if (m_auth && m_auth->isAuthenticated())
        m_auth->localLogout();
    if (m_startLogin)
        m_startLogin();
}
