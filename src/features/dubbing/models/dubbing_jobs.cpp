/*
 * JSON and text forms of the dubbing job records. Requests are written to OrderedJson, while
 * responses and events are read from QJsonObject through a JsonReader and StrictFields, and finish
 * turns the reader's state into a JsonRead value or error. TTS and BGM records share their track
 * fields through readTrack, writeTrack and trackText. Each record also has a qHash overload built
 * from its fields.
 */
#include "features/dubbing/models/dubbing_jobs.h"

#include "features/dubbing/models/strict_fields.h"

namespace {

// Wire keys shared by reading and writing, so both directions use the same snake_case names.
const QString kText = QStringLiteral("text");
const QString kSpeakerId = QStringLiteral("speaker_id");
const QString kSampleRate = QStringLiteral("sample_rate");
const QString kTtsId = QStringLiteral("tts_id");
const QString kBgmId = QStringLiteral("bgm_id");
const QString kBgmUrl = QStringLiteral("bgm_url");
const QString kBgmName = QStringLiteral("bgm_name");
const QString kPeaks = QStringLiteral("peaks");
const QString kPeaksPerSecond = QStringLiteral("peaks_per_second");
const QString kDurationMs = QStringLiteral("duration_ms");
const QString kExpiresAt = QStringLiteral("expires_at");
const QString kParams = QStringLiteral("params");

// In toString texts, an absent optional prints as "null".
QString opt(const std::optional<QString> &value)
{
    return value.value_or(QStringLiteral("null"));
}

size_t hashOpt(const std::optional<QString> &value, size_t seed)
{
    // An absent value is hashed as the integer 0, so it still advances the seed.
    return value ? qHash(*value, seed) : qHash(0, seed);
}

OrderedJson intArray(const QList<int> &values)
{
    OrderedJson out = OrderedJson::array();
    for (int v : values)
        out.append(v);
    return out;
}

// The five fields that synthesis and analysis results share, after their id.
template<typename T>
void readTrack(StrictFields &f, T &t)
{
    // T needs peaks, peaksPerSecond, durationMs and expiresAt. Failures are recorded in the
    // reader, which finish checks afterwards.
    t.peaks = f.integers(kPeaks);
    t.peaksPerSecond = f.integer(kPeaksPerSecond);
    t.durationMs = f.integer(kDurationMs);
    t.expiresAt = f.dateTime(kExpiresAt);
}

template<typename T>
void writeTrack(OrderedJson &json, const T &t)
{
    // Inserted after the caller's id, so the fields follow the id in the order peaks,
    // peaks_per_second, duration_ms, expires_at.
    json.insert(kPeaks, intArray(t.peaks))
        .insert(kPeaksPerSecond, t.peaksPerSecond)
        .insert(kDurationMs, t.durationMs)
        .insert(kExpiresAt, isoDateTime(t.expiresAt));
}

template<typename T>
QString trackText(const T &t)
{
    return QStringLiteral("peaks: %1, peaksPerSecond: %2, durationMs: %3, expiresAt: %4")
        .arg(intListText(t.peaks), QString::number(t.peaksPerSecond), QString::number(t.durationMs),
             isoDateTime(t.expiresAt));
}

// Once the reader has failed, the partly filled value is dropped and only the error is returned; a
// success carries an empty error.
template<typename T>
JsonRead<T> finish(const JsonReader &r, T value)
{
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(value), {}};
}

} // namespace

OrderedJson TtsRequest::toJson() const
{
    OrderedJson json = OrderedJson::object();
    // Keys are written in the order text, speaker_id, sample_rate.
    json.insert(kText, text).insert(kSpeakerId, speakerId).insert(kSampleRate, sampleRate);
    return json;
}

QString TtsRequest::toString() const
{
    return QStringLiteral("TtsRequest(text: %1, speakerId: %2, sampleRate: %3)")
        .arg(text, QString::number(speakerId), QString::number(sampleRate));
}

JsonRead<TtsResponse> TtsResponse::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("TtsResponse"));
    StrictFields f(r, json);
    TtsResponse t;
    t.ttsId = f.string(kTtsId);
    readTrack(f, t);
    return finish(r, std::move(t));
}

OrderedJson TtsResponse::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(kTtsId, ttsId);
    writeTrack(json, *this);
    return json;
}

QString TtsResponse::toString() const
{
    return QStringLiteral("TtsResponse(ttsId: %1, %2)").arg(ttsId, trackText(*this));
}

OrderedJson BgmParseRequest::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(kBgmUrl, bgmUrl).insert(kBgmName, bgmName);
    return json;
}

QString BgmParseRequest::toString() const
{
    return QStringLiteral("BgmParseRequest(bgmUrl: %1, bgmName: %2)").arg(bgmUrl, bgmName);
}

JsonRead<BgmParseResponse> BgmParseResponse::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("BgmParseResponse"));
    StrictFields f(r, json);
    BgmParseResponse b;
    b.bgmId = f.string(kBgmId);
    readTrack(f, b);
    return finish(r, std::move(b));
}

OrderedJson BgmParseResponse::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(kBgmId, bgmId);
    writeTrack(json, *this);
    return json;
}

QString BgmParseResponse::toString() const
{
    return QStringLiteral("BgmParseResponse(bgmId: %1, %2)").arg(bgmId, trackText(*this));
}

TtsResult TtsResult::fromResponse(const TtsResponse &response)
{
    // Aggregate initialization is positional, so this order must match TtsResult's member order;
    // reordering the struct would silently misassign fields.
    return {response.ttsId, response.peaks, response.peaksPerSecond, response.durationMs, response.expiresAt};
}

QString TtsResult::toString() const
{
    return QStringLiteral("TtsResult(ttsId: %1, %2)").arg(ttsId, trackText(*this));
}

// The URL and name come from the caller because the parse response carries neither.
BgmResult BgmResult::fromResponse(const BgmParseResponse &response, const QString &bgmUrl, const QString &bgmName)
{
    return {response.bgmId,          bgmUrl, bgmName, response.peaks, response.peaksPerSecond, response.durationMs,
            response.expiresAt};
}

QString BgmResult::toString() const
{
    return QStringLiteral("BgmResult(bgmId: %1, bgmUrl: %2, bgmName: %3, %4)")
        .arg(bgmId, bgmUrl, bgmName, trackText(*this));
}

OrderedJson MixPreviewRequest::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(kTtsId, ttsId).insert(kBgmId, bgmId).insert(kParams, params.toJson());
    return json;
}

QString MixPreviewRequest::toString() const
{
    return QStringLiteral("MixPreviewRequest(ttsId: %1, bgmId: %2, params: %3)")
        .arg(ttsId, opt(bgmId), params.toString());
}

OrderedJson ExportRequest::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(kTtsId, ttsId)
        .insert(kBgmId, bgmId)
        .insert(kParams, params.toJson())
        .insert(QStringLiteral("title"), title)
        .insert(QStringLiteral("artist"), artist)
        .insert(QStringLiteral("draft_id"), draftId);
    return json;
}

QString ExportRequest::toString() const
{
    return QStringLiteral("ExportRequest(ttsId: %1, bgmId: %2, params: %3, title: %4, artist: %5, draftId: %6)")
        .arg(ttsId, opt(bgmId), params.toString(), title, opt(artist), opt(draftId));
}

// The four cases cover every step. A value outside them yields an empty string, which
// exportStepFromName never matches.
QString exportStepName(ExportStep step)
{
    switch (step) {
    case ExportStep::mixing:
        return QStringLiteral("mixing");
    case ExportStep::encoding:
        return QStringLiteral("encoding");
    case ExportStep::uploading:
        return QStringLiteral("uploading");
    case ExportStep::saving:
        return QStringLiteral("saving");
    }
    return {};
}

// Inverts exportStepName by trying each step. The comparison is exact and case-sensitive, so
// "Mixing" or an empty name gives none.
std::optional<ExportStep> exportStepFromName(const QString &name)
{
    for (ExportStep step : {ExportStep::mixing, ExportStep::encoding, ExportStep::uploading, ExportStep::saving}) {
        if (exportStepName(step) == name)
            return step;
    }
    return std::nullopt;
}

JsonRead<ExportProgressDetail> ExportProgressDetail::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("ExportProgressDetail"));
    StrictFields f(r, json);
    ExportProgressDetail d;
    d.loaded = f.integer(QStringLiteral("loaded"));
    d.total = f.integer(QStringLiteral("total"));
    return finish(r, d);
}

OrderedJson ExportProgressDetail::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("loaded"), loaded).insert(QStringLiteral("total"), total);
    return json;
}

QString ExportProgressDetail::toString() const
{
    return QStringLiteral("ExportProgressDetail(loaded: %1, total: %2)")
        .arg(QString::number(loaded), QString::number(total));
}

JsonRead<ExportProgressEvent> ExportProgressEvent::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("ExportProgressEvent"));
    StrictFields f(r, json);
    ExportProgressEvent e;
    const QString stepName = f.string(QStringLiteral("step"));
    // The step is checked only while the reader is still clean, so an earlier fault is never
    // overwritten. An unknown name fails with the name in the message.
    if (r.ok()) {
        if (const auto step = exportStepFromName(stepName))
            e.step = *step;
        else
            r.fail(QStringLiteral("'step' is not a known step: %1").arg(stepName));
    }
    e.percent = f.integer(QStringLiteral("percent"));
    e.message = f.string(QStringLiteral("message"));
    // The detail is optional. When r.obj yields an object, a detail that fails its own read fails
    // the whole event with that error.
    if (const auto detail = r.obj(QStringLiteral("detail"))) {
        const auto read = ExportProgressDetail::fromJson(*detail);
        if (read)
            e.detail = *read.value;
        else
            r.fail(read.error);
    }
    return finish(r, std::move(e));
}

OrderedJson ExportProgressEvent::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("step"), exportStepName(step))
        .insert(QStringLiteral("percent"), percent)
        .insert(QStringLiteral("message"), message)
        .insert(QStringLiteral("detail"), detail ? detail->toJson() : OrderedJson());
    return json;
}

QString ExportProgressEvent::toString() const
{
    return QStringLiteral("ExportProgressEvent(step: ExportStep.%1, percent: %2, message: %3, detail: %4)")
        .arg(exportStepName(step), QString::number(percent), message,
             detail ? detail->toString() : QStringLiteral("null"));
}

JsonRead<ExportDoneEvent> ExportDoneEvent::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("ExportDoneEvent"));
    StrictFields f(r, json);
    // The record has a single field, work_id.
    ExportDoneEvent e{f.string(QStringLiteral("work_id"))};
    return finish(r, std::move(e));
}

OrderedJson ExportDoneEvent::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("work_id"), workId);
    return json;
}

QString ExportDoneEvent::toString() const
{
    return QStringLiteral("ExportDoneEvent(workId: %1)").arg(workId);
}

size_t qHash(const TtsRequest &r, size_t seed)
{
    return qHashMulti(seed, r.text, r.speakerId, r.sampleRate);
}

size_t qHash(const TtsResponse &r, size_t seed)
{
    return qHashMulti(seed, r.ttsId, r.peaks, r.peaksPerSecond, r.durationMs, r.expiresAt);
}

size_t qHash(const BgmParseRequest &r, size_t seed)
{
    return qHashMulti(seed, r.bgmUrl, r.bgmName);
}

size_t qHash(const BgmParseResponse &r, size_t seed)
{
    return qHashMulti(seed, r.bgmId, r.peaks, r.peaksPerSecond, r.durationMs, r.expiresAt);
}

size_t qHash(const TtsResult &r, size_t seed)
{
    return qHashMulti(seed, r.ttsId, r.peaks, r.peaksPerSecond, r.durationMs, r.expiresAt);
}

size_t qHash(const BgmResult &r, size_t seed)
{
    return qHashMulti(seed, r.bgmId, r.bgmUrl, r.bgmName, r.peaks, r.peaksPerSecond, r.durationMs, r.expiresAt);
}

size_t qHash(const MixPreviewRequest &r, size_t seed)
{
    // The optional bgmId is folded into the seed first, then the remaining fields are combined on
    // top.
    return qHashMulti(hashOpt(r.bgmId, seed), r.ttsId, r.params);
}

size_t qHash(const ExportRequest &r, size_t seed)
{
    // The three optionals are chained into the seed in a fixed order before the required fields.
    seed = hashOpt(r.bgmId, seed);
    seed = hashOpt(r.artist, seed);
    seed = hashOpt(r.draftId, seed);
    return qHashMulti(seed, r.ttsId, r.params, r.title);
}

size_t qHash(const ExportProgressDetail &r, size_t seed)
{
    return qHashMulti(seed, r.loaded, r.total);
}

size_t qHash(const ExportProgressEvent &r, size_t seed)
{
    // An absent detail hashes as 0, and the step is hashed as its underlying int.
    seed = r.detail ? qHash(*r.detail, seed) : qHash(0, seed);
    return qHashMulti(seed, int(r.step), r.percent, r.message);
}

size_t qHash(const ExportDoneEvent &r, size_t seed)
{
    return qHash(r.workId, seed);
}
