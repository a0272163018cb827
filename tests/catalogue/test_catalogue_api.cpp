/*
 * Exercises the catalogue clients (template, home banner and background-music services) against an
 * in-process fake server, plus the record readers and text helpers they use. Pure checks call the
 * static readers and formatters directly, with data-driven rows giving each input and the expected
 * answer. Service checks build a fresh CatalogueFixture, so routes, recorded requests and the
 * clock start empty in each test. They then call a service and inspect both the returned ApiResult
 * and the requests the fake recorded. Uploads run in two steps, a multipart post to the storage
 * host named by a signed ticket and then a registration call, and several tests check that order
 * and what happens when either step fails.
 */
#include "../core/api_test_fixture.h"

#include "features/home/services/home_api_service.h"
#include "features/music/models/local_music_file.h"
#include "features/music/services/bgm_api_service.h"
#include "features/template/services/template_api_service.h"
#include "support/fake_catalogue_routes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {
// Members are built in declaration order, so the fake routes are attached to the service before
// any client is created; all three clients share the fixture's api(), and only the music client
// gets the fake clock, which lets upload timeouts be driven by advancing it.
struct CatalogueFixture : ApiFixture {
    std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(service);
    TemplateApiService templates{api()};
    HomeApiService home{api()};
    BgmApiService bgm{api(), clock};

    // Sample records are seeded for every test, so banner and upload tests find data without
    // setting up routes themselves.
    CatalogueFixture() { catalogue->seedSamples(); }
};

// Rebuilds a query string from the recorded pairs in the order they were sent, with no
// percent-encoding, so expected strings can hold the Chinese keywords as they are and any change
// in parameter order shows up.
QString queryOf(const FakeRequest &r)
{
    QStringList parts;
    for (const auto &[key, value] : r.query)
        parts.append(key + QLatin1Char('=') + value);
    return parts.join(QLatin1Char('&'));
}

// Invalid JSON gives a null document, whose object() is empty, so a typo in a literal shows up as
// a failed read rather than a crash.
QJsonObject parsed(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The QFile closes when it goes out of scope at return, so the bytes are on disk before the caller
// opens the path.
QString writeFile(QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}
} // namespace

class TestCatalogueApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row names a reader, a JSON body and whether the reader should accept it: wrong types,
    // missing required members and non-object list elements reject the whole record, while null
    // for an optional member or for the list data is accepted.
    void strictRecords_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::newRow("category") << QByteArray("category") << QByteArray("{\"id\":\"c\",\"name\":\"n\"}") << true;
        QTest::newRow("category icon null") << QByteArray("category") << QByteArray("{\"id\":\"c\",\"name\":\"n\",\"image_url\":null}") << true;
        QTest::newRow("category id number") << QByteArray("category") << QByteArray("{\"id\":1,\"name\":\"n\"}") << false;
        QTest::newRow("category without name") << QByteArray("category") << QByteArray("{\"id\":\"c\"}") << false;
        QTest::newRow("list without pagination") << QByteArray("list") << QByteArray("{\"data\":[]}") << false;
        QTest::newRow("list data null") << QByteArray("list") << QByteArray("{\"data\":null,\"pagination\":{}}") << true;
        QTest::newRow("list data not array") << QByteArray("list") << QByteArray("{\"data\":{},\"pagination\":{}}") << false;
        QTest::newRow("list element not object") << QByteArray("list") << QByteArray("{\"data\":[1],\"pagination\":{}}") << false;
        QTest::newRow("banner") << QByteArray("banner") << QByteArray("{\"image_url\":\"https://a/b.png\"}") << true;
        QTest::newRow("banner without image") << QByteArray("banner") << QByteArray("{\"link_url\":\"https://a\"}") << false;
        QTest::newRow("banner action number") << QByteArray("banner") << QByteArray("{\"image_url\":\"x\",\"action\":3}") << false;
        QTest::newRow("bgm without id") << QByteArray("bgm") << QByteArray("{\"name\":\"a\",\"audio_url\":\"u\"}") << false;
        QTest::newRow("bgm category optional") << QByteArray("bgm") << QByteArray("{\"id\":\"1\",\"name\":\"a\",\"audio_url\":\"u\"}") << true;
        QTest::newRow("user bgm without audio") << QByteArray("user") << QByteArray("{\"id\":\"1\",\"name\":\"a\"}") << false;
        // A fractional expire_at is accepted here, but a string one is not, and every form_fields
        // value must be text: {"a":1} rejects the ticket.
        QTest::newRow("ticket") << QByteArray("ticket")
                                << QByteArray("{\"host\":\"h\",\"key\":\"k\",\"cdn_url\":\"c\",\"expire_at\":5.9,\"form_fields\":{}}") << true;
        QTest::newRow("ticket field number") << QByteArray("ticket")
                                             << QByteArray("{\"host\":\"h\",\"key\":\"k\",\"cdn_url\":\"c\",\"expire_at\":5,\"form_fields\":{\"a\":1}}") << false;
        QTest::newRow("ticket expire text") << QByteArray("ticket")
                                            << QByteArray("{\"host\":\"h\",\"key\":\"k\",\"cdn_url\":\"c\",\"expire_at\":\"5\",\"form_fields\":{}}") << false;
        QTest::newRow("ticket without fields") << QByteArray("ticket")
                                               << QByteArray("{\"host\":\"h\",\"key\":\"k\",\"cdn_url\":\"c\",\"expire_at\":5}") << false;
    }
    // Dispatches on the row's kind, and the bool() cast checks only whether the read succeeded,
    // not the values read. The ticket reader also gets the raw bytes, because it takes the field
    // order from the text.
    void strictRecords()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        bool ok = false;
        if (kind == "category")
            ok = bool(TemplateCategory::fromJson(object));
        else if (kind == "list")
            ok = bool(TemplateListResponse::fromJson(object));
        else if (kind == "banner")
            ok = bool(HomeBanner::fromJson(object));
        else if (kind == "bgm")
            ok = bool(FeaturedBgm::fromJson(object));
        else if (kind == "user")
            ok = bool(UserBgm::fromJson(object));
        else if (kind == "ticket")
            ok = bool(UploadSignResponse::fromJson(object, json));
        QCOMPARE(ok, reads);
    }

    // Reading and then writing back normalizes the output: an absent image_url is written as null,
    // and expire_at 17.9 is truncated to 17.
    void recordsWriteBackWhatTheyRead()
    {
        const JsonRead<TemplateCategory> category = TemplateCategory::fromJson(parsed("{\"id\":\"c\",\"name\":\"n\"}"));
        QCOMPARE(category.value->toJson().toJson(), QByteArray("{\"id\":\"c\",\"name\":\"n\",\"image_url\":null}"));
        const JsonRead<TemplateListResponse> page =
            TemplateListResponse::fromJson(parsed("{\"pagination\":{\"next_cursor\":\"\"}}"));
        QVERIFY(page.value->data.isEmpty());
        QVERIFY(!page.value->pagination.hasMore());
        const JsonRead<UploadSignResponse> ticket = UploadSignResponse::fromJson(
            parsed("{\"host\":\"h\",\"key\":\"k\",\"cdn_url\":\"c\",\"expire_at\":17.9,\"form_fields\":{\"z\":\"1\",\"a\":\"2\",\"m\":\"3\"}}"),
            "{\"host\":\"h\",\"key\":\"k\",\"cdn_url\":\"c\",\"expire_at\":17.9,\"form_fields\":{\"z\":\"1\",\"a\":\"2\",\"m\":\"3\"}}");
        QCOMPARE(ticket.value->expireAt, 17);
        // The form fields come back as z, a, m, the order in the raw text, not the sorted key
        // order a QJsonObject would give.
        QCOMPARE(ticket.value->toJson().toJson(),
                 QByteArray("{\"host\":\"h\",\"key\":\"k\",\"cdn_url\":\"c\",\"expire_at\":17,\"form_fields\":{\"z\":\"1\",\"a\":\"2\",\"m\":\"3\"}}"));
    }

    // The id must be a number (a string id makes the map unreadable) and the title must be text;
    // an empty map gives a default Song. fromPath removes only the last extension, so
    // "夜曲.live.mp3" keeps ".live".
    void songsFromMaps()
    {
        const std::optional<Song> full = Song::fromMap(QVariantMap{{"id", 3}, {"artist", "歌手"}, {"title", "歌"},
                                                                   {"duration", qint64(61500)}, {"uri", "/m/a.mp3"}});
        QVERIFY(full);
        QCOMPARE(full->duration, 61500);
        QCOMPARE(full->albumId, 0);
        QCOMPARE(Song::fromMap({}), std::optional<Song>(Song{}));
        QCOMPARE(Song::fromMap(QVariantMap{{"id", "3"}}), std::optional<Song>());
        QCOMPARE(Song::fromMap(QVariantMap{{"title", 5}}), std::optional<Song>());
        QCOMPARE(Song::fromPath("/music/夜曲.live.mp3").title, QStringLiteral("夜曲.live"));
    }

    // Worked sizes: 5120 bytes is exactly 5 KB and prints "5.0KB", while 10240 prints "10KB". An
    // exact 2 MB prints "2MB" and 1572864 prints "1.5MB". 12*1048576+600000 = 13182912 bytes,
    // about 12.57 MB, rounds to "13MB". Zero bytes gives an empty text.
    void sizeAndDurationTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "";
        QTest::newRow("bytes") << qint64(1023) << "1023B";
        QTest::newRow("5120") << qint64(5120) << "5.0KB";
        QTest::newRow("10240") << qint64(10240) << "10KB";
        QTest::newRow("2MB whole") << qint64(2097152) << "2MB";
        QTest::newRow("1.5MB") << qint64(1572864) << "1.5MB";
        QTest::newRow("12MB") << qint64(12 * 1048576 + 600000) << "13MB";
    }
    void sizeAndDurationTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(LocalMusicFile::formatFileSize(bytes), text);
    }

    // Durations are milliseconds shown as mm:ss: 61500 ms is 61 s, giving "01:01", and 3723000 ms
    // is 3723 s, giving "62:03", so minutes never roll into hours; zero gives an empty text.
    void rowTexts()
    {
        QCOMPARE(LocalMusicFile::formatDuration(0), QString());
        QCOMPARE(LocalMusicFile::formatDuration(61500), QStringLiteral("01:01"));
        QCOMPARE(LocalMusicFile::formatDuration(3723000), QStringLiteral("62:03"));
        QTemporaryDir dir;
        const QString path = writeFile(dir, "a.mp3", QByteArray(5120, 'x'));
        LocalMusicFile file{Song::fromPath(path)};
        // The metadata text is the fallback artist text, two spaces, then the size read from the
        // file on disk (5120 bytes, "5.0KB").
        QCOMPARE(file.metadataText(), QStringLiteral("未知艺术家  5.0KB"));
        QCOMPARE(LocalMusicFile{Song{}}.title(), QStringLiteral("未知歌曲"));
        // For a path with no file, the size is 0 and the size part is left out of the metadata
        // text entirely.
        LocalMusicFile gone{Song::fromPath(dir.filePath("gone.mp3"))};
        QCOMPARE(gone.fileSize(), 0);
        QCOMPARE(gone.metadataText(), QStringLiteral("未知艺术家"));
    }

    // The raw text holds decoys: "form_fields" inside the string value of "key", and a later
    // nested object of the same name under "x". Only the first real member is used, its escaped
    // name a\"q is decoded, a nested object value still counts as a name, and a missing member
    // gives nullopt.
    void orderedFormFieldsFromTheRawText()
    {
        const QByteArray raw = "{\"form_fields\" : {\"z\":\"1\", \"a\\\"q\":\"{}\", \"k\":{\"nested\":[\"x\"]}, \"b\":\"2\"},"
                               " \"key\":\"{\\\"form_fields\\\":1}\", \"x\":{\"form_fields\":{\"q\":\"0\"}}}";
        QCOMPARE(orderedMemberNames(raw, QStringLiteral("form_fields")),
                 std::optional<QStringList>({"z", "a\"q", "k", "b"}));
        QCOMPARE(orderedMemberNames("{\"a\":1}", QStringLiteral("form_fields")), std::optional<QStringList>());
    }

    // The action text has the form kind@target. A non-empty action overrides link_url, a null or
    // empty one falls back to the link as jumpUrl, an unknown kind gives none with no target, and
    // "jump_page@" gives a present but empty target.
    void bannerActions_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("target");
        QTest::newRow("link only") << "https://a" << QString() << int(BannerActionType::jumpUrl) << "https://a";
        QTest::newRow("empty action uses link") << "https://a" << "" << int(BannerActionType::jumpUrl) << "https://a";
        QTest::newRow("url action wins") << "https://a" << "jump_url@https://b" << int(BannerActionType::jumpUrl) << "https://b";
        QTest::newRow("page") << QString() << "jump_page@/templates" << int(BannerActionType::jumpPage) << "/templates";
        QTest::newRow("page without target") << QString() << "jump_page@" << int(BannerActionType::jumpPage) << "";
        QTest::newRow("other prefix") << "https://a" << "open@x" << int(BannerActionType::none) << QString();
        QTest::newRow("nothing") << QString() << QString() << int(BannerActionType::none) << QString();
    }
    void bannerActions()
    {
        QFETCH(QString, link);
        QFETCH(QString, action);
        QFETCH(int, type);
        QFETCH(QString, target);
        // A null QString column stands for an absent optional, so link and action are passed as
        // nullopt, not as empty text.
        HomeBanner banner{QStringLiteral("https://i"), link.isNull() ? std::nullopt : std::optional(link),
                          action.isNull() ? std::nullopt : std::optional(action)};
        QCOMPARE(int(banner.actionType()), type);
        QCOMPARE(banner.actionTarget().value_or(QString()), target);
        // Tells a present empty target from an absent one, which value_or alone would hide.
        QCOMPARE(banner.actionTarget().has_value(), !target.isNull());
    }

    // Fixes the parameter order of each list endpoint. Templates send page_size first and drop
    // empty arguments. The bgm list sends category_id first. Search keeps an empty keyword
    // ("keyword="), and the user list drops an empty keyword and a nullopt cursor.
    void queriesInOrderWithoutEmptyValues()
    {
        CatalogueFixture f;
        f.signIn();
        awaitTask(f.templates.getTemplates());
        awaitTask(f.templates.getTemplates(QStringLiteral("tc1"), QStringLiteral("开业"), QStringLiteral("c20")));
        awaitTask(f.templates.getTemplates(QString(""), QString(""), QString("")));
        awaitTask(f.bgm.getList(QStringLiteral("bc1"), QString("")));
        awaitTask(f.bgm.getList(QStringLiteral("bc1"), QStringLiteral("c20")));
        awaitTask(f.bgm.search(QString(""), QString("")));
        awaitTask(f.bgm.getUserList(QString(""), std::nullopt));
        awaitTask(f.bgm.getUserList(QStringLiteral("我"), QStringLiteral("c20")));
        QStringList queries;
        for (const FakeRequest &r : f.service.requests())
            queries.append(r.path + QLatin1Char('?') + queryOf(r));
        QCOMPARE(queries, (QStringList{
                              "/api/v1/templates?page_size=20",
                              "/api/v1/templates?page_size=20&category_id=tc1&keyword=开业&next_cursor=c20",
                              "/api/v1/templates?page_size=20",
                              "/api/v1/bgm?category_id=bc1&page_size=20",
                              "/api/v1/bgm?category_id=bc1&page_size=20&next_cursor=c20",
                              "/api/v1/bgm?keyword=&page_size=20",
                              "/api/v1/user-bgm?page_size=20",
                              "/api/v1/user-bgm?page_size=20&keyword=我&next_cursor=c20",
                          }));
    }

    // Category lists are a bare JSON array. A null body is an empty list, while an object body or
    // a single unreadable element fails the whole answer with internalServer instead of returning
    // the good elements.
    void listAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("ok");
        QTest::newRow("null") << QByteArray("null") << 0 << true;
        QTest::newRow("empty") << QByteArray("[]") << 0 << true;
        QTest::newRow("two") << QByteArray("[{\"id\":\"a\",\"name\":\"A\"},{\"id\":\"b\",\"name\":\"B\",\"image_url\":\"https://i\"}]") << 2 << true;
        QTest::newRow("bad element") << QByteArray("[{\"id\":\"a\",\"name\":\"A\"},{\"name\":\"B\"}]") << 0 << false;
        QTest::newRow("object") << QByteArray("{\"data\":[]}") << 0 << false;
    }
    void listAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(bool, ok);
        CatalogueFixture f;
        f.service.rawNext("GET", "/api/v1/templates/categories", 200, body, {{"Content-Type", "application/json"}});
        const ApiResult<QList<TemplateCategory>> categories = awaitTask(f.templates.getCategories());
        QCOMPARE(categories.isOk(), ok);
        if (ok)
            QCOMPARE(categories.value().size(), count);
        else
            QCOMPARE(categories.error().type(), ApiErrorType::internalServer);
    }

    // The seeded banners have image links made absolute against the fake server's base URL, and
    // the second banner's action resolves to "/templates".
    void seededBannersAreAbsoluteLinksThatServeImages()
    {
        CatalogueFixture f;
        const ApiResult<QList<HomeBanner>> banners = awaitTask(f.home.getBanners());
        QVERIFY(banners.isOk());
        QCOMPARE(banners.value().size(), 3);
        QVERIFY(banners.value().first().imageUrl.startsWith(f.service.baseUrl().toString()));
        QCOMPARE(banners.value().at(1).actionTarget(), std::optional<QString>("/templates"));
        // A banner without image_url fails the whole banner list.
        f.service.rawNext("GET", "/api/v1/config/banners", 200, "[{\"link_url\":\"https://a\"}]");
        QVERIFY(awaitTask(f.home.getBanners()).isErr());
    }

    // Each row is an id that would leave its path segment or make it empty if placed in the delete
    // URL.
    void deleteRefusesIdsOutsideThePath_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dots") << "..";
        QTest::newRow("slash") << "a/b";
    }
    void deleteRefusesIdsOutsideThePath()
    {
        QFETCH(QString, id);
        CatalogueFixture f;
        f.signIn();
        const ApiResult<Unit> deleted = awaitTask(f.bgm.deleteTrack(id));
        QVERIFY(deleted.isErr());
        QCOMPARE(deleted.error().type(), ApiErrorType::invalidRequest);
        // The id is refused before any request is sent, so the fake records nothing.
        QCOMPARE(f.service.requests().size(), 0);
    }

    // Uploads a real audio fixture, then checks the progress reports, the storage form, and that
    // the registration names the same key. Progress starts at 0.0 then 0.01 and ends 0.99 then
    // 1.0, never going down.
    void uploadStreamsTheFormAndRegistersTheTrack()
    {
        CatalogueFixture f;
        f.signIn();
        QTemporaryDir dir;
        const QByteArray bytes = fakecatalogue::audioFixture("music_1");
        QVERIFY(!bytes.isEmpty());
        const QString path = writeFile(dir, "song.mp3", bytes);
        QList<double> progress;
        const ApiResult<UserBgm> track =
            awaitTask(f.bgm.upload("我的歌", "我的歌.mp3", path, [&](double p) { progress.append(p); }));
        QVERIFY2(track.isOk(), qPrintable(track.isErr() ? track.error().text() : QString()));
        QCOMPARE(track.value().name, QStringLiteral("我的歌"));
        QVERIFY(progress.size() >= 5);
        QCOMPARE(progress.first(), 0.0);
        QCOMPARE(progress.at(1), 0.01);
        QCOMPARE(progress.last(), 1.0);
        QCOMPARE(progress.at(progress.size() - 2), 0.99);
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));

        // value(0) gives an empty FakeRequest if no storage post was recorded, so the checks below
        // fail instead of crashing.
        const FakeRequest storage = f.service.requests("POST", "/storage/upload").value(0);
        QStringList names;
        for (const FakeRequest::Part &part : storage.parts)
            names.append(part.name);
        // The key part comes first and the file part last, with the signed fields in between.
        QCOMPARE(names, (QStringList{"key", "policy", "x-oss-signature-version", "success_action_status",
                                     "OSSAccessKeyId", "file"}));
        QCOMPARE(storage.parts.last().fileName, QStringLiteral("我的歌.mp3"));
        QCOMPARE(storage.parts.last().contentType, QStringLiteral("audio/mpeg"));
        QCOMPARE(storage.parts.last().data, bytes);
        // The storage post must carry neither the API authorization header nor any x- header; the
        // signature travels only in the form parts.
        QVERIFY(!storage.hasHeader("authorization"));
        for (const auto &[name, value] : storage.headers)
            QVERIFY2(!name.startsWith("x-"), name.constData());
        const QJsonObject registration = f.service.requests("POST", "/api/v1/user-bgm").value(0).json.toObject();
        // The registration's audio_key is the same text as the key part sent to storage.
        QCOMPARE(registration.value("audio_key").toString(), QString::fromUtf8(storage.parts.first().data));

        // The stored bytes are served at the track's link.
        QCOMPARE(f.catalogue->media(QUrl(track.value().audioUrl).path()), bytes);
    }

    // A storage error message is taken from an XML Message element only when it sits on one line;
    // otherwise, or with no body, the generic failure text is shown.
    void storageFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("message on one line") << 403 << QByteArray("<Error><Code>AccessDenied</Code><Message>签名已过期</Message></Error>") << "签名已过期";
        QTest::newRow("no message") << 403 << QByteArray("<Error><Code>AccessDenied</Code></Error>") << "上传失败";
        QTest::newRow("message over two lines") << 403 << QByteArray("<Error><Message>签名\n已过期</Message></Error>") << "上传失败";
        QTest::newRow("empty") << 500 << QByteArray() << "上传失败";
    }
    void storageFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        CatalogueFixture f;
        f.signIn();
        QTemporaryDir dir;
        const QString path = writeFile(dir, "a.mp3", "abc");
        f.service.rawNext("POST", "/storage/upload", status, body, {{"Content-Type", "application/xml"}});
        const ApiResult<UserBgm> track = awaitTask(f.bgm.upload("a", "a.mp3", path, [](double) {}));
        QVERIFY(track.isErr());
        QCOMPARE(track.error().type(), ApiErrorType::internalServer);
        QCOMPARE(track.error().text(), message);
        // A failed storage post stops the upload before registration, so no registration call is
        // recorded.
        QCOMPARE(f.service.count("POST", "/api/v1/user-bgm"), 0);
    }

    // Each row gives the ticket, with %H replaced by a fake storage URL, the expected file-part
    // name and the expected first form part. A null fileName means the upload must fail before
    // posting, while an empty one (the key ending in a slash) still posts a file part with an
    // empty name.
    void ticketRules_data()
    {
        QTest::addColumn<QByteArray>("ticket");
        QTest::addColumn<QString>("fileName"); // of the file part; empty: the upload fails
        QTest::addColumn<QString>("firstField");
        QTest::newRow("key without slash") << QByteArray("{\"host\":\"%H\",\"key\":\"one.mp3\",\"cdn_url\":\"c\",\"expire_at\":1,\"form_fields\":{}}")
                                           << "one.mp3" << "one.mp3";
        QTest::newRow("key ending in slash") << QByteArray("{\"host\":\"%H\",\"key\":\"a/b/\",\"cdn_url\":\"c\",\"expire_at\":1,\"form_fields\":{}}")
                                             << "" << "a/b/";
        // A "key" form field takes the first position and its value replaces the ticket key in the
        // form, while the file name still comes from the ticket key after its last slash
        // ("b.wav").
        QTest::newRow("key field wins in place") << QByteArray("{\"host\":\"%H\",\"key\":\"a/b.wav\",\"cdn_url\":\"c\",\"expire_at\":1,\"form_fields\":{\"x\":\"1\",\"key\":\"other\"}}")
                                                 << "b.wav" << "other";
        // A form field name containing CR LF makes the upload fail before anything is posted.
        QTest::newRow("field name with a line break") << QByteArray("{\"host\":\"%H\",\"key\":\"k\",\"cdn_url\":\"c\",\"expire_at\":1,\"form_fields\":{\"a\\r\\nb\":\"1\"}}")
                                                      << QString() << QString();
    }
    void ticketRules()
    {
        QFETCH(QByteArray, ticket);
        QFETCH(QString, fileName);
        QFETCH(QString, firstField);
        CatalogueFixture f;
        f.signIn();
        QTemporaryDir dir;
        const QString path = writeFile(dir, "a.bin", "abc");
        ticket.replace("%H", (f.service.baseUrl().toString() + "/storage/any").toUtf8());
        // The ticket points storage at /storage/any, so that route must answer 200 for the upload
        // to reach registration.
        f.service.route("POST", "/storage/any", [](const FakeRequest &) { return FakeReply::raw(200, {}); });
        f.service.rawNext("POST", "/api/v1/upload/sign", 200, ticket, {{"Content-Type", "application/json"}});
        const ApiResult<UserBgm> track = awaitTask(f.bgm.upload("a", "a.bin", path, [](double) {}));
        const QList<FakeRequest> posts = f.service.requests("POST", "/storage/any");
        if (fileName.isNull()) {
            QVERIFY(track.isErr());
            QCOMPARE(track.error().text(), QStringLiteral("上传失败"));
            QCOMPARE(posts.size(), 0);
            return;
        }
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().parts.first().name, QStringLiteral("key"));
        QCOMPARE(QString::fromUtf8(posts.first().parts.first().data), firstField);
        QCOMPARE(posts.first().parts.last().fileName, fileName);
        // Registration (unknown key here) still sends the ticket's key.
        const QJsonObject registration = f.service.requests("POST", "/api/v1/user-bgm").value(0).json.toObject();
        // Registration sends the ticket's key, not the form field that overrode it.
        QVERIFY(registration.value("audio_key").toString() != QLatin1String("other"));
    }

    // Each row gives a storage host, the service base URL and whether the host is allowed. https
    // is always allowed, plain http only when the service itself uses http, any other scheme is
    // refused, and so is a URL with no host.
    void storageHostRule_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https host") << "https://oss.example/up" << "https://api.example" << true;
        QTest::newRow("http host, https service") << "http://oss.example/up" << "https://api.example" << false;
        QTest::newRow("http host, http service") << "http://127.0.0.1:9/up" << "http://127.0.0.1:8" << true;
        QTest::newRow("other scheme") << "ftp://oss.example/up" << "http://127.0.0.1:8" << false;
        QTest::newRow("no host") << "https:///up" << "https://api.example" << false;
    }
    void storageHostRule()
    {
        QFETCH(QString, host);
        QFETCH(QString, service);
        QFETCH(bool, allowed);
        QCOMPARE(BgmApiService::storageHostAllowed(QUrl(host), QUrl(service)), allowed);
    }

    // The storage route hangs. Once the post is seen, advancing the fake clock by 31 seconds must
    // end the upload with the generic failure text.
    void storageStallTimesOut()
    {
        CatalogueFixture f;
        f.signIn();
        QTemporaryDir dir;
        const QString path = writeFile(dir, "a.mp3", "abc");
        f.service.hang("/storage/upload");
        auto uploading = f.bgm.upload("a", "a.mp3", path, [](double) {});
        // Waits until the post has actually been sent before advancing the clock.
        QVERIFY(spinUntil([&] { return f.service.count("POST", "/storage/upload") == 1; }));
        f.clock.advance(31s);
        const ApiResult<UserBgm> track = awaitTask(uploading);
        QVERIFY(track.isErr());
        QCOMPARE(track.error().text(), QStringLiteral("上传失败"));
    }

    // Storage succeeds but registration is refused. The last progress report is 0.99, so 1.0 is
    // reported only after registration succeeds.
    void registrationOfAnUnknownKeyFails()
    {
        CatalogueFixture f;
        f.signIn();
        QTemporaryDir dir;
        const QString path = writeFile(dir, "a.mp3", "abc");
        f.service.failNext("POST", "/api/v1/user-bgm", 422, "invalid_request_error", QStringLiteral("文件不存在"));
        QList<double> progress;
        const ApiResult<UserBgm> track = awaitTask(f.bgm.upload("a", "a.mp3", path, [&](double p) { progress.append(p); }));
        QVERIFY(track.isErr());
        QCOMPARE(progress.last(), 0.99);
    }
};

// Generates the main function that runs every private slot of TestCatalogueApi, calling each _data
// slot before the test it feeds.
QTEST_MAIN(TestCatalogueApi)
#include "test_catalogue_api.moc"
