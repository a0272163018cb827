#pragma once

#include "shared/core/cursor_pagination.h"
#include "shared/core/json_reader.h"
#include "shared/core/json_writer.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A coloured label of a voice. The colour stays text ("#FFFFFFFF"); the picker turns it into a colour.
struct SpeakerTag {
    QString id;
    QString name;
    QString color;

    static JsonRead<SpeakerTag> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;

    friend bool operator==(const SpeakerTag &, const SpeakerTag &) = default;
};

// One synthetic voice of the service.
struct Speaker {
    static constexpr int defaultMaxSampleRate = 24000;

    int id = 0;
    QString name;
    QString description;                   // "des"
    std::optional<QString> avatarUrl;      // "avatar"
    std::optional<QString> sampleAudioUrl; // "sample_audio"
    QList<SpeakerTag> tags;
    int maxSampleRate = defaultMaxSampleRate; // Hz; the voice is synthesised at this rate
    bool free = false;

    // "id" (any number, truncated) and "name" are required; a missing optional member takes its
    // default. A member of another JSON kind fails the record.
    static JsonRead<Speaker> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;

    friend bool operator==(const Speaker &, const Speaker &) = default;
};

// A voice as the cards show it: its name ("未知" without a voice) and its avatar address (only a
// web address; "" otherwise).
QString speakerCardName(const Speaker *speaker);
QString speakerCardAvatar(const Speaker *speaker);

// A group of voices in the catalogue.
struct SpeakerCategory {
    QString id;
    QString name;

    static JsonRead<SpeakerCategory> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;

    friend bool operator==(const SpeakerCategory &, const SpeakerCategory &) = default;
};

// One page of voices. A missing "pagination" reads as an empty one: no further page.
struct SpeakerListResponse {
    QList<Speaker> data;
    CursorPagination pagination;

    static JsonRead<SpeakerListResponse> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;

    friend bool operator==(const SpeakerListResponse &, const SpeakerListResponse &) = default;
};

size_t qHash(const SpeakerTag &tag, size_t seed = 0);
size_t qHash(const Speaker &speaker, size_t seed = 0);
size_t qHash(const SpeakerCategory &category, size_t seed = 0);
