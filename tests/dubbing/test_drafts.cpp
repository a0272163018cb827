/*
 * Tests the draft service against the dubbing routes of a DubbingFixture: buildDraftParam reads
 * the editing notifier's speaker, stored voice, mix values and music into a DraftParam, and save
 * and saveUnsaved send it as a create (POST to the works path) or an update (PUT to the work's
 * path). The fixture's service counts the requests and its content holds the works they make, so
 * each test checks both what was sent and what was stored.
 */
#include "dubbing_fixture.h"

#include "features/dubbing/services/draft_service.h"

namespace {
const QString musicA = QStringLiteral("https://cdn.example/a.mp3");
const QString musicB = QStringLiteral("https://cdn.example/b.mp3");

// The body a text gives without any editing values.
DraftParam defaults(const QString &name, const QString &text, int textLen)
{
    DraftParam p;
    p.dubbingName = name;
    p.text = text;
    p.textLen = textLen;
    return p;
}
} // namespace

class TestDrafts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // setup names the notifier calls made before the body is built. A pending choice of music wins
    // over an analysed one, a failed export keeps its editing values and held music, and without
    // any calls the body is defaults with speaker 1 at 24000.
    void draftBodyFromTheEditor_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("speakerId");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<QString>("bgmName");
        QTest::addColumn<QString>("bgmUrl");
        QTest::addColumn<bool>("editorMix");
        QTest::newRow("analysed and pending music: the last choice") << "both" << 3 << 48000 << "雨天" << musicB << true;
        QTest::newRow("pending music alone") << "pending" << 3 << 48000 << "雨天" << musicB << true;
        QTest::newRow("no music") << "none" << 3 << 48000 << "" << "" << true;
        QTest::newRow("no speaker") << "no speaker" << 1 << 24000 << "" << "" << true;
        // Without a speaker the body has 1 at 24000; a stored voice gives its own 7 at 16000, and
        // a speaker chosen after it replaces it.
        QTest::newRow("a draft's voice not looked up: as stored") << "stored" << 7 << 16000 << "" << "" << true;
        QTest::newRow("a voice chosen over the stored one") << "stored, then chosen" << 3 << 48000 << "" << "" << true;
        QTest::newRow("initial: defaults") << "initial" << 1 << 24000 << "" << "" << false;
        QTest::newRow("failed export: its editing values") << "error" << 3 << 48000 << "晴天" << musicA << true;
    }
    void draftBodyFromTheEditor()
    {
        QFETCH(QString, setup);
        QFETCH(int, speakerId);
        QFETCH(int, sampleRate);
        QFETCH(QString, bgmName);
        QFETCH(QString, bgmUrl);
        QFETCH(bool, editorMix);
        DubbingFixture f(false);
        DubbingNotifier &n = f.dubbing();
        // The values map in order onto the expected fields below: delay 250, music start 1200,
        // voice volume 0.8, music volume 0.3, loop off, gap 1500, volume-down off, speed 1.25.
        const MixParams mix{250, 1200, 0.8, 0.3, false, 1500, false, 1.25};
        if (setup != "initial") {
            const bool speakerless = setup == "no speaker" || setup.startsWith("stored");
            n.initEditing(speakerless ? std::nullopt : std::optional<Speaker>(DubbingFixture::speaker(3, 48000)),
                          QStringLiteral("ignored"));
            if (setup.startsWith("stored"))
                n.setStoredVoice({7, 16000});
            if (setup == "stored, then chosen")
                n.updateSpeaker(DubbingFixture::speaker(3, 48000));
            n.updateMixParams(mix);
            if (setup == "both" || setup == "error")
                n.setBgmResult(f.heldBgm());
            if (setup == "both" || setup == "pending")
                n.setPendingBgm(musicB, QStringLiteral("雨天"));
            if (setup == "error")
                awaitTask(n.exportDubbing(QStringLiteral("t"))); // no synthesis: the error case
        }

        // The name drops the pause mark and the space, while the text is sent as typed; the body's
        // expected length is 8.
        const QString text = QStringLiteral("欢迎光临[0.5秒]本店 ABC");
        DraftParam expected = defaults(QStringLiteral("欢迎光临本店ABC"), text, 8);
        expected.speakerId = speakerId;
        expected.sampleRate = sampleRate;
        expected.bgmName = bgmName;
        expected.bgmUrl = bgmUrl;
        if (editorMix) {
            expected.voiceDelayTime = 250;
            expected.bgmStartTime = 1200;
            expected.voiceVolume = 0.8;
            expected.bgmVolume = 0.3;
            expected.voiceLoopMode = false;
            expected.voiceLoopGap = 1500;
            expected.bgmVolumeDown = false;
            expected.voiceSpeed = 1.25;
        }
        QCOMPARE(f.container.watch(draftServiceProvider)->buildDraftParam(text), expected);
    }

    void aPauseAloneStillMakesABody()
    {
        DubbingFixture f(false);
        // A text holding only a pause mark gives an empty name and length 0, yet still a body.
        QCOMPARE(f.container.watch(draftServiceProvider)->buildDraftParam(QStringLiteral("[1秒]")),
                 defaults(QString(), QStringLiteral("[1秒]"), 0));
    }

    void saveCreatesOrUpdates()
    {
        DubbingFixture f;
        auto drafts = f.container.watch(draftServiceProvider);
        f.dubbing().initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));

        // An empty text neither creates nor updates: both calls give no id and no request reaches
        // either path.
        QVERIFY(!awaitTask(drafts->save(QString(), std::nullopt)));
        QVERIFY(!awaitTask(drafts->save(QString(), QStringLiteral("w1"))));
        QCOMPARE(f.service.count("POST", DubbingFixture::worksPath) + f.service.count("PUT", DubbingFixture::worksPath + "/w1"), 0);

        // A single space is not empty, so it creates a draft; the raw JSON starts with the status
        // and then param's fields in this order, with length 0.
        const std::optional<QString> createdId = awaitTask(drafts->save(QStringLiteral(" "), std::nullopt));
        const QByteArray created = f.lastRawBody("POST", DubbingFixture::worksPath);
        QVERIFY2(created.startsWith("{\"status\":\"draft\",\"param\":{\"dubbing_name\":\"\",\"speaker_id\":3,"
                                    "\"text\":\" \",\"text_len\":0,\"voice_volume\":1.0,\"voice_speed\":1.0,"),
                 created.constData());
        const QString id = f.content.works->items.first().value("id").toString();
        QCOMPARE(createdId, std::optional<QString>(id)); // the new draft's id
        QCOMPARE(f.content.works->items.first().value("status").toString(), QStringLiteral("draft"));

        // Saving with an id updates in place and returns that id; the PUT body holds only param,
        // with 15 fields.
        QCOMPARE(awaitTask(drafts->save(QStringLiteral("你好世界"), id)), std::optional<QString>(id));
        const QList<FakeRequest> puts = f.service.requests("PUT", DubbingFixture::worksPath + "/" + id);
        QCOMPARE(puts.size(), 1);
        const QJsonObject body = puts.first().json.toObject();
        QCOMPARE(body.keys(), QStringList{"param"});
        QCOMPARE(body.value("param").toObject().value("text").toString(), QStringLiteral("你好世界"));
        QCOMPARE(body.value("param").toObject().size(), 15);
    }

    void aFailedSaveIsFalse_data()
    {
        QTest::addColumn<bool>("withId");
        QTest::newRow("create") << false;
        QTest::newRow("update") << true;
    }
    // A 500 on the single request makes save give no id, for a create as for an update, and the
    // request is not sent again.
    void aFailedSaveIsFalse()
    {
        QFETCH(bool, withId);
        DubbingFixture f;
        const QString path = withId ? DubbingFixture::worksPath + "/w9" : DubbingFixture::worksPath;
        f.service.failNext(withId ? "PUT" : "POST", path, 500, "internal_server_error");
        auto drafts = f.container.watch(draftServiceProvider);
        QVERIFY(!awaitTask(drafts->save(QStringLiteral("你好"), withId ? std::optional<QString>(QStringLiteral("w9")) : std::nullopt)));
        QCOMPARE(f.service.count(withId ? "PUT" : "POST", path), 1);
    }

    // The PUT to w-gone is sent once, then the same text is posted as a new draft, so one draft
    // exists and save still gives an id.
    void aDraftDeletedMeanwhileIsSavedAsANewOne()
    {
        DubbingFixture f;
        f.dubbing().initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"), 1.0, QStringLiteral("w-gone"));
        auto drafts = f.container.watch(draftServiceProvider);
        QVERIFY(awaitTask(drafts->save(QStringLiteral("你好"), QStringLiteral("w-gone"))));
        QCOMPARE(f.service.count("PUT", DubbingFixture::worksPath + "/w-gone"), 1);
        QCOMPARE(f.content.works->count("draft"), 1);
        QCOMPARE(f.lastBody("POST", DubbingFixture::worksPath).value("param").toObject().value("text").toString(),
                 QStringLiteral("你好"));
    }

    // saveUnsaved leaves the editor's draft id alone: nothing is put to w7 and the record is
    // posted with status unsaved. A later call with empty text posts nothing, so the count stays
    // 1.
    void unsavedIsAlwaysANewRecord()
    {
        DubbingFixture f;
        f.dubbing().initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"), 1.0, QStringLiteral("w7"));
        // Started and forgotten, as the leave flow does once the page is closed; the service goes first.
        QCoro::Task<> leaving = f.container.watch(draftServiceProvider)->saveUnsaved(QStringLiteral("你好"));
        QCoro::waitFor(leaving);
        QCOMPARE(f.service.count("PUT", DubbingFixture::worksPath + "/w7"), 0);
        QCOMPARE(f.lastBody("POST", DubbingFixture::worksPath).value("status").toString(), QStringLiteral("unsaved"));
        QCOMPARE(f.content.works->count("unsaved"), 1);

        QCoro::waitFor(f.container.watch(draftServiceProvider)->saveUnsaved(QString()));
        QCOMPARE(f.service.count("POST", DubbingFixture::worksPath), 1);
    }
};

QTEST_GUILESS_MAIN(TestDrafts)
#include "test_drafts.moc"
