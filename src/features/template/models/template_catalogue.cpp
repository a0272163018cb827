/*
 * Reads, writes, prints and hashes template categories and pages of templates. Each fromJson
 * gathers field errors in a JsonReader and fails as a whole, toJson writes keys in a fixed order,
 * and toString prints absent values as "null".
 */
#include "features/template/models/template_catalogue.h"

#include <QHashFunctions>

JsonRead<TemplateCategory> TemplateCategory::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("TemplateCategory"));
    TemplateCategory category;
    category.id = r.reqString(QStringLiteral("id"));
    category.name = r.reqString(QStringLiteral("name"));
    category.imageUrl = r.optString(QStringLiteral("image_url"));
    // Checked once after all three reads; a missing id or name fails the whole category, while
    // image_url may be absent.
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(category), {}};
}

OrderedJson TemplateCategory::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("image_url"), imageUrl);
    return json;
}

QString TemplateCategory::toString() const
{
    return QStringLiteral("TemplateCategory(id: %1, name: %2, imageUrl: %3)")
        .arg(id, name, imageUrl.value_or(QStringLiteral("null")));
}

JsonRead<TemplateListResponse> TemplateListResponse::fromJson(const QJsonObject &json)
{
    // A page without its pagination block is rejected (PagingBlock::required); each item is read
    // with Template::fromJson.
    return readCursorPage<TemplateListResponse, Template>(json, QStringLiteral("TemplateListResponse"),
                                                          &Template::fromJson, PagingBlock::required);
}

OrderedJson TemplateListResponse::toJson() const
{
    return cursorPageToJson(data, pagination);
}

QString TemplateListResponse::toString() const
{
    QStringList items;
    for (const Template &t : data)
        items.append(t.toString());
    // An absent cursor prints as "null", i.e. the last page.
    return QStringLiteral("TemplateListResponse(data: [%1], pagination: next %2)")
        .arg(items.join(QStringLiteral(", ")), pagination.nextCursor.value_or(QStringLiteral("null")));
}

size_t qHash(const TemplateCategory &category, size_t seed)
{
    // has_value is hashed too, so an absent imageUrl and an empty one feed different values, just
    // as == tells them apart.
    return qHashMulti(seed, category.id, category.name, category.imageUrl.value_or(QString()),
                      category.imageUrl.has_value());
}

size_t qHash(const TemplateListResponse &page, size_t seed)
{
    // Each template is chained into the running hash in turn, so the order of the templates is
    // part of the hash.
    size_t hash = qHashMulti(seed, page.pagination.type, page.pagination.pageSize,
                             page.pagination.nextCursor.value_or(QString()));
    for (const Template &t : page.data)
        hash = qHash(t, hash);
    return hash;
}
