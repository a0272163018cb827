#pragma once

#include <QString>

#include <variant>

// Whether the user is signed in. Only `AuthStateAuthenticated` counts as signed in; every other
// case is signed out for the screens.
struct AuthStateInitial {
    friend bool operator==(const AuthStateInitial &, const AuthStateInitial &) = default;
};

// A login request is running.
struct AuthStateLoading {
    friend bool operator==(const AuthStateLoading &, const AuthStateLoading &) = default;
};

struct AuthStateUnauthenticated {
    friend bool operator==(const AuthStateUnauthenticated &, const AuthStateUnauthenticated &) = default;
};

// The tokens are a copy taken when the case was entered: a renewal replaces only the stored pair,
// and requests always carry the stored one. The copy serves the signed-in phone binding.
struct AuthStateAuthenticated {
    QString accessToken;
    QString refreshToken;
    bool phoneBindingRequired = false;
    friend bool operator==(const AuthStateAuthenticated &, const AuthStateAuthenticated &) = default;
};

// A WeChat login that yields tokens only after a phone number is bound.
struct AuthStatePendingPhoneBinding {
    QString pendingToken;
    friend bool operator==(const AuthStatePendingPhoneBinding &, const AuthStatePendingPhoneBinding &) = default;
};

// The last login or binding failed. `errorType` is the wire string of the error kind.
struct AuthStateError {
    QString message;
    QString errorType;
    friend bool operator==(const AuthStateError &, const AuthStateError &) = default;
};

using AuthState = std::variant<AuthStateInitial, AuthStateLoading, AuthStateUnauthenticated, AuthStateAuthenticated,
                               AuthStatePendingPhoneBinding, AuthStateError>;

inline bool isAuthenticated(const AuthState &state)
{
    return std::holds_alternative<AuthStateAuthenticated>(state);
}
