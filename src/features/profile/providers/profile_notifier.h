#pragma once

#include "features/profile/models/profile_state.h"
#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class AuthNotifier;
class ProfileApiService;

// The signed-in user's profile. It follows the sign-in: a sign-in loads it, a sign-out hides it
// at once. An answer to a load started before a sign-out is dropped, so one account's profile
// never shows under the next.
class ProfileNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
public:
    enum class Status { Loading, Loaded, Error };
    Q_ENUM(Status)

    ProfileNotifier(AuthNotifier &auth, ProfileApiService &api, QObject *parent = nullptr);

    const ProfileState &state() const { return m_state; }
    // The loaded profile, if any.
    const UserProfile *profile() const;

    // Sets `loaded` or `error`; what is shown stays until the answer.
    QCoro::Task<> loadProfile();
    // True when a fresh profile was stored; a failure leaves the state as it was.
    // False when it failed or the account signed out meanwhile (the profile is then left alone).
    QCoro::Task<bool> refreshProfile();

    Status status() const { return static_cast<Status>(m_state.index()); }
    QString errorMessage() const;

Q_SIGNALS:
    void stateChanged();

private:
    void onAuthChanged();
    void setState(ProfileState state);

    QPointer<AuthNotifier> m_auth;
    ProfileApiService &m_api;
    ProfileState m_state = ProfileStateLoading{};
};

extern const Provider<ProfileNotifier> profileProvider;
