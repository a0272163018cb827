#include "support/fake_dubbing_routes.h"

#include "support/fake_catalogue_routes.h"

#include "features/dubbing/services/mix_preview_stream.h"
#include "shared/services/clock.h"
#include "support/fake_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {
const QString worksPath = QStringLiteral("/api/v1/dubbing-works");
const QString worksPrefix = worksPath + QLatin1Char('/');

QDateTime nowOf(Clock *clock)
{
    return clock ? clock->now().toUTC() : QDateTime::currentDateTimeUtc();
}

QString isoOf(const QDateTime &time)
{
    return time.toString(Qt::ISODateWithMs);
}

FakeReply invalid(const QString &message)
{
    return FakeReply::apiError(QStringLiteral("invalid_request_error"), message);
}

// Offset cursors: "c20" is the item after the first twenty.
std::optional<int> offsetOf(const FakeRequest &request)
{
    if (!request.hasQuery(QStringLiteral("next_cursor")))
        return 0;
    const QString cursor = request.queryValue(QStringLiteral("next_cursor"));
    bool ok = false;
    const int offset = cursor.startsWith(QLatin1Char('c')) ? cursor.mid(1).toInt(&ok) : 0;
    return ok && offset >= 0 ? std::optional<int>(offset) : std::nullopt;
}

int pageSizeOf(const FakeRequest &request)
{
    bool ok = false;
    const int size = request.queryValue(QStringLiteral("page_size")).toInt(&ok);
    return ok && size > 0 ? size : 20;
}

QJsonObject page(const QJsonArray &data, int pageSize, int offset, qsizetype total)
{
    const bool more = offset + data.size() < total;
    return {{"data", data},
            {"pagination",
             QJsonObject{{"type", "cursor"},
                         {"page_size", pageSize},
                         {"next_cursor", more ? QStringLiteral("c%1").arg(offset + data.size()) : QString()}}}};
}

QList<int> peaksFor(int durationMs, int perSecond, int seed)
{
    QList<int> peaks;
    const int count = std::max(1, durationMs * perSecond / 1000);
    peaks.reserve(count);
    for (int i = 0; i < count; ++i)
        peaks.append(int(4000 + 12000 * std::abs(std::sin((i + seed) * 0.37))));
    return peaks;
}

QJsonArray toArray(const QList<int> &values)
{
    QJsonArray out;
    for (const int v : values)
        out.append(v);
    return out;
}

QList<FakeReply::Piece> streamOf(const QList<QByteArray> &events, int delayMs)
{
    QList<FakeReply::Piece> pieces;
    for (const QByteArray &bytes : events)
        pieces.append({bytes, pieces.isEmpty() ? 0 : delayMs});
    return pieces;
}

// The length of speech for a text: its characters outside markup, about 220 ms each.
int speechMsOf(const QString &ssml)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = ssml;
    text.remove(tags);
    return std::max(500, int(text.trimmed().size()) * 220);
}

// An unknown track id answers the expiry the client recovers from.
std::optional<FakeReply> expiredTrack(const FakeJobs &jobs, const QJsonObject &body)
{
    if (!jobs.tts.contains(body.value(QStringLiteral("tts_id")).toString()))
        return FakeReply::apiError(QStringLiteral("tts_cache_expired"));
    const QJsonValue bgmId = body.value(QStringLiteral("bgm_id"));
    if (bgmId.isString() && !jobs.bgm.contains(bgmId.toString()))
        return FakeReply::apiError(QStringLiteral("bgm_cache_expired"));
    return std::nullopt;
}

QJsonObject sampleParam(const QString &name, const QString &text, int speakerId, bool withAudio)
{
    QJsonObject param{{"dubbing_name", name},      {"speaker_id", speakerId}, {"text", text},
                      {"text_len", int(text.size())}, {"voice_volume", 1.0},     {"voice_speed", 1.0},
                      {"voice_delay_time", 0},      {"voice_loop_mode", true}, {"voice_loop_gap", 3000},
                      {"bgm_url", ""},              {"bgm_name", ""},          {"bgm_volume", 1.0},
                      {"bgm_start_time", 0},        {"bgm_volume_down", true}, {"sample_rate", 24000}};
    if (withAudio) {
        param.insert("audio_url", QStringLiteral("https://cdn.miravo.example/works/%1.mp3")
                                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(name))));
        param.insert("audio_len", 12);
        param.insert("codec", "mp3");
    }
    return param;
}
} // namespace

// --- works ---------------------------------------------------------------------------------------

QString FakeWorks::add(const QString &status, const QJsonObject &param, const QString &id)
{
    const QString workId = id.isEmpty() ? QStringLiteral("w%1").arg(++serial) : id;
    const QString now = isoOf(nowOf(clock));
    items.prepend(QJsonObject{
        {"id", workId}, {"status", status}, {"param", param}, {"created_at", now}, {"updated_at", now}});
    return workId;
}

const QJsonObject *FakeWorks::find(const QString &id) const
{
    for (const QJsonObject &item : items) {
        if (item.value(QStringLiteral("id")).toString() == id)
            return &item;
    }
    return nullptr;
}

int FakeWorks::count(const QString &status) const
{
    return int(std::count_if(items.cbegin(), items.cend(), [&](const QJsonObject &item) {
        return item.value(QStringLiteral("status")).toString() == status;
    }));
}

void FakeWorks::seedSamples()
{
    add(QStringLiteral("completed"),
        sampleParam(QStringLiteral("开业大吉"), QStringLiteral("<speak>本店开业大吉，全场八折。</speak>"), 1, true));
    add(QStringLiteral("completed"),
        sampleParam(QStringLiteral("新品上市"), QStringLiteral("<speak>新品上市<break time=\"1s\"/>欢迎选购。</speak>"), 2,
                    true));
    add(QStringLiteral("draft"), sampleParam(QStringLiteral("周末促销"), QStringLiteral("周末促销[1秒]买一送一"), 1, false));
}

std::shared_ptr<FakeWorks> addWorkRoutes(FakeService &service, Clock *clock)
{
    auto works = std::make_shared<FakeWorks>();
    works->clock = clock;

    service.route("GET", worksPath, [works](const FakeRequest &request) {
        const std::optional<int> offset = offsetOf(request);
        if (!offset)
            return invalid(QStringLiteral("bad next_cursor"));
        const int size = pageSizeOf(request);
        const QString status = request.queryValue(QStringLiteral("status"));
        QList<QJsonObject> matching;
        for (const QJsonObject &item : std::as_const(works->items)) {
            if (status.isEmpty() || item.value(QStringLiteral("status")).toString() == status)
                matching.append(item);
        }
        QJsonArray data;
        for (qsizetype i = *offset; i < matching.size() && data.size() < size; ++i)
            data.append(matching[i]);
        return FakeReply::json(200, page(data, size, *offset, matching.size()));
    });

    service.route("POST", worksPath, [works](const FakeRequest &request) {
        const QJsonObject body = request.json.toObject();
        if (!body.value(QStringLiteral("status")).isString() || !body.value(QStringLiteral("param")).isObject())
            return invalid(QStringLiteral("status and param are required"));
        const QString id =
            works->add(body.value(QStringLiteral("status")).toString(), body.value(QStringLiteral("param")).toObject());
        return FakeReply::json(200, QJsonObject{{"id", id}});
    });

    // One work's path carries its id: the handler for that exact path is put in place as the
    // request arrives, before the service decides the answer.
    auto handleOne = [works](const FakeRequest &request) {
        const QString id = request.path.mid(worksPrefix.size());
        const auto it = std::find_if(works->items.begin(), works->items.end(), [&](const QJsonObject &item) {
            return item.value(QStringLiteral("id")).toString() == id;
        });
        if (it == works->items.end())
            return FakeReply::apiError(QStringLiteral("not_found_error"), QStringLiteral("作品不存在"));
        if (request.method == "DELETE") {
            works->items.erase(it);
            return FakeReply::json(200, QJsonObject{});
        }
        const QJsonValue param = request.json.toObject().value(QStringLiteral("param"));
        if (!param.isObject())
            return invalid(QStringLiteral("param is required"));
        it->insert(QStringLiteral("param"), param);
        it->insert(QStringLiteral("updated_at"), isoOf(nowOf(works->clock)));
        return FakeReply::json(200, QJsonObject{{"id", id}});
    };
    QObject::connect(&service, &FakeService::requestReceived, &service,
                     [&service, handleOne](const FakeRequest &request) {
                         if ((request.method == "PUT" || request.method == "DELETE")
                             && request.path.startsWith(worksPrefix) && request.path.size() > worksPrefix.size())
                             service.route(request.method, request.path, handleOne);
                     });
    return works;
}

// --- speakers ------------------------------------------------------------------------------------

const QJsonObject *FakeSpeakers::find(int id) const
{
    for (const QJsonObject &speaker : speakers) {
        if (speaker.value(QStringLiteral("id")).toInt() == id)
            return &speaker;
    }
    return nullptr;
}

void FakeSpeakers::seedSamples()
{
    categories = {QJsonObject{{"id", "hot"}, {"name", "热门"}}, QJsonObject{{"id", "ads"}, {"name", "广告促销"}},
                  QJsonObject{{"id", "story"}, {"name", "故事讲述"}}};
    static const char *const names[] = {"晓晓", "云希", "晓伊", "云健", "晓辰", "晓涵", "晓墨", "晓秋", "晓睿",
                                        "晓双", "晓萱", "晓颜", "晓悠", "云枫", "云皓", "云夏", "云扬", "云泽",
                                        "晓梦", "晓甄", "云野", "云逸", "晓蓉", "云希童声", "晓北"};
    speakers.clear();
    categoryIds.clear();
    for (int i = 0; i < 25; ++i) {
        const int id = i + 1;
        QJsonObject speaker{{"id", id},
                            {"name", QString::fromUtf8(names[i])},
                            {"des", QStringLiteral("温暖自然的声音")},
                            {"avatar", QStringLiteral("/static/speakers/%1.png").arg(id)},
                            {"sample_audio", QStringLiteral("/static/speakers/%1.mp3").arg(id)},
                            {"tags", QJsonArray{QJsonObject{{"id", "t1"}, {"name", "推荐"}, {"color", "#FF7A45"}}}},
                            {"max_sample_rate", i % 3 == 0 ? 48000 : 24000},
                            {"free", i < 5}};
        speakers.append(speaker);
        categoryIds[QStringLiteral("hot")].append(id);
        categoryIds[i % 2 ? QStringLiteral("ads") : QStringLiteral("story")].append(id);
    }
}

// A voice as answered: its "/static/…" links made absolute on the stand-in's own address.
static QJsonObject speakerWithLinks(const FakeService &service, QJsonObject speaker)
{
    for (const QString key : {QStringLiteral("avatar"), QStringLiteral("sample_audio")}) {
        const QString link = speaker.value(key).toString();
        if (link.startsWith(QLatin1String("/static/")))
            speaker.insert(key, service.url(link).toString());
    }
    return speaker;
}

std::shared_ptr<FakeSpeakers> addSpeakerRoutes(FakeService &service)
{
    auto catalogue = std::make_shared<FakeSpeakers>();
    catalogue->seedSamples();

    // Painted avatars and short speech samples for the seeded voices.
    const QStringList samples = {QStringLiteral("voice_sample"), QStringLiteral("speech_1"), QStringLiteral("speech_2"),
                                 QStringLiteral("speech_3")};
    for (int id = 1; id <= int(catalogue->speakers.size()); ++id) {
        service.route("GET", QStringLiteral("/static/speakers/%1.png").arg(id), [id](const FakeRequest &) {
            return FakeReply::raw(200, fakecatalogue::paintedPng(128, 128, 40 + id), {{"Content-Type", "image/png"}});
        });
        const QString sample = samples.at((id - 1) % samples.size());
        service.route("GET", QStringLiteral("/static/speakers/%1.mp3").arg(id), [sample](const FakeRequest &) {
            return FakeReply::raw(200, fakecatalogue::audioFixture(sample), {{"Content-Type", "audio/mpeg"}});
        });
    }

    service.route("GET", QStringLiteral("/api/v1/speakers/categories"), [catalogue](const FakeRequest &) {
        QJsonArray list;
        for (const QJsonObject &category : std::as_const(catalogue->categories))
            list.append(category);
        return FakeReply::json(200, list);
    });

    service.route("GET", QStringLiteral("/api/v1/speakers"), [catalogue, &service](const FakeRequest &request) {
        const int size = pageSizeOf(request);
        QList<int> ids;
        bool byId = false;
        for (const auto &[key, value] : request.query) {
            if (key != QLatin1String("ids"))
                continue;
            byId = true;
            bool ok = false;
            const int id = value.toInt(&ok);
            if (!ok)
                return invalid(QStringLiteral("bad ids"));
            ids.append(id);
        }
        if (!byId) {
            const QString category = request.queryValue(QStringLiteral("category_id"));
            if (category.isEmpty()) {
                for (const QJsonObject &speaker : std::as_const(catalogue->speakers))
                    ids.append(speaker.value(QStringLiteral("id")).toInt());
            } else {
                ids = catalogue->categoryIds.value(category);
            }
        }
        const std::optional<int> offset = byId ? 0 : offsetOf(request);
        if (!offset)
            return invalid(QStringLiteral("bad next_cursor"));
        QJsonArray data;
        for (qsizetype i = *offset; i < ids.size() && data.size() < size; ++i) {
            if (const QJsonObject *speaker = catalogue->find(ids[i]))
                data.append(speakerWithLinks(service, *speaker));
        }
        return FakeReply::json(200, page(data, size, *offset, byId ? 0 : ids.size()));
    });
    return catalogue;
}

// --- jobs ----------------------------------------------------------------------------------------

void FakeJobs::expireAll()
{
    tts.clear();
    bgm.clear();
}

std::shared_ptr<FakeJobs> addDubbingJobRoutes(FakeService &service, std::shared_ptr<FakeWorks> works, Clock *clock)
{
    auto jobs = std::make_shared<FakeJobs>();
    jobs->clock = clock;

    service.route("POST", QStringLiteral("/api/v1/dubbing/tts"), [jobs](const FakeRequest &request) {
        const QJsonObject body = request.json.toObject();
        if (!body.value(QStringLiteral("text")).isString() || !body.value(QStringLiteral("speaker_id")).isDouble()
            || !body.value(QStringLiteral("sample_rate")).isDouble())
            return invalid(QStringLiteral("text, speaker_id and sample_rate are required"));
        const QString id = QStringLiteral("tts-%1").arg(++jobs->serial);
        const int durationMs = speechMsOf(body.value(QStringLiteral("text")).toString());
        jobs->tts.insert(id, {durationMs});
        QJsonObject done = fakedubbing::ttsDone(id, durationMs);
        done.insert(QStringLiteral("expires_at"), isoOf(nowOf(jobs->clock).addSecs(3600)));
        return FakeReply::events(streamOf(
            {fakedubbing::event("progress", {{"percent", 0}, {"message", "开始合成"}}),
             fakedubbing::event("progress", {{"percent", 50}, {"message", "合成中"}}),
             fakedubbing::event("progress", {{"percent", 100}, {"message", "合成完成"}}),
             fakedubbing::event("done", done)},
            jobs->pieceDelayMs));
    });

    service.route("POST", QStringLiteral("/api/v1/dubbing/bgm"), [jobs](const FakeRequest &request) {
        const QJsonObject body = request.json.toObject();
        if (!body.value(QStringLiteral("bgm_url")).isString() || !body.value(QStringLiteral("bgm_name")).isString())
            return invalid(QStringLiteral("bgm_url and bgm_name are required"));
        const QString id = QStringLiteral("bgm-%1").arg(++jobs->serial);
        const int durationMs = 30000;
        jobs->bgm.insert(id, {durationMs});
        QJsonObject done = fakedubbing::bgmDone(id, durationMs);
        done.insert(QStringLiteral("expires_at"), isoOf(nowOf(jobs->clock).addSecs(3600)));
        return FakeReply::events(streamOf(
            {fakedubbing::event("progress", {{"percent", 10}, {"message", "下载音乐"}}),
             fakedubbing::event("progress", {{"percent", 60}, {"message", "分析波形"}}),
             fakedubbing::event("done", done)},
            jobs->pieceDelayMs));
    });

    service.route("POST", QStringLiteral("/api/v1/dubbing/mix-preview"), [jobs](const FakeRequest &request) {
        const QJsonObject body = request.json.toObject();
        const QJsonObject params = body.value(QStringLiteral("params")).toObject();
        if (!body.value(QStringLiteral("tts_id")).isString() || params.isEmpty())
            return invalid(QStringLiteral("tts_id and params are required"));
        if (auto expired = expiredTrack(*jobs, body))
            return *expired;
        const double speed = std::max(0.1, params.value(QStringLiteral("voice_speed")).toDouble(1.0));
        int durationMs = params.value(QStringLiteral("voice_delay_ms")).toInt()
            + int(jobs->tts.value(body.value(QStringLiteral("tts_id")).toString()).durationMs / speed);
        const QJsonValue bgmId = body.value(QStringLiteral("bgm_id"));
        if (bgmId.isString() && params.value(QStringLiteral("voice_loop_mode")).toBool()) {
            durationMs = jobs->bgm.value(bgmId.toString()).durationMs - params.value(QStringLiteral("bgm_start_ms")).toInt();
        }
        durationMs = std::clamp(durationMs, 0, 60000);
        const QByteArray audio = fakedubbing::previewAudio(durationMs);
        QList<FakeReply::Piece> pieces;
        const int count = std::max(1, jobs->previewPieces);
        const qsizetype step = std::max<qsizetype>(1, audio.size() / count);
        for (qsizetype at = 0; at < audio.size(); at += step)
            pieces.append({audio.mid(at, step), pieces.isEmpty() ? 0 : jobs->pieceDelayMs});
        FakeReply reply = FakeReply::raw(200, {}, {{"Content-Type", "application/octet-stream"},
                                                  {"X-Duration-Ms", QByteArray::number(durationMs)}});
        reply.pieces = pieces;
        if (pieces.isEmpty())
            reply.body = QByteArray();
        return reply;
    });

    service.route("POST", QStringLiteral("/api/v1/dubbing/export"), [jobs, works](const FakeRequest &request) {
        const QJsonObject body = request.json.toObject();
        if (!body.value(QStringLiteral("tts_id")).isString() || !body.value(QStringLiteral("params")).isObject()
            || !body.value(QStringLiteral("title")).isString())
            return invalid(QStringLiteral("tts_id, params and title are required"));
        if (auto expired = expiredTrack(*jobs, body))
            return *expired;
        const QString title = body.value(QStringLiteral("title")).toString();
        const QString workId = works ? works->add(QStringLiteral("completed"),
                                                  sampleParam(title, QStringLiteral("<speak>%1</speak>").arg(title), 1, true))
                                     : QStringLiteral("w-export-%1").arg(++jobs->serial);
        const QJsonObject detail{{"loaded", 40960}, {"total", 102400}};
        return FakeReply::events(streamOf(
            {fakedubbing::event("progress", {{"step", "mixing"}, {"percent", 10}, {"message", "混音中"}}),
             fakedubbing::event("progress", {{"step", "encoding"}, {"percent", 40}, {"message", "编码中"}, {"detail", QJsonValue::Null}}),
             fakedubbing::event("progress", {{"step", "uploading"}, {"percent", 70}, {"message", "上传中"}, {"detail", detail}}),
             fakedubbing::event("progress", {{"step", "saving"}, {"percent", 95}, {"message", "保存中"}}),
             fakedubbing::event("done", {{"work_id", workId}})},
            jobs->pieceDelayMs));
    });
    return jobs;
}

FakeDubbingContent addDubbingRoutes(FakeService &service, Clock *clock)
{
    FakeDubbingContent content;
    content.works = addWorkRoutes(service, clock);
    content.speakers = addSpeakerRoutes(service);
    content.jobs = addDubbingJobRoutes(service, content.works, clock);
    return content;
}

// --- helpers -------------------------------------------------------------------------------------

namespace fakedubbing {

QByteArray event(const QByteArray &name, const QJsonObject &data)
{
    return "event: " + name + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

QJsonObject ttsDone(const QString &ttsId, int durationMs)
{
    return {{"tts_id", ttsId},
            {"peaks", toArray(peaksFor(durationMs, 10, 1))},
            {"peaks_per_second", 10},
            {"duration_ms", durationMs},
            {"expires_at", "2026-01-05T10:00:00.000Z"}};
}

QJsonObject bgmDone(const QString &bgmId, int durationMs)
{
    return {{"bgm_id", bgmId},
            {"peaks", toArray(peaksFor(durationMs, 10, 7))},
            {"peaks_per_second", 10},
            {"duration_ms", durationMs},
            {"expires_at", "2026-01-05T10:00:00.000Z"}};
}

QByteArray previewAudio(int durationMs)
{
    const PcmFormat format = mixPreviewPcmFormat;
    const qint64 samples = qint64(durationMs) * format.sampleRate / 1000;
    QByteArray out(samples * format.bytesPerSample * format.channelCount, Qt::Uninitialized);
    auto *data = reinterpret_cast<uchar *>(out.data());
    for (qint64 i = 0; i < samples; ++i) {
        const auto value = qint16(3000 * std::sin(2 * M_PI * 440.0 * double(i) / format.sampleRate));
        qToLittleEndian<qint16>(value, data + i * 2);
    }
    return out;
}

} // namespace fakedubbing
