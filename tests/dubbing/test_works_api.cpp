/*
 * Exercises WorkApiService against fake dubbing-work routes on the shared API fixture. It covers
 * cursor-paged listing of completed works and drafts, reading Work records from JSON, creating and
 * updating drafts, and deleting works one request at a time. The fixture signs in first, and each
 * test reads the fake service's request log to check methods, paths, queries and bodies exactly.
 * Malformed answers surface as internalServer errors, and ids that cannot stay one path segment
 * are refused as invalidRequest before anything is sent.
 */
#include "../core/api_test_fixture.h"

#include "features/works/services/work_api_service.h"
#include "support/fake_dubbing_routes.h"

#include <QJsonArray>

namespace {
const QString worksPath = QStringLiteral("/api/v1/dubbing-works");

struct WorksApiFixture : ApiFixture {
    // The routes share the fixture's clock and keep the works store that tests fill and inspect.
    FakeDubbingContent content = addDubbingRoutes(service, &clock);
    WorkApiService works{api()};

    WorksApiFixture() { signIn(); }
};

QJsonObject param(const QString &name, const QString &audioUrl = {})
{
    QJsonObject p{{"dubbing_name", name}, {"text", "<speak>你好<break time=\"1s\"/>世界</speak>"}};
    // Only a null URL leaves audio_url out; QString("") is empty but not null, so "" is still sent
    // as an empty string, which the saved-draft row relies on.
    if (!audioUrl.isNull())
        p.insert("audio_url", audioUrl);
    return p;
}

QString queryText(const FakeRequest &r)
{
    QStringList parts;
    // Pairs appear in the order the request recorded them, so the expected strings also fix the
    // order of query parameters.
    for (const auto &[key, value] : r.query)
        parts.append(key + QLatin1Char('=') + value);
    return parts.join(QLatin1Char('&'));
}

QStringList ids(const WorkListResponse &page)
{
    QStringList out;
    for (const Work &w : page.data)
        out.append(w.id);
    return out;
}

DraftParam sampleDraft()
{
    DraftParam d;
    d.dubbingName = QStringLiteral("周末促销");
    d.speakerId = 7;
    d.text = QStringLiteral("周末[1秒]促销");
    d.textLen = 6;
    d.voiceSpeed = 1.2;
    d.bgmName = QStringLiteral("轻快");
    d.bgmUrl = QStringLiteral("https://m/2.mp3");
    d.bgmVolume = 0.5;
    d.sampleRate = 48000;
    return d;
}

// The fifteen keys in the order they must be sent; keys sampleDraft leaves unset appear with
// DraftParam's defaults, such as voice_loop_gap 3000 and bgm_volume_down true.
const QByteArray sampleDraftJson =
    R"({"dubbing_name":"周末促销","speaker_id":7,"text":"周末[1秒]促销","text_len":6,"voice_volume":1.0,)"
    R"("voice_speed":1.2,"voice_delay_time":0,"voice_loop_mode":true,"voice_loop_gap":3000,"bgm_name":"轻快",)"
    R"("bgm_url":"https://m/2.mp3","bgm_volume":0.5,"bgm_start_time":0,"bgm_volume_down":true,"sample_rate":48000})";
} // namespace

class TestWorksApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pagesOfWorksAndDrafts()
    {
        WorksApiFixture f;
        // The 45 completed works get ids w1 to w45, the draft w46 and the unsaved one w47.
        for (int i = 0; i < 45; ++i)
            f.content.works->add("completed", param(QStringLiteral("作品%1").arg(i), "https://a/x.mp3"));
        f.content.works->add("draft", param("草稿"));
        f.content.works->add("unsaved", param("自动保存"));

        const auto first = awaitTask(f.works.getWorks());
        // Pages hold 20, newest first: 20, 20, then 5, running from w45 down to w1.
        QCOMPARE(first.value().data.size(), 20);
        QVERIFY(first.value().hasMore());
        const auto second = awaitTask(f.works.getWorks(first.value().pagination.nextCursor));
        const auto third = awaitTask(f.works.getWorks(second.value().pagination.nextCursor));
        QCOMPARE(third.value().data.size(), 5);
        QVERIFY(!third.value().hasMore());
        QCOMPARE(ids(first.value()).first(), QStringLiteral("w45"));
        QCOMPARE(ids(third.value()).last(), QStringLiteral("w1"));

        const auto drafts = awaitTask(f.works.getDrafts());
        // Only the draft status is listed here; the unsaved w47 is not among the drafts.
        QCOMPARE(ids(drafts.value()), QStringList{"w46"});
        QVERIFY(drafts.value().data.first().isDraft());

        const QList<FakeRequest> log = f.service.requests("GET", worksPath);
        // Three completed pages and one draft page; the second request passes on the cursor the
        // first page returned.
        QCOMPARE(log.size(), 4);
        QCOMPARE(queryText(log[0]), QStringLiteral("status=completed&page_size=20"));
        QCOMPARE(queryText(log[1]), QStringLiteral("status=completed&page_size=20&next_cursor=c20"));
        QCOMPARE(queryText(log[3]), QStringLiteral("status=draft&page_size=20"));
        QVERIFY(log[0].hasHeader("authorization"));
    }

    void listAnswers_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("result"); // "<count> more|last" or "error"

        const QJsonObject paging{{"type", "cursor"}, {"page_size", 20}, {"next_cursor", "n"}};
        const QJsonObject lastPaging{{"type", "cursor"}, {"page_size", 20}, {"next_cursor", ""}};
        const QJsonObject work{{"id", "w1"}, {"status", "completed"}, {"param", param("a")}};
        // The result packs page size and hasMore, as in "1 more".
        QTest::newRow("page with a successor") << QJsonObject{{"data", QJsonArray{work}}, {"pagination", paging}} << "1 more";
        QTest::newRow("empty next cursor ends the list")
            << QJsonObject{{"data", QJsonArray{work}}, {"pagination", lastPaging}} << "1 last";
        QTest::newRow("missing next cursor ends the list")
            << QJsonObject{{"data", QJsonArray{}}, {"pagination", QJsonObject{{"type", "cursor"}}}} << "0 last";
        QTest::newRow("missing data is an empty page") << QJsonObject{{"pagination", paging}} << "0 more";
        QTest::newRow("missing pagination is malformed") << QJsonObject{{"data", QJsonArray{work}}} << "error";
        QTest::newRow("a work without id is malformed")
            << QJsonObject{{"data", QJsonArray{QJsonObject{{"status", "completed"}}}}, {"pagination", paging}} << "error";
        QTest::newRow("a param of the wrong kind is malformed")
            << QJsonObject{{"data", QJsonArray{QJsonObject{{"id", "w"}, {"param", "x"}}}}, {"pagination", paging}}
            << "error";
    }
    void listAnswers()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, result);
        WorksApiFixture f;
        f.service.enqueue("GET", worksPath, FakeReply::json(200, body));
        const auto page = awaitTask(f.works.getWorks());
        if (result == "error") {
            QCOMPARE(page.error().type(), ApiErrorType::internalServer);
            return;
        }
        QCOMPARE(QStringLiteral("%1 %2").arg(page.value().data.size()).arg(page.value().hasMore() ? "more" : "last"),
                 result);
    }

    void derivedPropertiesOfWorks_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("isDraft");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<bool>("hasAudio");

        // SSML in the param text is previewed as markup, the 1s break becoming [1秒]; hasAudio
        // needs a non-empty audio_url.
        QTest::newRow("completed work with audio")
            << QJsonObject{{"id", "1"}, {"status", "completed"}, {"param", param("开业", "https://a/1.mp3")}} << false
            << "开业" << "你好[1秒]世界" << true;
        QTest::newRow("saved draft, empty audio url")
            << QJsonObject{{"id", "2"}, {"status", "draft"}, {"param", param("草稿", "")}} << true << "草稿"
            << "你好[1秒]世界" << false;
        // Markup text passes through unchanged, and without dubbing_name the name falls back to
        // the fixed default.
        QTest::newRow("unsaved draft with markup text")
            << QJsonObject{{"id", "3"}, {"status", "unsaved"}, {"param", QJsonObject{{"text", "早[=zao3]安"}}}} << true
            << "未命名" << "早[=zao3]安" << false;
        // Status draft or unsaved makes a draft; a missing or unknown status does not, and a
        // missing param gives an empty preview.
        QTest::newRow("no status, no param")
            << QJsonObject{{"id", "4"}} << false << "未命名" << "" << false;
        QTest::newRow("unknown status") << QJsonObject{{"id", "5"}, {"status", "archived"}} << false << "未命名" << ""
                                        << false;
    }
    void derivedPropertiesOfWorks()
    {
        QFETCH(QJsonObject, json);
        JsonRead<Work> work = Work::fromJson(json);
        QVERIFY2(work, qPrintable(work.error));
        QTEST(work.value->isDraft(), "isDraft");
        QTEST(work.value->name(), "name");
        QTEST(work.value->textPreview(), "preview");
        QTEST(work.value->hasAudio(), "hasAudio");
    }

    void workWritesItsFiveKeys()
    {
        const Work work = *Work::fromJson({{"id", "w1"}, {"status", "draft"}, {"created_at", "2026-01-05T09:00:00Z"}}).value;
        // The five keys come out in this order with null for the missing param and updated_at, and
        // reading them back gives an equal work with an equal hash.
        QCOMPARE(work.toJson().toJson(),
                 QByteArray(R"({"id":"w1","status":"draft","param":null,"created_at":"2026-01-05T09:00:00Z","updated_at":null})"));
        QCOMPARE(*Work::fromJson(work.toJson().toJsonValue().toObject()).value, work);
        QCOMPARE(qHash(work), qHash(*Work::fromJson(work.toJson().toJsonValue().toObject()).value));
    }

    void createDraftSendsStatusAndTheFifteenKeys()
    {
        WorksApiFixture f;
        const auto created = awaitTask(f.works.createDraft(sampleDraft(), "unsaved"));
        QCOMPARE(created.value(), QStringLiteral("w1"));
        const FakeRequest r = f.service.requests("POST", worksPath).value(0);
        // The body nests the draft under param beside the given status, byte for byte as
        // sampleDraftJson.
        QCOMPARE(r.body, QByteArray(R"({"status":"unsaved","param":)") + sampleDraftJson + "}");
        QCOMPARE(f.content.works->count("unsaved"), 1);
    }

    void createDraftNeedsATextId_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        // The answer's id must be a string; a missing or numeric id fails as internalServer
        // although the request itself succeeded.
        QTest::newRow("no id") << QJsonObject{};
        QTest::newRow("numeric id") << QJsonObject{{"id", 12}};
    }
    void createDraftNeedsATextId()
    {
        QFETCH(QJsonObject, answer);
        WorksApiFixture f;
        f.service.enqueue("POST", worksPath, FakeReply::json(200, answer));
        QCOMPARE(awaitTask(f.works.createDraft(sampleDraft(), "draft")).error().type(), ApiErrorType::internalServer);
    }

    void updateDraftSendsOnlyTheParam()
    {
        WorksApiFixture f;
        const QString id = f.content.works->add("draft", param("旧"));
        QVERIFY(awaitTask(f.works.updateDraft(id, sampleDraft())).isOk());
        const FakeRequest r = f.service.requests().last();
        QCOMPARE(r.method, QByteArray("PUT"));
        QCOMPARE(r.path, worksPath + "/" + id);
        // Only param is sent, so the stored status stays draft.
        QCOMPARE(r.body, QByteArray(R"({"param":)") + sampleDraftJson + "}");
        QCOMPARE(f.content.works->find(id)->value("param").toObject().value("dubbing_name").toString(),
                 QStringLiteral("周末促销"));
        QCOMPARE(f.content.works->find(id)->value("status").toString(), QStringLiteral("draft"));

        f.service.failNext("PUT", worksPath + "/" + id, 500, "internal_server_error");
        // A server failure comes back to the caller as the error.
        QCOMPARE(awaitTask(f.works.updateDraft(id, sampleDraft())).error().type(), ApiErrorType::internalServer);
    }

    void deleteStopsAtTheFirstFailure()
    {
        WorksApiFixture f;
        const QString a = f.content.works->add("completed", param("a"));
        const QString b = f.content.works->add("completed", param("b"));
        const QString c = f.content.works->add("completed", param("c"));
        // Deletes go one at a time: a succeeds, b fails with 403, and c is never requested; the
        // error keeps the server's type and text.
        f.service.failNext("DELETE", worksPath + "/" + b, 403, "permission_error", QStringLiteral("无权删除"));

        const auto result = awaitTask(f.works.deleteWorks({a, b, c}));
        QCOMPARE(result.error().type(), ApiErrorType::permission);
        QCOMPARE(result.error().text(), QStringLiteral("无权删除"));
        const QList<FakeRequest> deletes = f.service.requests();
        QStringList paths;
        for (const FakeRequest &r : deletes) {
            if (r.method == "DELETE")
                paths.append(r.path);
        }
        QCOMPARE(paths, (QStringList{worksPath + "/" + a, worksPath + "/" + b}));
        QVERIFY(!f.content.works->find(a));
        QVERIFY(f.content.works->find(b) && f.content.works->find(c));

        // b and c go through on a second call, and an empty list sends no request, so the log
        // grows by exactly two.
        QVERIFY(awaitTask(f.works.deleteWorks({b, c})).isOk());
        QVERIFY(awaitTask(f.works.deleteWorks({})).isOk());
        QCOMPARE(f.service.requests().size(), deletes.size() + 2);

        // A work already gone counts as deleted; the ones after it are deleted too.
        const QString d = f.content.works->add("completed", param("d"));
        const WorksDeletion deletion = awaitTask(f.works.deleteWorksReporting({QStringLiteral("gone"), d}));
        // No error is reported, and deleted lists the ids in the order given.
        QVERIFY(!deletion.error);
        QCOMPARE(deletion.deleted, (QList<QString>{QStringLiteral("gone"), d}));
        QVERIFY(!f.content.works->find(d));
    }

    void workIdIsOnePathSegment()
    {
        WorksApiFixture f;
        // The id mixes a space, ?, =, #, an escaped slash and a CJK character, all of which must
        // stay inside one path segment with no query.
        const QString odd = QStringLiteral("a b?c=1#d%2F中");
        f.content.works->add("draft", param("x"), odd);
        QVERIFY(awaitTask(f.works.deleteWorks({odd})).isOk());
        const FakeRequest r = f.service.requests().last();
        // The fake records the decoded path, so it equals the raw id.
        QCOMPARE(r.path, worksPath + "/" + odd);
        QVERIFY(r.query.isEmpty());
        QVERIFY(!f.content.works->find(odd));

        // An id that would leave its segment is never sent.
        const qsizetype sent = f.service.requests().size();
        // Dot segments and an empty id are refused by both deleteWorks and updateDraft with
        // invalidRequest.
        for (const QString &bad : {QStringLiteral("../auth"), QStringLiteral(".."), QStringLiteral("")}) {
            QCOMPARE(awaitTask(f.works.deleteWorks({bad})).error().type(), ApiErrorType::invalidRequest);
            QCOMPARE(awaitTask(f.works.updateDraft(bad, sampleDraft())).error().type(), ApiErrorType::invalidRequest);
        }
        QCOMPARE(f.service.requests().size(), sent);
    }
};

QTEST_GUILESS_MAIN(TestWorksApi)
#include "test_works_api.moc"
