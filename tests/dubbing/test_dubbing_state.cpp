/*
 * Tests for the DubbingNotifier state machine: which operations act only while editing, what each
 * keeps or drops, when stateChanged fires, and how the derived providers and DubbingSelectors
 * follow the state. Every slot builds its own DubbingFixture, so no state carries from one slot to
 * the next. The helpers above the class build the list of editing-only operations, a minimal
 * speaker catalogue and id lists that the slots compare against.
 */
#include "dubbing_fixture.h"

#include "features/dubbing/providers/dubbing_snapshots.h"
#include "features/speaker/providers/speaker_notifier.h"

#include <QSignalSpy>

namespace {
using Operation = std::function<void(DubbingNotifier &)>;

// Every operation that acts only while editing, each changing something when it does.
QList<std::pair<const char *, Operation>> editingOnlyOperations(const TtsResult &tts, const BgmResult &bgm)
{
    // The TTS and BGM results are captured by copy, so the lambdas stay valid after this function
    // returns and can run against any notifier state.
    return {
        {"updateText", [](DubbingNotifier &n) { n.updateText(QStringLiteral("新的文本")); }},
        {"updateSpeaker", [](DubbingNotifier &n) { n.updateSpeaker(DubbingFixture::speaker(9)); }},
        {"updateSpeed", [](DubbingNotifier &n) { n.updateSpeed(1.5); }},
        {"updateMixParams", [](DubbingNotifier &n) { n.updateMixParams(MixParams{}.copyWith(100)); }},
        {"setPendingBgm", [](DubbingNotifier &n) { n.setPendingBgm(QStringLiteral("u"), QStringLiteral("n")); }},
        {"clearPendingBgm", [](DubbingNotifier &n) { n.clearPendingBgm(); }},
        {"removeBgm", [](DubbingNotifier &n) { n.removeBgm(); }},
        {"setProcessing", [](DubbingNotifier &n) { n.setProcessing(true, QStringLiteral("m")); }},
        {"updateProgress", [](DubbingNotifier &n) { n.updateProgress(42, QStringLiteral("m")); }},
        {"setTtsResult", [tts](DubbingNotifier &n) { n.setTtsResult(tts); }},
        {"setBgmResult", [bgm](DubbingNotifier &n) { n.setBgmResult(bgm); }},
    };
}

// Builds a catalogue whose "hot" category is loaded with the given ids and whose "ads" category
// has no load state at all. Each id resolves to a fixture speaker.
SpeakerState catalogue(const QList<int> &firstCategoryIds)
{
    SpeakerState state;
    // An empty id list yields a state with no categories at all, which models the "no categories"
    // rows of topBarSpeakers.
    if (firstCategoryIds.isEmpty())
        return state;
    state.categories = {SpeakerCategory{QStringLiteral("hot"), QStringLiteral("热门")},
                        SpeakerCategory{QStringLiteral("ads"), QStringLiteral("广告")}};
    CategoryLoadState loaded;
    loaded.speakerIds = firstCategoryIds;
    state.categoryStates.insert(QStringLiteral("hot"), loaded);
    // Every listed id also gets a speaker entry, so a selector can turn the category's ids back
    // into speakers.
    for (const int id : firstCategoryIds)
        state.speakers.insert(id, DubbingFixture::speaker(id));
    return state;
}

// Reduces speakers to their ids, so a QCOMPARE checks only which speakers appear and in what
// order.
QList<int> idsOf(const QList<Speaker> &speakers)
{
    QList<int> ids;
    for (const Speaker &s : speakers)
        ids.append(s.id);
    return ids;
}
} // namespace

class TestDubbingState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A second initEditing starts from nothing, whatever the previous editing state held.
    void initEditingStartsFresh()
    {
        DubbingFixture f(false);
        DubbingNotifier &n = f.dubbing();
        QVERIFY(std::holds_alternative<DubbingStateInitial>(n.state()));
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"), 1.0, QStringLiteral("d1"));
        n.setTtsResult(f.heldTts());
        n.setPendingBgm(QStringLiteral("u"), QStringLiteral("n"));

        // With no speaker and the default arguments, the result equals a default editing state
        // holding only the text. The earlier speaker, TTS result, pending BGM and draft id "d1"
        // are all gone, and the mix parameters are back to their defaults.
        n.initEditing(std::nullopt, QStringLiteral("再来"));
        DubbingStateEditing expected;
        expected.text = QStringLiteral("再来");
        QCOMPARE(n.state(), DubbingState(expected));
        QCOMPARE(n.editing()->mixParams, MixParams{});

        // The speed argument lands inside mixParams, in the eighth copyWith position, with every
        // other parameter left at its default.
        n.initEditing(std::nullopt, QStringLiteral("再来"), 1.1);
        QCOMPARE(n.editing()->mixParams, MixParams{}.copyWith({}, {}, {}, {}, {}, {}, {}, 1.1));
    }

    // Text and speed changes keep the held results, BGM operations touch only the BGM fields, and
    // a speaker change drops the synthesis.
    void editingOperationsKeepOrDropTheResults()
    {
        DubbingFixture f(false);
        DubbingNotifier &n = f.dubbing();
        const TtsResult tts = f.heldTts();
        const BgmResult bgm = f.heldBgm();
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
        n.setTtsResult(tts);
        n.setBgmResult(bgm);

        // Neither a new text nor a new speed invalidates the held TTS result. The speed is stored
        // in mixParams.
        n.updateText(QStringLiteral("你好世界"));
        n.updateSpeed(1.2);
        QCOMPARE(n.editing()->ttsResult, tts);
        QCOMPARE(n.editing()->mixParams.voiceSpeed, 1.2);

        // Choosing a new pending BGM keeps the BGM result already held until a new analysis
        // replaces it.
        n.setPendingBgm(QStringLiteral("https://cdn.example/b.mp3"), QStringLiteral("雨天"));
        QCOMPARE(n.editing()->bgmResult, bgm);
        QCOMPARE(n.editing()->pendingBgmName, QStringLiteral("雨天"));

        const MixParams mix = n.editing()->mixParams.copyWith(250, 1000, 0.5);
        n.updateMixParams(mix);
        // removeBgm clears the BGM result and both pending fields but keeps the mix parameters set
        // just before.
        n.removeBgm();
        QCOMPARE(n.editing()->bgmResult, std::nullopt);
        QCOMPARE(n.editing()->pendingBgmUrl, std::nullopt);
        QCOMPARE(n.editing()->pendingBgmName, std::nullopt);
        QCOMPARE(n.editing()->mixParams, mix);

        // Unlike a text change, a new speaker drops the TTS result, since the held voice belongs
        // to the old speaker.
        n.updateSpeaker(DubbingFixture::speaker(4));
        QCOMPARE(n.editing()->ttsResult, std::nullopt);
        QCOMPARE(n.editing()->speaker->id, 4);
    }

    // Shows how the processing flag and progress move between setProcessing, updateProgress and an
    // arriving result.
    void processingAndResults()
    {
        DubbingFixture f(false);
        DubbingNotifier &n = f.dubbing();
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
        n.updateProgress(30, QStringLiteral("旧"));
        // Starting processing resets the progress to 0, even though 30 was set before.
        n.setProcessing(true, QStringLiteral("语音合成中..."));
        QVERIFY(n.editing()->isProcessing);
        QCOMPARE(n.editing()->progress, 0);
        // A progress update keeps the processing flag on and replaces the message.
        n.updateProgress(60, QStringLiteral("合成中"));
        QVERIFY(n.editing()->isProcessing);
        QCOMPARE(n.editing()->progressMessage, QStringLiteral("合成中"));

        n.setPendingBgm(QStringLiteral("u"), QStringLiteral("n"));
        // An arriving BGM result ends processing: the flag goes off, progress reads 100 and the
        // message is emptied.
        n.setBgmResult(f.heldBgm());
        QVERIFY(!n.editing()->isProcessing);
        QCOMPARE(n.editing()->progress, 100);
        QCOMPARE(n.editing()->progressMessage, QString());
        QCOMPARE(n.editing()->pendingBgmUrl, QStringLiteral("u")); // the orchestrator clears it
        // Only clearPendingBgm removes the pending URL; setBgmResult leaves it in place.
        n.clearPendingBgm();
        QCOMPARE(n.editing()->pendingBgmUrl, std::nullopt);
    }

    // stateChanged fires only when the new state differs from the old one.
    void onlyUnequalStatesNotify()
    {
        DubbingFixture f(false);
        DubbingNotifier &n = f.dubbing();
        QSignalSpy spy(&n, &DubbingNotifier::stateChanged);
        // Leaving the initial state is the one change here. Repeating the text, setting the speed
        // 1.0 it already has and clearing a pending BGM that does not exist all leave the state
        // equal, so the count stays 1.
        n.initEditing(std::nullopt, QStringLiteral("a"));
        n.updateText(QStringLiteral("a"));
        n.updateSpeed(1.0);
        n.clearPendingBgm();
        QCOMPARE(spy.count(), 1);
        n.updateText(QStringLiteral("b"));
        QCOMPARE(spy.count(), 2);
    }

    // initial, exporting, exportCompleted and error ignore every editing operation.
    void editingOperationsAreIgnoredOutsideEditing_data()
    {
        // Each row names a state case as it appears after "DubbingState." in dubbingStateToString.
        QTest::addColumn<QString>("stateCase");
        QTest::newRow("initial") << "initial";
        QTest::newRow("exporting") << "exporting";
        QTest::newRow("exportCompleted") << "exportCompleted";
        QTest::newRow("error") << "error";
    }
    // Brings the notifier into the named state, applies every editing-only operation and checks
    // that none of them changes the state or notifies.
    void editingOperationsAreIgnoredOutsideEditing()
    {
        QFETCH(QString, stateCase);
        DubbingFixture f;
        DubbingNotifier &n = f.dubbing();
        const TtsResult tts = f.heldTts();
        std::optional<QCoro::Task<std::optional<ApiError>>> running;
        // The initial case does nothing. Every other case starts editing. The error case skips the
        // TTS result, so the export ends in the "请先合成语音" error.
        if (stateCase != QLatin1String("initial")) {
            n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
            if (stateCase != QLatin1String("error"))
                n.setTtsResult(tts);
            // The export task is started but not awaited, so the notifier stays in the exporting
            // state. Only the exportCompleted case awaits it here.
            running.emplace(n.exportDubbing(QStringLiteral("标题")));
            if (stateCase == QLatin1String("exportCompleted"))
                awaitTask(*running);
        }
        const DubbingState before = n.state();
        // The text form up to the first '(' must match the row, which confirms the setup reached
        // the intended case.
        QCOMPARE(QString(dubbingStateToString(before).section(QLatin1Char('('), 0, 0)), "DubbingState." + stateCase);

        QSignalSpy spy(&n, &DubbingNotifier::stateChanged);
        // The operation's name is the failure message, so a failing check names the operation that
        // changed the state.
        for (const auto &[name, operation] : editingOnlyOperations(tts, f.heldBgm())) {
            operation(n);
            QVERIFY2(n.state() == before, name);
        }
        QCOMPARE(spy.count(), 0);
        // Outside editing the selectors report no synthesis, no speaker and no pending BGM.
        // Processing reads true only while exporting.
        QCOMPARE(DubbingSelectors::ttsResult(n.state()), std::nullopt);
        QCOMPARE(DubbingSelectors::currentSpeaker(n.state()), std::nullopt);
        QCOMPARE(DubbingSelectors::hasPendingBgm(n.state()), false);
        QCOMPARE(DubbingSelectors::isProcessing(n.state()), stateCase == QLatin1String("exporting"));
        // The export still running is awaited here, so no export is left in flight when the
        // fixture goes out of scope.
        if (running)
            awaitTask(*running);
    }

    // clearError returns to the editing state kept inside the error. reset goes back to initial
    // and empties both snapshots.
    void clearErrorAndResetLeaveTheError()
    {
        DubbingFixture f(false);
        DubbingNotifier &n = f.dubbing();
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
        const DubbingStateEditing editing = *n.editing();
        // An export without a synthesis resolves with no ApiError but switches to an error state
        // that carries the editing state unchanged.
        QCOMPARE(awaitTask(n.exportDubbing(QStringLiteral("t"))), std::nullopt);
        QCOMPARE(n.state(), DubbingState(DubbingStateError{QStringLiteral("请先合成语音"), editing, std::nullopt}));
        n.clearError();
        QCOMPARE(n.state(), DubbingState(editing));

        TtsSnapshotNotifier &tts = f.container.read(ttsSnapshotProvider);
        MixSnapshotNotifier &mix = f.container.read(mixSnapshotProvider);
        // Both snapshots are filled first, so the check after reset shows that reset clears them.
        tts.save(TtsSnapshot::of(*n.editing(), QStringLiteral("tts-a")));
        mix.save();
        QVERIFY(tts.value() && mix.value());
        n.reset();
        QCOMPARE(n.state(), DubbingState(DubbingStateInitial{}));
        QVERIFY(!tts.value() && !mix.value());
    }

    // The hasPendingBgm, processing and current-speaker providers recompute from each notifier
    // state, and a provider signals only when its own value changes.
    void derivedProvidersFollowTheState()
    {
        DubbingFixture f(false);
        DubbingNotifier &n = f.dubbing();
        auto &pending = f.container.read(hasPendingBgmProvider);
        auto &processing = f.container.read(isDubbingProcessingProvider);
        auto &speaker = f.container.read(currentSpeakerProvider);
        QSignalSpy pendingChanges(&pending, &DerivedValueSignals::changed);

        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
        QCOMPARE(speaker.value()->id, 3);
        // An empty URL and name do not count as a pending BGM.
        n.setPendingBgm(QString(), QString());
        QCOMPARE(pending.value(), false);
        n.setPendingBgm(QStringLiteral("u"), QStringLiteral("n"));
        QCOMPARE(pending.value(), true);
        n.updateText(QStringLiteral("别的")); // no change of the pending flag, no signal
        // The one signal comes from the false-to-true change of the pending flag.
        QCOMPARE(pendingChanges.count(), 1);
        n.setProcessing(true, QStringLiteral("m"));
        QCOMPARE(processing.value(), true);
        // reset brings every derived value back to its empty form.
        n.reset();
        QCOMPARE(pending.value(), false);
        QCOMPARE(processing.value(), false);
        QCOMPARE(speaker.value(), std::nullopt);
    }

    // Each row gives the first category's ids, the current speaker (0 for none) and the ids the
    // top bar should show.
    void topBarSpeakers_data()
    {
        QTest::addColumn<QList<int>>("firstCategory");
        QTest::addColumn<int>("current"); // 0: none
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("current missing goes in front") << QList<int>{3, 5} << 7 << QList<int>{7, 3, 5};
        QTest::newRow("current in the list") << QList<int>{3, 5} << 5 << QList<int>{3, 5};
        QTest::newRow("no current") << QList<int>{3, 5} << 0 << QList<int>{3, 5};
        QTest::newRow("no categories, current") << QList<int>{} << 7 << QList<int>{7};
        QTest::newRow("no categories, no current") << QList<int>{} << 0 << QList<int>{};
    }
    // The current speaker goes in front when the first category lacks it, and is not repeated when
    // the category already holds it.
    void topBarSpeakers()
    {
        QFETCH(QList<int>, firstCategory);
        QFETCH(int, current);
        QFETCH(QList<int>, expected);
        // A current of 0 becomes no speaker at all.
        const std::optional<Speaker> speaker =
            current ? std::optional<Speaker>(DubbingFixture::speaker(current)) : std::nullopt;
        QCOMPARE(idsOf(DubbingSelectors::topBarSpeakers(catalogue(firstCategory), speaker)), expected);
    }

    // The top-bar provider follows both sources: the editor's speaker and the loaded speaker
    // catalogue.
    void topBarSpeakersProviderFollowsCatalogueAndEditor()
    {
        DubbingFixture f(false);
        auto &bar = f.container.read(topBarSpeakersProvider);
        // Before editing starts and before any catalogue loads, the bar is empty.
        QCOMPARE(bar.value(), QList<Speaker>{});
        f.dubbing().initEditing(DubbingFixture::speaker(77), QStringLiteral("你好"));
        QCOMPARE(idsOf(bar.value()), QList<int>{77});
        SpeakerNotifier &speakers = f.container.read(speakerProvider);
        // The categories load first, then the speakers of "hot". Speaker 77 is missing from that
        // category, so it stays in front of the catalogue's speakers 1 and 2. Only the first three
        // ids are checked.
        QCoro::waitFor(speakers.loadCategories());
        QCoro::waitFor(speakers.loadSpeakers(QStringLiteral("hot")));
        QCOMPARE(idsOf(bar.value()).mid(0, 3), (QList<int>{77, 1, 2}));
    }

    // The text form is "DubbingState.<case>(fields)". An absent optional prints as null, and an
    // empty text prints as nothing after "text: ".
    void textForm()
    {
        QCOMPARE(dubbingStateToString(DubbingStateInitial{}), QStringLiteral("DubbingState.initial()"));
        QCOMPARE(dubbingStateToString(DubbingStateExportCompleted{QStringLiteral("w1")}),
                 QStringLiteral("DubbingState.exportCompleted(workId: w1)"));
        QVERIFY(dubbingStateToString(DubbingStateEditing{}).startsWith(
            QStringLiteral("DubbingState.editing(draftId: null, text: , speaker: null, ttsResult: null")));
    }
};

// The GUI-less test main needs no display, which is enough for these state and signal checks.
QTEST_GUILESS_MAIN(TestDubbingState)
#include "test_dubbing_state.moc"
