#include "support/fake_catalogue_routes.h"

#include "support/fake_service.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace {
const QString kStaticPrefix = QStringLiteral("/static/");
const QString kUserBgmPath = QStringLiteral("/api/v1/user-bgm");
const QString kUserBgmPrefix = kUserBgmPath + QLatin1Char('/');
const QString kStoragePath = QStringLiteral("/storage/upload");

// Offset cursors: "c20" is the item after the first twenty.
std::optional<int> catalogueOffset(const FakeRequest &request)
{
    // No cursor means the first page; a cursor that is present but malformed is rejected by the
    // caller.
    if (!request.hasQuery(QStringLiteral("next_cursor")))
        return 0;
    const QString cursor = request.queryValue(QStringLiteral("next_cursor"));
    bool ok = false;
    // Only "c" followed by a number parses: "c20" gives 20, while "20" or "x5" leaves ok false and
    // "c-1" fails the sign check, all giving nullopt.
    const int offset = cursor.startsWith(QLatin1Char('c')) ? cursor.mid(1).toInt(&ok) : 0;
    return ok && offset >= 0 ? std::optional<int>(offset) : std::nullopt;
}

int cataloguePageSize(const FakeRequest &request)
{
    bool ok = false;
    const int size = request.queryValue(QStringLiteral("page_size")).toInt(&ok);
    // A missing, non-numeric, zero or negative page_size falls back to 20.
    return ok && size > 0 ? size : 20;
}

// Links stored as "/static/…" paths become addresses on the stand-in.
QJsonValue absoluteLinks(const QJsonValue &value, const QString &base)
{
    if (value.isString()) {
        const QString text = value.toString();
        // Only strings that begin with "/static/" are rewritten, by plain concatenation:
        // "/static/banners/1.png" becomes base + that path. Any other string, including outside
        // links, is returned unchanged.
        return text.startsWith(kStaticPrefix) ? QJsonValue(base + text) : value;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &element : value.toArray())
            out.append(absoluteLinks(element, base));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), absoluteLinks(it.value(), base));
        return out;
    }
    // Numbers, booleans and null pass through untouched.
    return value;
}

// Cuts one cursor page out of `items` and rewrites its links. A bad cursor answers with an API
// error instead of a page.
FakeReply cataloguePage(const FakeRequest &request, const QList<QJsonObject> &items, const QString &base)
{
    const std::optional<int> offset = catalogueOffset(request);
    if (!offset)
        return FakeReply::apiError(QStringLiteral("invalid_request_error"), QStringLiteral("bad cursor"));
    const int size = cataloguePageSize(request);
    QJsonArray data;
    // An offset at or past the end yields an empty data array rather than an error.
    for (int i = *offset; i < items.size() && i < *offset + size; ++i)
        data.append(absoluteLinks(items.at(i), base));
    // With 45 items and size 20, offset 0 gives 20 items and next "c20", and offset 40 gives 5
    // items and an empty next_cursor because 45 is not below 45. An empty cursor marks the last
    // page.
    const bool more = *offset + data.size() < items.size();
    return FakeReply::json(200, QJsonObject{{"data", data},
                                            {"pagination",
                                             QJsonObject{{"type", "cursor"},
                                                         {"page_size", size},
                                                         {"next_cursor", more ? QStringLiteral("c%1").arg(*offset + data.size())
                                                                             : QString()}}}});
}

// For lists answered whole, without pagination.
FakeReply catalogueArray(const QList<QJsonObject> &items, const QString &base)
{
    QJsonArray out;
    for (const QJsonObject &item : items)
        out.append(absoluteLinks(item, base));
    return FakeReply::json(200, out);
}

// Chosen by suffix alone; routes are registered on paths without a query, so the suffix is the
// file's own.
QByteArray contentTypeOf(const QString &path)
{
    if (path.endsWith(QLatin1String(".png")))
        return "image/png";
    if (path.endsWith(QLatin1String(".mp3")))
        return "audio/mpeg";
    return "application/octet-stream";
}

// A missing key reads as an empty string. An empty keyword matches every object, since every
// string contains the empty string.
bool textHas(const QJsonObject &object, const QString &key, const QString &keyword)
{
    return object.value(key).toString().contains(keyword);
}
} // namespace

namespace fakecatalogue {

// Deterministic for a given seed, and each seed shifts the hue by 47 degrees. Each glow's radius
// is a sixth of the shorter side times 1 to 3: for 128×128 the base is 21, so radii are 21, 42 or
// 63.
QByteArray paintedPng(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor from = QColor::fromHsv((seed * 47) % 360, 150, 230);
    const QColor to = QColor::fromHsv((seed * 47 + 80) % 360, 200, 160);
    QLinearGradient background(0, 0, width, height);
    background.setColorAt(0, from);
    background.setColorAt(1, to);
    painter.fillRect(image.rect(), background);
    for (int i = 0; i < 6; ++i) {
        const int r = (std::min(width, height) / 6) * (1 + (seed + i) % 3);
        const QPointF centre(width * (0.15 + 0.14 * i), height * (0.3 + 0.1 * ((seed + i) % 5)));
        QRadialGradient glow(centre, r);
        glow.setColorAt(0, QColor(255, 255, 255, 110));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setBrush(glow);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(centre, r, r);
    }
    // The painter has to end before the image is saved, so the last drawing is in the PNG.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray audioFixture(const QString &name)
{
    QFile file(QStringLiteral(":/catalogue-media/") + name + QStringLiteral(".mp3"));
    // Reads from the Qt resource system; a name without a resource gives empty bytes rather than
    // an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList audioFixtureNames()
{
    return {QStringLiteral("speech_1"), QStringLiteral("speech_2"), QStringLiteral("speech_3"),
            QStringLiteral("voice_sample"), QStringLiteral("music_1"), QStringLiteral("music_2"),
            QStringLiteral("music_3")};
}

QJsonObject templateObject(const QString &id, const QString &name, const QString &text, int speakerId,
                           const QString &audioPath)
{
    QJsonObject param{{"dubbing_name", name}, {"speaker_id", speakerId}, {"text", text},
                      {"text_len", text.size()}, {"voice_volume", 1.0}, {"voice_speed", 1.0}};
    // An empty path leaves audio_url out entirely rather than sending an empty link.
    if (!audioPath.isEmpty())
        param.insert(QStringLiteral("audio_url"), audioPath);
    return QJsonObject{{"id", id}, {"use_count", 10}, {"param", param}};
}

} // namespace fakecatalogue

// Replacing a maker also drops its cached bytes, so the next request makes them anew.
void FakeCatalogue::addMedia(const QString &path, std::function<QByteArray()> make)
{
    mediaMakers.insert(path, std::move(make));
    mediaCache.remove(path);
    // Without a service only the maker is stored and no route exists for the path.
    if (!service)
        return;
    // The handler looks the bytes up at request time, so a later addMedia on the same path changes
    // what it serves.
    service->route("GET", path, [this, path](const FakeRequest &) {
        return FakeReply::raw(200, media(path), {{"Content-Type", contentTypeOf(path)}});
    });
}

// Unknown paths give empty bytes and are not cached. Whatever a maker returns, empty included, is
// cached and the maker is not called again.
QByteArray FakeCatalogue::media(const QString &path)
{
    if (auto it = mediaCache.constFind(path); it != mediaCache.cend())
        return *it;
    const auto maker = mediaMakers.constFind(path);
    if (maker == mediaMakers.cend())
        return {};
    const QByteArray bytes = (*maker)();
    mediaCache.insert(path, bytes);
    return bytes;
}

// Media routes are only registered if `service` was set before this runs.
void FakeCatalogue::seedSamples()
{
    using fakecatalogue::paintedPng;
    // Banners: a web link, a page of the app, a plain link.
    for (int i = 1; i <= 3; ++i)
        addMedia(QStringLiteral("/static/banners/%1.png").arg(i), [i] { return paintedPng(2400, 1350, i); });
    banners = {
        QJsonObject{{"image_url", "/static/banners/1.png"}, {"action", "jump_url@https://www.miravo.example/news"}},
        QJsonObject{{"image_url", "/static/banners/2.png"}, {"action", "jump_page@/templates"}},
        QJsonObject{{"image_url", "/static/banners/3.png"}, {"link_url", "https://www.miravo.example/about"}},
    };

    // Templates link only to the three speech recordings; the music recordings belong to the
    // background tracks.
    const QStringList audio = {QStringLiteral("speech_1"), QStringLiteral("speech_2"), QStringLiteral("speech_3")};
    for (const QString &name : fakecatalogue::audioFixtureNames())
        addMedia(QStringLiteral("/static/audio/%1.mp3").arg(name), [name] { return fakecatalogue::audioFixture(name); });

    static const char *const categoryNames[] = {"热门推荐", "开业促销", "节日祝福", "餐饮美食", "服装鞋帽", "超市便利",
                                                "美容美发", "教育培训", "房产中介", "汽车服务", "健身运动", "母婴用品",
                                                "数码家电", "其他"};
    static const char *const names[] = {"开业大吉", "全场八折", "新品上市", "会员日", "周末特惠", "限时抢购",
                                        "欢迎光临", "清仓甩卖", "买一送一", "满减活动"};
    static const char *const texts[] = {
        "<speak>欢迎光临，本店今日全场八折优惠。</speak>",
        "<speak>新品上市<break time=\"1s\"/>欢迎进店选购。</speak>",
        "早上好[0.5秒]祝您有美好的一天。",
        "<speak>会员专享，<phoneme alphabet=\"py\" ph=\"zhong4\">重</phoneme>磅优惠。</speak>",
        "周末特惠，进店有礼[1秒]先到先得。",
    };
    for (int c = 0; c < 14; ++c) {
        const QString id = QStringLiteral("tc%1").arg(c + 1);
        const QString icon = QStringLiteral("/static/icons/template-%1.png").arg(c + 1);
        addMedia(icon, [c] { return paintedPng(128, 128, c + 11); });
        templateCategories.append(QJsonObject{{"id", id}, {"name", QString::fromUtf8(categoryNames[c])}, {"image_url", icon}});
        // The first category has 45 templates (more than two default pages), the last has none,
        // and the others have 6 + c % 5: c = 1 gives 7, c = 4 gives 10, c = 5 gives 6.
        const int count = c == 0 ? 45 : (c == 13 ? 0 : 6 + c % 5);
        QList<QJsonObject> list;
        for (int t = 0; t < count; ++t) {
            // Because no category has 100 templates, n is unique across categories: c = 1, t = 0
            // gives "t101".
            const int n = c * 100 + t;
            // Each category starts elsewhere in the names, texts, voices and recordings, so the
            // tabs do not all look alike.
            const int look = c * 3 + t;
            // The ten names repeat every ten templates, so from t = 10 on a number is appended.
            const QString name = QString::fromUtf8(names[look % 10]) + (t >= 10 ? QString::number(t) : QString());
            // Each template gets its own link (the query is ignored when serving), so playing one
            // card does not show every card with the same recording as playing.
            const QString audioPath = t % 7 == 6 ? QString()
                                                 : QStringLiteral("/static/audio/%1.mp3?t=%2").arg(audio.at(look % 3)).arg(n + 1);
            list.append(fakecatalogue::templateObject(QStringLiteral("t%1").arg(n + 1), name,
                                                      QString::fromUtf8(texts[look % 5]), 1 + look % 25, audioPath));
        }
        templates.insert(id, list);
    }

    static const char *const bgmNames[] = {"轻快", "舒缓", "动感", "温馨", "欢乐"};
    for (int c = 0; c < 5; ++c) {
        const QString id = QStringLiteral("bc%1").arg(c + 1);
        bgmCategories.append(QJsonObject{{"id", id}, {"name", QString::fromUtf8(bgmNames[c])}});
        // The first music category has 45 tracks and the rest have 8. Recordings rotate through
        // music_1..music_3 by c + t.
        const int count = c == 0 ? 45 : 8;
        QList<QJsonObject> list;
        for (int t = 0; t < count; ++t) {
            list.append(QJsonObject{{"id", QStringLiteral("b%1-%2").arg(c + 1).arg(t + 1)},
                                    {"name", QStringLiteral("%1音乐%2").arg(QString::fromUtf8(bgmNames[c])).arg(t + 1)},
                                    {"audio_url", QStringLiteral("/static/audio/music_%1.mp3?b=%2-%3").arg(1 + (c + t) % 3).arg(c + 1).arg(t + 1)},
                                    {"category_id", id}});
        }
        bgm.insert(id, list);
    }
}

// Each handler keeps a copy of the shared pointer, so the catalogue lives as long as the routes
// do. `base` reads the service's address at each answer, not once here.
std::shared_ptr<FakeCatalogue> addCatalogueRoutes(FakeService &service)
{
    auto catalogue = std::make_shared<FakeCatalogue>();
    catalogue->service = &service;
    FakeService *svc = &service;
    auto base = [svc] { return svc->baseUrl().toString(); };

    service.route("GET", QStringLiteral("/api/v1/config/banners"),
                  [catalogue, base](const FakeRequest &) { return catalogueArray(catalogue->banners, base()); });
    service.route("GET", QStringLiteral("/api/v1/templates/categories"), [catalogue, base](const FakeRequest &) {
        return catalogueArray(catalogue->templateCategories, base());
    });
    service.route("GET", QStringLiteral("/api/v1/templates"), [catalogue, base](const FakeRequest &request) {
        // A keyword search ignores category_id and scans every listed category in order, matching
        // the dubbing name or the text. Templates filed under ids missing from templateCategories
        // are never found.
        if (request.hasQuery(QStringLiteral("keyword"))) {
            const QString keyword = request.queryValue(QStringLiteral("keyword"));
            QList<QJsonObject> found;
            for (const QJsonObject &category : std::as_const(catalogue->templateCategories)) {
                for (const QJsonObject &t : catalogue->templates.value(category.value("id").toString())) {
                    const QJsonObject param = t.value(QStringLiteral("param")).toObject();
                    if (textHas(param, QStringLiteral("dubbing_name"), keyword) || textHas(param, QStringLiteral("text"), keyword))
                        found.append(t);
                }
            }
            return cataloguePage(request, found, base());
        }
        // A missing or unknown category id gives an empty list and so an empty last page.
        return cataloguePage(request, catalogue->templates.value(request.queryValue(QStringLiteral("category_id"))), base());
    });

    service.route("GET", QStringLiteral("/api/v1/bgm/categories"),
                  [catalogue, base](const FakeRequest &) { return catalogueArray(catalogue->bgmCategories, base()); });
    service.route("GET", QStringLiteral("/api/v1/bgm"), [catalogue, base](const FakeRequest &request) {
        if (request.hasQuery(QStringLiteral("keyword"))) {
            const QString keyword = request.queryValue(QStringLiteral("keyword"));
            QList<QJsonObject> found;
            for (const QJsonObject &category : std::as_const(catalogue->bgmCategories)) {
                for (const QJsonObject &track : catalogue->bgm.value(category.value("id").toString())) {
                    if (textHas(track, QStringLiteral("name"), keyword))
                        found.append(track);
                }
            }
            return cataloguePage(request, found, base());
        }
        return cataloguePage(request, catalogue->bgm.value(request.queryValue(QStringLiteral("category_id"))), base());
    });

    // Tracks are per request.user. Here an empty or missing keyword lists them all.
    service.route("GET", kUserBgmPath, [catalogue, base](const FakeRequest &request) {
        const QString keyword = request.queryValue(QStringLiteral("keyword"));
        QList<QJsonObject> found;
        for (const QJsonObject &track : catalogue->userBgm.value(request.user)) {
            if (keyword.isEmpty() || textHas(track, QStringLiteral("name"), keyword))
                found.append(track);
        }
        return cataloguePage(request, found, base());
    });

    // The ticket: form fields in a fixed order that is not alphabetical, written as raw JSON.
    service.route("POST", QStringLiteral("/api/v1/upload/sign"), [catalogue, base](const FakeRequest &request) {
        const QJsonObject body = request.json.toObject();
        // The ticket is only given for the "user-bgm" type with a string filename.
        if (body.value(QStringLiteral("type")).toString() != QLatin1String("user-bgm")
            || !body.value(QStringLiteral("filename")).isString())
            return FakeReply::apiError(QStringLiteral("invalid_request_error"), QStringLiteral("type and filename are required"));
        // The key joins user, serial and filename: user "u1", serial 1, "a.mp3" gives
        // "user-bgm/u1/1/a.mp3". The serial is shared with track ids, so keys never repeat.
        const QString key = QStringLiteral("user-bgm/%1/%2/%3")
                                .arg(request.user)
                                .arg(++catalogue->serial)
                                .arg(body.value(QStringLiteral("filename")).toString());
        const QString host = catalogue->storageHost.isEmpty() ? base() + kStoragePath : catalogue->storageHost;
        const QJsonObject head{{"host", host}, {"key", key}, {"cdn_url", base() + "/static/" + key},
                               {"expire_at", 1893456000.75}};
        // QJsonObject sorts its keys, so form_fields cannot keep its order through it. The compact
        // text's closing brace is chopped and the fields are appended as literal JSON in the
        // wanted order, with both closing braces.
        QByteArray raw = QJsonDocument(head).toJson(QJsonDocument::Compact);
        raw.chop(1);
        raw += R"(,"form_fields":{"policy":"eyJleHBpcmF0aW9uIjoiMjAzMCJ9","x-oss-signature-version":"OSS4-HMAC-SHA256",)"
               R"("success_action_status":"200","OSSAccessKeyId":"stand-in"}})";
        return FakeReply::raw(200, raw, {{"Content-Type", "application/json"}});
    });

    // The storage host: the key, the ticket's fields in their order, the file last.
    service.route("POST", kStoragePath, [catalogue](const FakeRequest &request) {
        // The exact order the storage post must use: the key first, then the ticket's fields as
        // written, and the file last.
        const QStringList expected = {QStringLiteral("key"), QStringLiteral("policy"),
                                      QStringLiteral("x-oss-signature-version"),
                                      QStringLiteral("success_action_status"), QStringLiteral("OSSAccessKeyId"),
                                      QStringLiteral("file")};
        QStringList names;
        for (const FakeRequest::Part &part : request.parts)
            names.append(part.name);
        // Any other order, or a missing or extra part, gets a 400 with an XML error body.
        if (names != expected) {
            return FakeReply::raw(400, "<?xml version=\"1.0\"?>\n<Error><Code>InvalidArgument</Code>"
                                       "<Message>表单字段顺序错误</Message></Error>",
                                  {{"Content-Type", "application/xml"}});
        }
        // The first part is the key and the last is the file, both guaranteed by the order check
        // above.
        const QString key = QString::fromUtf8(request.parts.first().data);
        catalogue->stored.insert(key, request.parts.last().data);
        // Success answers 204 with no body.
        return FakeReply::raw(204, {});
    });

    service.route("POST", kUserBgmPath, [catalogue, base](const FakeRequest &request) {
        const QJsonObject body = request.json.toObject();
        const QString key = body.value(QStringLiteral("audio_key")).toString();
        // Registration only accepts a key the storage host actually received, together with a
        // string name; otherwise it answers 422.
        if (!catalogue->stored.contains(key) || !body.value(QStringLiteral("name")).isString())
            return FakeReply::error(422, QStringLiteral("invalid_request_error"), QStringLiteral("文件不存在"));
        const QString id = QStringLiteral("ub%1").arg(++catalogue->serial);
        const QString path = QStringLiteral("/static/user/%1.mp3").arg(id);
        const QByteArray bytes = catalogue->stored.value(key);
        if (catalogue->addUserTrack)
            catalogue->addUserTrack(path, [bytes] { return bytes; });
        else
            catalogue->addMedia(path, [bytes] { return bytes; });
        const QJsonObject track{{"id", id}, {"name", body.value(QStringLiteral("name")).toString()}, {"audio_url", path}};
        // Prepending keeps each user's list newest first.
        catalogue->userBgm[request.user].prepend(track);
        return FakeReply::json(200, absoluteLinks(track, base()));
    });

    // One track's path carries its id: its handler is put in place as the request arrives.
    auto deleteOne = [catalogue](const FakeRequest &request) {
        // The id is everything after "/api/v1/user-bgm/".
        const QString id = request.path.mid(kUserBgmPrefix.size());
        QList<QJsonObject> &tracks = catalogue->userBgm[request.user];
        const qsizetype before = tracks.size();
        // Only the requesting user's tracks are searched, so another user's id is not found.
        tracks.removeIf([&](const QJsonObject &track) { return track.value(QStringLiteral("id")).toString() == id; });
        // Nothing removed means the id is unknown, and the answer is a not-found error.
        if (tracks.size() == before)
            return FakeReply::apiError(QStringLiteral("not_found_error"), QStringLiteral("音乐不存在"));
        return FakeReply::json(200, QJsonObject{{"deleted", true}});
    };
    // A route is added for the exact path of each DELETE that carries a non-empty id, so each
    // track's path has its own handler.
    QObject::connect(&service, &FakeService::requestReceived, &service, [svc, deleteOne](const FakeRequest &request) {
        if (request.method == "DELETE" && request.path.startsWith(kUserBgmPrefix)
            && request.path.size() > kUserBgmPrefix.size())
            svc->route(request.method, request.path, deleteOne);
    });
    return catalogue;
}
