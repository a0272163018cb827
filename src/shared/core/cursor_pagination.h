#pragma once

#include "shared/core/json_reader.h"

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
