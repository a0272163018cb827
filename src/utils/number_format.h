#pragma once

#include <QString>

// Decimal texts of doubles that do not depend on the C library's printf: the service and the
// editor markup expect "1.0" rather than "1", and one-decimal rounding that treats ties alike on
// every platform.
class NumberFormat {
public:
    // The shortest decimal text that reads back as the same double, always with a point and at
    // least one digit after it: 1 gives "1.0", 0.1 gives "0.1", 1e300 gives "1.0e+300".
    // Not-a-number and infinities give "NaN", "Infinity", "-Infinity".
    static QString shortest(double value);

    // The one-decimal number closest to the exact binary value; of two equally close ones the
    // larger (0.25 gives "0.3", 0.35 gives "0.3" because the double 0.35 lies below it).
    static QString oneDecimal(double value);
    // The same with two decimals (ties, the odd multiples of 0.125, go to the larger).
    static QString twoDecimals(double value);
};
