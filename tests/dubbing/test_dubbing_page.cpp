#include "player_fixture.h"

#include "features/dubbing/models/select_music_result.h"
#include "features/dubbing/pages/dubbing_page_state.h"
#include "features/dubbing/providers/dubbing_snapshots.h"
#include "features/dubbing/providers/playback_orchestrator.h"
#include "features/works/pages/work_list_page_state.h"
#include "features/works/providers/drafts_notifier.h"
#include "shared/core/api_client.h"
#include "shared/core/router.h"
#include "shared/popup/popup_dialog.h"
#include "shared/services/dialog_service.h"
#include "shared/services/media_player_backend.h"
#include "support/clock_pump.h"
#include "support/fake_dialog_service.h"
#include "support/leave_navigations.h"
#include "support/fake_media_player_backend.h"
#include "utils/ssml_converter.h"
#include "utils/text_controller.h"

#include <QNetworkReply>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {
const QString speakersPath = QStringLiteral("/api/v1/speakers");
const QString speakerCategoriesPath = QStringLiteral("/api/v1/speakers/categories");
const QString worksPath = QStringLiteral("/api/v1/dubbing-works");

TemplateParam pageParam(const QString &text, int speakerId = 0)
{
    TemplateParam p;
    p.text = text;
    p.speakerId = speakerId;
    return p;
}

struct PageFixture : PlayerFixture {
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();

    explicit PageFixture(bool signIn = true) : PlayerFixture(signIn)
    {
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        container.overrideWith(mediaPlayerBackendProvider, std::shared_ptr<MediaPlayerBackend>(
                                                               std::make_shared<FakeMediaPlayerBackend>()));
        router().go(QStringLiteral("/home"));
    }
    Router &router() { return container.read(routerProvider); }
    QString topName() { return router().rootStack().last().name.value_or(QString()); }
    bool editorGone()
    {
        const QList<RoutePage> &stack = router().rootStack();
        return std::none_of(stack.cbegin(), stack.cend(), [](const RoutePage &p) { return p.name == QStringLiteral("dubbing"); });
    }
    // Counts the window closes that code asks for.
    int &countWindowCloses()
    {
        QObject::connect(&router(), &Router::closeWindow, &container, [this] { ++windowCloses; });
        return windowCloses;
    }
    int windowCloses = 0;
    int questions() const
    {
        return int(std::count_if(dialogs->shown.cbegin(), dialogs->shown.cend(),
                                 [](const auto &shown) { return shown.kind == FakeDialogService::Kind::Confirm; }));
    }
    // A back request for the editor (its arrow, a back key), until its question's flow has ended.
    void leave()
    {
        router().handleBack();
        if (!spinUntil([this] { return !router().isAsking(); }))
            qFatal("the leave question never ended");
    }

    // The editor as the view makes it, opened with `extra`, its argument applied.
    std::unique_ptr<DubbingPageState> open(const QVariant &extra = {}, bool apply = true)
    {
        [[maybe_unused]] auto shown = router().pushNamed(QStringLiteral("dubbing"), extra);
        return editorOnTop(apply);
    }
    // The state the view makes for the editor on top.
    std::unique_ptr<DubbingPageState> editorOnTop(bool apply = true)
    {
        auto state = std::make_unique<DubbingPageState>();
        state->setContainer(&container);
        state->setArgs(router().rootStack().last().args);
        state->attach();
        if (apply)
            awaitTask(state->initSpeaker());
        service.clearRequests();
        return state;
    }
    // A server popup whose action jumps to `location`, run as its button would; it lives as long
    // as the answer.
    std::unique_ptr<PopupDialogState> runPopupJump(const QString &location)
    {
        auto popup = std::make_unique<PopupDialogState>();
        popup->setContainer(&container);
        popup->setCloser([] {});
        PopupInfo info;
        info.name = QStringLiteral("p");
        info.imageUrl = QStringLiteral("https://img.example.com/p.png");
        info.action = QStringLiteral("jump_page@") + location;
        popup->setPopup(info);
        popup->runAction();
        return popup;
    }
    // The state the view makes for the list page on top (草稿箱, 我的作品), its list loaded.
    template<typename State>
    std::unique_ptr<State> listOnTop()
    {
        auto state = std::make_unique<State>();
        state->setContainer(&container);
        state->setArgs(router().rootStack().last().args);
        state->attach();
        if (!spinUntil([&] { return !state->isLoading() && !requestOut(worksPath); }))
            qFatal("the list did not load");
        return state;
    }
    // The row of record `id` in a list page.
    static int rowOf(WorkListPageState &list, const QString &id)
    {
        for (int row = 0; row < list.model().rowCount(); ++row) {
            if (list.model().at(row)->id == id)
                return row;
        }
        return -1;
    }
    QJsonObject storedParam(const QString &id) { return content.works->find(id)->value("param").toObject(); }
    QString draftText(const QString &id)
    {
        return content.works->find(id)->value("param").toObject().value("text").toString();
    }
    const DubbingStateEditing &editing() { return *dubbing().editing(); }
    // A first preview, synthesised, mixed and started; what the start says of the machine (it has
    // no sound device) is let come and forgotten.
    void previewOnce(DubbingPageState &page)
    {
        awaitTask(page.startPlayback(false));
        const QString silent = QStringLiteral("未找到音频输出设备，试听将无声播放");
        if (!spinUntil([&] { return toaster->texts.contains(silent); }))
            qFatal("the preview did not start");
        toaster->texts.clear();
    }
    PlaybackPhase phase() { return container.watch(playbackOrchestratorProvider)->state().phase; }
    bool busy() { return container.read(isAppBusyProvider).value(); }
    // The preview player was handed a preview (it sounds, or is about to).
    bool previewHeld() { return playerService().hasSource(); }
    // A request to `path` is still out (its answer not in, or not ended).
    bool requestOut(const QString &path)
    {
        const QList<QNetworkReply *> replies = container.read(apiClientProvider).findChildren<QNetworkReply *>();
        return std::any_of(replies.cbegin(), replies.cend(),
                           [&](QNetworkReply *r) { return r->isRunning() && r->url().path() == path; });
    }
    // Pops the picker on top with `value` once it is there.
    void answerPicker(const QString &name, const QVariant &value)
    {
        if (!spinUntil([&] { return topName() == name; }))
            qFatal("picker not shown");
        router().pop(value);
    }
};
} // namespace

class TestDubbingPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openingFillsTheEditor_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<std::optional<QString>>("draftId");
        QTest::addColumn<int>("speakerId");
        QTest::addColumn<double>("bgmVolume");
        QTest::addColumn<bool>("loop");
        QTest::newRow("nothing") << "none" << "" << std::optional<QString>() << 1 << 1.0 << true;
        QTest::newRow("template") << "template" << "你好[1秒]世界" << std::optional<QString>() << 2 << 0.5 << false;
        QTest::newRow("draft") << "draft" << "你好[1秒]世界" << std::optional<QString>("w9") << 2 << 0.5 << false;
        QTest::newRow("unsaved work") << "unsaved" << "你好[1秒]世界" << std::optional<QString>("w9") << 2 << 0.5 << false;
        QTest::newRow("completed work") << "completed" << "你好[1秒]世界" << std::optional<QString>() << 2 << 0.5 << false;
        QTest::newRow("work without param") << "bare" << "" << std::optional<QString>() << 1 << 1.0 << true;
    }
    void openingFillsTheEditor()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expectedText);
        QFETCH(std::optional<QString>, draftId);
        QFETCH(int, speakerId);
        QFETCH(double, bgmVolume);
        QFETCH(bool, loop);
        PageFixture f;
        // Stored SSML opens as editor markup.
        const TemplateParam param = pageParam(SSMLConverter::toSSML(QStringLiteral("你好[1秒]世界")), 2);
        QVariant extra;
        if (kind == "template")
            extra = QVariant::fromValue(Template{QStringLiteral("t1"), 3, param});
        else if (kind == "bare")
            extra = QVariant::fromValue(Work{QStringLiteral("w9"), QStringLiteral("completed"), std::nullopt, {}, {}});
        else if (kind != "none")
            extra = QVariant::fromValue(Work{QStringLiteral("w9"), kind, param, {}, {}});
        auto page = f.open(extra);
        QCOMPARE(f.editing().text, expectedText);
        QCOMPARE(page->text(), expectedText);
        QCOMPARE(f.editing().draftId, draftId);
        QVERIFY(f.editing().speaker);
        QCOMPARE(f.editing().speaker->id, speakerId);
        QCOMPARE(f.editing().mixParams.bgmVolume, bgmVolume);
        QCOMPARE(f.editing().mixParams.voiceLoopMode, loop);
        QCOMPARE(f.editing().mixParams.bgmVolumeDown, loop);
        QVERIFY(!f.editing().pendingBgmUrl);
        QCOMPARE(page->textLength(), expectedText.isEmpty() ? 0 : 4);
    }

    // The field shows the opened text at once and takes keys while the voice is looked up: what
    // was typed meanwhile is the text the editor starts with.
    void typingDuringTheOpeningIsKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("lookup"); // the request the opening waits on
        QTest::newRow("new dubbing") << "none" << "/api/v1/speakers/categories";
        QTest::newRow("draft") << "draft" << "/api/v1/speakers"; // ?ids=2
        QTest::newRow("template") << "template" << "/api/v1/speakers";
    }
    void typingDuringTheOpeningIsKept()
    {
        QFETCH(QString, kind);
        QFETCH(QString, lookup);
        PageFixture f;
        f.service.delay(lookup, 1000);
        QVariant extra;
        if (kind == "draft")
            extra = QVariant::fromValue(Work{QStringLiteral("w9"), kind, pageParam("你好", 2), {}, {}});
        else if (kind == "template")
            extra = QVariant::fromValue(Template{QStringLiteral("t1"), 3, pageParam("你好", 2)});
        auto page = f.open(extra, false);
        auto opening = page->initSpeaker();
        const QString opened = kind == "none" ? QString() : QStringLiteral("你好");
        QCOMPARE(page->text(), opened);
        QVERIFY(spinUntil([&] { return f.service.count("GET", lookup) == 1; }));
        page->userEdited(opened + QStringLiteral("世界"), int(opened.size()) + 2, int(opened.size()) + 2);
        QVERIFY(!f.dubbing().editing());
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return opening.isReady(); }));
        QCOMPARE(f.editing().text, opened + QStringLiteral("世界"));
        QVERIFY(f.editing().speaker);
        QCOMPARE(page->text(), opened + QStringLiteral("世界"));
    }

    // Leaving a reopened draft before its voice has come: the leave waits for the opening, so the
    // draft is updated with its own settings (not a second draft with the defaults), and the
    // unsaved copy carries them too. A voice that could not be looked up is stored as it was.
    void leavingDuringTheOpeningStoresTheOpenedDraft_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("lookupFails");
        QTest::newRow("保存草稿") << true << false;
        QTest::newRow("直接退出") << false << false;
        QTest::newRow("保存草稿, the voice not found") << true << true;
        QTest::newRow("直接退出, the voice not found") << false << true;
    }
    void leavingDuringTheOpeningStoresTheOpenedDraft()
    {
        QFETCH(bool, save);
        QFETCH(bool, lookupFails);
        PageFixture f;
        const QString lookup = speakersPath; // ?ids=2
        f.service.delay(lookup, 1000);
        if (lookupFails)
            f.service.failNext("GET", lookup, 500, "internal_server_error");
        const QString id = f.content.works->add(QStringLiteral("draft"), QJsonObject{{"text", "旧的"}});
        TemplateParam param = pageParam(QStringLiteral("旧的"), 2);
        param.bgmVolume = 0.3;
        param.sampleRate = 16000;
        auto page = f.open(QVariant::fromValue(Work{id, QStringLiteral("draft"), param, {}, {}}), false);
        auto opening = page->initSpeaker();
        QVERIFY(spinUntil([&] { return f.service.count("GET", lookup) == 1; }));
        page->userEdited(QStringLiteral("旧的新的"), 4, 4);
        const int before = int(f.content.works->items.size());
        f.dialogs->answerNext(save);
        QVERIFY(f.router().handleBack());
        QVERIFY(f.router().isAsking());
        QCOMPARE(f.topName(), QStringLiteral("dubbing"));
        QCOMPARE(int(f.content.works->items.size()), before);
        // 保存草稿 shows that it saves while it waits.
        QCOMPARE(f.dialogs->shown.last().kind == FakeDialogService::Kind::Loading, save);
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return !f.router().isAsking(); }));
        QVERIFY(spinUntil([&] { return int(f.content.works->items.size()) == before + (save ? 0 : 1); }));
        const QJsonObject stored = save ? *f.content.works->find(id) : f.content.works->items.first();
        QCOMPARE(stored.value("status").toString(), save ? QStringLiteral("draft") : QStringLiteral("unsaved"));
        const QJsonObject body = stored.value("param").toObject();
        QCOMPARE(body.value("text").toString(), QStringLiteral("旧的新的"));
        QCOMPARE(body.value("speaker_id").toInt(), 2);
        if (lookupFails)
            QCOMPARE(body.value("sample_rate").toInt(), 16000);
        QCOMPARE(body.value("bgm_volume").toDouble(), 0.3);
        QCOMPARE(body.value("voice_loop_mode").toBool(), false);
        QVERIFY(f.router().rootStack().last().name != QStringLiteral("dubbing"));
    }

    void speakerZeroMakesNoDetailRequest()
    {
        PageFixture f;
        const auto shown = f.router().pushNamed(QStringLiteral("dubbing"),
                                                QVariant::fromValue(Template{QStringLiteral("t"), 0, pageParam("你好", 0)}));
        Q_UNUSED(shown);
        auto page = std::make_unique<DubbingPageState>();
        page->setContainer(&f.container);
        page->setArgs(f.router().rootStack().last().args);
        page->attach();
        f.service.clearRequests();
        awaitTask(page->initSpeaker());
        QCOMPARE(f.service.count("GET", speakersPath), 0);
        QVERIFY(!f.editing().speaker);
        QCOMPARE(f.editing().text, QStringLiteral("你好"));
    }

    // An editor without a voice (the template had none, or it did not load with the service
    // down): 完成并试听 says why nothing plays instead of doing nothing.
    void aPressWithoutAVoiceSaysSo_data()
    {
        QTest::addColumn<int>("speakerId");
        QTest::newRow("the template has no voice") << 0;
        QTest::newRow("the voice did not load") << 7;
    }
    void aPressWithoutAVoiceSaysSo()
    {
        QFETCH(int, speakerId);
        PageFixture f;
        f.service.dropConnection(speakersPath);
        auto page = f.open(QVariant::fromValue(Template{QStringLiteral("t"), 0, pageParam("你好", speakerId)}));
        QVERIFY(!f.editing().speaker);
        f.toaster->texts.clear();
        auto pressing = page->startPlayback(true);
        QVERIFY(spinUntil([&] { return pressing.isReady(); }));
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("请先选择配音员")});
        QVERIFY(!page->processingShown());
        QCOMPARE(f.service.count("POST", DubbingFixture::ttsPath), 0);
    }

    // A new dubbing opened with the service down has no voice and an empty strip: a failed list
    // is no answer. Once the service is back, 试听 says why nothing plays and asks for the voices
    // again (the strip's placeholder meanwhile), and the strip lists them.
    void aPressWithoutAVoiceAsksForTheVoicesAgain_data()
    {
        QTest::addColumn<QString>("down");
        QTest::newRow("the categories") << speakerCategoriesPath;
        QTest::newRow("the first category's voices") << speakersPath;
    }
    void aPressWithoutAVoiceAsksForTheVoicesAgain()
    {
        QFETCH(QString, down);
        PageFixture f;
        f.service.dropConnection(down);
        auto page = f.open();
        awaitTask(page->ensureStripLoaded()); // the strip's own load at the opening
        QVERIFY(!f.editing().speaker);
        QVERIFY(page->stripSpeakers().isEmpty());
        QVERIFY(!page->stripLoading());

        f.service.clearFaults(down);
        f.service.clearRequests();
        page->setText(QStringLiteral("你好"));
        f.toaster->texts.clear();
        auto pressing = page->startPlayback(false);
        QVERIFY(page->stripLoading());
        QVERIFY(spinUntil([&] { return pressing.isReady(); }));
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("请先选择配音员")});
        QVERIFY(spinUntil([&] { return !page->stripSpeakers().isEmpty(); }));
        QVERIFY(!page->stripLoading());
        QCOMPARE(f.service.count("GET", down), 1);
        QCOMPARE(f.service.count("POST", DubbingFixture::ttsPath), 0);
    }

    void aPendingMusicComesFromTheParam()
    {
        PageFixture f;
        TemplateParam param = pageParam("你好", 0);
        param.bgmUrl = QStringLiteral("https://cdn.example/m.mp3");
        auto page = f.open(QVariant::fromValue(Template{QStringLiteral("t"), 0, param}));
        QCOMPARE(f.editing().pendingBgmUrl, QStringLiteral("https://cdn.example/m.mp3"));
        QCOMPARE(f.editing().pendingBgmName, QString());
    }

    void choosingMusic_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("expectedStart");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("hasMusic");
        const QString held = QStringLiteral("https://cdn.example/a.mp3");
        QTest::newRow("same music keeps the start")
            << QVariant::fromValue(SelectMusicResult{QStringLiteral("晴天"), held}) << 4000 << true << true;
        QTest::newRow("another music starts at 0")
            << QVariant::fromValue(SelectMusicResult{QStringLiteral("雨天"), QStringLiteral("https://cdn.example/b.mp3")})
            << 0 << true << true;
        QTest::newRow("empty removes the music") << QVariant::fromValue(SelectMusicResult{}) << 4000 << false << false;
        QTest::newRow("no answer changes nothing") << QVariant() << 4000 << false << true;
    }
    void choosingMusic()
    {
        QFETCH(QVariant, answer);
        QFETCH(int, expectedStart);
        QFETCH(bool, pending);
        QFETCH(bool, hasMusic);
        PageFixture f;
        auto page = f.open();
        f.dubbing().setBgmResult(f.heldBgm());
        f.dubbing().updateMixParams(f.editing().mixParams.copyWith(std::nullopt, 4000));
        auto choosing = page->chooseBgmTask();
        f.answerPicker(QStringLiteral("musicPicker"), answer);
        awaitTask(choosing);
        QCOMPARE(f.editing().mixParams.bgmStartMs, expectedStart);
        QCOMPARE(f.editing().pendingBgmUrl.has_value(), pending);
        QCOMPARE(f.editing().bgmResult.has_value() || f.editing().pendingBgmUrl.has_value(), hasMusic);
        // An empty text starts no preview.
        QCOMPARE(f.service.count("POST", DubbingFixture::bgmPath), 0);
    }

    void correctionRoundTrip()
    {
        PageFixture f;
        auto page = f.open();
        // Empty text: refused.
        awaitTask(page->showCorrectionPageTask());
        QCOMPARE(f.toaster->texts.value(0), QStringLiteral("请输入配音内容"));
        page->setText(QStringLiteral("银行"));
        QCOMPARE(f.editing().text, QStringLiteral("银行"));
        // Unchanged answer: nothing happens.
        auto same = page->showCorrectionPageTask();
        f.answerPicker(QStringLiteral("textCorrection"), QStringLiteral("银行"));
        awaitTask(same);
        QCOMPARE(f.service.count("POST", DubbingFixture::ttsPath), 0);
        // A corrected reading: stored and previewed.
        auto corrected = page->showCorrectionPageTask();
        QCOMPARE(f.router().rootStack().last().args.value("text").toString(), QStringLiteral("银行"));
        f.answerPicker(QStringLiteral("textCorrection"), QStringLiteral("银[=yin2]行[=hang2]"));
        awaitTask(corrected);
        QCOMPARE(page->text(), QStringLiteral("银[=yin2]行[=hang2]"));
        QCOMPARE(f.editing().text, QStringLiteral("银[=yin2]行[=hang2]"));
        QVERIFY(spinUntil([&] { return f.service.count("POST", PlayerFixture::mixPath) == 1; }));
    }

    // A choice that changes nothing keeps what was made: the voice the editor has, picked again in
    // 选主播, or the same template applied again, keeps the synthesis (the time row, the waveforms,
    // 下载) and makes none; another voice is synthesised.
    void aChoiceThatChangesNothingKeepsTheSynthesis_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("syntheses");
        QTest::newRow("选主播, the same voice") << "sameVoice" << 0;
        QTest::newRow("the same template again") << "sameTemplate" << 0;
        QTest::newRow("选主播, another voice") << "otherVoice" << 1;
    }
    void aChoiceThatChangesNothingKeepsTheSynthesis()
    {
        QFETCH(QString, choice);
        QFETCH(int, syntheses);
        PageFixture f;
        const Template chosen{QStringLiteral("t"), 0, pageParam(QStringLiteral("你好"), 2)};
        auto page = f.open(QVariant::fromValue(chosen));
        f.previewOnce(*page);
        QVERIFY(page->hasSynthesis());
        f.service.clearRequests();
        if (choice == QLatin1String("sameTemplate")) {
            auto applying = page->chooseTemplateTask();
            f.answerPicker(QStringLiteral("templates"), QVariant::fromValue(chosen));
            awaitTask(applying);
        } else {
            const Speaker voice =
                choice == QLatin1String("sameVoice") ? *f.editing().speaker : DubbingFixture::speaker(7);
            auto choosing = page->chooseSpeakerTask();
            f.answerPicker(QStringLiteral("speakerPicker"), QVariant::fromValue(voice));
            awaitTask(choosing);
        }
        QVERIFY(spinUntil([&] { return !f.busy() && f.phase() == PlaybackPhase::playing; }));
        QCOMPARE(f.service.count("POST", DubbingFixture::ttsPath), syntheses);
        QVERIFY(page->hasSynthesis());
        QVERIFY(page->downloadEnabled());
        QVERIFY(!f.container.watch(needNewTtsProvider)->value());
        page->setText(QString());
    }

    void choosingASpeakerPreviewsWithIt()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        auto choosing = page->chooseSpeakerTask();
        f.answerPicker(QStringLiteral("speakerPicker"), QVariant::fromValue(DubbingFixture::speaker(7)));
        awaitTask(choosing);
        QCOMPARE(f.editing().speaker->id, 7);
        QVERIFY(spinUntil([&] { return f.service.count("POST", DubbingFixture::ttsPath) == 1; }));
        QCOMPARE(f.lastBody("POST", DubbingFixture::ttsPath).value("speaker_id"), 7);
    }

    // A template's voice that arrives late is dropped once a newer template took the editor, or
    // the editor left and another one opened: it would overwrite their voice and mix.
    void aLateTemplateVoiceIsDropped_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::newRow("a newer template") << false;
        QTest::newRow("the editor left") << true;
    }
    void aLateTemplateVoiceIsDropped()
    {
        QFETCH(bool, leave);
        PageFixture f;
        auto page = f.open();
        TemplateParam late = pageParam(QStringLiteral("旧的"), 2);
        late.bgmVolume = 0.1;
        TemplateParam newer = pageParam(QStringLiteral("新的"), 3);
        newer.bgmVolume = 0.7;
        f.service.delay(speakersPath, 1000);
        auto first = page->chooseTemplateTask();
        f.answerPicker(QStringLiteral("templates"), QVariant::fromValue(Template{QStringLiteral("a"), 0, late}));
        QVERIFY(spinUntil([&] { return f.service.count("GET", speakersPath) == 1; }));
        f.service.clearFaults(speakersPath);
        std::unique_ptr<DubbingPageState> next;
        if (leave) {
            page.reset();
            next = f.open(QVariant::fromValue(Template{QStringLiteral("b"), 0, newer}));
        } else {
            auto second = page->chooseTemplateTask();
            f.answerPicker(QStringLiteral("templates"), QVariant::fromValue(Template{QStringLiteral("b"), 0, newer}));
            awaitTask(second);
        }
        QCOMPARE(f.editing().speaker->id, 3);
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return first.isReady(); }));
        QCOMPARE(f.editing().speaker->id, 3);
        QCOMPARE(f.editing().mixParams.bgmVolume, 0.7);
        QCOMPARE(f.editing().text, QStringLiteral("新的"));
    }

    // A template's voice that arrives while 选音乐 covers the editor is applied, but previews
    // nothing there: the dubbing would play over the picker's list and its auditions.
    void aTemplatesLateVoicePlaysNothingUnderAPicker()
    {
        PageFixture f;
        auto page = f.open();
        TemplateParam param = pageParam(QStringLiteral("你好"), 2);
        param.bgmVolume = 0.2;
        f.service.delay(speakersPath, 1000);
        auto applying = page->chooseTemplateTask();
        f.answerPicker(QStringLiteral("templates"), QVariant::fromValue(Template{QStringLiteral("t"), 0, param}));
        QVERIFY(spinUntil([&] { return f.service.count("GET", speakersPath) == 1; }));
        auto choosing = page->chooseBgmTask();
        QCOMPARE(f.topName(), QStringLiteral("musicPicker"));
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return applying.isReady(); }));
        pumpEvents();
        QCOMPARE(f.editing().speaker->id, 2);
        QCOMPARE(f.editing().mixParams.bgmVolume, 0.2);
        QCOMPARE(f.service.count("POST", DubbingFixture::ttsPath), 0);
        QVERIFY(!f.previewHeld());
        QVERIFY(!page->processingShown());
        QVERIFY(!f.busy());
        QCOMPARE(f.topName(), QStringLiteral("musicPicker"));
        f.router().pop();
        awaitTask(choosing);
        QCOMPARE(f.service.count("POST", DubbingFixture::ttsPath), 0);
    }

    // A new mix asked for by 音频设置 or a waveform drag is the preview of the editor in sight:
    // when the editor leaves, or a page comes over it, before its answer, nothing plays (no
    // control on screen would stop it), nothing is said, and the editor is not left busy.
    void aRemixEndsWhenTheEditorIsLeftOrCovered_data()
    {
        QTest::addColumn<bool>("drag"); // else the settings sheet's slider
        QTest::addColumn<QString>("way");
        QTest::newRow("音频设置, back and 直接退出") << false << "back";
        QTest::newRow("音频设置, 选音乐 over it") << false << "musicPicker";
        QTest::newRow("drag, popToFirst") << true << "popToFirst";
        QTest::newRow("drag, 使用教程 over it") << true << "help";
        QTest::newRow("音频设置, the page destroyed") << false << "destroyed";
    }
    void aRemixEndsWhenTheEditorIsLeftOrCovered()
    {
        QFETCH(bool, drag);
        QFETCH(QString, way);
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        f.previewOnce(*page);
        QVERIFY(f.previewHeld());
        f.service.delay(PlayerFixture::mixPath, 1000);
        if (drag) {
            page->waveformDragStart();
            page->voiceDelayChanged(500);
        } else {
            page->setBgmVolume(0.3);
            page->settingsChangeEnd();
        }
        QVERIFY(spinUntil([&] { return f.service.count("POST", PlayerFixture::mixPath) == 2; }));
        QVERIFY(!f.previewHeld());
        std::optional<QCoro::Task<>> picking;
        if (way == QLatin1String("back")) {
            f.dialogs->answerNext(false);
            f.leave();
            QVERIFY(spinUntil([&] { return f.editorGone(); }));
        } else if (way == QLatin1String("musicPicker")) {
            picking = page->chooseBgmTask();
        } else if (way == QLatin1String("popToFirst")) {
            page->setText(QString());
            f.router().popToFirst();
        } else if (way == QLatin1String("help")) {
            page->openHelp();
        } else {
            page.reset();
        }
        const bool covered = way != QLatin1String("back") && way != QLatin1String("destroyed");
        QVERIFY(!covered || f.topName() != QLatin1String("dubbing"));
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return !f.requestOut(PlayerFixture::mixPath); }));
        pumpEvents();
        QVERIFY(!f.previewHeld());
        QVERIFY(f.playerService().status() != PlayerStatus::playing);
        QCOMPARE(f.phase(), PlaybackPhase::idle);
        QVERIFY(!f.busy());
        QVERIFY2(f.toaster->texts.isEmpty(), qPrintable(f.toaster->texts.join(QLatin1Char('|'))));
        if (picking) {
            f.router().pop();
            awaitTask(*picking);
        }
        if (page)
            page->setText(QString());
    }

    // The leave question, the export's name dialog and its panel are shown over silence: a new mix
    // asked for just before (an 音频设置 slider, then back or 下载) comes while one is open and does
    // not start under it; an editor that stays previews again.
    void aRemixDoesNotPlayUnderTheEditorsDialogs_data()
    {
        QTest::addColumn<QString>("over");
        QTest::newRow("the leave question") << "leave";
        QTest::newRow("作品名称") << "name";
        QTest::newRow("the export panel") << "export";
    }
    void aRemixDoesNotPlayUnderTheEditorsDialogs()
    {
        QFETCH(QString, over);
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        f.previewOnce(*page);
        f.service.delay(PlayerFixture::mixPath, 1000);
        page->setBgmVolume(0.3);
        page->settingsChangeEnd();
        QVERIFY(spinUntil([&] { return f.service.count("POST", PlayerFixture::mixPath) == 2; }));
        // Closed without an answer two seconds after it opened, or an export that takes as long
        // (after a purchase: no dialogs, the panel at once).
        f.dialogs->answerAfter(f.clock, 2s);
        std::optional<QCoro::Task<>> exporting;
        if (over == QLatin1String("leave")) {
            f.dialogs->answerNext(std::nullopt);
            f.router().handleBack();
            QVERIFY(spinUntil([&] { return f.questions() == 1; }));
        } else if (over == QLatin1String("name")) {
            f.dialogs->answerNext(std::nullopt);
            exporting = page->handleExportTask();
            QVERIFY(spinUntil([&] { return f.dialogs->shown.size() == 1; }));
        } else {
            f.service.delay(DubbingFixture::exportPath, 2000);
            exporting = page->handleExportTask(QStringLiteral("标题"));
            QVERIFY(page->exportShown());
            QVERIFY(spinUntil([&] { return f.service.count("POST", DubbingFixture::exportPath) == 1; }));
        }
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return !f.requestOut(PlayerFixture::mixPath); }));
        pumpEvents();
        QVERIFY(!f.previewHeld());
        QVERIFY(f.playerService().status() != PlayerStatus::playing);
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return !f.router().isAsking() && (!exporting || exporting->isReady()); }));
        if (over == QLatin1String("export")) {
            QVERIFY(spinUntil([&] { return f.topName() == QLatin1String("myWorks"); }));
            return;
        }
        QCOMPARE(f.topName(), QStringLiteral("dubbing"));
        f.service.clearFaults(PlayerFixture::mixPath);
        awaitTask(page->startPlayback(true));
        QVERIFY(spinUntil([&] { return f.previewHeld(); }));
        page->setText(QString());
    }

    // A page over the editor lets go of a paused preview that still arrives: back in the
    // editor, the press mixes anew instead of resuming the part that came, which would end early
    // and say "播放失败: 请求已取消".
    void aPausedPreviewLetGoUnderAPageIsMixedAnew()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        const TtsResult voice = f.heldTts();
        f.content.jobs->tts[voice.ttsId].durationMs = 4000;
        f.dubbing().setTtsResult(voice);
        f.container.read(ttsSnapshotProvider).save(TtsSnapshot::of(f.editing(), voice.ttsId));
        f.content.jobs->previewPieces = 4;
        f.content.jobs->pieceDelayMs = 1000; // the rest of the preview comes a second apart
        awaitTask(page->startPlayback(false));
        // Its first second comes and starts playing on the sockets alone: moving the clock
        // meanwhile would let the rest in too on a loaded machine, and a whole paused preview
        // rightly resumes.
        QVERIFY(QTest::qWaitFor([&] { return f.player().state().status == PlayerStatus::playing; }, 10000));
        awaitTask(page->startPlayback(false)); // pause
        QCOMPARE(f.player().state().status, PlayerStatus::paused);
        QVERIFY(f.requestOut(PlayerFixture::mixPath));
        page->openHelp();
        QCOMPARE(f.topName(), QStringLiteral("help"));
        QVERIFY(spinUntil([&] { return !f.requestOut(PlayerFixture::mixPath); }));
        pumpEvents();
        f.router().pop();
        f.content.jobs->pieceDelayMs = 0;
        awaitTask(page->startPlayback(false));
        // The new mix is on its way; the stand-in counts it once it has read it.
        QTRY_COMPARE(f.service.count("POST", PlayerFixture::mixPath), 2);
        QVERIFY(f.playUntil([&] { return f.player().state().status == PlayerStatus::stopped; }));
        QCOMPARE(f.toaster->texts.filter(QStringLiteral("播放失败")), QStringList());
        page->setText(QString());
    }

    // A new press (完成并试听, or a voice chip) while a remix is on its way owns the preview: the
    // remix never plays (under "语音合成中..."), and the panel with 取消 stays until the new
    // voice's mix plays.
    void aNewPressOwnsThePreviewOverARemix_data()
    {
        QTest::addColumn<bool>("chip");
        QTest::newRow("完成并试听") << false;
        QTest::newRow("a voice chip") << true;
    }
    void aNewPressOwnsThePreviewOverARemix()
    {
        QFETCH(bool, chip);
        PageFixture f;
        auto page = f.open();
        awaitTask(page->ensureStripLoaded());
        page->setText(QStringLiteral("你好"));
        awaitTask(page->startPlayback(false));
        const QString firstVoice = f.container.read(ttsSnapshotProvider).value()->ttsId;
        f.service.delay(DubbingFixture::ttsPath, 1000);
        page->setBgmVolume(0.3);
        page->settingsChangeEnd();
        const auto sounding = [&] {
            const PlayerStatus status = f.playerService().status();
            return status == PlayerStatus::loading || status == PlayerStatus::playing;
        };
        if (chip) {
            page->speakerTapped(page->stripSpeakers().value(1).toMap().value("id").toInt());
        } else {
            page->setText(QStringLiteral("你好吗"));
            page->handleDoneAndPlay();
        }
        // The remix's answer had its chance; the synthesis is still out.
        QVERIFY(spinUntil([&] {
            return !f.requestOut(PlayerFixture::mixPath) && f.service.count("POST", DubbingFixture::ttsPath) == 2;
        }));
        pumpEvents();
        f.play(100ms);
        QVERIFY(page->processingShown());
        QCOMPARE(page->processingMessage(), QStringLiteral("语音合成中..."));
        QVERIFY(!sounding());
        const int mixes = f.service.count("POST", PlayerFixture::mixPath);
        f.service.delay(PlayerFixture::mixPath, 1000);
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return f.service.count("POST", PlayerFixture::mixPath) == mixes + 1; }));
        pumpEvents();
        QVERIFY(page->processingShown());
        QCOMPARE(page->processingMessage(), QStringLiteral("混音中..."));
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return f.phase() == PlaybackPhase::playing; }));
        QVERIFY(!page->processingShown());
        QVERIFY(f.previewHeld());
        const QString voice = f.lastBody("POST", PlayerFixture::mixPath).value("tts_id").toString();
        QVERIFY(voice != firstVoice);
        QCOMPARE(voice, f.container.read(ttsSnapshotProvider).value()->ttsId);
        page->setText(QString());
    }

    // A voice redone because the service lost it during a remix is recorded with the text it was
    // made from: words typed while it was made still ask for a synthesis, so the next preview
    // voices them and the export asks for that preview first.
    void aVoiceRedoneDuringARemixIsRecordedAsMade()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        awaitTask(page->startPlayback(false));
        f.service.failNext("POST", PlayerFixture::mixPath, 404, QStringLiteral("tts_cache_expired"));
        f.service.delay(DubbingFixture::ttsPath, 1000);
        page->setBgmVolume(0.3);
        auto remixing = page->remixAfterMixParamsChange();
        QVERIFY(spinUntil([&] { return f.service.count("POST", DubbingFixture::ttsPath) == 2; }));
        page->userEdited(QStringLiteral("你好吗"), 3, 3);
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return remixing.isReady(); }));
        QCOMPARE(f.phase(), PlaybackPhase::playing);
        f.toaster->texts.clear();
        awaitTask(page->handleExportTask());
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("请播放试听最新效果")});
        QVERIFY(f.dialogs->shown.isEmpty());
        f.service.clearFaults(DubbingFixture::ttsPath);
        awaitTask(page->startPlayback(true));
        QCOMPARE(f.service.count("POST", DubbingFixture::ttsPath), 3);
        QCOMPARE(f.lastBody("POST", DubbingFixture::ttsPath).value("text").toString(),
                 SSMLConverter::toSSML(QStringLiteral("你好吗")));
        page->setText(QString());
    }

    // The purchase page that a quota error opens is the editor's: a page that came over the
    // editor in the pause before it goes first, and an editor that left opens nothing.
    void theQuotaPurchaseOpensOnlyOverTheEditor_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("covered by 使用教程") << "covered";
        QTest::newRow("left") << "left";
        QTest::newRow("covered, then its state destroyed") << "destroyed";
    }
    void theQuotaPurchaseOpensOnlyOverTheEditor()
    {
        QFETCH(QString, way);
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        awaitTask(page->startPlayback(false));
        f.service.failNext("POST", DubbingFixture::exportPath, 422, QStringLiteral("quota_exceeded"));
        awaitTask(page->handleExportTask(QStringLiteral("标题")));
        QVERIFY(f.dubbing().editing());
        if (way == QLatin1String("left")) {
            page->setText(QString());
            f.router().popToFirst();
        } else {
            [[maybe_unused]] auto shown = f.router().pushNamed(QStringLiteral("help"));
        }
        const QString onTop = f.topName();
        f.clock.advance(150ms);
        pumpEvents();
        QCOMPARE(f.topName(), onTop);
        if (way == QLatin1String("left")) {
            QCOMPARE(f.router().rootStack().size(), 1);
            return;
        }
        if (way == QLatin1String("destroyed"))
            page.reset();
        f.router().pop();
        if (!page) {
            pumpEvents();
            QCOMPARE(f.topName(), QStringLiteral("dubbing"));
            return;
        }
        QVERIFY(spinUntil([&] { return f.topName() == QLatin1String("purchasePackage"); }));
        f.router().pop();
        page->setText(QString());
    }

    // A sign-out while the editor's work runs ends that work without a word: no "请求已取消",
    // no "播放失败", no "背景音乐加载失败"; the panels close and the editor is not left busy.
    void aSignOutDuringTheEditorsWorkSaysNothing_data()
    {
        QTest::addColumn<QString>("work");
        QTest::newRow("export") << "export";
        QTest::newRow("preview's synthesis") << "synthesis";
        QTest::newRow("preview's music analysis") << "analysis";
        QTest::newRow("preview's mix") << "mix";
    }
    void aSignOutDuringTheEditorsWorkSaysNothing()
    {
        QFETCH(QString, work);
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        const bool voiced = work == QLatin1String("export") || work == QLatin1String("mix");
        if (voiced) {
            f.previewOnce(*page);
            page->setBgmVolume(0.3); // the next press mixes anew
        }
        f.content.jobs->pieceDelayMs = 500; // every job's events wait on the clock
        f.service.delay(PlayerFixture::mixPath, 1000);
        if (work == QLatin1String("analysis"))
            f.dubbing().setPendingBgm(QStringLiteral("https://cdn.example/a.mp3"), QStringLiteral("晴天"));
        f.toaster->texts.clear();
        QCoro::Task<> running = work == QLatin1String("export") ? page->handleExportTask(QStringLiteral("标题"))
                                                                : page->startPlayback(true);
        const QString path = work == QLatin1String("export")      ? DubbingFixture::exportPath
            : work == QLatin1String("analysis")                  ? DubbingFixture::bgmPath
            : work == QLatin1String("synthesis")                 ? DubbingFixture::ttsPath
                                                                  : PlayerFixture::mixPath;
        const int before = work == QLatin1String("mix") ? 1 : 0;
        QVERIFY(spinUntil([&] { return f.service.count("POST", path) == before + 1; }));
        QVERIFY(page->processingShown() || page->exportShown());
        QCoro::Task<> signingOut = f.auth().localLogout();
        awaitTask(signingOut);
        QVERIFY(spinUntil([&] { return running.isReady(); }));
        pumpEvents();
        QVERIFY2(f.toaster->texts.isEmpty(), qPrintable(f.toaster->texts.join(QLatin1Char('|'))));
        QVERIFY(!page->processingShown());
        QVERIFY(!page->exportShown());
        QVERIFY(f.dubbing().editing());
        QVERIFY(!f.busy());
        if (work == QLatin1String("analysis"))
            QVERIFY(f.editing().pendingBgmUrl);
        page->setText(QString());
    }

    void settingsChangeMixesAgainWithTheLastVoice()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        awaitTask(page->startPlayback(false));
        QCOMPARE(f.service.count("POST", PlayerFixture::mixPath), 1);
        QVERIFY(!page->processingShown());
        page->setBgmVolume(0.555);
        page->setVoiceVolume(0.2);
        awaitTask(page->remixAfterMixParamsChange());
        QCOMPARE(f.service.count("POST", PlayerFixture::mixPath), 2);
        QCOMPARE(f.service.count("POST", DubbingFixture::ttsPath), 1);
        const QJsonObject params = f.lastBody("POST", PlayerFixture::mixPath).value("params").toObject();
        QCOMPARE(params.value("voice_volume").toDouble(), 0.2);
        QCOMPARE(params.value("bgm_volume").toDouble(), 0.555);
    }

    // What the processing panel shows, in order (repeats folded); "closed" when it goes.
    void processingPanelShowsTheEditorsProgressThenTheMix()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        QStringList seen;
        connect(page.get(), &DubbingPageState::processingChanged, this, [&] {
            const QString now = page->processingShown()
                ? QStringLiteral("%1 %2").arg(page->processingMessage()).arg(page->processingProgress())
                : QStringLiteral("closed");
            if (seen.value(seen.size() - 1) != now)
                seen.append(now);
        });
        auto pressing = page->startPlayback(false);
        QVERIFY(page->processingShown());
        QVERIFY(spinUntil([&] { return pressing.isReady(); }));
        QCOMPARE(seen.value(0), QStringLiteral("处理中... 0"));
        const QStringList fromSynthesis = seen.mid(seen.indexOf(QStringLiteral("语音合成中... 0")));
        QCOMPARE(fromSynthesis, (QStringList{"语音合成中... 0", "开始合成 0", "合成中 50", "合成完成 100", "混音中... 0",
                                             "closed"}));
        QCOMPARE(int(f.container.watch(playbackOrchestratorProvider)->state().phase), int(PlaybackPhase::playing));
    }

    void processingPanelClosesAndOpensAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("phase");
        QTest::newRow("its cancel") << "cancel" << int(PlaybackPhase::cancelled);
        QTest::newRow("a back request cancels") << "back" << int(PlaybackPhase::cancelled);
        QTest::newRow("a failed synthesis") << "tts error" << int(PlaybackPhase::error);
        QTest::newRow("a failed mix") << "mix error" << int(PlaybackPhase::error);
    }
    void processingPanelClosesAndOpensAgain()
    {
        QFETCH(QString, how);
        QFETCH(int, phase);
        PageFixture f;
        const bool cancels = how == QLatin1String("cancel") || how == QLatin1String("back");
        if (cancels)
            f.content.jobs->pieceDelayMs = 500; // the synthesis waits on the clock, which stays
        if (how == QLatin1String("tts error"))
            f.service.failNext("POST", DubbingFixture::ttsPath, 500, QStringLiteral("internal_server_error"));
        if (how == QLatin1String("mix error"))
            f.service.failNext("POST", PlayerFixture::mixPath, 500, QStringLiteral("internal_server_error"));
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        auto pressing = page->startPlayback(false);
        QVERIFY(page->processingShown());
        if (cancels) {
            QVERIFY(spinUntil([&] { return f.service.count("POST", DubbingFixture::ttsPath) == 1; }));
            QVERIFY(page->processingShown());
            if (how == QLatin1String("cancel"))
                page->cancelProcessing();
            else
                QVERIFY(f.router().handleBack());
            QVERIFY(!page->processingShown());
        }
        QVERIFY(spinUntil([&] { return pressing.isReady(); }));
        QVERIFY(!page->processingShown());
        QCOMPARE(int(f.container.watch(playbackOrchestratorProvider)->state().phase), phase);
        QCOMPARE(f.topName(), QStringLiteral("dubbing")); // the editor stays
        if (phase == int(PlaybackPhase::cancelled))
            QCOMPARE(f.service.count("POST", PlayerFixture::mixPath), 0);

        // The next press opens the panel again, which stays while the work runs.
        auto again = page->startPlayback(false);
        QVERIFY(page->processingShown());
        if (cancels) {
            QVERIFY(spinUntil([&] { return f.service.count("POST", DubbingFixture::ttsPath) == 2; }));
            QVERIFY(page->processingShown());
            page->cancelProcessing();
        }
        QVERIFY(spinUntil([&] { return again.isReady(); }));
        QVERIFY(!page->processingShown());
        if (!cancels)
            QCOMPARE(f.container.watch(playbackOrchestratorProvider)->state().phase, PlaybackPhase::playing);
    }

    void aResumeShowsNoPanel()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        awaitTask(page->startPlayback(false));
        QVERIFY(f.playUntil([&] { return f.player().state().status == PlayerStatus::playing; }));
        awaitTask(page->startPlayback(false)); // pause
        QCOMPARE(f.player().state().status, PlayerStatus::paused);
        QSignalSpy panel(page.get(), &DubbingPageState::processingChanged);
        awaitTask(page->startPlayback(false)); // resume
        QCOMPARE(f.player().state().status, PlayerStatus::playing);
        QCOMPARE(panel.count(), 0);
        QCOMPARE(f.service.count("POST", PlayerFixture::mixPath), 1);
    }

    void formatTime_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("negative") << qint64(-5) << "00:00";
        QTest::newRow("under a minute") << qint64(59999) << "00:59";
        QTest::newRow("an hour") << qint64(3600000) << "60:00";
        QTest::newRow("long") << qint64(125 * 60000) << "125:00";
    }
    void formatTime()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(DubbingPageState::formatTime(ms), text);
    }

    void settingsTexts()
    {
        QCOMPARE(DubbingPageState::percentText(0.555), QStringLiteral("56"));
        QCOMPARE(DubbingPageState::percentText(0), QStringLiteral("0"));
        QCOMPARE(DubbingPageState::gapText(3000), QStringLiteral("3s"));
        QCOMPARE(DubbingPageState::gapText(2500), QStringLiteral("3s"));
        PageFixture f;
        auto page = f.open();
        page->setVoiceSpeed(1.03);
        QCOMPARE(f.editing().mixParams.voiceSpeed, 1.05);
        page->setVoiceSpeed(2.0);
        QCOMPARE(f.editing().mixParams.voiceSpeed, 1.2);
        page->setVoiceGapMs(45000);
        QCOMPARE(f.editing().mixParams.voiceGapMs, 30000);
    }

    // The voice's picture in the bar and in the strip comes only from a web link of the service.
    void speakerPicturesTakeOnlyWebLinks()
    {
        PageFixture f;
        for (QJsonObject &speaker : f.content.speakers->speakers)
            speaker.insert("avatar", "file:///etc/passwd");
        auto page = f.open();
        awaitTask(page->ensureStripLoaded());
        QVERIFY(page->currentSpeakerId() > 0);
        QCOMPARE(page->speakerAvatar(), QString());
        const QVariantList strip = page->stripSpeakers();
        QVERIFY(!strip.isEmpty());
        for (const QVariant &chip : strip)
            QCOMPARE(chip.toMap().value("avatar").toString(), QString());
    }

    void stripTapsTakeANewSpeakerOnly()
    {
        PageFixture f;
        auto page = f.open();
        awaitTask(page->ensureStripLoaded());
        const QVariantList strip = page->stripSpeakers();
        QVERIFY(strip.size() >= 2);
        const int current = page->currentSpeakerId();
        QCOMPARE(strip.first().toMap().value("id").toInt(), current);
        page->speakerTapped(current); // the selected chip does nothing
        QCOMPARE(f.editing().speaker->id, current);
        const int other = strip.at(1).toMap().value("id").toInt();
        page->speakerTapped(other);
        QCOMPARE(f.editing().speaker->id, other);
        QCOMPARE(f.service.count("POST", DubbingFixture::ttsPath), 0); // no text: no preview
    }

    // The strip centres the voice when its id's change is announced: an edit or a progress event
    // announces none, so a strip the user scrolled stays where it is.
    void theVoiceIsAnnouncedOnlyWhenItChanges()
    {
        PageFixture f;
        auto page = f.open();
        const QMetaObject *meta = page->metaObject();
        QSignalSpy announced(page.get(), meta->property(meta->indexOfProperty("currentSpeakerId")).notifySignal());
        page->setText(QStringLiteral("你好"));
        f.dubbing().setProcessing(true, QStringLiteral("合成中"));
        f.dubbing().setProcessing(false, QString());
        QCOMPARE(announced.count(), 0);
        f.dubbing().updateSpeaker(DubbingFixture::speaker(7));
        QCOMPARE(announced.count(), 1);
        QCOMPARE(page->currentSpeakerId(), 7);
    }

    void exportIsRefusedWithoutTheLatestPreview_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("toast");
        QTest::newRow("no synthesis") << "none" << "请先合成语音";
        QTest::newRow("text changed since") << "changed" << "请播放试听最新效果";
    }
    void exportIsRefusedWithoutTheLatestPreview()
    {
        QFETCH(QString, setup);
        QFETCH(QString, toast);
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        if (setup == "changed") {
            awaitTask(page->startPlayback(false));
            page->setText(QStringLiteral("你好吗"));
        }
        awaitTask(page->handleExportTask());
        QCOMPARE(f.toaster->texts.value(f.toaster->texts.size() - 1), toast);
        QVERIFY(f.dialogs->shown.isEmpty());
    }

    void exportAsksForANameAndLeadsToTheWorks()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        awaitTask(page->startPlayback(false));
        f.dialogs->answerNext(QStringLiteral("我的作品"));
        f.dialogs->answerNext(false);
        QList<int> percents;
        connect(page.get(), &DubbingPageState::exportChanged, this, [&] {
            if (page->exportShown())
                percents.append(page->exportPercent());
        });
        awaitTask(page->handleExportTask());
        QVERIFY(spinUntil([&] { return f.topName() == QLatin1String("myWorks"); }));
        QCOMPARE(f.lastBody("POST", DubbingFixture::exportPath).value("title"), QStringLiteral("我的作品"));
        QVERIFY(!page->exportShown());
        QVERIFY(!percents.isEmpty());
        QCOMPARE(percents.first(), 0);
        const QVariantMap args = f.router().rootStack().last().args;
        QVERIFY(!f.router().rootStack().isEmpty());
        Q_UNUSED(args);
    }

    // An export keeps its voice on show: the bar's name and avatar, and the strip's tick.
    void anExportKeepsItsVoiceOnShow()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        awaitTask(page->startPlayback(false));
        const QString name = page->speakerName();
        const QString avatar = page->speakerAvatar();
        const int id = page->currentSpeakerId();
        QVERIFY(id > 0);
        f.content.jobs->pieceDelayMs = 500; // the export's events wait on the clock
        auto exporting = page->handleExportTask(QStringLiteral("标题"));
        QVERIFY(spinUntil([&] { return std::holds_alternative<DubbingStateExporting>(f.dubbing().state()); }));
        QCOMPARE(page->speakerName(), name);
        QCOMPARE(page->speakerAvatar(), avatar);
        QCOMPARE(page->currentSpeakerId(), id);
        QCOMPARE(page->stripSpeakers().value(0).toMap().value("id").toInt(), id);
        QVERIFY(spinUntil([&] {
            f.clock.advance(500ms);
            return exporting.isReady();
        }));
    }

    // The service lost the voice (its cache expired, or it restarted): the export synthesises it
    // again in the editing state and exports once more. Its panel closes at that editing state and
    // stays closed; the export goes on to the works, and leaving is refused meanwhile.
    void anExportThatRedoesTheVoiceGoesOnWithoutItsPanel()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        awaitTask(page->startPlayback(false));
        f.service.failNext("POST", DubbingFixture::exportPath, 404, QStringLiteral("tts_cache_expired"));
        f.service.clearRequests();
        QStringList shown; // the panel's changes: "closed while editing", then any showing again
        bool heldWhileClosed = false;
        connect(page.get(), &DubbingPageState::exportChanged, this, [&] {
            if (!page->exportShown() && f.dubbing().editing() && shown.isEmpty()) {
                shown.append(QStringLiteral("closed while editing"));
                heldWhileClosed = page->holdsSomething() && page->refuseOrCancelWork();
            } else if (page->exportShown() && !shown.isEmpty()) {
                shown.append(QStringLiteral("shown again"));
            }
        });
        awaitTask(page->handleExportTask(QStringLiteral("标题")));
        QCOMPARE(f.service.count("POST", DubbingFixture::ttsPath), 1);
        QCOMPARE(f.service.count("POST", DubbingFixture::exportPath), 2);
        QCOMPARE(shown, QStringList{QStringLiteral("closed while editing")});
        QVERIFY(heldWhileClosed);
        QVERIFY(f.toaster->texts.contains(QStringLiteral("正在导出，请稍候")));
        QVERIFY(spinUntil([&] { return f.topName() == QLatin1String("myWorks"); }));
        QVERIFY(!page->exportShown());
    }

    void quotaErrorBuysAndExportsAgainUnderTheSameTitle()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        awaitTask(page->startPlayback(false));
        f.service.failNext("POST", DubbingFixture::exportPath, 422, QStringLiteral("quota_exceeded"));
        f.dialogs->answerNext(QStringLiteral("标题"));
        f.dialogs->answerNext(false);
        awaitTask(page->handleExportTask());
        QVERIFY(f.dubbing().editing());
        f.clock.advance(150ms);
        f.answerPicker(QStringLiteral("purchasePackage"), true);
        QVERIFY(spinUntil([&] { return f.service.count("POST", DubbingFixture::exportPath) == 2; }));
        QCOMPARE(f.lastBody("POST", DubbingFixture::exportPath).value("title"), QStringLiteral("标题"));
        QCOMPARE(f.dialogs->shown.size(), 2); // no dialogs the second time
    }

    void anotherExportErrorToastsAndEditingGoesOn()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        awaitTask(page->startPlayback(false));
        f.service.failNext("POST", DubbingFixture::exportPath, 500, QStringLiteral("internal_server_error"),
                           QStringLiteral("导出失败了"));
        f.dialogs->answerNext(QStringLiteral("标题"));
        f.dialogs->answerNext(false);
        awaitTask(page->handleExportTask());
        QVERIFY(spinUntil([&] { return f.toaster->texts.contains(QStringLiteral("导出失败了")); }));
        QVERIFY(f.dubbing().editing());
        page->setText(QStringLiteral("你好啊"));
        QCOMPARE(f.editing().text, QStringLiteral("你好啊"));
    }

    // An export that finds its voice or music gone and cannot make it again says so once, and the
    // editor is the user's again: typing reaches it, 下载 can be tried again, and 保存草稿 updates
    // the draft it came from.
    void anExportWhoseRecoveryFailsLeavesTheEditorWorking_data()
    {
        QTest::addColumn<bool>("music");
        QTest::addColumn<QString>("said");
        QTest::newRow("the voice cannot be made again") << false << "合成失败了";
        QTest::newRow("the music cannot be analysed again") << true << "素材已过期";
    }
    void anExportWhoseRecoveryFailsLeavesTheEditorWorking()
    {
        QFETCH(bool, music);
        QFETCH(QString, said);
        PageFixture f;
        const QString id = f.content.works->add(QStringLiteral("draft"), QJsonObject{{"text", "旧的"}});
        auto page = f.open(QVariant::fromValue(Work{id, QStringLiteral("draft"), pageParam("旧的", 2), {}, {}}));
        page->setText(QStringLiteral("你好"));
        awaitTask(page->startPlayback(false));
        QVERIFY(f.editing().ttsResult);
        if (music)
            f.dubbing().setBgmResult(f.heldBgm());
        f.service.failNext("POST", DubbingFixture::exportPath, 404,
                           music ? QStringLiteral("bgm_cache_expired") : QStringLiteral("tts_cache_expired"),
                           QStringLiteral("素材已过期"));
        f.service.failNext("POST", music ? DubbingFixture::bgmPath : DubbingFixture::ttsPath, 500,
                           QStringLiteral("internal_server_error"), QStringLiteral("合成失败了"));
        f.service.clearRequests();
        const qsizetype toastsBefore = f.toaster->texts.size();

        awaitTask(page->handleExportTask(QStringLiteral("标题")));
        QCOMPARE(f.service.count("POST", DubbingFixture::exportPath), 1);
        QCOMPARE(f.service.count("POST", music ? DubbingFixture::bgmPath : DubbingFixture::ttsPath), 1);
        QStringList toasts = f.toaster->texts.mid(toastsBefore);
        toasts.removeAll(QStringLiteral("未找到音频输出设备，试听将无声播放")); // the preview's, on this machine
        QCOMPARE(toasts, QStringList{said});
        QVERIFY(f.dubbing().editing());
        QVERIFY(page->isEditing());
        QVERIFY(page->downloadEnabled());
        QVERIFY(!page->exportShown());
        page->setText(QStringLiteral("新的"));
        QCOMPARE(f.editing().text, QStringLiteral("新的"));

        const int before = int(f.content.works->items.size());
        f.dialogs->answerNext(true);
        f.leave();
        QCOMPARE(int(f.content.works->items.size()), before);
        QCOMPARE(f.content.works->find(id)->value("param").toObject().value("text").toString(), QStringLiteral("新的"));
    }

    void leaving_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QVariant>>("choice");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("stored"); // status of the stored copy, "" for none
        QTest::newRow("blank text closes at once") << "  " << std::optional<QVariant>() << true << true << "";
        QTest::newRow("save a draft") << "你好" << std::optional<QVariant>(true) << true << true << "draft";
        QTest::newRow("leave: unsaved copy") << "你好" << std::optional<QVariant>(false) << true << true << "unsaved";
        QTest::newRow("leave signed out: nothing") << "你好" << std::optional<QVariant>(false) << false << true << "";
        QTest::newRow("closed: stay") << "你好" << std::optional<QVariant>() << true << false << "";
        QTest::newRow("save signed out: login") << "你好" << std::optional<QVariant>(true) << false << false << "";
    }
    void leaving()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QVariant>, choice);
        QFETCH(bool, signedIn);
        QFETCH(bool, closes);
        QFETCH(QString, stored);
        PageFixture f(signedIn);
        auto page = f.open();
        page->setText(text);
        f.dialogs->answerNext(choice);
        const int worksBefore = int(f.content.works->items.size());
        f.leave();
        QVERIFY(spinUntil([&] { return f.editorGone() == closes; }));
        if (!closes)
            QCOMPARE(f.topName(), signedIn ? QStringLiteral("dubbing") : QStringLiteral("login"));
        if (!stored.isEmpty()) {
            QVERIFY(spinUntil([&] { return int(f.content.works->items.size()) == worksBefore + 1; }));
            QCOMPARE(f.content.works->items.first().value("status").toString(), stored);
        } else {
            QCOMPARE(int(f.content.works->items.size()), worksBefore);
        }
        QCOMPARE(f.dialogs->shown.isEmpty(), text.trimmed().isEmpty());
    }

    // The window's close while the leave question is open (asked by the close or by a back key)
    // waits for that answer: one question; the window goes when the answer let the editor go, and
    // after a stay the next close asks again.
    void aCloseDuringTheLeaveQuestionWaitsForIt_data()
    {
        QTest::addColumn<bool>("askedByClose");
        QTest::addColumn<std::optional<QVariant>>("choice");
        QTest::addColumn<bool>("closes");
        QTest::newRow("close, close, leave") << true << std::optional<QVariant>(false) << true;
        QTest::newRow("close, close, save") << true << std::optional<QVariant>(true) << true;
        QTest::newRow("close, close, stay") << true << std::optional<QVariant>() << false;
        QTest::newRow("back, close, leave") << false << std::optional<QVariant>(false) << true;
        QTest::newRow("back, close, stay") << false << std::optional<QVariant>() << false;
    }
    void aCloseDuringTheLeaveQuestionWaitsForIt()
    {
        QFETCH(bool, askedByClose);
        QFETCH(std::optional<QVariant>, choice);
        QFETCH(bool, closes);
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        int &windowCloses = f.countWindowCloses();
        f.dialogs->answerAfter(f.clock, 1s);
        f.dialogs->answerNext(choice);
        if (askedByClose)
            QVERIFY(f.router().interceptWindowClose());
        else
            QVERIFY(f.router().handleBack());
        QCOMPARE(f.questions(), 1);
        QVERIFY(f.router().interceptWindowClose());
        QCOMPARE(f.questions(), 1);
        QCOMPARE(windowCloses, 0);
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return closes ? windowCloses == 1 : !f.router().isAsking(); }));
        // A back request's answer takes the editor; the window's close takes the window alone.
        QCOMPARE(f.editorGone(), closes && !askedByClose);
        QCOMPARE(f.router().interceptWindowClose(), !closes);
        QCOMPARE(f.questions(), closes ? 1 : 2);
        QCOMPARE(windowCloses, closes ? 1 : 0);
        if (!closes)
            page->setText(QString());
    }

    // The window's close answered 保存草稿 or 直接退出, the service slow: the window goes once the
    // save has ended, not before. 保存草稿 saves under its loading dialog before the answer counts;
    // 直接退出 counts at once and the window says it saves meanwhile. A save that fails closes too.
    void aCloseThatLeavesWaitsForTheSave_data()
    {
        QTest::addColumn<bool>("saveDraft");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("signOut"); // while the copy is saved: it was the account's
        QTest::newRow("直接退出") << false << false << false;
        QTest::newRow("直接退出, the save fails") << false << true << false;
        QTest::newRow("直接退出, signed out meanwhile") << false << false << true;
        QTest::newRow("保存草稿") << true << false << false;
    }
    void aCloseThatLeavesWaitsForTheSave()
    {
        QFETCH(bool, saveDraft);
        QFETCH(bool, fails);
        QFETCH(bool, signOut);
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        int &windowCloses = f.countWindowCloses();
        f.service.delay(worksPath, 300);
        if (fails)
            f.service.failNext("POST", worksPath, 500, QStringLiteral("internal_server_error"));
        f.dialogs->answerNext(saveDraft);
        QVERIFY(f.router().interceptWindowClose());
        QVERIFY(spinUntil([&] { return f.service.count("POST", worksPath) == 1; }));
        QCOMPARE(f.router().isClosingWindow(), !saveDraft);
        if (!saveDraft)
            QCOMPARE(f.router().closingWindowText(), QStringLiteral("正在保存…"));
        if (signOut) {
            // The session's end ends the save at once: the window goes.
            [[maybe_unused]] auto out = f.container.read(authProvider).logout();
            QVERIFY(spinUntil([&] { return windowCloses == 1; }));
            QVERIFY(!f.router().isClosingWindow());
            page->setText(QString());
            return;
        }
        f.clock.advance(299ms);
        QCoreApplication::processEvents();
        QCOMPARE(windowCloses, 0);
        f.clock.advance(1ms);
        QVERIFY(spinUntil([&] { return windowCloses == 1; }));
        QVERIFY(!f.router().isClosingWindow());
        if (!fails)
            QCOMPARE(f.content.works->items.first().value("status").toString(),
                     saveDraft ? QStringLiteral("draft") : QStringLiteral("unsaved"));
        page->setText(QString());
    }

    // Every navigation that would remove the editor holding text asks over whatever is on top
    // (a picker stays with what it holds): stay leaves every stack as it was; 直接退出 makes the
    // navigation at once, the unsaved copy saved after it, and a page opened since stays.
    void leavingByEveryNavigation_data() { leavenav::addRows(); }
    void leavingByEveryNavigation()
    {
        QFETCH(QString, navigation);
        QFETCH(bool, leave);
        QFETCH(bool, pageAbove);
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        const int worksBefore = int(f.content.works->items.size());
        leavenav::Subject subject;
        subject.router = &f.router();
        subject.routeAbove = QStringLiteral("speakerPicker");
        subject.scriptAnswer = [&](bool leaves) { f.dialogs->answerNext(leaves ? std::optional<QVariant>(false) : std::nullopt); };
        subject.questions = [&] { return f.questions(); };
        subject.holdWork = [&] { f.service.delay(worksPath, 1000); };
        subject.releaseWork = [&] {
            QVERIFY(spinUntil([&] { return f.service.count("POST", worksPath) == 1; }));
            f.clock.advance(1s);
        };
        subject.workDone = [&] { return int(f.content.works->items.size()) == worksBefore + 1; };
        subject.spin = [](std::function<bool()> done) { return spinUntil(done); };
        leavenav::check(subject, navigation, leave, pageAbove);
        if (!QTest::currentTestFailed() && leave && subject.workDone())
            QCOMPARE(f.content.works->items.first().value("status").toString(), QStringLiteral("unsaved"));
        if (page)
            page->setText(QString());
    }

    // A page that comes over the editor while it is asked (a login for a lost sign-in, a page a
    // link opened) drops the navigation: the editor stays with its text under that page, and
    // nothing runs once that page has gone. 保存草稿 has saved its draft by then.
    void aPageOpenedWhileAskedKeepsTheEditor_data()
    {
        QTest::addColumn<bool>("saveDraft");
        QTest::addColumn<bool>("coverWhileSaving"); // else while the question is open
        QTest::newRow("直接退出") << false << false;
        QTest::newRow("保存草稿, covered while asked") << true << false;
        QTest::newRow("保存草稿, covered while saving") << true << true;
    }
    void aPageOpenedWhileAskedKeepsTheEditor()
    {
        QFETCH(bool, saveDraft);
        QFETCH(bool, coverWhileSaving);
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        const int worksBefore = int(f.content.works->items.size());
        f.service.delay(worksPath, 300);
        f.dialogs->answerAfter(f.clock, 1s);
        f.dialogs->answerNext(saveDraft);
        QVERIFY(f.router().handleBack());
        const auto cover = [&] { [[maybe_unused]] auto shown = f.router().pushNamed(QStringLiteral("help")); };
        if (!coverWhileSaving)
            cover();
        f.clock.advance(1s);
        if (saveDraft) {
            QVERIFY(spinUntil([&] { return f.service.count("POST", worksPath) == 1; }));
            if (coverWhileSaving)
                cover();
            f.clock.advance(300ms);
        }
        QVERIFY(spinUntil([&] { return !f.router().isAsking(); }));
        QCOMPARE(f.topName(), QStringLiteral("help"));
        QVERIFY(!f.editorGone());
        QCOMPARE(page->text(), QStringLiteral("你好"));
        QCOMPARE(int(f.content.works->items.size()), worksBefore + (saveDraft ? 1 : 0));
        QVERIFY(f.router().pop());
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return f.topName() == QLatin1String("dubbing"); }));
        QCoreApplication::processEvents();
        QCOMPARE(f.topName(), QStringLiteral("dubbing"));
        QCOMPARE(int(f.content.works->items.size()), worksBefore + (saveDraft ? 1 : 0));
        page->setText(QString());
    }

    // An export that ends while another page covers the editor: 作品 takes the editor's place once
    // that page has gone, not the covering page's.
    void anExportEndingUnderAnotherPageOpensTheWorksOnceShown()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        awaitTask(page->startPlayback(false));
        // A page comes over the editor as the export starts.
        std::optional<QCoro::Task<QVariant>> covering;
        connect(&f.dubbing(), &DubbingNotifier::stateChanged, page.get(), [&] {
            if (!covering && std::holds_alternative<DubbingStateExporting>(f.dubbing().state()))
                covering = f.router().pushNamed(QStringLiteral("help"));
        });
        awaitTask(page->handleExportTask(QStringLiteral("标题")));
        QVERIFY(covering);
        QCoreApplication::processEvents();
        QCOMPARE(f.topName(), QStringLiteral("help"));
        QVERIFY(f.router().pop());
        QVERIFY(spinUntil([&] { return f.topName() == QLatin1String("myWorks"); }));
        QVERIFY(f.editorGone());
        QCOMPARE(f.router().rootStack().size(), 2);
    }

    // Every way out of an editor with text asks, wherever it comes from: a popup's jump to a tab
    // waits for the leave question and follows the answer; a stay drops the jump.
    void aPopupsJumpAsksToLeaveTheEditor_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<std::optional<QVariant>>("choice");
        QTest::addColumn<QString>("stored"); // status of the stored copy, "" for none
        QTest::newRow("作品, 直接退出") << "/works" << std::optional<QVariant>(false) << "unsaved";
        QTest::newRow("首页, 保存草稿") << "/home" << std::optional<QVariant>(true) << "draft";
        QTest::newRow("我的, stay") << "/profile" << std::optional<QVariant>() << "";
        QTest::newRow("设备, 直接退出") << "/device" << std::optional<QVariant>(false) << "unsaved";
    }
    void aPopupsJumpAsksToLeaveTheEditor()
    {
        QFETCH(QString, location);
        QFETCH(std::optional<QVariant>, choice);
        QFETCH(QString, stored);
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        const int worksBefore = int(f.content.works->items.size());
        f.dialogs->answerAfter(f.clock, 1s);
        f.dialogs->answerNext(choice);
        const auto popup = f.runPopupJump(location);
        QCoreApplication::processEvents();
        // Asked, and nothing has gone yet.
        QCOMPARE(f.dialogs->shown.size(), 1);
        QCOMPARE(f.dialogs->shown.first().args.value("content").toString(),
                 QStringLiteral("当前作品未保存，保存草稿便于下次编辑"));
        QCOMPARE(f.topName(), QStringLiteral("dubbing"));
        f.clock.advance(1s);
        const bool leaves = !stored.isEmpty();
        QVERIFY(spinUntil([&] { return int(f.content.works->items.size()) == worksBefore + (leaves ? 1 : 0)
                                       && f.editorGone() == leaves && f.router().location() == (leaves ? location : QStringLiteral("/dubbing")); }));
        if (leaves)
            QCOMPARE(f.content.works->items.first().value("status").toString(), stored);
        else
            page->setText(QString());
    }

    // The editor going while its leave question is open, with a window close waiting on it: the
    // answer that comes after touches nothing of it and saves nothing.
    void theEditorGoingWhileItAsksToLeave_data()
    {
        QTest::addColumn<std::optional<QVariant>>("choice");
        QTest::newRow("leave") << std::optional<QVariant>(false);
        QTest::newRow("save") << std::optional<QVariant>(true);
        QTest::newRow("stay") << std::optional<QVariant>();
    }
    void theEditorGoingWhileItAsksToLeave()
    {
        QFETCH(std::optional<QVariant>, choice);
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        f.dialogs->answerAfter(f.clock, 1s);
        f.dialogs->answerNext(choice);
        QVERIFY(f.router().interceptWindowClose());
        QVERIFY(f.router().interceptWindowClose());
        page.reset();
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return !f.dialogs->shown.first().open; }));
        QCOMPARE(f.dialogs->shown.size(), 1);
        QVERIFY(f.service.requests().isEmpty());
    }

    // What the playback bar and the settings sheet show as the editor state changes.
    void barAndSheetFollowTheEditor()
    {
        PageFixture f;
        auto page = f.open();
        QVERIFY(!page->downloadEnabled()); // no synthesis yet
        f.dubbing().setTtsResult(f.heldTts());
        QVERIFY(page->downloadEnabled());
        f.dubbing().setProcessing(true, QStringLiteral("合成中"));
        QVERIFY(!page->downloadEnabled());
        QVERIFY(page->hasMixSettings());
        f.dubbing().initEditing(std::nullopt, QString());
        QCOMPARE(page->speakerName(), QStringLiteral("选择主播"));
        QCOMPARE(page->speakerAvatar(), QString());
        f.dubbing().updateMixParams(f.editing().mixParams.copyWith(std::nullopt, std::nullopt, 0.3));
        QCOMPARE(page->voiceVolume(), 0.3);
        f.dubbing().reset();
        QVERIFY(!page->hasMixSettings());
    }

    // Back, then the leave dialog closed without a choice: the editor stays with its preview
    // stopped, and the next press plays it again.
    void backThenStayLeavesThePreviewStopped()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好"));
        awaitTask(page->startPlayback(false));
        QVERIFY(spinUntil([&] { return f.player().state().status == PlayerStatus::playing; }));
        f.dialogs->answerNext(std::nullopt);
        f.leave();
        QCOMPARE(f.topName(), QStringLiteral("dubbing"));
        QCOMPARE(f.playerService().status(), PlayerStatus::stopped);
        QCOMPARE(page->playerStatus(), int(PlayerStatus::stopped));
        awaitTask(page->startPlayback(false));
        QVERIFY(spinUntil([&] { return f.playerService().status() == PlayerStatus::playing; }));
        QCOMPARE(page->playerStatus(), int(PlayerStatus::playing));
        page->setText(QString()); // nothing to save on the way out
    }

    void aReopenedDraftIsUpdated()
    {
        PageFixture f;
        const QString id = f.content.works->add(QStringLiteral("draft"), QJsonObject{{"text", "旧的"}});
        auto page = f.open(QVariant::fromValue(Work{id, QStringLiteral("draft"), pageParam("旧的"), {}, {}}));
        page->setText(QStringLiteral("新的"));
        const int before = int(f.content.works->items.size());
        f.dialogs->answerNext(true);
        f.leave();
        QCOMPARE(int(f.content.works->items.size()), before);
        QCOMPARE(f.draftText(id), QStringLiteral("新的"));
    }

    // A draft left as it was opened, or as 保存草稿 last saved it, goes without the question and
    // stores nothing, by a back request or by the window's close; a change undone is no change.
    // Any other change, or an editor that holds no draft, asks (and 直接退出 stores the copy).
    void anUnchangedDraftLeavesWithoutAsking_data()
    {
        QTest::addColumn<QString>("opened"); // "draft" or "template"
        QTest::addColumn<QString>("change"); // "", "text", "undone", "voice", "saved", "opening"
        QTest::addColumn<bool>("byClose");
        QTest::addColumn<bool>("asks");
        QTest::newRow("draft unchanged") << "draft" << "" << false << false;
        QTest::newRow("draft unchanged, the window closed") << "draft" << "" << true << false;
        QTest::newRow("draft, a text typed and undone") << "draft" << "undone" << false << false;
        QTest::newRow("draft changed and saved") << "draft" << "saved" << false << false;
        QTest::newRow("draft changed and saved, the window closed") << "draft" << "saved" << true << false;
        QTest::newRow("draft, the text changed") << "draft" << "text" << false << true;
        QTest::newRow("draft, the voice changed") << "draft" << "voice" << false << true;
        QTest::newRow("draft, typed during its voice lookup") << "draft" << "opening" << false << true;
        QTest::newRow("draft, the voice changed, the window closed") << "draft" << "voice" << true << true;
        QTest::newRow("draft, a new music whose analysis was cancelled") << "draft" << "music" << false << true;
        QTest::newRow("template with text") << "template" << "" << false << true;
    }
    void anUnchangedDraftLeavesWithoutAsking()
    {
        QFETCH(QString, opened);
        QFETCH(QString, change);
        QFETCH(bool, byClose);
        QFETCH(bool, asks);
        PageFixture f;
        const QString id = f.content.works->add(QStringLiteral("draft"), QJsonObject{{"text", "旧的"}});
        TemplateParam param = pageParam(QStringLiteral("旧的"), 2);
        param.bgmVolume = 0.3;
        param.bgmUrl = QStringLiteral("https://cdn.example.com/m.mp3");
        param.bgmName = QStringLiteral("曲");
        const QVariant extra = opened == "draft" ? QVariant::fromValue(Work{id, QStringLiteral("draft"), param, {}, {}})
                                                 : QVariant::fromValue(Template{QStringLiteral("t1"), 3, param});
        if (change == "opening")
            f.service.delay(speakersPath, 1000);
        auto page = f.open(extra, change != "opening");
        if (change == "opening") {
            auto opening = page->initSpeaker();
            QVERIFY(spinUntil([&] { return f.service.count("GET", speakersPath) == 1; }));
            page->userEdited(QStringLiteral("旧的新的"), 4, 4);
            f.clock.advance(1s);
            QVERIFY(spinUntil([&] { return opening.isReady(); }));
        }
        if (change == "text" || change == "saved" || change == "undone")
            page->userEdited(QStringLiteral("旧的新的"), 4, 4);
        if (change == "undone")
            page->userEdited(QStringLiteral("旧的"), 2, 2);
        if (change == "voice")
            f.dubbing().updateSpeaker(DubbingFixture::speaker(7));
        if (change == "music") {
            // The draft's music analysed by a first preview, then another chosen: its analysis is
            // slow and the panel's 取消 pressed.
            page->setText(QStringLiteral("旧的"));
            f.content.jobs->bgm.insert(QStringLiteral("bgm-m"), {30000});
            f.dubbing().setBgmResult(BgmResult{QStringLiteral("bgm-m"), *param.bgmUrl, *param.bgmName, {4, 5}, 10, 30000, {}});
            f.dubbing().clearPendingBgm();
            f.content.jobs->pieceDelayMs = 500; // the analysis waits on the clock, which stays
            auto choosing = page->chooseBgmTask();
            f.answerPicker(QStringLiteral("musicPicker"),
                           QVariant::fromValue(SelectMusicResult{QStringLiteral("雨天"), QStringLiteral("https://cdn.example.com/b.mp3")}));
            QVERIFY(spinUntil([&] { return f.service.count("POST", DubbingFixture::bgmPath) == 1; }));
            QVERIFY(page->processingShown());
            page->cancelProcessing();
            QVERIFY(spinUntil([&] { return choosing.isReady(); }));
        }
        if (change == "saved") {
            QVERIFY(awaitTask(page->saveDraft()));
            QCOMPARE(f.draftText(id), QStringLiteral("旧的新的"));
        }
        f.service.clearRequests();
        int &windowCloses = f.countWindowCloses();
        f.dialogs->answerNext(QVariant(false)); // 直接退出, when asked
        if (byClose) {
            QCOMPARE(f.router().interceptWindowClose(), asks);
            QVERIFY(spinUntil([&] { return windowCloses == (asks ? 1 : 0) && !f.router().isAsking(); }));
        } else {
            f.leave();
            QVERIFY(f.editorGone());
        }
        QCOMPARE(f.questions(), asks ? 1 : 0);
        if (asks)
            QVERIFY(spinUntil([&] { return f.service.count("POST", worksPath) == 1; }));
        else
            QCOMPARE(f.service.requests().size(), 0);
        if (change == "music") // the copy holds the user's choice
            QCOMPARE(f.lastBody("POST", worksPath).value("param").toObject().value("bgm_url").toString(),
                     QStringLiteral("https://cdn.example.com/b.mp3"));
    }

    // 完成并试听 pressed again while the first preview still buffers, its mix slower than real time
    // (200 ms of audio every 300 ms): the mix on its way plays from its start, and until it sounds
    // the player is loading (the bar's busy look, never the pause icon over silence). Played on
    // the manual clock, its position moves within 2 s.
    void aReplayWhileThePreviewBuffersIsLoadingUntilItPlays()
    {
        PageFixture f;
        auto page = f.open();
        page->setText(QStringLiteral("你好世界"));
        const TtsResult voice = f.heldTts();
        f.content.jobs->tts[voice.ttsId].durationMs = 4000;
        f.dubbing().setTtsResult(voice);
        f.container.read(ttsSnapshotProvider).save(TtsSnapshot::of(f.editing(), voice.ttsId));
        f.content.jobs->previewPieces = 20;
        f.content.jobs->pieceDelayMs = 300;
        awaitTask(page->startPlayback(true));
        QVERIFY(spinUntil([&] { return f.player().state().bufferedDuration > 0; }));
        QCOMPARE(page->playerStatus(), int(PlayerStatus::loading));
        awaitTask(page->startPlayback(true));
        QCOMPARE(f.service.count("POST", PlayerFixture::mixPath), 1);
        QCOMPARE(f.phase(), PlaybackPhase::playing);
        QCOMPARE(page->playerStatus(), int(PlayerStatus::loading));
        QVERIFY(page->isBusy());
        const qint64 pressed = f.clock.elapsedMs();
        QVERIFY(f.playUntil([&] { return f.player().state().position > 0 || f.clock.elapsedMs() - pressed > 2000; }));
        QVERIFY2(f.player().state().position > 0, qPrintable(QStringLiteral("%1 ms after the press: %2, %3 us buffered")
                                                                .arg(f.clock.elapsedMs() - pressed)
                                                                .arg(playerStatusName(f.player().state().status))
                                                                .arg(f.player().state().bufferedDuration)));
        QVERIFY(f.toaster->texts.filter(QStringLiteral("播放失败")).isEmpty());
        page->setText(QString());
    }

    // A second way out while the editor's 保存草稿 is on its way, or while a draft still opens (its
    // voice looked up): the back request, the window's close, a popup's second editor, a page over
    // the editor (a link, a login), a sign-out. The second leave joins the save on its way and asks
    // nothing: one draft per dubbing, and an editor kept after it holds that draft (its next leave
    // asks nothing and stores nothing). A draft left as it was opened asks nothing and stores
    // nothing; one typed into is asked about, and 保存草稿 updates it. A save that a sign-out cut
    // leaves the text asked about at the next leave.
    void leavesDuringASaveOrAnOpening_data()
    {
        QTest::addColumn<QString>("during"); // "save" (a new dubbing's), "opening" (a draft's)
        QTest::addColumn<QString>("first");  // the way out that asked for the save: "back", "close"
        QTest::addColumn<QString>("second"); // "back", "close", "editor", "cover", "sign-out"
        QTest::addColumn<bool>("typed");     // during the opening
        for (const char *second : {"back", "close", "editor", "cover", "sign-out"}) {
            for (const char *first : {"back", "close"})
                QTest::addRow("保存草稿 by %s, then %s", first, second) << "save" << first << second << true;
            if (QByteArray(second) == "cover")
                continue;
            for (const bool typed : {false, true})
                QTest::addRow("opening, %s, then %s", typed ? "typed" : "unchanged", second)
                    << "opening" << "" << second << typed;
        }
    }
    void leavesDuringASaveOrAnOpening()
    {
        QFETCH(QString, during);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, typed);
        PageFixture f;
        int &windowCloses = f.countWindowCloses();
        const bool opening = during == QLatin1String("opening");
        const bool signedOut = second == QLatin1String("sign-out");
        const QString draft = f.content.works->add(QStringLiteral("draft"), QJsonObject{{"text", "旧的"}});
        const int recordsBefore = int(f.content.works->items.size());
        std::unique_ptr<DubbingPageState> page;
        std::optional<QCoro::Task<>> openingTask;
        if (opening) {
            f.service.delay(speakersPath, 1000);
            page = f.open(QVariant::fromValue(Work{draft, QStringLiteral("draft"), pageParam("旧的", 2), {}, {}}), false);
            openingTask.emplace(page->initSpeaker());
            QVERIFY(spinUntil([&] { return f.service.count("GET", speakersPath) == 1; }));
            if (typed) {
                page->userEdited(QStringLiteral("旧的新的"), 4, 4);
                if (!signedOut)
                    f.dialogs->answerNext(true); // 保存草稿
            }
        } else {
            page = f.open();
            page->userEdited(QStringLiteral("你好"), 2, 2);
            f.service.delay(worksPath, 1000);
            f.dialogs->answerNext(true); // 保存草稿
            if (first == QLatin1String("back"))
                QVERIFY(f.router().handleBack());
            else
                QVERIFY(f.router().interceptWindowClose());
            QVERIFY(spinUntil([&] { return f.service.count("POST", worksPath) == 1; }));
            QCOMPARE(f.questions(), 1);
        }
        std::unique_ptr<PopupDialogState> popup;
        bool closedAtOnce = false; // the window's close found nothing to ask about
        if (second == QLatin1String("back"))
            QVERIFY(f.router().handleBack());
        else if (second == QLatin1String("close"))
            closedAtOnce = !f.router().interceptWindowClose();
        else if (second == QLatin1String("editor"))
            popup = f.runPopupJump(QStringLiteral("/dubbing"));
        else if (second == QLatin1String("cover"))
            [[maybe_unused]] auto shown = f.router().pushNamed(QStringLiteral("help"));
        else
            awaitTask(f.auth().localLogout());
        pumpEvents();
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return !f.router().isAsking() && !f.requestOut(worksPath) && !f.requestOut(speakersPath); }));
        if (openingTask)
            QVERIFY(spinUntil([&] { return openingTask->isReady(); }));
        pumpEvents();
        // Asked once, for what the user typed or wrote.
        QCOMPARE(f.questions(), opening && (!typed || signedOut) ? 0 : 1);
        // One draft per dubbing: the new dubbing's, or the opened draft updated.
        const int records = int(f.content.works->items.size()) - recordsBefore;
        if (opening) {
            QCOMPARE(records, 0);
            QCOMPARE(f.draftText(draft), typed && !signedOut ? QStringLiteral("旧的新的") : QStringLiteral("旧的"));
        } else if (signedOut) {
            QVERIFY(records <= 1);
        } else {
            QCOMPARE(records, 1);
            QCOMPARE(f.content.works->items.first().value("status").toString(), QStringLiteral("draft"));
        }
        // The window goes once the save has ended; a draft left as it opened lets it go at once.
        if (second == QLatin1String("close") || (first == QLatin1String("close") && !signedOut))
            QCOMPARE(windowCloses + (closedAtOnce ? 1 : 0), 1);
        QCOMPARE(closedAtOnce, opening && !typed && second == QLatin1String("close"));
        if (page->scope()->isEnded())
            return;
        // An editor kept holds what it saved (its leave asks nothing and stores nothing), or asks
        // about what it could not save.
        while (f.topName() != QLatin1String("dubbing"))
            QVERIFY(f.router().pop());
        f.service.clearRequests();
        const bool saved = !signedOut && (!opening || typed);
        const bool unchanged = saved || (opening && !typed);
        if (!unchanged)
            f.dialogs->answerNext(QVariant(false)); // 直接退出
        const int questionsBefore = f.questions();
        f.leave();
        QVERIFY(f.editorGone());
        QCOMPARE(f.questions() - questionsBefore, unchanged ? 0 : 1);
        pumpEvents();
        if (unchanged || signedOut)
            QCOMPARE(f.service.requests().size(), 0);
    }

    // Each way a draft reaches an editor after an editor saved it (its text and voice) meanwhile:
    // 草稿箱 once the editor it opened saved (its refresh after the editor failed, or still out), 我的草稿
    // shown over the editing editor by a popup (its copy loaded before the save; pulled while the
    // save runs), the draft tapped there so that the second editor takes the first's place after
    // its 保存草稿, and 我的作品 over the editor likewise. The editor shows the draft as last saved,
    // never a list's older copy, and saving again changes only what the user changed.
    void aDraftOpensAsLastSaved_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("草稿箱, its refresh after the editor failed") << "failed refresh";
        QTest::newRow("草稿箱, its refresh after the editor still out") << "slow refresh";
        QTest::newRow("我的草稿 over the editor, the second editor in its place") << "drafts over";
        QTest::newRow("我的草稿 over the editor, pulled while the first saves") << "pulled over";
        QTest::newRow("我的作品 over the editor, then 草稿箱") << "works over";
    }
    void aDraftOpensAsLastSaved()
    {
        QFETCH(QString, way);
        PageFixture f;
        const QString draft = f.content.works->add(QStringLiteral("draft"), QJsonObject{{"text", "旧的"}, {"speaker_id", 2}});
        const QString work = f.content.works->add(QStringLiteral("completed"), QJsonObject{{"text", "作品"}, {"speaker_id", 5}});
        [[maybe_unused]] auto listShown = f.router().pushNamed(QStringLiteral("myDrafts"));
        auto drafts = f.listOnTop<MyDraftsPageState>();
        auto firstOpening = drafts->runEditDraft(PageFixture::rowOf(*drafts, draft));
        auto first = f.editorOnTop();
        QCOMPARE(first->text(), QStringLiteral("旧的"));
        QCOMPARE(f.editing().speaker->id, 2);
        // The first editor's change: what every later opening must show.
        first->userEdited(QStringLiteral("保存的"), 3, 3);
        f.dubbing().updateSpeaker(DubbingFixture::speaker(3));
        f.dialogs->answerNext(true); // 保存草稿
        std::unique_ptr<WorkListPageState> over;
        std::optional<QCoro::Task<>> pull;
        std::optional<QCoro::Task<>> opening;
        if (way.endsWith(QLatin1String("refresh"))) {
            if (way == QLatin1String("failed refresh"))
                f.service.failNext("GET", worksPath, 500, QStringLiteral("internal_server_error"));
            else
                f.service.delay(worksPath, 1000);
            const int lists = f.service.count("GET", worksPath);
            f.leave();
            QVERIFY(f.editorGone());
            QVERIFY(spinUntil([&] { return f.service.count("GET", worksPath) == lists + 1; }));
            opening.emplace(drafts->runEditDraft(PageFixture::rowOf(*drafts, draft)));
        } else {
            const bool works = way == QLatin1String("works over");
            const auto popup = f.runPopupJump(works ? QStringLiteral("/my-works") : QStringLiteral("/my-drafts"));
            QVERIFY(spinUntil([&] { return f.topName() == (works ? QStringLiteral("myWorks") : QStringLiteral("myDrafts")); }));
            if (works)
                over = f.listOnTop<MyWorksPageState>();
            else
                over = f.listOnTop<MyDraftsPageState>();
            if (way == QLatin1String("pulled over")) {
                f.service.delay(worksPath, 1000);
                pull.emplace(over->refresh());
                QVERIFY(spinUntil([&] { return f.requestOut(worksPath); }));
                f.service.clearFaults(worksPath); // the pull alone is slow
            }
            over->make(PageFixture::rowOf(*over, works ? work : draft));
            QVERIFY(spinUntil([&] { return !f.router().isAsking(); }));
            QCOMPARE(f.questions(), 1);
        }
        // The second editor opens as soon as it is on top, whatever is still on its way.
        QVERIFY(spinUntil([&] { return f.topName() == QLatin1String("dubbing"); }));
        QVERIFY(first->scope()->isEnded());
        auto second = f.editorOnTop();
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return !f.requestOut(worksPath); }));
        QCOMPARE(f.draftText(draft), QStringLiteral("保存的"));
        // 草稿箱's card shows it as saved too, whatever its refresh or pull brought.
        QCOMPARE(drafts->model().at(PageFixture::rowOf(*drafts, draft))->textPreview(), QStringLiteral("保存的"));
        if (way == QLatin1String("works over")) {
            // The work as it is; the draft is 草稿箱's to open.
            QCOMPARE(second->text(), QStringLiteral("作品"));
            f.dialogs->answerNext(QVariant(false)); // 直接退出: an unsaved copy, no draft
            f.leave();
            QVERIFY(f.editorGone());
            QCOMPARE(f.topName(), QStringLiteral("myDrafts"));
            opening.emplace(drafts->runEditDraft(PageFixture::rowOf(*drafts, draft)));
            QVERIFY(spinUntil([&] { return f.topName() == QLatin1String("dubbing"); }));
            second = f.editorOnTop();
        }
        QCOMPARE(second->text(), QStringLiteral("保存的"));
        QCOMPARE(f.editing().speaker->id, 3);
        QCOMPARE(second->speakerName(), QStringLiteral("晓伊"));
        QVERIFY(!second->hasUnsavedText());
        // Saving again changes only what this editor changed.
        second->userEdited(QStringLiteral("保存的又改了"), 6, 6);
        QVERIFY(awaitTask(second->saveDraft()));
        QCOMPARE(f.draftText(draft), QStringLiteral("保存的又改了"));
        QCOMPARE(f.storedParam(draft).value("speaker_id").toInt(), 3);
        QCOMPARE(f.content.works->count(QStringLiteral("draft")), 1);
        second->setText(QString());
    }

    // A page of the drafts list asked before a save answers with the service's older copy: a
    // refresh (草稿箱's, once its editor was replaced by one that 我的草稿 over it opened), a first
    // load, a further page. The list keeps the row as saved, and the draft reopened from 草稿箱
    // opens as last saved.
    void aSaveWinsOverTheListPagesAskedBeforeIt_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::newRow("a refresh out at the save") << "refresh";
        QTest::newRow("a first load out at the save") << "load";
        QTest::newRow("a further page out at the save") << "more";
    }
    void aSaveWinsOverTheListPagesAskedBeforeIt()
    {
        QFETCH(QString, asked);
        PageFixture f;
        const QString other = f.content.works->add(QStringLiteral("draft"), QJsonObject{{"text", "另一份"}});
        const QString draft = f.content.works->add(QStringLiteral("draft"), QJsonObject{{"text", "旧的"}, {"speaker_id", 2}});
        // For a further page, a full page of newer drafts puts it on the second.
        for (int i = 0; asked == QLatin1String("more") && i < 20; ++i)
            f.content.works->add(QStringLiteral("draft"), QJsonObject{{"text", QStringLiteral("别的%1").arg(i)}});
        [[maybe_unused]] auto listShown = f.router().pushNamed(QStringLiteral("myDrafts"));
        auto drafts = f.listOnTop<MyDraftsPageState>();
        std::unique_ptr<DubbingPageState> editor;
        std::optional<QCoro::Task<>> firstOpening;
        std::unique_ptr<PopupDialogState> popup;
        std::unique_ptr<WorkListPageState> over;
        if (asked == QLatin1String("refresh")) {
            firstOpening.emplace(drafts->runEditDraft(PageFixture::rowOf(*drafts, other)));
            auto replaced = f.editorOnTop();
            replaced->userEdited(QStringLiteral("另一份改了"), 5, 5);
            f.dialogs->answerNext(true); // 保存草稿
            popup = f.runPopupJump(QStringLiteral("/my-drafts"));
            QVERIFY(spinUntil([&] { return f.topName() == QLatin1String("myDrafts"); }));
            over = f.listOnTop<MyDraftsPageState>();
            f.service.delay(worksPath, 1000);
            over->make(PageFixture::rowOf(*over, draft));
            QVERIFY(spinUntil([&] { return !f.router().isAsking() && f.topName() == QLatin1String("dubbing"); }));
            editor = f.editorOnTop();
        } else {
            // An editor on the draft that no list page waits for.
            const Work stored{draft, QStringLiteral("draft"), pageParam(QStringLiteral("旧的"), 2), {}, {}};
            editor = f.open(QVariant::fromValue(stored));
            f.service.delay(worksPath, 1000);
            DraftsNotifier &list = f.container.read(draftsProvider);
            if (asked == QLatin1String("load"))
                [[maybe_unused]] QCoro::Task<> loading = list.load();
            else
                [[maybe_unused]] QCoro::Task<> more = list.loadMore();
        }
        QVERIFY(spinUntil([&] { return f.requestOut(worksPath); }));
        editor->userEdited(QStringLiteral("保存的"), 3, 3);
        QVERIFY(awaitTask(editor->saveDraft()));
        f.clock.advance(1s);
        QVERIFY(spinUntil([&] { return !f.requestOut(worksPath); }));
        QCOMPARE(f.draftText(draft), QStringLiteral("保存的"));
        f.leave();
        QVERIFY(f.editorGone());
        auto opening = drafts->runEditDraft(PageFixture::rowOf(*drafts, draft));
        QVERIFY(spinUntil([&] { return f.topName() == QLatin1String("dubbing"); }));
        auto reopened = f.editorOnTop();
        QCOMPARE(reopened->text(), QStringLiteral("保存的"));
        QVERIFY(!reopened->hasUnsavedText());
        reopened->setText(QString());
    }

    // A new dubbing saved by 保存草稿 is that draft from then on: a leave that saves again updates
    // it, and the service keeps one draft of it.
    void aNewDubbingSavedTwiceIsOneDraft()
    {
        PageFixture f;
        const int before = f.content.works->count(QStringLiteral("draft"));
        auto editor = f.open();
        editor->userEdited(QStringLiteral("第一次"), 3, 3);
        QVERIFY(awaitTask(editor->saveDraft()));
        editor->userEdited(QStringLiteral("第二次"), 3, 3);
        f.dialogs->answerNext(true); // 保存草稿
        f.leave();
        QVERIFY(f.editorGone());
        QCOMPARE(f.questions(), 1);
        QCOMPARE(f.content.works->count(QStringLiteral("draft")) - before, 1);
        QCOMPARE(f.draftText(f.content.works->items.first().value("id").toString()), QStringLiteral("第二次"));
    }

    // One editor at a time: an editor opened over another (by a popup's jump, by the template a
    // page the jump showed answers, by a draft or work opened from a list it showed) first asks the
    // one there to leave, then takes its place. The first draft is written with its own editor's
    // text and never another's, and no other draft takes the first editor's text.
    void anEditorOpenedOverAnotherTakesItsPlace_data()
    {
        QTest::addColumn<QString>("location");           // the popup's jump
        QTest::addColumn<QString>("shownPage");          // the page it shows; "" when it opens the editor
        QTest::addColumn<bool>("answers");               // that page gives its choice back (else opens the editor)
        QTest::addColumn<std::optional<QVariant>>("choice"); // the first editor's leave question
        const QVariant save(true);
        const QVariant leave(false);
        QTest::newRow("编辑器, 保存草稿") << "/dubbing" << "" << false << std::optional<QVariant>(save);
        QTest::newRow("编辑器, 直接退出") << "/dubbing" << "" << false << std::optional<QVariant>(leave);
        QTest::newRow("编辑器, stay") << "/dubbing" << "" << false << std::optional<QVariant>();
        QTest::newRow("热门模板, 保存草稿") << "/templates" << "templates" << true << std::optional<QVariant>(save);
        QTest::newRow("热门模板, stay") << "/templates" << "templates" << true << std::optional<QVariant>();
        QTest::newRow("模板搜索, 直接退出") << "/template-search" << "templateSearch" << true << std::optional<QVariant>(leave);
        QTest::newRow("我的草稿, 保存草稿") << "/my-drafts" << "myDrafts" << false << std::optional<QVariant>(save);
        QTest::newRow("我的草稿, stay") << "/my-drafts" << "myDrafts" << false << std::optional<QVariant>();
        QTest::newRow("我的作品, 保存草稿") << "/my-works" << "myWorks" << false << std::optional<QVariant>(save);
    }
    void anEditorOpenedOverAnotherTakesItsPlace()
    {
        QFETCH(QString, location);
        QFETCH(QString, shownPage);
        QFETCH(bool, answers);
        QFETCH(std::optional<QVariant>, choice);
        PageFixture f;
        const QString oldText = QStringLiteral("第一份旧的");
        const QString firstText = QStringLiteral("第一份新的");
        const QString w7 = f.content.works->add(QStringLiteral("draft"), QJsonObject{{"text", oldText}});
        auto first = f.open(QVariant::fromValue(Work{w7, QStringLiteral("draft"), pageParam(oldText), {}, {}}));
        first->setText(firstText);
        const quint64 firstKey = f.router().rootStack().last().key;
        // What the second editor is opened with: the list's draft or work, or a template.
        QVariant opens;
        QString w8;
        if (shownPage == QLatin1String("myDrafts")) {
            w8 = f.content.works->add(QStringLiteral("draft"), QJsonObject{{"text", QStringLiteral("第二份")}});
            const TemplateParam param = pageParam(QStringLiteral("第二份"));
            opens = QVariant::fromValue(Work{w8, QStringLiteral("draft"), param, {}, {}});
        } else if (shownPage == QLatin1String("myWorks")) {
            const TemplateParam param = pageParam(QStringLiteral("作品"));
            opens = QVariant::fromValue(Work{QStringLiteral("done"), QStringLiteral("completed"), param, {}, {}});
        } else {
            opens = QVariant::fromValue(Template{QStringLiteral("t"), 0, pageParam(QStringLiteral("模板"))});
        }
        f.dialogs->answerNext(choice);
        const auto popup = f.runPopupJump(location);
        if (!shownPage.isEmpty()) {
            QVERIFY(spinUntil([&] { return f.topName() == shownPage; }));
            if (answers) {
                QVERIFY(f.router().pop(opens));
            } else {
                [[maybe_unused]] auto shown = f.router().pushNamed(QStringLiteral("dubbing"), opens);
            }
        }
        QCoreApplication::processEvents();
        QVERIFY(spinUntil([&] { return !f.router().isAsking(); }));
        const RoutePage &top = f.router().rootStack().last();
        const bool secondOpened = top.name == QStringLiteral("dubbing") && top.key != firstKey;
        QCOMPARE(secondOpened, choice.has_value());
        QCOMPARE(first->scope()->isEnded(), choice.has_value());
        // Each editor still there saves its draft, the second first.
        std::unique_ptr<DubbingPageState> second;
        if (secondOpened) {
            second = f.editorOnTop();
            if (second->hasUnsavedText())
                QVERIFY(awaitTask(second->saveDraft()));
            second->setText(QString());
        }
        if (!first->scope()->isEnded()) {
            while (f.router().rootStack().last().key != firstKey)
                QVERIFY(f.router().pop());
            QVERIFY(awaitTask(first->saveDraft()));
            first->setText(QString());
        }
        const bool leftUnsaved = choice && !choice->toBool();
        QCOMPARE(f.draftText(w7), leftUnsaved ? oldText : firstText);
        for (const QJsonObject &item : std::as_const(f.content.works->items)) {
            const QString text = item.value("param").toObject().value("text").toString();
            const QString status = item.value("status").toString();
            if (item.value("id").toString() != w7 && text == firstText)
                QCOMPARE(status, QStringLiteral("unsaved"));
        }
        if (!w8.isEmpty())
            QCOMPARE(f.draftText(w8), QStringLiteral("第二份"));
    }
};

QTEST_MAIN(TestDubbingPage)
#include "test_dubbing_page.moc"
