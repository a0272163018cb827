/*
 * Bounds are inclusive: countWithin(100000, 1, 12, 6, "code boxes") logs a warning and returns 6,
 * while 12 itself is returned as is.
 */
#include "utils/count_bounds.h"

#include "utils/logger.h"

int countWithin(qint64 value, int low, int high, int fallback, const QString &what)
{
    if (value >= low && value <= high)
        return int(value);
    appLog().w(QStringLiteral("[Bounds] %1 %2 is outside %3..%4; %5 is used")
                   .arg(what)
                   .arg(value)
                   .arg(low)
                   .arg(high)
                   .arg(fallback));
    return fallback;
}
