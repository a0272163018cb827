/*
 * Keeps each pattern as a function-local static, compiled on first use and shared by all callers.
 */
#include "utils/reg_utils.h"

bool RegUtils::isPhone(const QString &text)
{
    // \z, not $: PCRE's $ would also accept a trailing "\n".
    static const QRegularExpression phone(QStringLiteral("\\A1[3-9]\\d{9}\\z"));
    return phone.match(text).hasMatch();
}

const QRegularExpression &RegUtils::notName()
{
    static const QRegularExpression pattern(QStringLiteral("[^\\x{4E00}-\\x{9FA5}a-zA-Z0-9]"));
    return pattern;
}

const QRegularExpression &RegUtils::name()
{
    // The class of notName without the negation; each character matches exactly one of them.
    static const QRegularExpression pattern(QStringLiteral("[\\x{4E00}-\\x{9FA5}a-zA-Z0-9]"));
    return pattern;
}
