#pragma once

#include "features/dubbing/models/template.h"
#include "shared/core/cursor_pagination.h"

#include <QList>

// A category of templates; `imageUrl` is the icon of the home page's category grid.
struct TemplateCategory {
    QString id;
    QString name;
    std::optional<QString> imageUrl;

    static JsonRead<TemplateCategory> fromJson(const QJsonObject &json);
    // All three keys, null included.
    OrderedJson toJson() const;
    QString toString() const;

    friend bool operator==(const TemplateCategory &, const TemplateCategory &) = default;
};

// One page of templates. Another page exists while the cursor is set.
struct TemplateListResponse {
    QList<Template> data;         // missing or null: empty
    CursorPagination pagination;  // required

    static JsonRead<TemplateListResponse> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;

    friend bool operator==(const TemplateListResponse &, const TemplateListResponse &) = default;
};

size_t qHash(const TemplateCategory &category, size_t seed = 0);
size_t qHash(const TemplateListResponse &page, size_t seed = 0);
