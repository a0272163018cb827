#pragma once

#include "features/dubbing/models/template.h"
#include "shared/core/cursor_pagination.h"
#include "shared/core/json_reader.h"
#include "shared/core/json_writer.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The statuses of a stored dubbing: an exported work, a draft the user saved, and a draft the
// editor kept on its own when the user left without saving.
namespace WorkStatus {
inline constexpr auto completed = "completed";
inline constexpr auto draft = "draft";
inline constexpr auto unsaved = "unsaved";
} // namespace WorkStatus

// One stored dubbing (a work or a draft) as the service lists it.
struct Work {
    QString id;
    QString status; // "" when the service leaves it out
    std::optional<TemplateParam> param;
    std::optional<QString> createdAt; // ISO-8601, as sent
    std::optional<QString> updatedAt;

    // "id" is required; the other members may be missing or null.
    static JsonRead<Work> fromJson(const QJsonObject &json);
    // The five keys, the param as its own object (null without one).
    OrderedJson toJson() const;
    QString toString() const;

    bool isDraft() const;            // "draft" or "unsaved"
    QString name() const;            // the param's name, "未命名" without one
    QString textPreview() const;     // the param's display text, "" without a param
    bool hasAudio() const;           // the param has a non-empty audio URL

    friend bool operator==(const Work &, const Work &) = default;
};

// One page of works or drafts.
struct WorkListResponse {
    QList<Work> data;             // missing or null: empty
    CursorPagination pagination;  // required

    static JsonRead<WorkListResponse> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;

    bool hasMore() const { return pagination.hasMore(); }

    friend bool operator==(const WorkListResponse &, const WorkListResponse &) = default;
};

// The body of a draft save: all fifteen keys, always, in this order.
struct DraftParam {
    QString dubbingName;
    int speakerId = 1;
    QString text; // editor markup
    int textLen = 0;
    double voiceVolume = 1.0;
    double voiceSpeed = 1.0;
    int voiceDelayTime = 0; // ms
    bool voiceLoopMode = true;
    int voiceLoopGap = 3000; // ms
    QString bgmName;
    QString bgmUrl;
    double bgmVolume = 1.0;
    int bgmStartTime = 0; // ms
    bool bgmVolumeDown = true;
    int sampleRate = 24000; // Hz

    // Integers as integers, the volumes and the speed with a fraction part.
    OrderedJson toJson() const;
    QString toString() const;

    friend bool operator==(const DraftParam &, const DraftParam &) = default;
};

size_t qHash(const Work &work, size_t seed = 0);
size_t qHash(const WorkListResponse &page, size_t seed = 0);
