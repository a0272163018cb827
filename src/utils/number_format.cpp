#include "utils/number_format.h"

#include <charconv>
#include <cmath>

namespace {

QString nonFinite(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
}

} // namespace

QString NumberFormat::shortest(double value)
{
    if (!std::isfinite(value))
        return nonFinite(value);

    char buf[400];
    const double magnitude = std::fabs(value);
    // Plain digits in the range where people read them, the exponent form outside it.
    const bool fixed = magnitude == 0 || (magnitude >= 1e-7 && magnitude < 1e21);
    const auto res = std::to_chars(buf, buf + sizeof buf, value,
                                   fixed ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buf, res.ptr - buf);
    if (!text.contains(QLatin1Char('.'))) {
        const qsizetype e = text.indexOf(QLatin1Char('e'));
        if (e < 0)
            text += QLatin1String(".0");
        else
            text.insert(e, QLatin1String(".0"));
    }
    return text;
}

QString NumberFormat::oneDecimal(double value)
{
    if (!std::isfinite(value))
        return nonFinite(value);

    // Only odd multiples of 0.25 lie exactly half-way between two one-decimal numbers; to_chars
    // rounds those to even, so they are rounded up by hand. Everything else to_chars rounds
    // correctly from the exact binary value.
    const double quarters = value * 4;
    if (std::fabs(quarters) < 9007199254740992.0 && std::floor(quarters) == quarters
        && std::fmod(quarters, 2) != 0) {
        const double tenths = std::ceil(value * 10); // value * 10 is exact for these
        const bool negative = tenths < 0;
        const auto whole = static_cast<long long>(std::fabs(tenths));
        QString text = negative ? QStringLiteral("-") : QString();
        text += QString::number(whole / 10) + QLatin1Char('.') + QString::number(whole % 10);
        return text;
    }

    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    return QString::fromLatin1(buf, res.ptr - buf);
}

QString NumberFormat::twoDecimals(double value)
{
    if (!std::isfinite(value))
        return nonFinite(value);

    // The exact half-way values are the odd multiples of 0.125; to_chars rounds them to even.
    const double eighths = value * 8;
    if (std::fabs(eighths) < 9007199254740992.0 && std::floor(eighths) == eighths && std::fmod(eighths, 2) != 0) {
        const double hundredths = std::ceil(value * 100); // exact for these
        const bool negative = hundredths < 0;
        const auto whole = static_cast<long long>(std::fabs(hundredths));
        QString text = negative ? QStringLiteral("-") : QString();
        text += QString::number(whole / 100) + QLatin1Char('.') + QString::number(whole % 100).rightJustified(2, u'0');
        return text;
    }

    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return QString::fromLatin1(buf, res.ptr - buf);
}
