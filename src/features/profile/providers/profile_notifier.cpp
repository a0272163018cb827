/*
 * Keeps the signed-in user's profile as a state variant that is loading, loaded or error, and
 * follows the auth notifier. A sign-in triggers loadProfile and a sign-out resets the state to
 * loading. Both load and refresh run inside the auth session's scope, so an answer that arrives
 * after that session ends is dropped. setState emits stateChanged only on a real change.
 */
#include "features/profile/providers/profile_notifier.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/profile/services/profile_api_service.h"

#include <QMetaObject>

const Provider<ProfileNotifier> profileProvider{"profileProvider", [](ProviderContainer &c) {
    return std::make_shared<ProfileNotifier>(c.read(authProvider), c.read(profileApiServiceProvider));
}};

ProfileNotifier::ProfileNotifier(AuthNotifier &auth, ProfileApiService &api, QObject *parent)
    : QObject(parent), m_auth(&auth), m_api(api)
{
    connect(&auth, &AuthNotifier::stateChanged, this, &ProfileNotifier::onAuthChanged);
    // Right after the build, not inside it.
    if (auth.isAuthenticated())
        QMetaObject::invokeMethod(this, [this] { loadProfile(); }, Qt::QueuedConnection);
}

void ProfileNotifier::onAuthChanged()
{
    if (!m_auth)
        return;
    const AuthState &auth = m_auth->state();
    // Auth states other than these two leave the profile as it is.
    if (std::holds_alternative<AuthStateAuthenticated>(auth)) {
        loadProfile();
    } else if (std::holds_alternative<AuthStateUnauthenticated>(auth)) {
        setState(ProfileStateLoading{});
    }
}

QCoro::Task<> ProfileNotifier::loadProfile()
{
    if (!m_auth)
        co_return;
    // The account's profile: a sign-out meanwhile leaves nothing of it.
    const WorkScopePtr session = m_auth->session();
    // The notifier may be destroyed while the request is out; self turns null then and the answer
    // is dropped.
    QPointer<ProfileNotifier> self(this);
    const std::optional<ApiResult<UserProfile>> answer = co_await within(session, m_api.getProfile());
    if (!self || !answer)
        co_return;
    const ApiResult<UserProfile> &result = *answer;
    // Unlike a refresh, a failed load replaces whatever was shown with the error state.
    if (result.isOk())
        setState(ProfileStateLoaded{result.value()});
    else
        setState(ProfileStateError{result.error().text()});
}

QCoro::Task<bool> ProfileNotifier::refreshProfile()
{
    if (!m_auth)
        co_return false;
    const WorkScopePtr session = m_auth->session();
    QPointer<ProfileNotifier> self(this);
    const std::optional<ApiResult<UserProfile>> answer = co_await within(session, m_api.getProfile());
    // A failed or dropped refresh returns false and keeps the loaded profile on screen.
    if (!self || !answer || answer->isErr())
        co_return false;
    setState(ProfileStateLoaded{answer->value()});
    co_return true;
}

const UserProfile *ProfileNotifier::profile() const
{
    const auto *loaded = std::get_if<ProfileStateLoaded>(&m_state);
    return loaded ? &loaded->profile : nullptr;
}

QString ProfileNotifier::errorMessage() const
{
    const auto *error = std::get_if<ProfileStateError>(&m_state);
    return error ? error->message : QString();
}

void ProfileNotifier::setState(ProfileState state)
{
    // Equal states are dropped, so a refresh that returns the same profile emits nothing.
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}
