#pragma once

#include <QRegularExpression>
#include <QString>

// Patterns for phone numbers and name characters. Matching is case-sensitive, single-line, and
// `\d` stays ASCII-only (Unicode properties are deliberately not enabled).
class RegUtils {
public:
    // Exactly 11 ASCII digits beginning with 13 to 19; nothing before or after (not even a "\n").
    static bool isPhone(const QString &text);

    // One character that may not stand in a name: anything but a CJK ideograph U+4E00..U+9FA5,
    // an ASCII letter or an ASCII digit.
    static const QRegularExpression &notName();
    // One name character (the complement of notName).
    static const QRegularExpression &name();
};
