#pragma once

#include "shared/core/json_reader.h"
#include "shared/core/json_writer.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The settings of one dubbing as templates, drafts and works carry them. Every field is optional
// and reading fills no defaults: whoever uses a field supplies its own. Integers accept any
// number and keep the part before the point; reals accept any number; booleans must be booleans.
struct TemplateParam {
    std::optional<QString> dubbingName;
    std::optional<int> speakerId; // below 1 names no voice
    std::optional<QString> text;  // SSML with a speak root, or editor markup (drafts)
    std::optional<int> textLen;   // billing length
    std::optional<double> voiceVolume;
    std::optional<double> voiceSpeed;
    std::optional<int> voiceDelayTime; // ms
    std::optional<bool> voiceLoopMode;
    std::optional<int> voiceLoopGap; // ms
    std::optional<QString> bgmUrl;   // null or empty: no music
    std::optional<QString> bgmName;
    std::optional<double> bgmVolume;
    std::optional<int> bgmStartTime; // ms
    std::optional<bool> bgmVolumeDown;
    std::optional<QString> audioUrl; // the finished mix
    std::optional<int> audioLen;     // the service's, carried as is
    std::optional<int> sampleRate;   // Hz
    std::optional<QString> codec;    // the service's, carried as is

    static JsonRead<TemplateParam> fromJson(const QJsonObject &json);
    // All eighteen keys in field order, nulls included.
    OrderedJson toJson() const;
    QString toString() const;

    // The text as editor markup: stored SSML converted, any other text unchanged ("" for none).
    QString displayText() const;

    friend bool operator==(const TemplateParam &, const TemplateParam &) = default;
};

// A ready-made dubbing offered by the service.
struct Template {
    QString id;
    int useCount = 0; // 0 when the service leaves it out
    std::optional<TemplateParam> param;

    static JsonRead<Template> fromJson(const QJsonObject &json);
    // id, use_count and param (null without one).
    OrderedJson toJson() const;
    QString toString() const;

    // The param's name; "未命名模板" without a param or without a name (an empty name stays empty).
    QString name() const;
    // The param's audio URL; none without a param.
    std::optional<QString> audioUrl() const;

    // A fixed template for skeleton rows while a list loads (speaker 0, so no voice lookup starts).
    static Template placeholder();

    friend bool operator==(const Template &, const Template &) = default;
};

size_t qHash(const TemplateParam &param, size_t seed = 0);
size_t qHash(const Template &t, size_t seed = 0);
