/*
 * Reads and writes the paging block of a list answer and builds the paging part of a list
 * request's query. Both sides treat an empty cursor as none, so an empty string never signals a
 * further page.
 */
#include "shared/core/cursor_pagination.h"

JsonRead<CursorPagination> CursorPagination::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("pagination"));
    CursorPagination p;
    p.type = r.optString(QStringLiteral("type"), QStringLiteral("cursor"));
    p.pageSize = r.optInt32(QStringLiteral("page_size"), 20);
    const auto cursor = r.optString(QStringLiteral("next_cursor"));
    // An empty text leaves nextCursor unset, so hasMore() is false; a cursor of the wrong kind
    // still fails through r.ok().
    if (cursor && !cursor->isEmpty())
        p.nextCursor = cursor;
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {p, {}};
}

QJsonObject CursorPagination::toJson() const
{
    return {{QStringLiteral("type"), type},
            {QStringLiteral("page_size"), pageSize},
            {QStringLiteral("next_cursor"), nextCursor ? QJsonValue(*nextCursor) : QJsonValue(QJsonValue::Null)}};
}

QList<std::pair<QString, QString>> pageQuery(const std::optional<QString> &cursor, int pageSize)
{
    QList<std::pair<QString, QString>> query{{QStringLiteral("page_size"), QString::number(pageSize)}};
    if (cursor && !cursor->isEmpty())
        query.append({QStringLiteral("next_cursor"), *cursor});
    return query;
}
