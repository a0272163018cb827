#pragma once

#include "shared/core/work_scope.h"
#include "shared/models/token_pair.h"

#include <QCoro/QCoroTask>
#include <QString>

// The tokens as the request layer needs them: the bearer every request carries, the refresh
// token a renewal spends, and where the renewed pair goes. The sign-in feature keeps them
// (`TokenStorage`); `tokenSourceProvider` hands them to the request layer.
class TokenSource {
public:
    virtual ~TokenSource() = default;

    virtual QString accessToken() const = 0;
    virtual QString refreshToken() const = 0;
    enum class Saved {
        atRest,
        // In use for this run, but the secret store failed a write: nothing of the pair is kept
        // for the next start (never a new access token beside an old refresh token).
        thisRunOnly,
        // A token holds characters outside printable ASCII: such a value could split the bearer
        // header, so it is refused and nothing changes.
        refused,
    };
    virtual QCoro::Task<Saved> saveTokens(TokenPair pair) = 0;
    // The signed-in session's scope (also while signed out: the next sign-in happens within it).
    // A sign-out ends it and begins the next one before its first await. A request belongs to
    // the session it was made in: once that has ended, nothing of it may go out again or reach
    // its caller, even after a new sign-in; work of the account (a purchase, an upload, the
    // unsaved copy a leave saves) runs within it.
    virtual WorkScopePtr session() const = 0;
};
