#pragma once

// Whether someone is signed in, for the shared layer's own questions (a popup that opens a tab
// which needs a sign-in). The sign-in feature answers it (`AuthNotifier`) through
// `signInStatusProvider`.
class SignInStatus {
public:
    virtual ~SignInStatus() = default;

    virtual bool isAuthenticated() const = 0;
};
