#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

// The whole part of a number (truncated toward zero) as Int; none when the number is not finite or
// its whole part lies outside Int. Every reader of integers from outside input converts with this:
// a plain cast of such a double is undefined.
template<std::signed_integral Int>
std::optional<Int> wholeNumberAs(double number)
{
    if (!std::isfinite(number))
        return std::nullopt;
    const double whole = std::trunc(number);
    // -min is a power of two, so both limits are exact doubles (max itself may not be).
    constexpr double lowest = double(std::numeric_limits<Int>::min());
    if (whole < lowest || whole >= -lowest)
        return std::nullopt;
    return Int(whole);
}
