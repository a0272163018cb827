#pragma once

#include <QString>

// A count the service gives that sizes a view, a buffer or a wait (code boxes, seconds to wait):
// `fallback` when it lies outside [low, high], said in the log. The service's own answer could
// otherwise freeze the window (a hundred thousand code boxes) or hold a button for years.
int countWithin(qint64 value, int low, int high, int fallback, const QString &what);
