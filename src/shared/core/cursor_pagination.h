#pragma once

#include "shared/core/json_reader.h"
#include "shared/core/json_writer.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include <optional>

// The paging block of a list answer. Another page exists while nextCursor is set.
struct CursorPagination {
    QString type = QStringLiteral("cursor");
    int pageSize = 20;
    std::optional<QString> nextCursor;

    bool hasMore() const { return nextCursor.has_value(); }

    // An empty next_cursor reads as none.
    static JsonRead<CursorPagination> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    friend bool operator==(const CursorPagination &, const CursorPagination &) = default;
};

// The query of one list request: page_size always, next_cursor only when there is one.
QList<std::pair<QString, QString>> pageQuery(const std::optional<QString> &cursor, int pageSize = 20);

// Whether a list answer without its paging block is refused or read as having no further page.
enum class PagingBlock { required, optional };

// A list answer {"data": [...], "pagination": {...}}: every element of "data" read by `readItem`
// (a missing "data" is an empty page); the first element that does not read fails the page.
template<typename Page, typename Item>
JsonRead<Page> readCursorPage(const QJsonObject &json, const QString &context,
                              JsonRead<Item> (*readItem)(const QJsonObject &), PagingBlock paging)
{
    JsonReader r(json, context);
    Page page;
    for (const QJsonObject &object : r.objArray(QStringLiteral("data"))) {
        JsonRead<Item> item = readItem(object);
        if (!item) {
            r.fail(item.error);
            break;
        }
        page.data.append(std::move(*item.value));
    }
    const std::optional<QJsonObject> block = r.obj(QStringLiteral("pagination"));
    if (r.ok() && !block && paging == PagingBlock::required)
        r.fail(QStringLiteral("'pagination' is missing"));
    if (r.ok()) {
        JsonRead<CursorPagination> pagination = CursorPagination::fromJson(block.value_or(QJsonObject()));
        if (pagination)
            page.pagination = *pagination.value;
        else
            r.fail(pagination.error);
    }
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(page), {}};
}

// The JSON of a list answer: its elements' own JSON under "data", then "pagination".
template<typename Item>
OrderedJson cursorPageToJson(const QList<Item> &data, const CursorPagination &pagination)
{
    OrderedJson list = OrderedJson::array();
    for (const Item &item : data)
        list.append(item.toJson());
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("data"), std::move(list));
    json.insert(QStringLiteral("pagination"), OrderedJson::fromJsonValue(pagination.toJson()));
    return json;
}
