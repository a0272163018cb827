/*
 * Reads, writes, prints and hashes the works-list models: a stored work, one page of works, and
 * the body of a draft save. `Work::fromJson` passes every field through one JsonReader and, at the
 * end, returns either the finished value or the reader's error. `toJson` writes the keys in a
 * fixed order, and `toString` gives a one-line debug form with "null" for absent optionals.
 * `qHash(Work)` folds in every member that the defaulted `operator==` compares, so equal works
 * hash alike.
 */
#include "features/works/models/work.h"

#include "utils/number_format.h"

#include <QHashFunctions>
#include <QStringList>

namespace {
// A present empty string prints as nothing and an absent one prints as the word null, so the two
// can be told apart in the output.
QString optText(const std::optional<QString> &v)
{
    return v.value_or(QStringLiteral("null"));
}

QString boolText(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

JsonRead<Work> Work::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("Work"));
    Work w;
    w.id = r.reqString(QStringLiteral("id"));
    w.status = r.optString(QStringLiteral("status"), QString());
    // The param is read only when the key holds an object. Its failure is recorded on the reader
    // instead of being returned at once, so the dates below are still read and the whole Work then
    // fails with the reader's error.
    if (const auto param = r.obj(QStringLiteral("param"))) {
        JsonRead<TemplateParam> read = TemplateParam::fromJson(*param);
        if (!read)
            r.fail(read.error);
        else
            w.param = std::move(read.value);
    }
    // With no default given, these stay empty when the key is missing, unlike status, which falls
    // back to an empty string.
    w.createdAt = r.optString(QStringLiteral("created_at"));
    w.updatedAt = r.optString(QStringLiteral("updated_at"));
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(w), {}};
}

OrderedJson Work::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("status"), status);
    // A Work without a param writes an empty OrderedJson value, so the "param" key is present in
    // every output.
    json.insert(QStringLiteral("param"), param ? param->toJson() : OrderedJson());
    json.insert(QStringLiteral("created_at"), createdAt);
    json.insert(QStringLiteral("updated_at"), updatedAt);
    return json;
}

QString Work::toString() const
{
    // The several-argument `arg` substitutes all placeholders in one pass, so a "%1" inside an id
    // or a date is not replaced again.
    return QStringLiteral("Work(id: %1, status: %2, param: %3, createdAt: %4, updatedAt: %5)")
        .arg(id, status, param ? param->toString() : QStringLiteral("null"), optText(createdAt), optText(updatedAt));
}

bool Work::isDraft() const
{
    // A work counts as a draft in both draft statuses; "completed" and an empty status are not
    // drafts.
    return status == QLatin1String(WorkStatus::draft) || status == QLatin1String(WorkStatus::unsaved);
}

QString Work::name() const
{
    // A param whose dubbingName is absent falls back to the same default name as a work with no
    // param.
    if (param && param->dubbingName)
        return *param->dubbingName;
    return QStringLiteral("未命名");
}

QString Work::textPreview() const
{
    return param ? param->displayText() : QString();
}

bool Work::hasAudio() const
{
    // An empty audio URL counts as no audio, the same as a missing one.
    return param && param->audioUrl && !param->audioUrl->isEmpty();
}

JsonRead<WorkListResponse> WorkListResponse::fromJson(const QJsonObject &json)
{
    return readCursorPage<WorkListResponse>(json, QStringLiteral("WorkListResponse"), &Work::fromJson,
                                            PagingBlock::required);
}

OrderedJson WorkListResponse::toJson() const
{
    return cursorPageToJson(data, pagination);
}

QString WorkListResponse::toString() const
{
    QStringList works;
    for (const Work &work : data)
        works.append(work.toString());
    return QStringLiteral("WorkListResponse(data: [%1], pagination: CursorPagination(type: %2, pageSize: %3, "
                          "nextCursor: %4))")
        .arg(works.join(QStringLiteral(", ")), pagination.type, QString::number(pagination.pageSize),
             optText(pagination.nextCursor));
}

OrderedJson DraftParam::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("dubbing_name"), dubbingName);
    json.insert(QStringLiteral("speaker_id"), speakerId);
    json.insert(QStringLiteral("text"), text);
    json.insert(QStringLiteral("text_len"), textLen);
    json.insert(QStringLiteral("voice_volume"), voiceVolume);
    json.insert(QStringLiteral("voice_speed"), voiceSpeed);
    json.insert(QStringLiteral("voice_delay_time"), voiceDelayTime);
    json.insert(QStringLiteral("voice_loop_mode"), voiceLoopMode);
    json.insert(QStringLiteral("voice_loop_gap"), voiceLoopGap);
    json.insert(QStringLiteral("bgm_name"), bgmName);
    json.insert(QStringLiteral("bgm_url"), bgmUrl);
    json.insert(QStringLiteral("bgm_volume"), bgmVolume);
    json.insert(QStringLiteral("bgm_start_time"), bgmStartTime);
    json.insert(QStringLiteral("bgm_volume_down"), bgmVolumeDown);
    json.insert(QStringLiteral("sample_rate"), sampleRate);
    return json;
}

QString DraftParam::toString() const
{
    // The text is built in two halves, with nine and six placeholders, each numbered from %1, and
    // then concatenated. Doubles go through `NumberFormat::shortest` and ints through
    // `QString::number`.
    return QStringLiteral("DraftParam(dubbingName: %1, speakerId: %2, text: %3, textLen: %4, voiceVolume: %5, "
                          "voiceSpeed: %6, voiceDelayTime: %7, voiceLoopMode: %8, voiceLoopGap: %9, ")
               .arg(dubbingName, QString::number(speakerId), text, QString::number(textLen),
                    NumberFormat::shortest(voiceVolume), NumberFormat::shortest(voiceSpeed),
                    QString::number(voiceDelayTime), boolText(voiceLoopMode), QString::number(voiceLoopGap))
        + QStringLiteral("bgmName: %1, bgmUrl: %2, bgmVolume: %3, bgmStartTime: %4, bgmVolumeDown: %5, "
                         "sampleRate: %6)")
              .arg(bgmName, bgmUrl, NumberFormat::shortest(bgmVolume), QString::number(bgmStartTime),
                   boolText(bgmVolumeDown), QString::number(sampleRate));
}

size_t qHash(const Work &work, size_t seed)
{
    // The presence flag is folded in before the param's own hash, so a work with no param and one
    // with a param hash along different paths.
    seed = qHashMulti(seed, work.id, work.status, work.param.has_value());
    if (work.param)
        seed = qHash(*work.param, seed);
    // Each date contributes both its text and its presence flag, so a missing date and an empty
    // date hash differently, as they also compare unequal.
    return qHashMulti(seed, work.createdAt.value_or(QString()), work.createdAt.has_value(),
                      work.updatedAt.value_or(QString()), work.updatedAt.has_value());
}

size_t qHash(const WorkListResponse &page, size_t seed)
{
    // The works are chained into the seed in list order, so the same works in another order give
    // another hash.
    for (const Work &work : page.data)
        seed = qHash(work, seed);
    return qHashMulti(seed, page.pagination.type, page.pagination.pageSize,
                      page.pagination.nextCursor.value_or(QString()), page.pagination.nextCursor.has_value());
}
