/*
 * Reads, writes, prints and hashes the voice models. Each fromJson runs a JsonReader that records
 * the first failure, reads the fields in order, and returns the record only when the reader stayed
 * ok; otherwise it returns the reader's error. The hash functions fold in the same members that
 * the defaulted operator== compares, so equal records hash equally.
 */
#include "features/speaker/models/speaker.h"

#include "utils/web_url.h"

#include <QHashFunctions>
#include <QStringList>

namespace {
// An absent optional prints as the word null, so in toString an absent address and an empty one
// read differently.
QString speakerOptText(const std::optional<QString> &v)
{
    return v.value_or(QStringLiteral("null"));
}

// Decodes every object under key with T::fromJson. The first item that fails marks the reader as
// failed with that item's error, and the whole list then comes back empty.
template<typename T>
QList<T> readList(JsonReader &r, const QString &key)
{
    QList<T> out;
    for (const QJsonObject &item : r.objArray(key)) {
        JsonRead<T> read = T::fromJson(item);
        if (!read) {
            r.fail(read.error);
            return {};
        }
        out.append(std::move(*read.value));
    }
    return out;
}
} // namespace

JsonRead<SpeakerTag> SpeakerTag::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("SpeakerTag"));
    SpeakerTag tag;
    tag.id = r.reqString(QStringLiteral("id"));
    tag.name = r.reqString(QStringLiteral("name"));
    tag.color = r.reqString(QStringLiteral("color"));
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {tag, {}};
}

OrderedJson SpeakerTag::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("color"), color);
    return json;
}

QString SpeakerTag::toString() const
{
    return QStringLiteral("SpeakerTag(id: %1, name: %2, color: %3)").arg(id, name, color);
}

JsonRead<Speaker> Speaker::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("Speaker"));
    Speaker s;
    // The id is read as optional so that a missing id gets its own message. The check runs only
    // while the reader is still ok, so an id of the wrong kind keeps the reader's earlier error. A
    // failed read leaves id at 0.
    const std::optional<int> id = r.optInt32(QStringLiteral("id"));
    if (r.ok() && !id)
        r.fail(QStringLiteral("'id' is missing"));
    s.id = id.value_or(0);
    s.name = r.reqString(QStringLiteral("name"));
    // The description falls back to an empty string, while the two addresses stay optional and
    // remain empty when absent.
    s.description = r.optString(QStringLiteral("des"), QString());
    s.avatarUrl = r.optString(QStringLiteral("avatar"));
    s.sampleAudioUrl = r.optString(QStringLiteral("sample_audio"));
    s.tags = readList<SpeakerTag>(r, QStringLiteral("tags"));
    s.maxSampleRate = r.optInt32(QStringLiteral("max_sample_rate")).value_or(defaultMaxSampleRate);
    s.free = r.optBool(QStringLiteral("free"), false);
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(s), {}};
}

OrderedJson Speaker::toJson() const
{
    // Tags are written as an array of their own objects, in list order.
    OrderedJson tagList = OrderedJson::array();
    for (const SpeakerTag &tag : tags)
        tagList.append(tag.toJson());
    OrderedJson json = OrderedJson::object();
    // Keys use the JSON names that fromJson reads (des, avatar, sample_audio), not the member
    // names.
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("des"), description);
    json.insert(QStringLiteral("avatar"), avatarUrl);
    json.insert(QStringLiteral("sample_audio"), sampleAudioUrl);
    json.insert(QStringLiteral("tags"), std::move(tagList));
    json.insert(QStringLiteral("max_sample_rate"), maxSampleRate);
    json.insert(QStringLiteral("free"), free);
    return json;
}

QString speakerCardName(const Speaker *speaker)
{
    return speaker ? speaker->name : QStringLiteral("未知");
}

QString speakerCardAvatar(const Speaker *speaker)
{
    return speaker ? webUrlOrEmpty(speaker->avatarUrl) : QString();
}

QString Speaker::toString() const
{
    QStringList tagTexts;
    for (const SpeakerTag &tag : tags)
        tagTexts.append(tag.toString());
    return QStringLiteral("Speaker(id: %1, name: %2, description: %3, avatarUrl: %4, sampleAudioUrl: %5, tags: [%6], "
                          "maxSampleRate: %7, free: %8)")
        .arg(QString::number(id), name, description, speakerOptText(avatarUrl), speakerOptText(sampleAudioUrl),
             tagTexts.join(QStringLiteral(", ")), QString::number(maxSampleRate),
             free ? QStringLiteral("true") : QStringLiteral("false"));
}

JsonRead<SpeakerCategory> SpeakerCategory::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("SpeakerCategory"));
    SpeakerCategory c;
    c.id = r.reqString(QStringLiteral("id"));
    c.name = r.reqString(QStringLiteral("name"));
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {c, {}};
}

OrderedJson SpeakerCategory::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("name"), name);
    return json;
}

QString SpeakerCategory::toString() const
{
    return QStringLiteral("SpeakerCategory(id: %1, name: %2)").arg(id, name);
}

JsonRead<SpeakerListResponse> SpeakerListResponse::fromJson(const QJsonObject &json)
{
    // Each item is decoded with Speaker::fromJson, and PagingBlock::optional lets a page without a
    // pagination block through.
    return readCursorPage<SpeakerListResponse>(json, QStringLiteral("SpeakerListResponse"), &Speaker::fromJson,
                                               PagingBlock::optional);
}

OrderedJson SpeakerListResponse::toJson() const
{
    return cursorPageToJson(data, pagination);
}

size_t qHash(const SpeakerTag &tag, size_t seed)
{
    return qHashMulti(seed, tag.id, tag.name, tag.color);
}

size_t qHash(const Speaker &speaker, size_t seed)
{
    // has_value is hashed next to each address, so an absent address and an empty one contribute
    // differently, just as operator== tells them apart.
    seed = qHashMulti(seed, speaker.id, speaker.name, speaker.description, speaker.avatarUrl.value_or(QString()),
                      speaker.avatarUrl.has_value(), speaker.sampleAudioUrl.value_or(QString()),
                      speaker.sampleAudioUrl.has_value(), speaker.maxSampleRate, speaker.free);
    // Tags are folded in one by one, so the same tags in another order give a different hash, as
    // they also compare unequal.
    for (const SpeakerTag &tag : speaker.tags)
        seed = qHash(tag, seed);
    return seed;
}

size_t qHash(const SpeakerCategory &category, size_t seed)
{
    return qHashMulti(seed, category.id, category.name);
}
