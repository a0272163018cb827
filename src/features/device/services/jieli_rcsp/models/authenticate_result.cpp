/*
 * Converts the loudspeaker's authentication wire code to an AuthenticateResult and gives each
 * result a log text. Any code other than 0 or 1 becomes error.
 */
#include "features/device/services/jieli_rcsp/models/authenticate_result.h"

AuthenticateResult authenticateResultFromCode(int code)
{
    switch (code) {
    case 0: return AuthenticateResult::success;
    case 1: return AuthenticateResult::failed;
    default: return AuthenticateResult::error;
    }
}

QString authenticateResultText(AuthenticateResult result)
{
    switch (result) {
    case AuthenticateResult::success: return QStringLiteral("AuthenticateResult.success");
    case AuthenticateResult::failed: return QStringLiteral("AuthenticateResult.failed");
    case AuthenticateResult::error: return QStringLiteral("AuthenticateResult.error");
    }
    // Reached only for a value outside the three enumerators, such as one cast from an int, and
    // then yields an empty string.
    return {};
}
