#pragma once

#include <QString>

#include <optional>

// The path of one resource below a collection: collection + "/" + id. An id that cannot stand as
// one path segment ("", ".", "..", or one holding "/") has none, and such a request is never
// sent. The request layer encodes every other character itself.
std::optional<QString> resourcePath(const QString &collection, const QString &id);
