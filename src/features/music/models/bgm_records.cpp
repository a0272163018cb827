/*
 * Reads and writes the music records exchanged with the JSON service. Each fromJson collects its
 * fields through a JsonReader and returns either the record or the reader's error, and toJson
 * writes the members in a fixed order. The two list responses go through the shared cursor-page
 * helpers, with the paging block asked for as required. The upload ticket also takes the raw
 * answer text: a small scanner walks that text to recover the written order of the form_fields
 * member names, and the parsed object supplies their values.
 */
#include "features/music/models/bgm_records.h"

#include <QJsonArray>
#include <QJsonDocument>

JsonRead<BgmCategory> BgmCategory::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("BgmCategory"));
    BgmCategory category;
    category.id = r.reqString(QStringLiteral("id"));
    category.categoryName = r.reqString(QStringLiteral("name"));
    // All required fields are read before this single ok() check; any failure gives no record,
    // only the reader's error.
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(category), {}};
}

OrderedJson BgmCategory::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("name"), categoryName);
    return json;
}

QString BgmCategory::toString() const
{
    return QStringLiteral("BgmCategory(id: %1, categoryName: %2)").arg(id, categoryName);
}

JsonRead<FeaturedBgm> FeaturedBgm::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("FeaturedBgm"));
    FeaturedBgm track;
    track.id = r.reqString(QStringLiteral("id"));
    track.name = r.reqString(QStringLiteral("name"));
    track.audioUrl = r.reqString(QStringLiteral("audio_url"));
    // category_id may be absent, and then it stays nullopt.
    track.categoryId = r.optString(QStringLiteral("category_id"));
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(track), {}};
}

OrderedJson FeaturedBgm::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("audio_url"), audioUrl);
    json.insert(QStringLiteral("category_id"), categoryId);
    return json;
}

QString FeaturedBgm::toString() const
{
    // A missing categoryId prints as the text null.
    return QStringLiteral("FeaturedBgm(id: %1, name: %2, audioUrl: %3, categoryId: %4)")
        .arg(id, name, audioUrl, categoryId.value_or(QStringLiteral("null")));
}

JsonRead<UserBgm> UserBgm::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("UserBgm"));
    UserBgm track;
    track.id = r.reqString(QStringLiteral("id"));
    track.name = r.reqString(QStringLiteral("name"));
    track.audioUrl = r.reqString(QStringLiteral("audio_url"));
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(track), {}};
}

OrderedJson UserBgm::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("audio_url"), audioUrl);
    return json;
}

QString UserBgm::toString() const
{
    return QStringLiteral("UserBgm(id: %1, name: %2, audioUrl: %3)").arg(id, name, audioUrl);
}

JsonRead<FeaturedBgmListResponse> FeaturedBgmListResponse::fromJson(const QJsonObject &json)
{
    // The pagination block is asked for as required, matching the non-optional pagination member.
    return readCursorPage<FeaturedBgmListResponse, FeaturedBgm>(json, QStringLiteral("FeaturedBgmListResponse"),
                                                                &FeaturedBgm::fromJson, PagingBlock::required);
}

OrderedJson FeaturedBgmListResponse::toJson() const
{
    return cursorPageToJson(data, pagination);
}

JsonRead<UserBgmListResponse> UserBgmListResponse::fromJson(const QJsonObject &json)
{
    return readCursorPage<UserBgmListResponse, UserBgm>(json, QStringLiteral("UserBgmListResponse"),
                                                        &UserBgm::fromJson, PagingBlock::required);
}

OrderedJson UserBgmListResponse::toJson() const
{
    return cursorPageToJson(data, pagination);
}

namespace {
// Walks JSON text that is known to be well formed (Qt parsed it already).
struct OrderedJsonScanner {
    // The scanner borrows the text, so the text must outlive it.
    const QByteArray &text;
    // The byte offset of the next unread character.
    qsizetype pos = 0;

    void skipSpace()
    {
        // Only the four JSON whitespace bytes are skipped.
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }
    // The string token starting at pos (quotes included); pos moves past it.
    QByteArray stringToken()
    {
        const qsizetype start = pos;
        // Steps over the opening quote; the loop then jumps two bytes at each backslash, so an
        // escaped quote does not end the token.
        ++pos;
        while (pos < text.size() && text[pos] != '"')
            pos += text[pos] == '\\' ? 2 : 1;
        // Steps past the closing quote; for example, the text "a\"b" gives a six-byte token that
        // includes both quotes.
        ++pos;
        return text.mid(start, pos - start);
    }
    void skipValue()
    {
        skipSpace();
        if (pos >= text.size())
            return;
        const char c = text[pos];
        if (c == '"') {
            stringToken();
            return;
        }
        if (c == '{' || c == '[') {
            // Braces and brackets are counted together, which matches the nesting because the text
            // is well formed; strings are skipped as whole tokens, so brackets inside them are not
            // counted.
            int depth = 0;
            while (pos < text.size()) {
                const char d = text[pos];
                if (d == '"') {
                    stringToken();
                    continue;
                }
                if (d == '{' || d == '[')
                    ++depth;
                else if (d == '}' || d == ']')
                    --depth;
                ++pos;
                // depth reaches 0 just after the matching closer, leaving pos past it; for
                // [1,[2]], the walk stops after the last ].
                if (depth == 0)
                    return;
            }
            return;
        }
        // Numbers, true, false and null run up to the next comma or closer.
        while (pos < text.size() && text[pos] != ',' && text[pos] != '}' && text[pos] != ']')
            ++pos;
    }
    static QString decodeString(const QByteArray &token)
    {
        // Lets Qt undo the escapes by parsing the token as the only element of an array.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + token + "]");
        return doc.array().at(0).toString();
    }
    // Calls `onMember(name)` with pos on the member's value, for each member of the object at pos.
    template<typename Fn>
    bool walkObject(Fn onMember)
    {
        skipSpace();
        if (pos >= text.size() || text[pos] != '{')
            return false;
        ++pos;
        for (;;) {
            skipSpace();
            if (pos >= text.size())
                return false;
            if (text[pos] == '}') {
                ++pos;
                return true;
            }
            // Commas are skipped wherever they stand; only well-formed text is expected here.
            if (text[pos] == ',') {
                ++pos;
                continue;
            }
            if (text[pos] != '"')
                return false;
            const QString name = decodeString(stringToken());
            skipSpace();
            if (pos >= text.size() || text[pos] != ':')
                return false;
            ++pos;
            skipSpace();
            // If onMember left pos where it was, it did not take the value, so the walker skips
            // it; a callback that walks the value itself leaves pos past it.
            const qsizetype before = pos;
            onMember(name);
            if (pos == before)
                skipValue();
        }
    }
};
} // namespace

std::optional<QStringList> orderedMemberNames(const QByteArray &json, const QString &member)
{
    OrderedJsonScanner scanner{json};
    std::optional<QStringList> names;
    // Only the first top-level member with that name is used; later ones are skipped as plain
    // values.
    const bool ok = scanner.walkObject([&](const QString &name) {
        if (name != member || names)
            return;
        QStringList found;
        const qsizetype start = scanner.pos;
        // Walks the nested object; a repeated inner name keeps its first position.
        const bool object = scanner.walkObject([&](const QString &inner) {
            if (!found.contains(inner))
                found.append(inner);
        });
        // If the value is not an object, names stays empty and pos is rewound, so the outer walker
        // skips the value from its start.
        if (object)
            names = found;
        else
            scanner.pos = start;
    });
    // The result is nullopt when the text is not an object, and also when the member is absent or
    // is not an object.
    if (!ok)
        return std::nullopt;
    return names;
}

JsonRead<UploadSignResponse> UploadSignResponse::fromJson(const QJsonObject &json, const QByteArray &raw)
{
    JsonReader r(json, QStringLiteral("UploadSignResponse"));
    UploadSignResponse ticket;
    ticket.host = r.reqString(QStringLiteral("host"));
    ticket.key = r.reqString(QStringLiteral("key"));
    ticket.cdnUrl = r.reqString(QStringLiteral("cdn_url"));
    const std::optional<qint64> expireAt = r.optInt(QStringLiteral("expire_at"));
    // optInt accepts absence, so a missing expire_at is turned into an error here, but only when
    // nothing failed before.
    if (r.ok() && !expireAt)
        r.fail(QStringLiteral("'expire_at' is missing"));
    // The value is 0 when the member is missing, but then no record is returned anyway.
    ticket.expireAt = expireAt.value_or(0);
    const std::optional<QJsonObject> fields = r.obj(QStringLiteral("form_fields"));
    if (r.ok() && !fields)
        r.fail(QStringLiteral("'form_fields' is missing"));
    if (r.ok()) {
        // If the raw text gives no order, the parsed object's key order is used; for raw members
        // key then policy, formFields keeps key first.
        const QStringList order = orderedMemberNames(raw, QStringLiteral("form_fields")).value_or(fields->keys());
        for (const QString &name : order) {
            const QJsonValue value = fields->value(name);
            // A name from the raw text that the parsed object lacks reads as undefined and fails
            // here, as does any non-text value; the first such field ends the loop.
            if (!value.isString()) {
                r.fail(QStringLiteral("'form_fields.%1' is not a text").arg(name));
                break;
            }
            ticket.formFields.append({name, value.toString()});
        }
    }
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(ticket), {}};
}

OrderedJson UploadSignResponse::toJson() const
{
    OrderedJson fields = OrderedJson::object();
    // The fields are inserted in their kept order, so the output repeats the service's order.
    for (const auto &[name, value] : formFields)
        fields.insert(name, value);
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("host"), host);
    json.insert(QStringLiteral("key"), key);
    json.insert(QStringLiteral("cdn_url"), cdnUrl);
    json.insert(QStringLiteral("expire_at"), expireAt);
    json.insert(QStringLiteral("form_fields"), std::move(fields));
    return json;
}

QString UploadSignResponse::toString() const
{
    QStringList fields;
    for (const auto &[name, value] : formFields)
        fields.append(name + QStringLiteral(": ") + value);
    return QStringLiteral("UploadSignResponse(host: %1, key: %2, cdnUrl: %3, expireAt: %4, formFields: {%5})")
        .arg(host, key, cdnUrl, QString::number(expireAt), fields.join(QStringLiteral(", ")));
}
