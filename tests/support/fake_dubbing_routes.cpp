/*
 * Registers the dubbing API of a fake HTTP service for tests: the works list and its edits, the
 * speaker catalogue with its avatars and samples, and the job routes that synthesise speech,
 * analyse music, stream a mix preview and export a finished work. Each group keeps its state in a
 * shared object (FakeWorks, FakeSpeakers, FakeJobs) that the route lambdas capture, so tests can
 * read and change it while the service runs. A preview or export only succeeds for a tts_id, and
 * any bgm_id, that an earlier synthesis or analysis put into the job tables. When FakeDubbingAudio
 * is attached with addDubbingAudio after addDubbingRoutes, the job routes make and mix real
 * samples; otherwise they answer with sine tones and fixed durations. Exports stream their
 * progress and store the work and charge the quota only when the stream reaches its last event.
 */
#include "support/fake_dubbing_routes.h"

#include "support/fake_catalogue_routes.h"

#include "features/dubbing/services/mix_preview_stream.h"
#include "shared/services/clock.h"
#include "standin_codec.h"
#include "standin_mix.h"
#include "standin_speech.h"
#include "support/fake_auth_routes.h"
#include "support/fake_dubbing_audio.h"
#include "support/fake_service.h"
#include "utils/ssml_converter.h"
#include "utils/string_utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {
// The list and create routes use this exact path; PUT and DELETE of one work use worksPrefix
// followed by the work's id.
const QString worksPath = QStringLiteral("/api/v1/dubbing-works");
const QString worksPrefix = worksPath + QLatin1Char('/');

// Without a clock the wall clock is used, so times in answers only follow a test's clock when one
// was given.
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
    // No cursor means the first page; a cursor that is present but unreadable makes the caller
    // answer invalid_request_error.
    if (!request.hasQuery(QStringLiteral("next_cursor")))
        return 0;
    const QString cursor = request.queryValue(QStringLiteral("next_cursor"));
    bool ok = false;
    // Only the "c<number>" form is read: "c20" gives 20, while "20" or "x5" leave ok false.
    const int offset = cursor.startsWith(QLatin1Char('c')) ? cursor.mid(1).toInt(&ok) : 0;
    // Negative offsets such as "c-3" are refused as well as unreadable ones.
    return ok && offset >= 0 ? std::optional<int>(offset) : std::nullopt;
}

int pageSizeOf(const FakeRequest &request)
{
    bool ok = false;
    const int size = request.queryValue(QStringLiteral("page_size")).toInt(&ok);
    // A missing, unreadable, zero or negative page_size falls back to 20.
    return ok && size > 0 ? size : 20;
}

QJsonObject page(const QJsonArray &data, int pageSize, int offset, qsizetype total)
{
    // There is a next page only while items remain past this one: offset 20 with 20 items of 45
    // gives next_cursor "c40", while offset 40 with 5 items gives an empty cursor.
    const bool more = offset + data.size() < total;
    return {{"data", data},
            {"pagination",
             QJsonObject{{"type", "cursor"},
                         {"page_size", pageSize},
                         {"next_cursor", more ? QStringLiteral("c%1").arg(offset + data.size()) : QString()}}}};
}

// Makes a deterministic waveform summary for the tone path; different seeds shift the sine so
// voice and music peaks differ.
QList<int> peaksFor(int durationMs, int perSecond, int seed)
{
    QList<int> peaks;
    // At least one peak even for a zero duration: 2500 ms at 10 per second gives 25 peaks.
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

// Turns whole events into stream pieces with the same pacing between them.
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
    // Tags are stripped before counting, so markup adds nothing to the estimate.
    QString text = ssml;
    text.remove(tags);
    // Ten characters of text give 2200 ms; anything under three characters is held at the 500 ms
    // floor.
    return std::max(500, int(text.trimmed().size()) * 220);
}

// An unknown track id answers the expiry the client recovers from.
std::optional<FakeReply> expiredTrack(const FakeJobs &jobs, const QJsonObject &body)
{
    // The voice track must still be in the job table; expireAll empties it, which makes every
    // later preview or export answer tts_cache_expired.
    if (!jobs.tts.contains(body.value(QStringLiteral("tts_id")).toString()))
        return FakeReply::apiError(QStringLiteral("tts_cache_expired"));
    const QJsonValue bgmId = body.value(QStringLiteral("bgm_id"));
    // A bgm_id is optional: only a string id is checked, and null or absent means no music.
    if (bgmId.isString() && !jobs.bgm.contains(bgmId.toString()))
        return FakeReply::apiError(QStringLiteral("bgm_cache_expired"));
    return std::nullopt;
}

// Builds a work's param record in the shape a finished dubbing has, with default mix values at
// 24000 Hz.
QJsonObject sampleParam(const QString &name, const QString &text, int speakerId, bool withAudio)
{
    QJsonObject param{{"dubbing_name", name},      {"speaker_id", speakerId}, {"text", text},
                      {"text_len", int(text.size())}, {"voice_volume", 1.0},     {"voice_speed", 1.0},
                      {"voice_delay_time", 0},      {"voice_loop_mode", true}, {"voice_loop_gap", 3000},
                      {"bgm_url", ""},              {"bgm_name", ""},          {"bgm_volume", 1.0},
                      {"bgm_start_time", 0},        {"bgm_volume_down", true}, {"sample_rate", 24000}};
    // Only exports of the tone path ask for an audio link; seeded works add their own relative
    // link instead.
    if (withAudio) {
        param.insert("audio_url", QStringLiteral("https://cdn.miravo.example/works/%1.mp3")
                                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(name))));
        param.insert("audio_len", 12);
        param.insert("codec", "mp3");
    }
    return param;
}

// --- real audio ----------------------------------------------------------------------------------

FakeReply errorEvents(const QString &message, const QString &type = QStringLiteral("invalid_request_error"))
{
    // Errors of the job routes arrive as one "error" event inside an event stream, not as an HTTP
    // error status.
    return FakeReply::events({{fakedubbing::event("error", {{"type", type}, {"message", message}}), 0}});
}

// The "done" payload shared by synthesis and analysis: peaks, their rate and the duration are all
// measured from the decoded or synthesised samples.
QJsonObject trackDone(const QString &idKey, const QString &id, const standin::Pcm &pcm, const QDateTime &expires)
{
    return {{idKey, id},
            {"peaks", toArray(standin::peaksOf(pcm))},
            {"peaks_per_second", standin::kPeaksPerSecond},
            {"duration_ms", standin::durationMsOf(qsizetype(pcm.size()))},
            {"expires_at", isoOf(expires)}};
}

FakeReply realSynthesis(FakeJobs &jobs, const QJsonObject &body)
{
    const int speakerId = body.value(QStringLiteral("speaker_id")).toInt();
    // The speaker check only applies when a speaker catalogue is linked to the jobs; without one
    // any id is voiced.
    if (jobs.speakers && !jobs.speakers->find(speakerId))
        return errorEvents(QStringLiteral("发音人不存在"));
    const standin::SsmlScript script = standin::parseSsml(body.value(QStringLiteral("text")).toString());
    // Markup the SSML parser rejects ends the request with its parse message before any synthesis
    // starts.
    if (!script.ok())
        return errorEvents(script.error);
    QList<QByteArray> events{fakedubbing::event("progress", {{"percent", 0}, {"message", "开始合成"}})};
    QString error;
    // Synthesis runs to completion inside this call; the progress callback only collects events,
    // which are all sent afterwards with the usual spacing.
    auto pcm = std::make_shared<standin::Pcm>(standin::speak(
        script.pieces, standin::voiceStyleFor(speakerId),
        [&events](int done, int total) {
            // Percent stays below 100 while pieces are spoken: done 3 of 4 gives 74, and total 0
            // is read as 1.
            events.append(fakedubbing::event(
                "progress", {{"percent", done * 99 / std::max(1, total)}, {"message", QStringLiteral("合成中")}}));
        },
        &error));
    // A synthesis failure reported through error is answered as a server error and leaves no track
    // behind.
    if (!error.isEmpty())
        return errorEvents(error, QStringLiteral("internal_server_error"));
    const QString id = QStringLiteral("tts-%1").arg(++jobs.serial);
    // Billed as the client bills the text (a reading's pinyin is not counted).
    const std::optional<SSMLParseResult> markup = SSMLConverter::fromSSML(body.value(QStringLiteral("text")).toString());
    const int textLength = markup ? StringUtils::getDubbingLengthSync(markup->customText) : 0;
    // The duration goes into the job table used for expiry checks, while the samples go to the
    // audio object; both are keyed by the same id.
    jobs.tts.insert(id, {standin::durationMsOf(qsizetype(pcm->size()))});
    jobs.audio->voices.insert(id, {pcm, body.value(QStringLiteral("text")).toString(), speakerId, textLength});
    events.append(fakedubbing::event("progress", {{"percent", 100}, {"message", "合成完成"}}));
    // Tracks are reported to expire one hour after the current time.
    events.append(fakedubbing::event("done", trackDone(QStringLiteral("tts_id"), id, *pcm, nowOf(jobs.clock).addSecs(3600))));
    return FakeReply::events(streamOf(events, jobs.pieceDelayMs));
}

FakeReply realMusicAnalysis(FakeJobs &jobs, const QJsonObject &body)
{
    const QString url = body.value(QStringLiteral("bgm_url")).toString();
    // Only URLs this service serves can be fetched; any other address answers that the music
    // cannot be downloaded.
    const QString path = jobs.audio->ownPath(url);
    if (path.isEmpty())
        return errorEvents(QStringLiteral("无法下载音乐"));
    // The file is made on first use if needed; an empty or undecodable file answers a decode
    // error.
    std::optional<standin::Pcm> decoded = standin::decodeMp3(jobs.audio->file(path));
    if (!decoded)
        return errorEvents(QStringLiteral("音乐文件无法解码"));
    auto pcm = std::make_shared<const standin::Pcm>(std::move(*decoded));
    const QString id = QStringLiteral("bgm-%1").arg(++jobs.serial);
    jobs.bgm.insert(id, {standin::durationMsOf(qsizetype(pcm->size()))});
    // The URL and name are kept so an export can write them into the work's record.
    jobs.audio->musics.insert(id, {pcm, url, body.value(QStringLiteral("bgm_name")).toString()});
    return FakeReply::events(streamOf(
        {fakedubbing::event("progress", {{"percent", 10}, {"message", "下载音乐"}}),
         fakedubbing::event("progress", {{"percent", 60}, {"message", "分析波形"}}),
         fakedubbing::event("done", trackDone(QStringLiteral("bgm_id"), id, *pcm, nowOf(jobs.clock).addSecs(3600)))},
        jobs.pieceDelayMs));
}

std::shared_ptr<const standin::MixRenderer> rendererOf(const FakeJobs &jobs, const QJsonObject &body)
{
    // A missing id gives a default Voice whose samples are null; the callers check the id with
    // expiredTrack first.
    const FakeDubbingAudio::Voice voice = jobs.audio->voices.value(body.value(QStringLiteral("tts_id")).toString());
    const QJsonValue bgmId = body.value(QStringLiteral("bgm_id"));
    // Music is only mixed in when bgm_id is a string, and an unknown id yields null samples.
    standin::SharedPcm music = bgmId.isString() ? jobs.audio->musics.value(bgmId.toString()).pcm : nullptr;
    return std::make_shared<const standin::MixRenderer>(
        voice.pcm, std::move(music), standin::MixSettings::fromJson(body.value(QStringLiteral("params")).toObject()));
}

qint64 previewBytesOfMs(int ms)
{
    // Two bytes per sample, the 16-bit little-endian mono samples the preview stream writes.
    return qint64(standin::samplesOfMs(ms)) * 2;
}

FakeReply realPreview(const FakeJobs &jobs, const QJsonObject &body)
{
    // Each preview builds a fresh renderer from the current tracks and params, so changing the mix
    // needs a new request.
    const auto renderer = rendererOf(jobs, body);
    const FakeJobs::PreviewScript script = jobs.preview;
    QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/octet-stream"}};
    const int durationMs = renderer->durationMs();
    // The scripted header lets a test check the client against a missing, exact, unreadable, too
    // long or too short duration; any other script value sends no header at all.
    if (script.durationHeader.isEmpty() || script.durationHeader == QLatin1String("exact"))
        headers.append({"X-Duration-Ms", QByteArray::number(durationMs)});
    else if (script.durationHeader == QLatin1String("abc"))
        headers.append({QByteArray("X-Duration-Ms"), QByteArray("abc")});
    else if (script.durationHeader == QLatin1String("longer"))
        headers.append({"X-Duration-Ms", QByteArray::number(durationMs + 5000)});
    else if (script.durationHeader == QLatin1String("shorter"))
        headers.append({"X-Duration-Ms", QByteArray::number(durationMs / 2)});
    // The body comes only from morePieces, so nothing is rendered before the reply starts going
    // out.
    FakeReply reply = FakeReply::raw(200, {}, headers);
    reply.delayMs = std::max(0, script.firstDelayMs);
    // Stall and cut points are given in milliseconds of audio and turned into byte counts of the
    // stream.
    if (script.stallAfterMs >= 0) {
        reply.stall = true;
        reply.stallAfter = previewBytesOfMs(script.stallAfterMs);
    }
    // A negative value in the script turns each of these behaviours off.
    if (script.cutAfterMs >= 0)
        reply.cutAfter = previewBytesOfMs(script.cutAfterMs);
    // An empty mix answers headers and an empty body without a piece generator.
    if (renderer->length() == 0)
        return reply;

    // Mixed as it goes out: a piece is rendered only when the previous one has been written.
    struct Progress {
        qsizetype nextSample = 0;
        QByteArray carry;
        qint64 sentBytes = 0;
        bool paused = false;
    };
    auto progress = std::make_shared<Progress>();
    const int pieceBytes = std::max(1, script.pieceBytes);
    // A pace turns piece size into real-time spacing at 48 bytes per millisecond: 4800-byte pieces
    // at pace 1 are 100 ms apart, and at pace 2 are 50 ms apart.
    const int spacingMs = script.pace > 0 ? int(std::lround(pieceBytes / 48.0 / script.pace)) : jobs.pieceDelayMs;
    // Called repeatedly by the service until it returns no piece; renderer and progress are shared
    // so the stream holds them alive.
    reply.morePieces = [renderer, progress, pieceBytes, spacingMs, script]() -> std::optional<FakeReply::Piece> {
        constexpr qsizetype block = 4800;
        std::vector<qint16> samples;
        // Renders 4800-sample blocks until one piece is buffered or the mix ends, so a 4800-byte
        // piece renders one block of 9600 bytes and the next call needs no rendering.
        while (progress->carry.size() < pieceBytes && progress->nextSample < renderer->length()) {
            const qsizetype count = std::min(block, renderer->length() - progress->nextSample);
            samples.resize(size_t(count));
            renderer->render(progress->nextSample, count, samples.data());
            progress->nextSample += count;
            const qsizetype at = progress->carry.size();
            // The buffer grows by two bytes per rendered sample before they are written in
            // little-endian order.
            progress->carry.resize(at + count * 2);
            auto *out = reinterpret_cast<uchar *>(progress->carry.data() + at);
            for (qsizetype i = 0; i < count; ++i)
                qToLittleEndian<qint16>(samples[size_t(i)], out + i * 2);
        }
        // An empty buffer after rendering means the whole mix has been sent.
        if (progress->carry.isEmpty())
            return std::nullopt;
        // The first piece is never delayed; the rest wait spacingMs.
        FakeReply::Piece piece{progress->carry.left(pieceBytes), progress->sentBytes == 0 ? 0 : spacingMs};
        progress->carry.remove(0, piece.bytes.size());
        // The pause happens once, on the first piece sent after pauseAtMs worth of audio, and
        // lengthens that piece's delay.
        if (!progress->paused && script.pauseAtMs >= 0 && progress->sentBytes >= previewBytesOfMs(script.pauseAtMs)) {
            progress->paused = true;
            piece.delayMs += std::max(0, script.pauseMs);
        }
        progress->sentBytes += piece.bytes.size();
        return piece;
    };
    return reply;
}

// Builds the stored work's param from the tracks and mix used by the export; the audio link is
// filled in later, once the work has an id.
QJsonObject exportedParam(const FakeJobs &jobs, const QJsonObject &body, const QString &audioUrl, int durationMs)
{
    const FakeDubbingAudio::Voice voice = jobs.audio->voices.value(body.value(QStringLiteral("tts_id")).toString());
    const QJsonValue bgmId = body.value(QStringLiteral("bgm_id"));
    const FakeDubbingAudio::Music music = bgmId.isString() ? jobs.audio->musics.value(bgmId.toString())
                                                           : FakeDubbingAudio::Music{};
    const standin::MixSettings mix = standin::MixSettings::fromJson(body.value(QStringLiteral("params")).toObject());
    // audio_len is in whole seconds rounded up: 12001 ms gives 13.
    return {{"dubbing_name", body.value(QStringLiteral("title")).toString()},
            {"speaker_id", voice.speakerId},
            {"text", voice.ssml},
            {"text_len", voice.textLength},
            {"voice_volume", mix.voiceVolume},
            {"voice_speed", mix.voiceSpeed},
            {"voice_delay_time", mix.voiceDelayMs},
            {"voice_loop_mode", mix.voiceLoop},
            {"voice_loop_gap", mix.voiceGapMs},
            {"bgm_url", music.url},
            {"bgm_name", music.name},
            {"bgm_volume", mix.bgmVolume},
            {"bgm_start_time", mix.bgmStartMs},
            {"bgm_volume_down", mix.bgmVolumeDown},
            {"sample_rate", standin::kSampleRate},
            {"codec", "mp3"},
            {"audio_url", audioUrl},
            {"audio_len", (durationMs + 999) / 1000}};
}

// An export account's quota: none when nobody signed in or the accounts are not served.
FakeAuthRoutes::Account *quotaAccountOf(FakeService &service, const QString &user)
{
    // No auth routes or no signed-in user means no account, and exports then run without any
    // quota.
    FakeAuthRoutes *auth = FakeAuthRoutes::of(service);
    return auth && !user.isEmpty() ? &auth->account(user) : nullptr;
}

// One unit of the account's quota per export; none left answers 422 quota_exceeded at once.
std::optional<FakeReply> refuseWithoutQuota(FakeService &service, const FakeRequest &request)
{
    // Only an account with zero or less quota is refused here; the stream checks again before it
    // commits.
    const FakeAuthRoutes::Account *account = quotaAccountOf(service, request.user);
    if (account && account->quota <= 0)
        return FakeReply::apiError(QStringLiteral("quota_exceeded"), QStringLiteral("配音次数不足"));
    return std::nullopt;
}

// The export's progress, then its end: `commit` stores the work and charges the quota as the
// stream gets there and gives the work's id (none: the quota went meanwhile). A stream that ends
// before (the service stopped, the client gone, a scripted cut) makes nothing and costs nothing.
FakeReply exportStream(FakeService &service, const QList<QByteArray> &progress, int delayMs, const QString &user,
                       std::function<QString()> commit)
{
    // The fixed progress events go first; morePieces adds the closing events after them.
    FakeReply reply = FakeReply::events(streamOf(progress, delayMs));
    auto step = std::make_shared<int>(0);
    QPointer<FakeService> alive(&service);
    // The service is held by QPointer so a stream still running after the service is gone ends
    // quietly.
    reply.morePieces = [alive, step, delayMs, user, commit]() -> std::optional<FakeReply::Piece> {
        switch ((*step)++) {
        case 0:
            // An empty piece just spaces the final event like the progress events before it.
            return FakeReply::Piece{QByteArray(), delayMs}; // the pace before the last event
        case 1: {
            // A destroyed service ends the stream without committing, so nothing is stored or
            // charged.
            if (!alive)
                return std::nullopt;
            FakeAuthRoutes::Account *account = quotaAccountOf(*alive, user);
            // The quota may have run out while the stream was running, for example through another
            // export, so it is checked again and the work is not made.
            if (account && account->quota <= 0)
                return FakeReply::Piece{fakedubbing::event("error", {{"type", "quota_exceeded"}, {"message", "配音次数不足"}}), 0};
            if (account)
                --account->quota;
            // The charge comes before commit, and commit happens only once because step moves past
            // 1.
            const QString workId = commit();
            // Tells watchers of the service that stored content changed, after the work has been
            // added.
            alive->contentChanged();
            return FakeReply::Piece{fakedubbing::event("done", {{"work_id", workId}}), 0};
        }
        default:
            return std::nullopt;
        }
    };
    return reply;
}

FakeReply realExport(FakeService &service, const std::shared_ptr<FakeJobs> &jobs, const std::shared_ptr<FakeWorks> &works,
                     const FakeRequest &request)
{
    const QJsonObject body = request.json.toObject();
    // The renderer reads the voice and music by id, which expiredTrack has already confirmed.
    const auto renderer = rendererOf(*jobs, body);
    // The whole mix is rendered and encoded before the stream starts, so encoding errors answer at
    // once and the progress events are only paced.
    const standin::Pcm mixed = renderer->renderAll();
    const QByteArray mp3 = standin::encodeMp3(mixed);
    if (mp3.isEmpty())
        return errorEvents(QStringLiteral("编码失败"), QStringLiteral("internal_server_error"));
    // The work's record as made now; its id and address once it is stored.
    const QJsonObject param = exportedParam(*jobs, body, QString(), renderer->durationMs());
    const QString user = request.user;
    // Copies of the MP3 and the record are captured, so commit works even after this request's
    // data is gone.
    const auto commit = [&service, jobs, works, mp3, param, user] {
        if (works)
            works->seeAccount(user);
        // With a works list the id comes from its serial, matching ids of seeded works; without
        // one a job serial makes a distinct form.
        const QString workId = works ? QStringLiteral("w%1").arg(++works->serial)
                                     : QStringLiteral("w-export-%1").arg(++jobs->serial);
        const QString path = FakeDubbingAudio::workPath(workId);
        // The exported file is then served under the work's static path for downloads and
        // listings.
        jobs->audio->addFile(path, [mp3] { return mp3; });
        const QString url = service.url(path).toString();
        QJsonObject stored = param;
        stored.insert(QStringLiteral("audio_url"), url);
        if (works)
            works->add(QStringLiteral("completed"), stored, workId, user);
        if (jobs->onExported)
            jobs->onExported(workId, url, mp3);
        return workId;
    };
    const qint64 total = mp3.size();
    // Upload progress reports thirds of the real file size: for 9000 bytes, loaded 3000, 6000 and
    // 9000.
    const auto uploading = [total](int percent, qint64 loaded) {
        return fakedubbing::event("progress", {{"step", "uploading"},
                                               {"percent", percent},
                                               {"message", "上传中"},
                                               {"detail", QJsonObject{{"loaded", loaded}, {"total", total}}}});
    };
    return exportStream(
        service,
        {fakedubbing::event("progress", {{"step", "mixing"}, {"percent", 10}, {"message", "混音中"}}),
         fakedubbing::event("progress", {{"step", "encoding"}, {"percent", 40}, {"message", "编码中"}, {"detail", QJsonValue::Null}}),
         uploading(60, total / 3), uploading(75, total * 2 / 3), uploading(90, total),
         fakedubbing::event("progress", {{"step", "saving"}, {"percent", 95}, {"message", "保存中"}})},
        jobs->pieceDelayMs, user, commit);
}
} // namespace

// --- works ---------------------------------------------------------------------------------------

QString FakeWorks::add(const QString &status, const QJsonObject &param, const QString &id, const QString &owner)
{
    // An empty id takes the next serial; callers that pass their own id have already advanced
    // serial.
    const QString workId = id.isEmpty() ? QStringLiteral("w%1").arg(++serial) : id;
    const QString now = isoOf(nowOf(clock));
    // Prepended so the newest work is listed first.
    items.prepend(QJsonObject{
        {"id", workId}, {"status", status}, {"param", param}, {"created_at", now}, {"updated_at", now}});
    if (!owner.isEmpty())
        owners.insert(workId, owner);
    return workId;
}

bool FakeWorks::visibleTo(const QJsonObject &item, const QString &user) const
{
    const auto owner = owners.constFind(item.value(QStringLiteral("id")).toString());
    // A work with no recorded owner is visible to every user, including requests with no user.
    return owner == owners.cend() || *owner == user;
}

void FakeWorks::seeAccount(const QString &user)
{
    // Each user is seeded at most once, and only when seedEachAccount is set.
    if (!seedEachAccount || user.isEmpty() || seeded.contains(user))
        return;
    seeded.insert(user);
    seedSamples(user);
}

QJsonObject FakeWorks::toJson() const
{
    QJsonArray records;
    for (const QJsonObject &item : items)
        records.append(item);
    QJsonObject byOwner;
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        byOwner.insert(it.key(), it.value());
    QJsonArray seen;
    for (const QString &user : seeded)
        seen.append(user);
    // The output is what restore reads back.
    return {{"serial", serial}, {"items", records}, {"owners", byOwner}, {"seeded", seen}};
}

void FakeWorks::restore(const QJsonObject &saved)
{
    items.clear();
    for (const QJsonValue &item : saved.value(QStringLiteral("items")).toArray())
        items.append(item.toObject());
    owners.clear();
    const QJsonObject byOwner = saved.value(QStringLiteral("owners")).toObject();
    for (auto it = byOwner.constBegin(); it != byOwner.constEnd(); ++it)
        owners.insert(it.key(), it.value().toString());
    seeded.clear();
    for (const QJsonValue &user : saved.value(QStringLiteral("seeded")).toArray())
        seeded.insert(user.toString());
    // The serial never goes backwards, so ids made after a restore cannot collide with restored
    // ones.
    serial = std::max(serial, saved.value(QStringLiteral("serial")).toInt());
}

// The pointer refers into items and stays valid only until items is changed.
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

void FakeWorks::seedSamples(const QString &owner)
{
    // 45 works (three pages) over the seeded voices, a few without audio, and 5 drafts. Audio
    // links name the stand-in's own /static/works/<id>.mp3, made absolute when listed.
    static const char *const names[] = {"开业大吉", "新品上市", "会员日特惠", "周末促销", "限时抢购", "欢迎光临",
                                        "店庆活动", "清仓甩卖", "早餐供应", "营业时间"};
    static const char *const texts[] = {
        "<speak>本店开业大吉，全场八折，欢迎新老顾客光临。</speak>",
        "<speak>新品上市<break time=\"1s\"/>欢迎选购，买二送一。</speak>",
        "会员日全场满一百减二十，会员积分翻倍，活动仅限今天。",
        "周末促销[1秒]买一送一，数量有限，先到先得。",
        "限时抢购开始啦，每天上午十点准时开抢，错过再等一周。",
    };
    for (int i = 0; i < 45; ++i) {
        const QString id = QStringLiteral("w%1").arg(++serial);
        // Names repeat every ten works with a number after the first round: i 0 to 9 have no
        // suffix, i 10 to 19 end in 2, and i 44 ends in 5.
        const QString name = QString::fromUtf8(names[i % 10]) + (i >= 10 ? QString::number(i / 10 + 1) : QString());
        // Three works have no audio: i 6, 19 and 32.
        const bool withAudio = i % 13 != 6;
        // Speakers cycle through ids 1 to 25, matching the seeded speaker catalogue.
        QJsonObject param = sampleParam(name, QString::fromUtf8(texts[i % 5]), i % 25 + 1, false);
        if (withAudio) {
            param.insert("audio_url", QStringLiteral("/static/works/%1.mp3").arg(id));
            param.insert("audio_len", 2);
            param.insert("codec", "mp3");
        }
        add(QStringLiteral("completed"), param, id, owner);
    }
    // Drafts take ids from add's serial and use speakers 2, 5, 8, 11 and 14.
    for (int i = 0; i < 5; ++i)
        add(QStringLiteral("draft"),
            sampleParam(QStringLiteral("草稿%1").arg(i + 1), QString::fromUtf8(texts[(i + 3) % 5]), i * 3 + 2, false),
            {}, owner);
}

std::shared_ptr<FakeWorks> addWorkRoutes(FakeService &service, Clock *clock)
{
    auto works = std::make_shared<FakeWorks>();
    works->clock = clock;

    // Lists works newest first with cursor pagination, optionally filtered by status and always by
    // owner.
    service.route("GET", worksPath, [works, &service](const FakeRequest &request) {
        const std::optional<int> offset = offsetOf(request);
        if (!offset)
            return invalid(QStringLiteral("bad next_cursor"));
        const int size = pageSizeOf(request);
        const QString status = request.queryValue(QStringLiteral("status"));
        // Seeding happens before filtering so a user's first request already sees the seeded
        // works.
        works->seeAccount(request.user);
        QList<QJsonObject> matching;
        for (const QJsonObject &item : std::as_const(works->items)) {
            if ((status.isEmpty() || item.value(QStringLiteral("status")).toString() == status)
                && works->visibleTo(item, request.user))
                matching.append(item);
        }
        QJsonArray data;
        // The offset counts within the filtered list, so cursors are only stable while the same
        // filter is used.
        for (qsizetype i = *offset; i < matching.size() && data.size() < size; ++i) {
            QJsonObject item = matching[i];
            // Links stored as "/static/…" point at this service.
            QJsonObject param = item.value(QStringLiteral("param")).toObject();
            const QString audio = param.value(QStringLiteral("audio_url")).toString();
            // Stored relative links are made absolute at list time only; the stored record keeps
            // the relative form.
            if (audio.startsWith(QLatin1Char('/'))) {
                param.insert(QStringLiteral("audio_url"), service.url(audio).toString());
                item.insert(QStringLiteral("param"), param);
            }
            data.append(item);
        }
        return FakeReply::json(200, page(data, size, *offset, matching.size()));
    });

    // Creates a work owned by the requesting user; status is free text and param is stored as
    // given.
    service.route("POST", worksPath, [works](const FakeRequest &request) {
        const QJsonObject body = request.json.toObject();
        if (!body.value(QStringLiteral("status")).isString() || !body.value(QStringLiteral("param")).isObject())
            return invalid(QStringLiteral("status and param are required"));
        // Seeding runs first so the new work comes before the seeded ones in the list.
        works->seeAccount(request.user);
        const QString id = works->add(body.value(QStringLiteral("status")).toString(),
                                      body.value(QStringLiteral("param")).toObject(), {}, request.user);
        return FakeReply::json(200, QJsonObject{{"id", id}});
    });

    // One work's path carries its id: the handler for that exact path is put in place as the
    // request arrives, before the service decides the answer.
    auto handleOne = [works](const FakeRequest &request) {
        // The id is everything after the prefix, including any further slashes.
        const QString id = request.path.mid(worksPrefix.size());
        // A work hidden from this user is answered as not found, the same as a missing one.
        const auto it = std::find_if(works->items.begin(), works->items.end(), [&](const QJsonObject &item) {
            return item.value(QStringLiteral("id")).toString() == id && works->visibleTo(item, request.user);
        });
        if (it == works->items.end())
            return FakeReply::apiError(QStringLiteral("not_found_error"), QStringLiteral("作品不存在"));
        // Only DELETE and PUT reach this handler, so every other method here is treated as an
        // update.
        if (request.method == "DELETE") {
            works->items.erase(it);
            works->owners.remove(id);
            return FakeReply::json(200, QJsonObject{});
        }
        const QJsonValue param = request.json.toObject().value(QStringLiteral("param"));
        if (!param.isObject())
            return invalid(QStringLiteral("param is required"));
        // The whole param is replaced; status and created_at stay as they were.
        it->insert(QStringLiteral("param"), param);
        it->insert(QStringLiteral("updated_at"), isoOf(nowOf(works->clock)));
        return FakeReply::json(200, QJsonObject{{"id", id}});
    };
    // Each PUT or DELETE under the prefix registers a route for its exact path as it arrives, so
    // any work id can be routed without a pattern.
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
    // Three categories; every speaker is in "hot" and also in one of the other two.
    categories = {QJsonObject{{"id", "hot"}, {"name", "热门"}}, QJsonObject{{"id", "ads"}, {"name", "广告促销"}},
                  QJsonObject{{"id", "story"}, {"name", "故事讲述"}}};
    static const char *const names[] = {"晓晓", "云希", "晓伊", "云健", "晓辰", "晓涵", "晓墨", "晓秋", "晓睿",
                                        "晓双", "晓萱", "晓颜", "晓悠", "云枫", "云皓", "云夏", "云扬", "云泽",
                                        "晓梦", "晓甄", "云野", "云逸", "晓蓉", "云希童声", "晓北"};
    speakers.clear();
    categoryIds.clear();
    // Ids run from 1 to 25 and follow the order of names.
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
        // Speaker order within each category follows id order.
        categoryIds[QStringLiteral("hot")].append(id);
        // Odd indices (even ids) go to "ads", even indices to "story": id 1 is a story voice and
        // id 2 an ads voice.
        categoryIds[i % 2 ? QStringLiteral("ads") : QStringLiteral("story")].append(id);
    }
}

// A voice as answered: its "/static/…" links made absolute on the stand-in's own address.
static QJsonObject speakerWithLinks(const FakeService &service, QJsonObject speaker)
{
    // Links outside "/static/" are sent as stored.
    for (const QString &key : {QStringLiteral("avatar"), QStringLiteral("sample_audio")}) {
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
    // Each avatar is painted with a seed of 40 plus its id, so every speaker's image differs.
    for (int id = 1; id <= int(catalogue->speakers.size()); ++id) {
        service.route("GET", QStringLiteral("/static/speakers/%1.png").arg(id), [id](const FakeRequest &) {
            return FakeReply::raw(200, fakecatalogue::paintedPng(128, 128, 40 + id), {{"Content-Type", "image/png"}});
        });
        // Samples cycle through four fixtures: ids 1 and 5 share the first one.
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
        // Every "ids" query entry counts, so a list is sent as repeated ids parameters.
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
        // Without ids a category picks its members; an unknown category gives an empty list rather
        // than an error.
        if (!byId) {
            const QString category = request.queryValue(QStringLiteral("category_id"));
            if (category.isEmpty()) {
                for (const QJsonObject &speaker : std::as_const(catalogue->speakers))
                    ids.append(speaker.value(QStringLiteral("id")).toInt());
            } else {
                // Category lists hold ids, which are looked up again below so only existing
                // speakers are answered.
                ids = catalogue->categoryIds.value(category);
            }
        }
        // A lookup by ids ignores any cursor and always starts at the first id.
        const std::optional<int> offset = byId ? 0 : offsetOf(request);
        if (!offset)
            return invalid(QStringLiteral("bad next_cursor"));
        QJsonArray data;
        for (qsizetype i = *offset; i < ids.size() && data.size() < size; ++i) {
            if (const QJsonObject *speaker = catalogue->find(ids[i]))
                data.append(speakerWithLinks(service, *speaker));
        }
        // A total of zero gives a lookup by ids no next cursor; unknown ids are skipped, so fewer
        // speakers than asked can come back.
        return FakeReply::json(200, page(data, size, *offset, byId ? 0 : ids.size()));
    });
    return catalogue;
}

// --- jobs ----------------------------------------------------------------------------------------

void FakeJobs::expireAll()
{
    // Clearing the id tables makes later previews and exports answer cache expired, and clearing
    // the audio frees the samples.
    tts.clear();
    bgm.clear();
    if (audio) {
        audio->voices.clear();
        audio->musics.clear();
    }
}

std::shared_ptr<FakeJobs> addDubbingJobRoutes(FakeService &service, std::shared_ptr<FakeWorks> works, Clock *clock)
{
    auto jobs = std::make_shared<FakeJobs>();
    jobs->clock = clock;

    // Synthesis requires text, speaker_id and sample_rate; sample_rate is only checked for
    // presence.
    service.route("POST", QStringLiteral("/api/v1/dubbing/tts"), [jobs](const FakeRequest &request) {
        const QJsonObject body = request.json.toObject();
        if (!body.value(QStringLiteral("text")).isString() || !body.value(QStringLiteral("speaker_id")).isDouble()
            || !body.value(QStringLiteral("sample_rate")).isDouble())
            return invalid(QStringLiteral("text, speaker_id and sample_rate are required"));
        // With audio attached the text is really spoken; the tone path below only estimates a
        // duration.
        if (jobs->audio)
            return realSynthesis(*jobs, body);
        const QString id = QStringLiteral("tts-%1").arg(++jobs->serial);
        // The duration comes from the text length, 220 ms per character outside markup.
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

    // Music analysis requires bgm_url and bgm_name as strings.
    service.route("POST", QStringLiteral("/api/v1/dubbing/bgm"), [jobs](const FakeRequest &request) {
        const QJsonObject body = request.json.toObject();
        if (!body.value(QStringLiteral("bgm_url")).isString() || !body.value(QStringLiteral("bgm_name")).isString())
            return invalid(QStringLiteral("bgm_url and bgm_name are required"));
        if (jobs->audio)
            return realMusicAnalysis(*jobs, body);
        const QString id = QStringLiteral("bgm-%1").arg(++jobs->serial);
        // The tone path gives every music track the same 30-second length whatever its URL.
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

    // Streams a mix preview as raw 16-bit audio after checking that its tracks have not expired.
    service.route("POST", QStringLiteral("/api/v1/dubbing/mix-preview"), [jobs](const FakeRequest &request) {
        const QJsonObject body = request.json.toObject();
        const QJsonObject params = body.value(QStringLiteral("params")).toObject();
        if (!body.value(QStringLiteral("tts_id")).isString() || params.isEmpty())
            return invalid(QStringLiteral("tts_id and params are required"));
        // Expiry is checked before the real or tone split, so both paths answer it the same way.
        if (auto expired = expiredTrack(*jobs, body))
            return *expired;
        if (jobs->audio)
            return realPreview(*jobs, body);
        // Speed is held at 0.1 or more so the division cannot blow up: a 4400 ms voice at speed 2
        // with a 500 ms delay lasts 2700 ms.
        const double speed = std::max(0.1, params.value(QStringLiteral("voice_speed")).toDouble(1.0));
        int durationMs = params.value(QStringLiteral("voice_delay_ms")).toInt()
            + int(jobs->tts.value(body.value(QStringLiteral("tts_id")).toString()).durationMs / speed);
        const QJsonValue bgmId = body.value(QStringLiteral("bgm_id"));
        // A looping voice over music lasts as long as the music after its start offset, replacing
        // the voice-based length.
        if (bgmId.isString() && params.value(QStringLiteral("voice_loop_mode")).toBool()) {
            durationMs = jobs->bgm.value(bgmId.toString()).durationMs - params.value(QStringLiteral("bgm_start_ms")).toInt();
        }
        // A negative length, such as a start past the music's end, becomes an empty preview; the
        // upper bound is one minute.
        durationMs = std::clamp(durationMs, 0, 60000);
        const QByteArray audio = fakedubbing::previewAudio(durationMs);
        QList<FakeReply::Piece> pieces;
        // The tone is split into previewPieces parts: 10000 bytes in 3 parts gives steps of 3333
        // and four pieces, the last one byte.
        const int count = std::max(1, jobs->previewPieces);
        const qsizetype step = std::max<qsizetype>(1, audio.size() / count);
        for (qsizetype at = 0; at < audio.size(); at += step)
            pieces.append({audio.mid(at, step), pieces.isEmpty() ? 0 : jobs->pieceDelayMs});
        FakeReply reply = FakeReply::raw(200, {}, {{"Content-Type", "application/octet-stream"},
                                                  {"X-Duration-Ms", QByteArray::number(durationMs)}});
        reply.pieces = pieces;
        // A zero-length preview has no pieces and an empty body.
        if (pieces.isEmpty())
            reply.body = QByteArray();
        return reply;
    });

    // Export checks in order the request shape, track expiry and quota, and only then starts the
    // stream.
    service.route("POST", QStringLiteral("/api/v1/dubbing/export"), [&service, jobs, works](const FakeRequest &request) {
        const QJsonObject body = request.json.toObject();
        if (!body.value(QStringLiteral("tts_id")).isString() || !body.value(QStringLiteral("params")).isObject()
            || !body.value(QStringLiteral("title")).isString())
            return invalid(QStringLiteral("tts_id, params and title are required"));
        // An expired track is answered even when the account has no quota left.
        if (auto expired = expiredTrack(*jobs, body))
            return *expired;
        if (auto refused = refuseWithoutQuota(service, request))
            return *refused;
        if (jobs->audio)
            return realExport(service, jobs, works, request);
        const QString title = body.value(QStringLiteral("title")).toString();
        const QString user = request.user;
        // Without a works list the export gives an id but stores nothing.
        const auto commit = [jobs, works, title, user] {
            if (!works)
                return QStringLiteral("w-export-%1").arg(++jobs->serial);
            works->seeAccount(user);
            return works->add(QStringLiteral("completed"),
                              sampleParam(title, QStringLiteral("<speak>%1</speak>").arg(title), 1, true), {}, user);
        };
        // The tone path reports fixed upload byte counts in its progress.
        const QJsonObject detail{{"loaded", 40960}, {"total", 102400}};
        return exportStream(
            service,
            {fakedubbing::event("progress", {{"step", "mixing"}, {"percent", 10}, {"message", "混音中"}}),
             fakedubbing::event("progress", {{"step", "encoding"}, {"percent", 40}, {"message", "编码中"}, {"detail", QJsonValue::Null}}),
             fakedubbing::event("progress", {{"step", "uploading"}, {"percent", 70}, {"message", "上传中"}, {"detail", detail}}),
             fakedubbing::event("progress", {{"step", "saving"}, {"percent", 95}, {"message", "保存中"}})},
            jobs->pieceDelayMs, user, commit);
    });

    // Scripts of the preview and of the account, for a developer or a test driving the program.
    service.controlRoute(QStringLiteral("dubbing"), [&service, jobs](const FakeRequest &request) {
        // Every setting is optional; only keys present in the request change the script.
        const QJsonObject in = request.json.toObject();
        FakeJobs::PreviewScript &p = jobs->preview;
        // A value that is not a number leaves the current setting unchanged.
        const auto readInt = [&in](const char *key, int &into) {
            if (in.contains(QLatin1String(key)))
                into = in.value(QLatin1String(key)).toInt(into);
        };
        // Reset comes first, so settings in the same request apply on top of the defaults.
        if (in.value(QStringLiteral("reset")).toBool())
            p = {};
        readInt("piece_bytes", p.pieceBytes);
        readInt("first_delay_ms", p.firstDelayMs);
        readInt("pause_at_ms", p.pauseAtMs);
        readInt("pause_ms", p.pauseMs);
        readInt("stall_after_ms", p.stallAfterMs);
        readInt("cut_after_ms", p.cutAfterMs);
        readInt("piece_delay_ms", jobs->pieceDelayMs);
        if (in.contains(QStringLiteral("pace")))
            p.pace = in.value(QStringLiteral("pace")).toDouble(p.pace);
        if (in.contains(QStringLiteral("duration_header")))
            p.durationHeader = in.value(QStringLiteral("duration_header")).toString();
        if (in.value(QStringLiteral("expire")).toBool())
            jobs->expireAll();
        // Setting a quota installs the auth routes if needed, so later exports start checking
        // quota.
        if (in.contains(QStringLiteral("quota"))) {
            FakeAuthRoutes *auth = FakeAuthRoutes::install(service);
            // The user defaults to "u1" when none is given.
            const QString user = in.value(QStringLiteral("user")).toString(QStringLiteral("u1"));
            auth->account(user).quota = in.value(QStringLiteral("quota")).toInteger();
        }
        return FakeReply::json(200, QJsonObject{});
    });
    return jobs;
}

// Works are made first because the job routes store exports in them; speakers are linked
// afterwards so synthesis can refuse unknown voices.
FakeDubbingContent addDubbingRoutes(FakeService &service, Clock *clock)
{
    FakeDubbingContent content;
    content.works = addWorkRoutes(service, clock);
    content.speakers = addSpeakerRoutes(service);
    // The works pointer is shared, so works made by exports appear in the listing routes.
    content.jobs = addDubbingJobRoutes(service, content.works, clock);
    content.jobs->speakers = content.speakers;
    return content;
}

std::shared_ptr<FakeDubbingAudio> addDubbingAudio(FakeService &service, FakeDubbingContent &content,
                                                  const QString &dataFolder)
{
    // An empty folder argument means the default data folder.
    auto audio = std::make_shared<FakeDubbingAudio>(
        service, dataFolder.isEmpty() ? FakeDubbingAudio::defaultDataFolder() : dataFolder);
    content.jobs->audio = audio;
    // Each voice's sample is a sentence in its own voice, made when first asked for.
    if (content.speakers) {
        for (QJsonObject &speaker : content.speakers->speakers) {
            const int id = speaker.value(QStringLiteral("id")).toInt();
            const QString name = speaker.value(QStringLiteral("name")).toString();
            const QString stored = speaker.value(QStringLiteral("sample_audio")).toString();
            // A sample link already under "/static/" keeps its path; any other link is replaced by
            // the standard sample path.
            const QString path = stored.startsWith(QLatin1String("/static/")) ? stored
                                                                               : FakeDubbingAudio::speakerSamplePath(id);
            // Each sample is synthesised and encoded only on first request, in the speaker's own
            // voice style; the name is HTML-escaped so it cannot break the markup.
            audio->addFile(path, [id, name] {
                const standin::SsmlScript script = standin::parseSsml(
                    QStringLiteral("<speak>你好，我是%1，很高兴为你配音。</speak>").arg(name.toHtmlEscaped()));
                return standin::encodeMp3(standin::speak(script.pieces, standin::voiceStyleFor(id)));
            });
            // The stored link becomes the served path, which the speaker routes make absolute when
            // answering.
            speaker.insert(QStringLiteral("sample_audio"), path);
        }
    }
    return audio;
}

// --- helpers -------------------------------------------------------------------------------------

namespace fakedubbing {

// Formats one server-sent event: an event line, one compact JSON data line and a blank line ending
// it.
QByteArray event(const QByteArray &name, const QJsonObject &data)
{
    return "event: " + name + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

// Reads back the data objects of every event with the given name, in stream order; used to check a
// stream's content.
QList<QJsonObject> eventsNamed(const QByteArray &body, const QByteArray &name)
{
    QList<QJsonObject> out;
    QByteArray current;
    for (const QByteArray &line : body.split('\n')) {
        // The name applies to data lines until the next event line; data of other events is
        // skipped.
        if (line.startsWith("event:"))
            current = line.mid(6).trimmed();
        else if (line.startsWith("data:") && current == name)
            out.append(QJsonDocument::fromJson(line.mid(5).trimmed()).object());
    }
    return out;
}

// Tone-path synthesis result with ten peaks per second and a fixed expiry; the synthesis route
// replaces the expiry with one from its clock.
QJsonObject ttsDone(const QString &ttsId, int durationMs)
{
    return {{"tts_id", ttsId},
            {"peaks", toArray(peaksFor(durationMs, 10, 1))},
            {"peaks_per_second", 10},
            {"duration_ms", durationMs},
            {"expires_at", "2026-01-05T10:00:00.000Z"}};
}

// Same shape as ttsDone with a different peak seed, so music and voice waveforms differ.
QJsonObject bgmDone(const QString &bgmId, int durationMs)
{
    return {{"bgm_id", bgmId},
            {"peaks", toArray(peaksFor(durationMs, 10, 7))},
            {"peaks_per_second", 10},
            {"duration_ms", durationMs},
            {"expires_at", "2026-01-05T10:00:00.000Z"}};
}

// A 440 Hz tone in the preview PCM format, for tests and the tone path of the preview route.
QByteArray previewAudio(int durationMs)
{
    const PcmFormat format = mixPreviewPcmFormat;
    // Sample count follows the format's rate: 2700 ms at 24000 Hz gives 64800 samples.
    const qint64 samples = qint64(durationMs) * format.sampleRate / 1000;
    QByteArray out(samples * format.bytesPerSample * format.channelCount, Qt::Uninitialized);
    auto *data = reinterpret_cast<uchar *>(out.data());
    for (qint64 i = 0; i < samples; ++i) {
        // The amplitude is 3000 of the 16-bit range, and each value is written as two
        // little-endian bytes.
        const auto value = qint16(3000 * std::sin(2 * M_PI * 440.0 * double(i) / format.sampleRate));
        qToLittleEndian<qint16>(value, data + i * 2);
    }
    return out;
}

} // namespace fakedubbing
