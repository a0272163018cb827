/*
 * Reads, writes, prints and hashes TemplateParam and Template. TemplateParam::fromJson reads
 * strings, reals and booleans through JsonReader and integers through StrictFields, all as
 * optional members. It returns either the value or the reader's error. Template::fromJson nests a
 * TemplateParam read and passes its error up. The key constants are shared by fromJson and toJson,
 * so a renamed key changes both directions. The text() overloads print an absent optional as null
 * in log lines.
 */
#include "features/dubbing/models/template.h"

#include "features/dubbing/models/strict_fields.h"
#include "utils/number_format.h"
#include "utils/ssml_converter.h"

namespace {

// The service's snake_case names, each used for both reading and writing a TemplateParam.
const QString kDubbingName = QStringLiteral("dubbing_name");
const QString kTemplateSpeakerId = QStringLiteral("speaker_id");
const QString kTemplateText = QStringLiteral("text");
const QString kTextLen = QStringLiteral("text_len");
const QString kVoiceVolume = QStringLiteral("voice_volume");
const QString kVoiceSpeed = QStringLiteral("voice_speed");
const QString kVoiceDelayTime = QStringLiteral("voice_delay_time");
const QString kVoiceLoopMode = QStringLiteral("voice_loop_mode");
const QString kVoiceLoopGap = QStringLiteral("voice_loop_gap");
const QString kTemplateBgmUrl = QStringLiteral("bgm_url");
const QString kTemplateBgmName = QStringLiteral("bgm_name");
const QString kBgmVolume = QStringLiteral("bgm_volume");
const QString kBgmStartTime = QStringLiteral("bgm_start_time");
const QString kBgmVolumeDown = QStringLiteral("bgm_volume_down");
const QString kAudioUrl = QStringLiteral("audio_url");
const QString kAudioLen = QStringLiteral("audio_len");
const QString kTemplateSampleRate = QStringLiteral("sample_rate");
const QString kCodec = QStringLiteral("codec");

// Log-line overloads, one per optional field type. An absent value prints as null.
QString text(const std::optional<QString> &v)
{
    return v.value_or(QStringLiteral("null"));
}

QString text(const std::optional<int> &v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

QString text(const std::optional<double> &v)
{
    return v ? NumberFormat::shortest(*v) : QStringLiteral("null");
}

QString text(const std::optional<bool> &v)
{
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

// An absent value hashes only false; a present one hashes true and then the value. So none and a
// present 0 or empty string usually hash apart.
template<typename T>
size_t hashOpt(const std::optional<T> &v, size_t seed)
{
    return v ? qHashMulti(seed, true, *v) : qHash(false, seed);
}

} // namespace

// All eighteen members are read in turn. The record is returned only if the reader is still ok at
// the end; otherwise the filled value is dropped and the reader's error is returned.
JsonRead<TemplateParam> TemplateParam::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("TemplateParam"));
    StrictFields f(r, json);
    TemplateParam p;
    p.dubbingName = r.optString(kDubbingName);
    // Integers go through StrictFields, so a non-number or an out-of-range number fails the
    // record. Absent and null leave the field empty.
    p.speakerId = f.optInteger(kTemplateSpeakerId);
    p.text = r.optString(kTemplateText);
    p.textLen = f.optInteger(kTextLen);
    p.voiceVolume = r.optDouble(kVoiceVolume);
    p.voiceSpeed = r.optDouble(kVoiceSpeed);
    p.voiceDelayTime = f.optInteger(kVoiceDelayTime);
    p.voiceLoopMode = r.optBool(kVoiceLoopMode);
    p.voiceLoopGap = f.optInteger(kVoiceLoopGap);
    p.bgmUrl = r.optString(kTemplateBgmUrl);
    p.bgmName = r.optString(kTemplateBgmName);
    p.bgmVolume = r.optDouble(kBgmVolume);
    p.bgmStartTime = f.optInteger(kBgmStartTime);
    p.bgmVolumeDown = r.optBool(kBgmVolumeDown);
    p.audioUrl = r.optString(kAudioUrl);
    p.audioLen = f.optInteger(kAudioLen);
    p.sampleRate = f.optInteger(kTemplateSampleRate);
    p.codec = r.optString(kCodec);
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(p), {}};
}

OrderedJson TemplateParam::toJson() const
{
    OrderedJson json = OrderedJson::object();
    // Keys are written in the same order fromJson reads them, with absent fields written as nulls.
    json.insert(kDubbingName, dubbingName)
        .insert(kTemplateSpeakerId, speakerId)
        .insert(kTemplateText, text)
        .insert(kTextLen, textLen)
        .insert(kVoiceVolume, voiceVolume)
        .insert(kVoiceSpeed, voiceSpeed)
        .insert(kVoiceDelayTime, voiceDelayTime)
        .insert(kVoiceLoopMode, voiceLoopMode)
        .insert(kVoiceLoopGap, voiceLoopGap)
        .insert(kTemplateBgmUrl, bgmUrl)
        .insert(kTemplateBgmName, bgmName)
        .insert(kBgmVolume, bgmVolume)
        .insert(kBgmStartTime, bgmStartTime)
        .insert(kBgmVolumeDown, bgmVolumeDown)
        .insert(kAudioUrl, audioUrl)
        .insert(kAudioLen, audioLen)
        .insert(kTemplateSampleRate, sampleRate)
        .insert(kCodec, codec);
    return json;
}

QString TemplateParam::toString() const
{
    // The log line is built in two halves of nine fields each. Each half is filled by its own
    // arg() call and then joined, so the numbering restarts at %1 in the second half. A new field
    // goes into one half's string and argument list at the same position.
    return QStringLiteral("TemplateParam(dubbingName: %1, speakerId: %2, text: %3, textLen: %4, voiceVolume: %5, "
                          "voiceSpeed: %6, voiceDelayTime: %7, voiceLoopMode: %8, voiceLoopGap: %9, ")
               .arg(::text(dubbingName), ::text(speakerId), ::text(text), ::text(textLen), ::text(voiceVolume),
                    ::text(voiceSpeed), ::text(voiceDelayTime), ::text(voiceLoopMode), ::text(voiceLoopGap))
        + QStringLiteral("bgmUrl: %1, bgmName: %2, bgmVolume: %3, bgmStartTime: %4, bgmVolumeDown: %5, "
                         "audioUrl: %6, audioLen: %7, sampleRate: %8, codec: %9)")
              .arg(::text(bgmUrl), ::text(bgmName), ::text(bgmVolume), ::text(bgmStartTime), ::text(bgmVolumeDown),
                   ::text(audioUrl), ::text(audioLen), ::text(sampleRate), ::text(codec));
}

QString TemplateParam::displayText() const
{
    // Absent text becomes "". Text that SSMLConverter accepts is shown as its customText; anything
    // else, such as draft editor markup, is returned unchanged.
    const QString raw = text.value_or(QString());
    if (const auto parsed = SSMLConverter::fromSSML(raw))
        return parsed->customText;
    return raw;
}

JsonRead<Template> Template::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("Template"));
    StrictFields f(r, json);
    Template t;
    // id is required. use_count and param may be absent.
    t.id = r.reqString(QStringLiteral("id"));
    // A use_count of the wrong kind or out of range still fails the record through f. value_or
    // only covers absent and null.
    t.useCount = f.optInteger(QStringLiteral("use_count")).value_or(0);
    // When param is an object, its own read either fills t.param or makes that read's error this
    // record's error, leaving t.param empty.
    if (const auto param = r.obj(QStringLiteral("param"))) {
        auto read = TemplateParam::fromJson(*param);
        if (read)
            t.param = std::move(*read.value);
        else
            r.fail(read.error);
    }
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(t), {}};
}

OrderedJson Template::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id)
        .insert(QStringLiteral("use_count"), useCount)
        .insert(QStringLiteral("param"), param ? param->toJson() : OrderedJson());
    return json;
}

QString Template::toString() const
{
    return QStringLiteral("Template(id: %1, useCount: %2, param: %3)")
        .arg(id, QString::number(useCount), param ? param->toString() : QStringLiteral("null"));
}

QString Template::name() const
{
    // An empty dubbingName is still present and is returned as it is. Only an absent name, or no
    // param, falls back to the fixed name.
    if (param && param->dubbingName)
        return *param->dubbingName;
    return QStringLiteral("未命名模板");
}

std::optional<QString> Template::audioUrl() const
{
    // Both levels are optional: the result is none when there is no param, or when the param has
    // no audioUrl.
    return param ? param->audioUrl : std::nullopt;
}

Template Template::placeholder()
{
    TemplateParam param;
    param.dubbingName = QStringLiteral("模板名称占位文字示例");
    param.speakerId = 0;
    param.text = QStringLiteral("这是模板内容的占位文字，用于显示骨架屏效果，文字会被遮挡显示为灰色条纹");
    // Only name, speaker and text are set in the param. The id and a use count of 0 complete the
    // aggregate in field order.
    return {QStringLiteral("placeholder"), 0, std::move(param)};
}

size_t qHash(const TemplateParam &p, size_t seed)
{
    // Each field is hashed from seed 0 and then folded into seed in field order, so the result
    // depends on the order of fields as well as their values. A new field takes part only once it
    // is added to this list.
    for (const auto &h :
         {hashOpt(p.dubbingName, 0), hashOpt(p.speakerId, 0), hashOpt(p.text, 0), hashOpt(p.textLen, 0),
          hashOpt(p.voiceVolume, 0), hashOpt(p.voiceSpeed, 0), hashOpt(p.voiceDelayTime, 0),
          hashOpt(p.voiceLoopMode, 0), hashOpt(p.voiceLoopGap, 0), hashOpt(p.bgmUrl, 0), hashOpt(p.bgmName, 0),
          hashOpt(p.bgmVolume, 0), hashOpt(p.bgmStartTime, 0), hashOpt(p.bgmVolumeDown, 0),
          hashOpt(p.audioUrl, 0), hashOpt(p.audioLen, 0), hashOpt(p.sampleRate, 0), hashOpt(p.codec, 0)})
        seed = qHashMulti(seed, h);
    return seed;
}

size_t qHash(const Template &t, size_t seed)
{
    // The param's hash, computed with the caller's seed, becomes the seed for id and useCount.
    // hashOpt covers the case with no param.
    return qHashMulti(hashOpt(t.param, seed), t.id, t.useCount);
}
