#include "shared/core/resource_path.h"

std::optional<QString> resourcePath(const QString &collection, const QString &id)
{
    // A slash, or a dot segment, would address another resource.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/')))
        return std::nullopt;
    return collection + QLatin1Char('/') + id;
}
