#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// Reading the plugin's values by their exact type: an integer is int/qlonglong (unsigned within
// range), a double is only a double, bool and text never count as numbers, and null is an
// invalid variant or a nullptr.
bool nativeIsNull(const QVariant &value);
bool nativeIsInt(const QVariant &value);
bool nativeIsDouble(const QVariant &value);
bool nativeIsNum(const QVariant &value);
bool nativeIsString(const QVariant &value);
bool nativeIsBool(const QVariant &value);
bool nativeIsList(const QVariant &value);
bool nativeIsMap(const QVariant &value);
// The value of an int, or a num truncated; none for a double that is not finite or whose whole
// part lies outside qint64.
std::optional<qint64> nativeToInt(const QVariant &value);
double nativeToDouble(const QVariant &value);

// Text of a value for log lines: null "null", maps "{key: value, …}", lists "[a, b]".
QString nativeValueText(const QVariant &value);
