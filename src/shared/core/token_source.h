#pragma once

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
    // false when the pair was refused and nothing was stored.
    virtual QCoro::Task<bool> saveTokens(TokenPair pair) = 0;
};
