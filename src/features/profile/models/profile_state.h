#pragma once

#include "features/profile/models/user_profile.h"

#include <variant>

// No profile yet, or the user signed out.
struct ProfileStateLoading {
    friend bool operator==(const ProfileStateLoading &, const ProfileStateLoading &) = default;
};
struct ProfileStateLoaded {
    UserProfile profile;
    friend bool operator==(const ProfileStateLoaded &, const ProfileStateLoaded &) = default;
};
// The failure text of the last load.
struct ProfileStateError {
    QString message;
    friend bool operator==(const ProfileStateError &, const ProfileStateError &) = default;
};

using ProfileState = std::variant<ProfileStateLoading, ProfileStateLoaded, ProfileStateError>;
