// The editor's preview as the window shows it and the speakers sound it, with the stand-in's
// answers held on a manual clock: a preview on its way when the editor is left or covered.

#include "app/audio_engine.h"
#include "app/frame_ticker.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/dubbing/models/template.h"
#include "features/dubbing/pages/dubbing_page_state.h"
#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/providers/dubbing_snapshots.h"
#include "features/dubbing/services/audio_player_service.h"
#include "shared/core/api_client.h"
#include "shared/services/qml_dialog_service.h"
#include "support/clock_pump.h"
#include "support/fake_auth_routes.h"
#include "support/fake_dubbing_routes.h"
#include "support/manual_clock.h"
#include "support/await_task.h"
#include "ui/root_view_harness.h"

#include <QNetworkReply>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace std::chrono_literals;

namespace {
// The three request paths this test delays, counts and waits on. requestOut compares them with
// QUrl::path(), which drops any query, so they hold no query either.
const QString previewMixPath = QStringLiteral("/api/v1/dubbing/mix-preview");
const QString previewTtsPath = QStringLiteral("/api/v1/dubbing/tts");
const QString previewSpeakersPath = QStringLiteral("/api/v1/speakers");

// Walks up from item through each parentItem and returns false at the first one that is not
// visible. A null item returns true, because the loop never runs.
bool shownOnScreen(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isVisible())
            return false;
    }
    return true;
}
} // namespace

class TestEditorPreviewView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        m_recorder = std::make_unique<qmltest::WarningRecorder>();
        // The player service is built on the test's own engine and ticker, which both run on
        // m_clock. Audio output and playback frames then move only when the test advances that
        // clock.
        m_harness.beforeMount = [this](ProviderContainer &c) {
            c.overrideWith(audioPlayerServiceProvider, Provider<AudioPlayerService>::Factory([this](ProviderContainer &) {
                return std::make_shared<AudioPlayerService>(m_engine, m_ticker);
            }));
        };
        m_harness.addSampleRoutes();
        // The job routes take m_clock, so a delay set on a path holds its answer until
        // m_clock.advance. Their answers are never released by wall time. m_jobs is kept so
        // giveVoice can register voice ids with the routes.
        m_jobs = addDubbingJobRoutes(m_harness.service, {}, &m_clock);
        QVERIFY(m_harness.start(QStringLiteral("light")));
        m_harness.window->show();
        QVERIFY(m_harness.signIn());
        m_harness.window->requestActivate();
        // Keys and clicks reach the scene only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(m_harness.window));
        m_harness.go(QStringLiteral("/home"));
    }

    void cleanupTestCase() { m_recorder.reset(); }

    void cleanup()
    {
        // Delays set by one row are cleared so they cannot hold the next row's requests.
        for (const QString &path : {previewMixPath, previewTtsPath, previewSpeakersPath})
            m_harness.service.clearFaults(path);
        m_harness.releaseEditors();
        Router &router = m_harness.router();
        // Pops back to the root page. processEvents after each pop lets the router settle before
        // canPop is asked again.
        while (router.canPop()) {
            router.pop();
            QCoreApplication::processEvents();
        }
        // Any QML warning recorded during the test fails it here, and the recorder is then emptied
        // for the next test.
        QVERIFY2(m_recorder->isEmpty(), qPrintable(m_recorder->text()));
        m_recorder->clear();
    }

    // A preview on its way when the editor goes, or a page comes over it, is never heard: not on
    // the home page after 音频设置 and back, not under 选音乐 after a drag of the voice, nor after
    // a template whose voice came late; and the editor, shown again, shows nothing playing.
    void aPreviewOnItsWayIsNotHeardOnceTheEditorIsLeftOrCovered_data()
    {
        QTest::addColumn<QString>("cause"); // "settings", "drag", "template"
        QTest::addColumn<bool>("leave");    // back and 直接退出; else 选音乐 over the editor
        QTest::newRow("音频设置, then back") << "settings" << true;
        QTest::newRow("a drag of the voice, then 选音乐") << "drag" << false;
        QTest::newRow("a template's late voice, then 选音乐") << "template" << false;
    }
    void aPreviewOnItsWayIsNotHeardOnceTheEditorIsLeftOrCovered()
    {
        QFETCH(QString, cause);
        QFETCH(bool, leave);
        QQuickItem *page = openEditor();
        QVERIFY(page);
        DubbingPageState *editor = page->findChild<DubbingPageState *>();
        // The number of synthesis requests before the test acts. The picker rows compare against
        // it at the end to show that no synthesis was sent for the dropped preview.
        const int syntheses = m_harness.service.count("POST", previewTtsPath);
        if (cause == QLatin1String("template")) {
            // The speaker lookup is held for 1000 ms on m_clock, so the template's voice arrives
            // only after the editor is covered.
            m_harness.service.delay(previewSpeakersPath, 1000);
            TemplateParam param;
            param.text = QStringLiteral("你好世界");
            param.speakerId = 2;
            qmltest::click(navItem(page, 0)); // 找模板
            QTRY_COMPARE(topName(), QStringLiteral("templates"));
            // Returning a Template from the templates page loads its text and speaker id 2 into
            // the editor. That starts the lookup that is being held.
            m_harness.router().pop(QVariant::fromValue(Template{QStringLiteral("t"), 0, param}));
            const auto voiceAsked = [this] {
                const QList<FakeRequest> lookups = m_harness.service.requests("GET", previewSpeakersPath);
                return std::any_of(lookups.cbegin(), lookups.cend(), [](const FakeRequest &r) {
                    return r.query.contains({QStringLiteral("ids"), QStringLiteral("2")});
                });
            };
            // Waits until a GET with ids=2 has gone out, so the lookup is surely pending when the
            // editor is covered.
            QTRY_VERIFY(voiceAsked());
        } else {
            giveVoice();
            // The mix is held for 1000 ms. The volume change ended by settingsChangeEnd, or the
            // drag's delay change, then asks for exactly one mix.
            m_harness.service.delay(previewMixPath, 1000);
            if (cause == QLatin1String("settings")) {
                editor->setBgmVolume(0.3);
                editor->settingsChangeEnd();
            } else {
                editor->waveformDragStart();
                editor->voiceDelayChanged(500);
            }
            QTRY_COMPARE(m_harness.service.count("POST", previewMixPath), 1);
        }
        // The editor must be back on top and still before it is left or covered. In the template
        // row the templates page is still sliding out at this point.
        QTRY_VERIFY(m_harness.currentRootPage() == page && settled());
        if (leave) {
            m_harness.router().handleBack();
            QTRY_COMPARE(dialogs().openRequests().size(), 1);
            dialogs().openRequests().first()->close(false); // 直接退出
            QTRY_VERIFY(topName() != QLatin1String("dubbing"));
        } else {
            qmltest::click(navItem(page, 1)); // 选音乐
            QTRY_COMPARE(topName(), QStringLiteral("musicPicker"));
        }
        // Records the page on top, so the check below can show that the held answer caused no
        // navigation.
        const QString onTop = topName();
        AudioPlayerService &player = m_harness.container->read(audioPlayerServiceProvider);
        // Releases every answer held for 1000 ms: the mix, or the speaker lookup.
        m_clock.advance(1s);
        if (cause == QLatin1String("template")) {
            // The voice is the editor's; the preview it would start is not asked for under the picker.
            QTRY_COMPARE(m_harness.container->read(dubbingProvider).editing()->speaker->id, 2);
            QVERIFY(!requestOut(previewTtsPath) && !editor->processingShown());
        }
        // Waits until no reply parented to the API client is running. Events are then pumped so
        // any handler of the released answer has run before the player and the engine are checked.
        QTRY_VERIFY(!requestOut());
        pumpEvents();
        QVERIFY(!player.hasSource());
        QVERIFY(!m_engine.isOutputOpen());
        QCOMPARE(topName(), onTop);
        if (leave)
            return;
        QCOMPARE(m_harness.service.count("POST", previewTtsPath), syntheses); // nothing was made for it
        m_harness.router().pop();
        // Popping the picker shows the editor again. It must show the play icon with no processing
        // panel, and the output must stay closed.
        QTRY_VERIFY(m_harness.currentRootPage() == page && settled());
        QQuickItem *play = qmltest::findItem(page, QStringLiteral("playButton"));
        QVERIFY(shownOnScreen(qmltest::findItem(play, QStringLiteral("playIcon"))));
        QVERIFY(!shownOnScreen(qmltest::findItem(page, QStringLiteral("processingPanel"))));
        QVERIFY(!m_engine.isOutputOpen());
    }

    // 完成并试听 while a new mix of 音频设置 is on its way: that mix is never heard, and the panel
    // with 取消 stays over the editor until the new voice's mix plays.
    void aNewPressKeepsItsPanelUntilItsMixPlays()
    {
        // This test holds the synthesis rather than the mix. The settings change starts a mix, and
        // the new text plus 完成并试听 starts a synthesis behind it.
        QQuickItem *page = openEditor();
        QVERIFY(page);
        DubbingPageState *editor = page->findChild<DubbingPageState *>();
        giveVoice();
        m_harness.service.delay(previewTtsPath, 1000);
        editor->setBgmVolume(0.3);
        editor->settingsChangeEnd();
        editor->setText(QStringLiteral("你好世界吗"));
        QQuickItem *done = qmltest::findItem(page, QStringLiteral("doneAndPlay"));
        QVERIFY(done);
        qmltest::click(done);
        QQuickItem *panel = qmltest::findItem(page, QStringLiteral("processingPanel"));
        QQuickItem *cancel = qmltest::findItem(page, QStringLiteral("panelCancel"));
        QQuickItem *message = qmltest::findItem(page, QStringLiteral("panelMessage"));
        QVERIFY(panel && cancel && message);
        // Exactly one synthesis has been sent, and no mix is still running. The earlier settings
        // mix has ended without being heard.
        QTRY_VERIFY(m_harness.service.count("POST", previewTtsPath) == 1 && !requestOut(previewMixPath));
        pumpEvents();
        QVERIFY(shownOnScreen(panel) && shownOnScreen(cancel));
        QCOMPARE(message->property("text").toString(), QStringLiteral("语音合成中..."));
        QVERIFY(!m_engine.isOutputOpen());
        // Counts the mixes so far, then holds the next one. Advancing 1 s releases the synthesis,
        // whose answer asks for that new mix.
        const int mixes = m_harness.service.count("POST", previewMixPath);
        m_harness.service.delay(previewMixPath, 1000);
        m_clock.advance(1s);
        QTRY_COMPARE(m_harness.service.count("POST", previewMixPath), mixes + 1);
        pumpEvents();
        QVERIFY(shownOnScreen(panel) && shownOnScreen(cancel));
        QCOMPARE(message->property("text").toString(), QStringLiteral("混音中..."));
        // Releases the held mix. Only now does the panel go and the output open.
        m_clock.advance(1s);
        QTRY_VERIFY(!shownOnScreen(panel));
        QTRY_VERIFY(m_engine.isOutputOpen());
    }

private:
    QQuickItem *openEditor()
    {
        [[maybe_unused]] auto shown = m_harness.router().push(QStringLiteral("/dubbing"));
        QCoreApplication::processEvents();
        QQuickItem *page = m_harness.currentRootPage();
        DubbingNotifier &dubbing = m_harness.container->read(dubbingProvider);
        // Returns null unless the page has its state object, has stopped sliding, and within
        // kStateWaitMs has an editing state with a speaker. The tests rely on that speaker being
        // set.
        if (!page || !page->findChild<DubbingPageState *>() || !settled()
            || !QTest::qWaitFor([&] { return dubbing.editing() && dubbing.editing()->speaker; }, kStateWaitMs))
            return nullptr;
        return page;
    }

    // The page slid in and stands still.
    bool settled()
    {
        // Polls the router view's busy property for up to kStateWaitMs. A missing view counts as
        // not settled.
        return QTest::qWaitFor([this] {
            QQuickItem *view = m_harness.routerView();
            return view && !view->property("busy").toBool();
        }, kStateWaitMs);
    }

    // Returns the name of the last root-stack entry, or an empty string when that entry has no
    // name.
    QString topName() { return m_harness.router().rootStack().last().name.value_or(QString()); }

    QQuickItem *navItem(QQuickItem *page, int index)
    {
        QList<QQuickItem *> items;
        // The recursion needs std::function because a lambda cannot name itself. Items are
        // collected depth first, parent before children, and value() returns null for an index
        // past the end.
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("navItem"))
                items.append(item);
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(page);
        return items.value(index);
    }

    // A text and its 4 s voice in the editor, known to the service, so its mix can play.
    void giveVoice()
    {
        // Assumes the editor is on top and already has an editing state, since both are used
        // without a null check.
        DubbingPageState *editor = m_harness.currentRootPage()->findChild<DubbingPageState *>();
        editor->setText(QStringLiteral("你好世界"));
        const TtsResult voice{QStringLiteral("tts-held"), {1000, 8000, 3000}, 10, 4000, QDateTime::currentDateTimeUtc()};
        // The routes learn the id with its 4000 ms duration, so a mix asked for with this voice
        // can be answered.
        m_jobs->tts.insert(voice.ttsId, {voice.durationMs});
        DubbingNotifier &dubbing = m_harness.container->read(dubbingProvider);
        dubbing.setTtsResult(voice);
        // The snapshot links the current editing state to voice.ttsId.
        m_harness.container->read(ttsSnapshotProvider).save(TtsSnapshot::of(*dubbing.editing(), voice.ttsId));
    }

    // A request of the view to `path` (any, when empty) has not ended.
    bool requestOut(const QString &path = {})
    {
        // Only replies whose parent is the API client are seen. A path is matched exactly against
        // the URL's path.
        const QList<QNetworkReply *> replies = m_harness.container->read(apiClientProvider).findChildren<QNetworkReply *>();
        return std::any_of(replies.cbegin(), replies.cend(), [&](QNetworkReply *r) {
            return r->isRunning() && (path.isEmpty() || r->url().path() == path);
        });
    }

    // The static_cast assumes the dialog provider yields a QmlDialogService.
    QmlDialogService &dialogs() { return static_cast<QmlDialogService &>(m_harness.container->read(dialogServiceProvider)); }

    // The only clock the engine, ticker, harness and routes share. Nothing held or playing moves
    // unless the test advances it.
    ManualClock m_clock;
    AudioEngine m_engine{m_clock, AudioDeviceOpener{}};
    ClockFrameTicker m_ticker{m_clock};
    std::unique_ptr<qmltest::WarningRecorder> m_recorder;
    // Members are destroyed in reverse order of declaration. The harness therefore goes before the
    // engine and ticker its player service refers to, and before the clock it was given.
    RootViewHarness m_harness{&m_clock};
    std::shared_ptr<FakeJobs> m_jobs;
};

// QTEST_MAIN creates the application and runs each private slot. The moc include is needed because
// a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestEditorPreviewView)
#include "test_editor_preview_view.moc"
