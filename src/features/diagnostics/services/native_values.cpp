/*
 * Tests plugin values by their exact QVariant metatype id, so a QString "5" or a bool never passes
 * as a number. Also converts values and renders them as text for error messages.
 */
#include "features/diagnostics/services/native_values.h"

#include "utils/number_format.h"
#include "utils/whole_number.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <limits>

bool nativeIsNull(const QVariant &value)
{
    // An invalid QVariant and one holding a nullptr both count as null.
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

bool nativeIsInt(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return true;
    // Unsigned 64-bit values count only when they fit in qint64; for example, 2^63 is rejected.
    // Smaller unsigned types always fit.
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return value.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
    default:
        return false;
    }
}

bool nativeIsDouble(const QVariant &value)
{
    return value.metaType().id() == QMetaType::Double;
}

bool nativeIsNum(const QVariant &value)
{
    return nativeIsInt(value) || nativeIsDouble(value);
}

bool nativeIsString(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

bool nativeIsBool(const QVariant &value)
{
    return value.metaType().id() == QMetaType::Bool;
}

bool nativeIsList(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantList;
}

bool nativeIsMap(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

// Non-double values go straight to toLongLong with no type check, so a bool or text converts by
// QVariant's own rules.
std::optional<qint64> nativeToInt(const QVariant &value)
{
    if (nativeIsDouble(value))
        return wholeNumberAs<qint64>(value.toDouble());
    return value.toLongLong();
}

double nativeToDouble(const QVariant &value)
{
    return value.toDouble();
}

// Bool is tested before the toString fallback so it prints as true or false. Map keys come out in
// QVariantMap's sorted order, and nesting recurses. For example, {b: [1, true], a: null} prints as
// "{a: null, b: [1, true]}".
QString nativeValueText(const QVariant &value)
{
    if (nativeIsNull(value))
        return QStringLiteral("null");
    if (nativeIsBool(value))
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (nativeIsDouble(value))
        return NumberFormat::shortest(value.toDouble());
    if (nativeIsList(value)) {
        QStringList parts;
        for (const QVariant &item : value.toList())
            parts << nativeValueText(item);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (nativeIsMap(value)) {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << it.key() + QStringLiteral(": ") + nativeValueText(it.value());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    return value.toString();
}
