#pragma once

#include <QString>

// The loudspeaker's answer to the secondary authentication; the value is the wire code.
enum class AuthenticateResult { success = 0, failed = 1, error = 2 };

// The result whose code equals `code`; error for any other code.
AuthenticateResult authenticateResultFromCode(int code);

// "AuthenticateResult.success"
QString authenticateResultText(AuthenticateResult result);
