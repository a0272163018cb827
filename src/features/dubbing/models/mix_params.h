#pragma once

#include "shared/core/json_writer.h"

#include <QHash>
#include <QString>

#include <optional>

// The mix settings of one dubbing, sent with every preview and export. The service does the
// mixing; the client only carries these values. Defaults are those of a new dubbing.
struct MixParams {
    int voiceDelayMs = 0;      // delay before the voice starts
    int bgmStartMs = 0;        // milliseconds skipped at the start of the music
    double voiceVolume = 1.0;  // 0.0 to 1.0
    double bgmVolume = 1.0;    // 0.0 to 1.0
    bool voiceLoopMode = true; // repeat the voice until the music ends
    int voiceGapMs = 3000;     // silence between two repetitions in loop mode
    bool bgmVolumeDown = true; // lower the music while the voice plays
    double voiceSpeed = 1.0;   // applied in the mix; a change needs no new synthesis

    // A copy with the given fields changed.
    MixParams copyWith(std::optional<int> voiceDelayMs = {}, std::optional<int> bgmStartMs = {},
                       std::optional<double> voiceVolume = {}, std::optional<double> bgmVolume = {},
                       std::optional<bool> voiceLoopMode = {}, std::optional<int> voiceGapMs = {},
                       std::optional<bool> bgmVolumeDown = {}, std::optional<double> voiceSpeed = {}) const;

    // All eight keys in field order; the doubles with a fraction part.
    OrderedJson toJson() const;
    // "MixParams(voiceDelayMs: 0, ...)", for log lines.
    QString toString() const;

    friend bool operator==(const MixParams &, const MixParams &) = default;
};

size_t qHash(const MixParams &params, size_t seed = 0);
