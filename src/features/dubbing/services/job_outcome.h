#pragma once

#include "shared/core/api_error.h"

#include <optional>

// What the synthesis and music-analysis services give their callers: Ok with the new result, Ok
// with none when the job did not yield one (the user was told, or it is the caller's to tell), or
// Err so that the caller stops: a sign-in failure (the request layer has already signed the user
// out and started the login), or `requestCancelled` when the caller cancelled the call or the
// session ended under it, which is nobody's failure and is never said.
template<typename T>
using JobOutcome = Result<std::optional<T>, ApiError>;
