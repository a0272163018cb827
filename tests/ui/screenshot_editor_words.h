#pragma once

// The editor and the correction page for the screenshot tool, in states a route alone does not
// reach. The preview player runs on a clock of its own, so a preview stays where the picture
// wants it.
//   editor-processing (a synthesis running), editor-playing (0.3 s of a 4 s preview played, its
//   first second held), editor-tracks (a voice and an analysed music: both waveforms with their
//   chips, the voice's reached by Tab), editor-no-speaker, editor-strip-loading (the voice catalogue's answers held
//   back, so the strip shows its placeholder; the tool takes it before every other word, while the
//   catalogue is still unloaded), correction-menu-below and correction-menu-above (the reading menu
//   open under a chip of the first line, over a lower one), editor-closing (the window's close
//   answered 直接退出 while the service holds the unsaved copy's save: the window says it saves; it
//   stays so, give it the last place in a run), editor-text-menu (the text selected and its menu
//   opened by a right click), editor-strip-keys (the voice strip walked by Tab and eight Rights: the
//   voice reached in view with its ring).

#include "app/audio_engine.h"
#include "app/frame_ticker.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/dubbing/pages/correction_page_state.h"
#include "features/dubbing/pages/dubbing_page_state.h"
#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/providers/dubbing_snapshots.h"
#include "features/dubbing/services/audio_player_service.h"
#include "shared/core/router.h"
#include "shared/services/qml_dialog_service.h"
#include "support/fake_auth_routes.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_service.h"
#include "support/manual_clock.h"
#include "ui/root_view_harness.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QQuickItem>
#include <QTest>

#include <chrono>
#include <functional>

class ScreenshotEditorWords {
public:
    // Call before the harness starts: the player is made on the words' own clock.
    explicit ScreenshotEditorWords(RootViewHarness &harness) : m_harness(harness)
    {
        // The engine, its ticker and clock go with the container, which may outlive the words.
        harness.beforeMount = [clock = m_clock](ProviderContainer &c) {
            c.overrideWith(audioPlayerServiceProvider, Provider<AudioPlayerService>::Factory([clock](ProviderContainer &) {
                auto engine = std::make_shared<AudioEngine>(*clock, AudioDeviceOpener{});
                auto ticker = std::make_shared<ClockFrameTicker>(*clock);
                auto service = std::make_shared<AudioPlayerService>(*engine, *ticker);
                // The service goes first, then what it uses.
                return std::shared_ptr<AudioPlayerService>(service.get(), [service, engine, ticker, clock](AudioPlayerService *) mutable {
                    service.reset();
                    ticker.reset();
                    engine.reset();
                });
            }));
        };
    }

    static bool handles(const QString &location)
    {
        static const QStringList words{"editor-processing", "editor-export", "editor-playing", "editor-tracks",
                                       "editor-no-speaker", "editor-strip-loading", "correction-menu-below", "correction-menu-above",
                                       "editor-closing", "editor-text-menu", "editor-strip-keys"};
        return words.contains(location);
    }

    // The voice catalogue loads once for the run: the placeholder's word is taken before the others.
    static bool goesFirst(const QString &location) { return location == QLatin1String(stripLoadingWord); }

    // A pulsing placeholder and a spinner never stand still: their pictures are taken once the page
    // has arrived, without waiting for a still frame.
    static bool keepsMoving(const QString &location)
    {
        return location == QLatin1String(stripLoadingWord) || location == QLatin1String("editor-processing")
            || location == QLatin1String("editor-export") || location == QLatin1String("editor-closing");
    }

    // Opens the location's page in its state; `settle` waits for the page to show.
    void open(const QString &location, Router &router, const std::function<void()> &settle)
    {
        if (!m_jobs) {
            m_jobs = addDubbingJobRoutes(m_harness.service, {}, m_clock.get());
            // A preview needs an account.
            FakeAuthRoutes::install(m_harness.service);
            AuthNotifier &auth = m_harness.container->read(authProvider);
            QCoro::waitFor(auth.initialized());
            if (!auth.isAuthenticated())
                QCoro::waitFor(auth.loginWithPhoneCode(QStringLiteral("13800138000"), QLatin1String(FakeAuthRoutes::devCode)));
        }
        if (location.startsWith(QLatin1String("correction"))) {
            const bool below = location == QLatin1String("correction-menu-below");
            const QString text = below ? QStringLiteral("银行门口的长队，重新排好了。")
                                       : QStringLiteral("欢迎光临！\n本店今日开业。\n全场八折。\n银行卡支付再减五元，长期有效。");
            [[maybe_unused]] auto page = router.pushNamed(QStringLiteral("textCorrection"), text);
            settle();
            QQuickItem *view = m_harness.currentRootPage();
            if (QQuickItem *chip = view ? qmltest::findItem(view, QStringLiteral("readingChip")) : nullptr)
                qmltest::click(chip);
            return;
        }
        if (location == QLatin1String(stripLoadingWord)) {
            // Held for longer than the picture takes, shorter than the client waits for an answer, so
            // the catalogue still arrives for the words after this one.
            for (const QString &path : heldPaths())
                m_harness.service.delay(path, 8000);
            [[maybe_unused]] auto page = router.push(QStringLiteral("/dubbing"));
            return;
        }
        [[maybe_unused]] auto page = router.push(QStringLiteral("/dubbing"));
        settle();
        DubbingNotifier &dubbing = m_harness.container->read(dubbingProvider);
        DubbingPageState *editor = editorState();
        if (!editor || !dubbing.editing())
            return;
        if (location == QLatin1String("editor-no-speaker")) {
            dubbing.initEditing(std::nullopt, QString());
            return;
        }
        if (location == QLatin1String("editor-strip-keys")) {
            QQuickItem *strip = qmltest::findItem(m_harness.currentRootPage(), QStringLiteral("speakerStrip"));
            const auto filled = [&] { return strip->isVisible() && strip->property("count").toInt() > 8; };
            if (!strip || !QTest::qWaitFor(filled, 5000))
                return;
            strip->forceActiveFocus(Qt::TabFocusReason);
            for (int i = 0; i < 8; ++i)
                QTest::keyClick(m_harness.window, Qt::Key_Right);
            return;
        }
        editor->setText(QStringLiteral("欢迎光临，本店今日开业，全场商品八折优惠。"));
        if (location == QLatin1String("editor-text-menu")) {
            QQuickItem *field = qmltest::findItem(m_harness.currentRootPage(), QStringLiteral("dubbingText"));
            if (!field || !QTest::qWaitFor([&] { return field->property("length").toInt() > 0; }, 5000))
                return;
            field->forceActiveFocus(Qt::MouseFocusReason);
            QMetaObject::invokeMethod(field, "selectAll");
            const QPointF at = field->mapToScene(QPointF(40, 12));
            QTest::mouseClick(m_harness.window, Qt::RightButton, {}, at.toPoint());
            return;
        }
        if (location == QLatin1String("editor-closing")) {
            m_harness.service.hang(QStringLiteral("/api/v1/dubbing-works"));
            router.interceptWindowClose();
            auto &dialogs = static_cast<QmlDialogService &>(m_harness.container->read(dialogServiceProvider));
            if (!QTest::qWaitFor([&] { return !dialogs.openRequests().isEmpty(); }, 5000))
                return;
            dialogs.openRequests().first()->close(false); // 直接退出
            [[maybe_unused]] const bool closing = QTest::qWaitFor([&] { return router.isClosingWindow(); }, 5000);
            return;
        }
        // The work's events come long after the picture: its panel over the page.
        if (location == QLatin1String("editor-processing")) {
            m_jobs->pieceDelayMs = 600000;
            editor->handleDoneAndPlay();
            return;
        }
        const TtsResult voice{QStringLiteral("tts-shot"), peaks(), 10, 4000, QDateTime::currentDateTimeUtc()};
        m_jobs->tts.insert(voice.ttsId, {4000});
        dubbing.setTtsResult(voice);
        m_harness.container->read(ttsSnapshotProvider).save(TtsSnapshot::of(*dubbing.editing(), voice.ttsId));
        if (location == QLatin1String("editor-export")) {
            m_jobs->pieceDelayMs = 600000;
            [[maybe_unused]] auto exporting = editor->handleExportTask(QStringLiteral("开业促销"));
            return;
        }
        if (location == QLatin1String("editor-tracks")) {
            dubbing.setBgmResult(BgmResult{QStringLiteral("bgm-shot"), QStringLiteral("https://cdn.example/a.mp3"),
                                           QStringLiteral("开业喜庆背景音乐（加长版）"), peaks(), 10, 30000,
                                           QDateTime::currentDateTimeUtc()});
            QCoreApplication::processEvents();
            if (QQuickItem *handle = qmltest::findItem(m_harness.currentRootPage(), QStringLiteral("voiceHandle")))
                handle->forceActiveFocus(Qt::TabFocusReason);
            return;
        }
        // The first of four pieces now, the rest long after the picture.
        m_jobs->previewPieces = 4;
        m_jobs->pieceDelayMs = 600000;
        editor->handlePlayPreview();
        if (!QTest::qWaitFor([editor] { return editor->playerStatus() == int(PlayerStatus::playing); }, 5000))
            return;
        for (int i = 0; i < 19; ++i) {
            m_clock->advance(std::chrono::milliseconds(16));
            QCoreApplication::processEvents();
        }
    }

    // Whether the picture shows what the word names, else why not.
    QString mismatch(const QString &location) const
    {
        if (location == QLatin1String("editor-closing"))
            return m_harness.router().isClosingWindow() ? QString() : QStringLiteral("the window does not wait for the save");
        if (location != QLatin1String(stripLoadingWord))
            return {};
        DubbingPageState *editor = editorState();
        return editor && editor->stripLoading() ? QString() : QStringLiteral("the voices came before the picture");
    }

    // After the picture: an editor left with text would ask to save on the way out.
    void afterShot()
    {
        for (const QString &path : heldPaths())
            m_harness.service.clearFaults(path);
        if (DubbingPageState *editor = editorState()) {
            editor->cancelProcessing();
            editor->setText(QString());
        }
        if (m_jobs)
            m_jobs->pieceDelayMs = 0;
    }

private:
    static constexpr auto stripLoadingWord = "editor-strip-loading";

    // The catalogue's categories and the first category's voices.
    static QStringList heldPaths()
    {
        return {QStringLiteral("/api/v1/speakers/categories"), QStringLiteral("/api/v1/speakers")};
    }

    DubbingPageState *editorState() const
    {
        QQuickItem *page = m_harness.currentRootPage();
        return page ? page->findChild<DubbingPageState *>() : nullptr;
    }

    static QList<int> peaks()
    {
        QList<int> out;
        for (int i = 0; i < 40; ++i)
            out.append(4000 + (i * 7919) % 20000);
        return out;
    }

    RootViewHarness &m_harness;
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeJobs> m_jobs;
};
