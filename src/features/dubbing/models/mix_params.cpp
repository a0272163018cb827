/*
 * Builds changed copies of a MixParams, writes it as ordered JSON for the service and as a log
 * line, and hashes it. copyWith, toJson, toString and qHash each handle all eight fields in
 * declaration order. A new field must therefore be added to every one of them, as well as to the
 * header's defaults.
 */
#include "features/dubbing/models/mix_params.h"

#include "utils/number_format.h"

// An empty optional keeps this object's value and a given one replaces it, so copyWith() with no
// arguments returns an equal copy. For example, copyWith({}, 500) changes only bgmStartMs to 500.
MixParams MixParams::copyWith(std::optional<int> voiceDelayMs, std::optional<int> bgmStartMs,
                              std::optional<double> voiceVolume, std::optional<double> bgmVolume,
                              std::optional<bool> voiceLoopMode, std::optional<int> voiceGapMs,
                              std::optional<bool> bgmVolumeDown, std::optional<double> voiceSpeed) const
{
    // The braced list initialises the aggregate in field order, so the values must stay in
    // declaration order. Otherwise an int could silently land in a double or bool member.
    return {voiceDelayMs.value_or(this->voiceDelayMs),   bgmStartMs.value_or(this->bgmStartMs),
            voiceVolume.value_or(this->voiceVolume),     bgmVolume.value_or(this->bgmVolume),
            voiceLoopMode.value_or(this->voiceLoopMode), voiceGapMs.value_or(this->voiceGapMs),
            bgmVolumeDown.value_or(this->bgmVolumeDown), voiceSpeed.value_or(this->voiceSpeed)};
}

OrderedJson MixParams::toJson() const
{
    OrderedJson json = OrderedJson::object();
    // The chained inserts write the snake_case keys in the same order as the fields.
    json.insert(QStringLiteral("voice_delay_ms"), voiceDelayMs)
        .insert(QStringLiteral("bgm_start_ms"), bgmStartMs)
        .insert(QStringLiteral("voice_volume"), voiceVolume)
        .insert(QStringLiteral("bgm_volume"), bgmVolume)
        .insert(QStringLiteral("voice_loop_mode"), voiceLoopMode)
        .insert(QStringLiteral("voice_gap_ms"), voiceGapMs)
        .insert(QStringLiteral("bgm_volume_down"), bgmVolumeDown)
        .insert(QStringLiteral("voice_speed"), voiceSpeed);
    return json;
}

QString MixParams::toString() const
{
    // Booleans are spelled out as true or false, ints use QString::number, and doubles use
    // NumberFormat::shortest.
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("MixParams(voiceDelayMs: %1, bgmStartMs: %2, voiceVolume: %3, bgmVolume: %4, "
                          "voiceLoopMode: %5, voiceGapMs: %6, bgmVolumeDown: %7, voiceSpeed: %8)")
        .arg(QString::number(voiceDelayMs), QString::number(bgmStartMs), NumberFormat::shortest(voiceVolume),
             NumberFormat::shortest(bgmVolume), b(voiceLoopMode), QString::number(voiceGapMs), b(bgmVolumeDown),
             NumberFormat::shortest(voiceSpeed));
}

// Hashes the same eight fields that the defaulted operator== compares, so equal params hash
// equally.
size_t qHash(const MixParams &p, size_t seed)
{
    return qHashMulti(seed, p.voiceDelayMs, p.bgmStartMs, p.voiceVolume, p.bgmVolume, p.voiceLoopMode, p.voiceGapMs,
                      p.bgmVolumeDown, p.voiceSpeed);
}
