#pragma once

#include "shared/core/api_error.h"

#include <optional>

// What the synthesis and music-analysis services give their callers: Ok with the new result, Ok
// with none when the job did not yield one (the user was told, or it is the caller's to tell), or
// Err with a sign-in failure, passed on so that the caller stops; the request layer has already
// signed the user out and started the login.
template<typename T>
using JobOutcome = Result<std::optional<T>, ApiError>;
