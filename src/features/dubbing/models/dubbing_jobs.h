#pragma once

#include "features/dubbing/models/mix_params.h"
#include "shared/core/json_reader.h"
#include "shared/core/json_writer.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Wire records of the four server jobs (synthesis, music analysis, mix preview, export) and the
// editor's handles to their results. Requests are only written; event data is read strictly:
// every key is required and a value of another kind fails the whole record. Integers accept any
// number and keep the part before the point (42.9 reads as 42).

// Body of a synthesis job.
struct TtsRequest {
    QString text; // SSML
    int speakerId = 0;
    int sampleRate = 0; // the voice's maximum sample rate

    OrderedJson toJson() const;
    QString toString() const;
    friend bool operator==(const TtsRequest &, const TtsRequest &) = default;
};

// Data of the done event of a synthesis job.
struct TtsResponse {
    QString ttsId;
    QList<int> peaks; // 16-bit scale
    int peaksPerSecond = 0;
    int durationMs = 0;
    QDateTime expiresAt;

    static JsonRead<TtsResponse> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;
    friend bool operator==(const TtsResponse &, const TtsResponse &) = default;
};

// Body of a music-analysis job.
struct BgmParseRequest {
    QString bgmUrl;
    QString bgmName;

    OrderedJson toJson() const;
    QString toString() const;
    friend bool operator==(const BgmParseRequest &, const BgmParseRequest &) = default;
};

// Data of the done event of a music-analysis job.
struct BgmParseResponse {
    QString bgmId;
    QList<int> peaks;
    int peaksPerSecond = 0;
    int durationMs = 0;
    QDateTime expiresAt;

    static JsonRead<BgmParseResponse> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;
    friend bool operator==(const BgmParseResponse &, const BgmParseResponse &) = default;
};

// The editor's handle to the current synthesised voice. expiresAt is kept but never consulted:
// the service reports an expired track with an error.
struct TtsResult {
    QString ttsId;
    QList<int> peaks;
    int peaksPerSecond = 0;
    int durationMs = 0;
    QDateTime expiresAt;

    static TtsResult fromResponse(const TtsResponse &response);
    QString toString() const;
    friend bool operator==(const TtsResult &, const TtsResult &) = default;
};

// The editor's handle to the current analysed music, with the URL and name that were sent.
struct BgmResult {
    QString bgmId;
    QString bgmUrl;
    QString bgmName;
    QList<int> peaks;
    int peaksPerSecond = 0;
    int durationMs = 0;
    QDateTime expiresAt;

    static BgmResult fromResponse(const BgmParseResponse &response, const QString &bgmUrl, const QString &bgmName);
    QString toString() const;
    friend bool operator==(const BgmResult &, const BgmResult &) = default;
};

// Body of a mix preview. No analysed music is sent as "bgm_id": null.
struct MixPreviewRequest {
    QString ttsId;
    std::optional<QString> bgmId;
    MixParams params;

    OrderedJson toJson() const;
    QString toString() const;
    friend bool operator==(const MixPreviewRequest &, const MixPreviewRequest &) = default;
};

// Body of an export job. `artist` is never set by the client and always goes out as null.
struct ExportRequest {
    QString ttsId;
    std::optional<QString> bgmId;
    MixParams params;
    QString title;
    std::optional<QString> artist;
    std::optional<QString> draftId;

    OrderedJson toJson() const;
    QString toString() const;
    friend bool operator==(const ExportRequest &, const ExportRequest &) = default;
};

// Stage of an export, in the order the service runs them.
enum class ExportStep { mixing, encoding, uploading, saving };

QString exportStepName(ExportStep step);                         // "mixing", ...
std::optional<ExportStep> exportStepFromName(const QString &name); // none outside the four

// How much of the current export stage is done, in the service's units.
struct ExportProgressDetail {
    int loaded = 0;
    int total = 0;

    static JsonRead<ExportProgressDetail> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;
    friend bool operator==(const ExportProgressDetail &, const ExportProgressDetail &) = default;
};

// Data of a progress event of an export job. A missing or null "detail" gives none.
struct ExportProgressEvent {
    ExportStep step = ExportStep::mixing;
    int percent = 0;
    QString message;
    std::optional<ExportProgressDetail> detail;

    static JsonRead<ExportProgressEvent> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;
    friend bool operator==(const ExportProgressEvent &, const ExportProgressEvent &) = default;
};

// Data of the done event of an export job.
struct ExportDoneEvent {
    QString workId;

    static JsonRead<ExportDoneEvent> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;
    friend bool operator==(const ExportDoneEvent &, const ExportDoneEvent &) = default;
};

size_t qHash(const TtsRequest &r, size_t seed = 0);
size_t qHash(const TtsResponse &r, size_t seed = 0);
size_t qHash(const BgmParseRequest &r, size_t seed = 0);
size_t qHash(const BgmParseResponse &r, size_t seed = 0);
size_t qHash(const TtsResult &r, size_t seed = 0);
size_t qHash(const BgmResult &r, size_t seed = 0);
size_t qHash(const MixPreviewRequest &r, size_t seed = 0);
size_t qHash(const ExportRequest &r, size_t seed = 0);
size_t qHash(const ExportProgressDetail &r, size_t seed = 0);
size_t qHash(const ExportProgressEvent &r, size_t seed = 0);
size_t qHash(const ExportDoneEvent &r, size_t seed = 0);
