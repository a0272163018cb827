// The editor and the correction page as the window shows them: what is drawn where, what the
// keyboard reaches, and what a second editor shows.

#include "app/audio_engine.h"
#include "app/frame_ticker.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/dubbing/pages/correction_page_state.h"
#include "features/dubbing/pages/dubbing_page_state.h"
#include "features/dubbing/models/template.h"
#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/providers/dubbing_snapshots.h"
#include "features/dubbing/services/audio_player_service.h"
#include "features/dubbing/widgets/dubbing_input_formatter.h"
#include "features/works/pages/work_list_page_state.h"
#include "shared/providers/theme_mode_notifier.h"
#include "shared/services/qml_dialog_service.h"
#include "shared/widgets/app_theme.h"
#include "support/fake_auth_routes.h"
#include "support/fake_dubbing_routes.h"
#include "support/manual_clock.h"
#include "ui/root_view_harness.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <optional>


using namespace std::chrono_literals;

namespace {
QRectF sceneRect(const QQuickItem *item)
{
    return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
}

// Every item under `root` with this object name, in tree order.
void collectItems(QQuickItem *root, const QString &name, QList<QQuickItem *> &out)
{
    if (!root)
        return;
    if (root->objectName() == name)
        out.append(root);
    for (QQuickItem *child : root->childItems())
        collectItems(child, name, out);
}

QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> out;
    collectItems(root, name, out);
    return out;
}

QQuickItem *firstOfClass(QQuickItem *root, const char *className)
{
    if (!root || root->inherits(className))
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = firstOfClass(child, className))
            return found;
    }
    return nullptr;
}

// Shown on screen: it and each ancestor visible.
bool onScreen(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isVisible())
            return false;
    }
    return true;
}

// How a test opens the reading menu: Enter on its chip, a click on it, or a click on it while
// the keyboard is on another chip.
enum class MenuOpening { enter, click, clickBesideTheKeyboard };

// The nearest item at or above `item` with an object name.
QString namedAncestor(QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->objectName().isEmpty())
            return item->objectName();
    }
    return {};
}
} // namespace

class TestEditorView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        m_recorder = std::make_unique<qmltest::WarningRecorder>();
        // The preview player on a clock of the test's own, so playback moves only when it says.
        m_harness.beforeMount = [this](ProviderContainer &c) {
            c.overrideWith(audioPlayerServiceProvider, Provider<AudioPlayerService>::Factory([this](ProviderContainer &) {
                return std::make_shared<AudioPlayerService>(m_engine, m_ticker);
            }));
        };
        m_content = addDubbingRoutes(m_harness.service, &m_clock);
        FakeAuthRoutes::install(m_harness.service);
        QVERIFY(m_harness.start(QStringLiteral("light")));
        // The preview needs an account.
        AuthNotifier &auth = m_harness.container->read(authProvider);
        QCoro::waitFor(auth.initialized());
        QCoro::waitFor(auth.loginWithPhoneCode(QStringLiteral("13800138000"), QLatin1String(FakeAuthRoutes::devCode)));
        QVERIFY(auth.isAuthenticated());
        m_harness.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_harness.window));
    }

    void cleanupTestCase() { m_recorder.reset(); }

    void cleanup()
    {
        m_harness.releaseEditors(); // nothing to save on the way out, covered or not
        Router &router = m_harness.router();
        while (router.canPop()) {
            router.pop();
            QCoreApplication::processEvents();
        }
        m_harness.container->read(themeModeProvider).setThemeMode(ThemeMode::Light);
        m_harness.window->resize(420, 800);
        QCoreApplication::processEvents();
        QVERIFY2(m_recorder->isEmpty(), qPrintable(m_recorder->text()));
        m_recorder->clear();
    }

    // A catalogue that an earlier editor loaded fills the strip of every later one.
    void everyEditorFillsItsStrip()
    {
        for (int round = 0; round < 2; ++round) {
            QQuickItem *page = openEditor();
            QVERIFY(page);
            QQuickItem *strip = qmltest::findItem(page, QStringLiteral("speakerStrip"));
            QVERIFY(strip);
            QTRY_VERIFY_WITH_TIMEOUT(strip->property("count").toInt() > 0, 5000);
            QVERIFY(onScreen(strip));
            QVERIFY(onScreen(qmltest::findItem(page, QStringLiteral("chooseSpeaker"))));
            QVERIFY(!onScreen(qmltest::findItem(page, QStringLiteral("stripSkeleton"))));
            m_harness.router().pop();
            QCoreApplication::processEvents();
        }
    }

    // While the first second of a 4 s preview has arrived and 0.3 s have played, the seek bar
    // shows three parts: played, held, and the rest.
    void bufferedRangeIsDrawnBetweenPlayedAndRest()
    {
        QQuickItem *page = openEditor();
        QVERIFY(page);
        DubbingPageState *editor = editorState();
        DubbingNotifier &dubbing = m_harness.container->read(dubbingProvider);
        QTRY_VERIFY(dubbing.editing());
        giveVoice(QStringLiteral("tts-view"));
        m_content.jobs->previewPieces = 4;
        m_content.jobs->pieceDelayMs = 600000; // the rest never comes during the test

        editor->handlePlayPreview();
        QTRY_COMPARE_WITH_TIMEOUT(editor->playerStatus(), int(PlayerStatus::playing), 5000);
        for (int i = 0; i < 19; ++i) {
            m_clock.advance(16ms);
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(editor->bufferedProgress() > 0.2);
        QVERIFY(editor->progress() > 0.05);
        QCoreApplication::processEvents();

        QQuickItem *rest = qmltest::findItem(page, QStringLiteral("seekRest"));
        QQuickItem *held = qmltest::findItem(page, QStringLiteral("seekBuffered"));
        QQuickItem *played = qmltest::findItem(page, QStringLiteral("seekPlayed"));
        QVERIFY(rest && held && played);
        QVERIFY(onScreen(rest) && onScreen(held) && onScreen(played));
        QVERIFY2(held->width() > played->width() + 10 && held->width() < rest->width() - 10,
                 qPrintable(QStringLiteral("played %1, held %2, total %3")
                                .arg(played->width())
                                .arg(held->width())
                                .arg(rest->width())));
        const QColor heldColour = held->property("color").value<QColor>();
        QVERIFY(heldColour != rest->property("color").value<QColor>());
        QVERIFY(heldColour != played->property("color").value<QColor>());
        // Drawn above the rest and below the played part.
        QVERIFY(held->z() >= rest->z() && held->parentItem() == rest->parentItem());

        // The play button keeps its word and shows the pause icon.
        QQuickItem *play = qmltest::findItem(page, QStringLiteral("playButton"));
        QCOMPARE(play->property("text").toString(), QStringLiteral("试听"));
        QVERIFY(onScreen(qmltest::findItem(play, QStringLiteral("pauseIcon"))));
        QVERIFY(!onScreen(qmltest::findItem(play, QStringLiteral("playIcon"))));
        QVERIFY(qmltest::findItem(page, QStringLiteral("downloadButton"))->isEnabled());
        m_content.jobs->pieceDelayMs = 0;
    }

    void playbackBarWithoutSpeakerAsksForOne()
    {
        QQuickItem *page = openEditor();
        QVERIFY(page);
        DubbingNotifier &dubbing = m_harness.container->read(dubbingProvider);
        QTRY_VERIFY(dubbing.editing());
        dubbing.initEditing(std::nullopt, QString());
        QCoreApplication::processEvents();
        QVERIFY(qmltest::showsText(qmltest::findItem(page, QStringLiteral("playbackBar")), QStringLiteral("选择主播")));
        QQuickItem *play = qmltest::findItem(page, QStringLiteral("playButton"));
        QCOMPARE(play->property("text").toString(), QStringLiteral("试听"));
        QVERIFY(onScreen(qmltest::findItem(play, QStringLiteral("playIcon"))));
        QVERIFY(!onScreen(qmltest::findItem(page, QStringLiteral("downloadButton"))));
    }

    // A running preview preparation or export holds the window: its panel covers the app bar,
    // whose arrow takes no click, and Tab stays in it, on 取消 with its ring while there is one.
    void panelsHoldTheWindow_data()
    {
        QTest::addColumn<bool>("exporting");
        QTest::newRow("processing") << false;
        QTest::newRow("export") << true;
    }
    void panelsHoldTheWindow()
    {
        QFETCH(bool, exporting);
        QQuickItem *page = startWork(exporting);
        QVERIFY(page);
        QQuickItem *panel = qmltest::findItem(page, QStringLiteral("processingPanel"));
        QQuickItem *back = qmltest::findItem(page, QStringLiteral("appBarBack"));
        QVERIFY(panel && back);
        QVERIFY(sceneRect(panel).contains(sceneRect(back)));
        qmltest::click(back);
        QCoreApplication::processEvents();
        QVERIFY(dialogs().openRequests().isEmpty());
        QVERIFY(onScreen(panel));
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(m_harness.window, Qt::Key_Tab);
            QQuickItem *at = m_harness.window->activeFocusItem();
            QVERIFY2(at && (at == panel || panel->isAncestorOf(at)), qPrintable(namedAncestor(at)));
        }
        // 取消, the panel's one control, shows its ring on Tab and Backtab.
        if (!exporting) {
            QQuickItem *cancel = qmltest::findItem(panel, QStringLiteral("panelCancel"));
            QVERIFY(cancel);
            for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
                QTest::keyClick(m_harness.window, key);
                QCOMPARE(m_harness.window->activeFocusItem(), cancel);
                QQuickItem *ring = qmltest::findItem(cancel, QStringLiteral("focusRing"));
                QVERIFY2(ring && ring->isVisible(), key == Qt::Key_Tab ? "Tab" : "Backtab");
            }
        }
        m_content.jobs->pieceDelayMs = 0;
        if (!exporting) {
            editorState()->cancelProcessing();
            return;
        }
        // An export takes no cancel: it is let end, on the stand-in's clock.
        QTRY_VERIFY_WITH_TIMEOUT((m_serviceClock.advance(600000ms), m_harness.currentRootPage() != page), 30000);
        QVERIFY(closeTheShare());
    }

    // Esc and the window's close during an export are refused with a word, and the export ends on
    // the works page, which the Esc still held down leaves alone, with nothing left for the next
    // editor; during a preparation the close cancels
    // it and the editor stays.
    void closingTheWindowDuringWork_data() { panelsHoldTheWindow_data(); }
    void closingTheWindowDuringWork()
    {
        QFETCH(bool, exporting);
        // An export ends a few seconds later.
        QQuickItem *page = startWork(exporting, exporting ? 1500 : 600000);
        QVERIFY(page);
        QQuickItem *panel = qmltest::findItem(page, QStringLiteral("processingPanel"));
        const QString word = QStringLiteral("正在导出，请稍候");
        if (exporting) {
            // Held down: its repeats come while the export runs and after it.
            QTest::keyPress(m_harness.window, Qt::Key_Escape);
            QCoreApplication::processEvents();
            QVERIFY(onScreen(panel));
            QTRY_VERIFY(qmltest::showsText(m_harness.window->contentItem(), word));
        }
        QCOMPARE(m_harness.window->close(), false);
        QCoreApplication::processEvents();
        QCOMPARE(onScreen(panel), exporting);
        QVERIFY(dialogs().openRequests().isEmpty());
        QCOMPARE(m_harness.currentRootPage(), page);
        QVERIFY(m_harness.window->isVisible());
        m_content.jobs->pieceDelayMs = 0;
        if (!exporting)
            return;
        // The export's events come on the stand-in's clock.
        QTRY_VERIFY_WITH_TIMEOUT((m_serviceClock.advance(1500ms), m_harness.currentRootPage() != page), 30000);
        // The Esc that the export held does not act on the works page that followed it.
        for (int repeat = 0; repeat < 3; ++repeat)
            QTest::simulateEvent(m_harness.window, true, Qt::Key_Escape, Qt::NoModifier, QString(), true);
        QTest::keyRelease(m_harness.window, Qt::Key_Escape);
        QVERIFY(closeTheShare());
        QVERIFY(openEditor());
        QTRY_VERIFY(m_harness.container->read(dubbingProvider).editing());
        QCoreApplication::processEvents();
        // Nothing over the new editor.
        const QList<DialogRequest *> open = dialogs().openRequests();
        QVERIFY(std::all_of(open.cbegin(), open.cend(), [](const DialogRequest *request) { return request->covered(); }));
    }

    // Return held down on 下载 opens 作品名称 once: its repeats reach neither that dialog (which
    // took them with its default name) nor the quota warning after it, so no export starts.
    void aHeldReturnOnDownloadAsksOnce()
    {
        QQuickItem *page = openEditor();
        QVERIFY(page);
        QTRY_VERIFY(m_harness.container->read(dubbingProvider).editing());
        giveVoice(QStringLiteral("tts-held"));
        QQuickItem *download = qmltest::findItem(page, QStringLiteral("downloadButton"));
        QVERIFY(download);
        QTRY_VERIFY(download->isEnabled());
        download->forceActiveFocus(Qt::TabFocusReason);
        const QString exportPath = QStringLiteral("/api/v1/dubbing/export");
        const qsizetype exports = m_harness.service.requests("POST", exportPath).size();
        QTest::keyPress(m_harness.window, Qt::Key_Return);
        QTRY_COMPARE(dialogs().openRequests().size(), 1);
        for (int repeat = 0; repeat < 6; ++repeat) {
            QTest::simulateEvent(m_harness.window, true, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QCoreApplication::processEvents();
        }
        QTest::keyRelease(m_harness.window, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(dialogs().openRequests().size(), 1);
        QVERIFY(qmltest::showsText(m_harness.window->contentItem(), QStringLiteral("作品名称")));
        QVERIFY(!qmltest::showsText(m_harness.window->contentItem(), QStringLiteral("下载提示")));
        QCOMPARE(m_harness.service.requests("POST", exportPath).size(), exports);
        dialogs().openRequests().first()->dismiss();
        QTRY_VERIFY(dialogs().openRequests().isEmpty());
    }

    // The reading menu is placed against its chip as the window shows it: right under a chip on
    // the first line, right above one further down, its pointer over the chip's centre.
    void readingMenuSitsAtItsChip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("below");
        QTest::newRow("first line: below") << QStringLiteral("行不行") << true;
        QTest::newRow("further down: above") << QStringLiteral("二\n三\n四\n五\n九\n行不行") << false;
    }
    void readingMenuSitsAtItsChip()
    {
        QFETCH(QString, text);
        QFETCH(bool, below);
        QQuickItem *page = openCorrection(text);
        QVERIFY(page);
        const QList<QQuickItem *> chips = itemsNamed(page, QStringLiteral("readingChip"));
        QCOMPARE(chips.size(), 2);
        QQuickItem *chip = chips.first();
        qmltest::click(chip);
        QQuickItem *menu = qmltest::findItem(page, QStringLiteral("readingMenu"));
        QVERIFY(menu && onScreen(menu));
        const QRectF c = sceneRect(chip);
        const QRectF m = sceneRect(menu);
        const auto *state = page->findChild<CorrectionPageState *>();
        QVERIFY(state);
        QCOMPARE(state->menuPointsUp(), below);
        if (below)
            QVERIFY2(qAbs(m.top() - c.bottom()) < 1, qPrintable(QStringLiteral("menu %1, chip %2").arg(m.top()).arg(c.bottom())));
        else
            QVERIFY2(qAbs(m.bottom() - c.top()) < 1, qPrintable(QStringLiteral("menu %1, chip %2").arg(m.bottom()).arg(c.top())));
        QVERIFY(qAbs(m.left() + state->menuTipX() - c.center().x()) < 1);
    }

    // Tab reaches the chips, Enter opens the menu with the focus on its first reading, Space
    // picks it, and the focus is back on the chip.
    void readingChipsByKeyboard()
    {
        QQuickItem *page = openCorrection(QStringLiteral("行不行"));
        QVERIFY(page);
        const QList<QQuickItem *> chips = itemsNamed(page, QStringLiteral("readingChip"));
        QCOMPARE(chips.size(), 2);
        auto *state = page->findChild<CorrectionPageState *>();
        QVERIFY(tabTo(chips.first()));
        QVERIFY(chips.first()->property("visualFocus").toBool());
        QTest::keyClick(m_harness.window, Qt::Key_Return);
        QVERIFY(state->menuOpen());
        QQuickItem *focused = m_harness.window->activeFocusItem();
        QCOMPARE(focused ? focused->objectName() : QString(), QStringLiteral("readingCell"));
        QTest::keyClick(m_harness.window, Qt::Key_Space);
        QVERIFY(!state->menuOpen());
        QVERIFY(state->correctedText().startsWith(QStringLiteral("行[=")));
        QCOMPARE(m_harness.window->activeFocusItem(), chips.first());
        QTest::keyClick(m_harness.window, Qt::Key_Tab);
        QCOMPARE(m_harness.window->activeFocusItem(), chips.at(1));
        QTest::keyClick(m_harness.window, Qt::Key_Space);
        QVERIFY(state->menuOpen());
    }

    // In the reading menu the arrows move from reading to reading as in any menu, Right and Down
    // on, Left and Up back, stopping at the ends; the reading reached shows its ring, and Space or
    // Return picks it. So it is when a click opened the menu: the first reading takes the keys
    // without a ring, and once a reading is picked the keyboard is where it was before the click
    // (on the other chip, with its ring, when Tab had put it there).
    void readingMenuByArrows_data()
    {
        QTest::addColumn<int>("opening");
        QTest::addColumn<int>("forward");
        QTest::addColumn<int>("back");
        QTest::addColumn<int>("pick");
        QTest::newRow("Right and Left")
            << int(MenuOpening::enter) << int(Qt::Key_Right) << int(Qt::Key_Left) << int(Qt::Key_Space);
        QTest::newRow("Down and Up")
            << int(MenuOpening::enter) << int(Qt::Key_Down) << int(Qt::Key_Up) << int(Qt::Key_Space);
        QTest::newRow("opened by a click, Right and Left, Return")
            << int(MenuOpening::click) << int(Qt::Key_Right) << int(Qt::Key_Left) << int(Qt::Key_Return);
        QTest::newRow("opened by a click, Down and Up, Space")
            << int(MenuOpening::click) << int(Qt::Key_Down) << int(Qt::Key_Up) << int(Qt::Key_Space);
        QTest::newRow("opened by a click with the keyboard on the other chip, Right and Left, Return")
            << int(MenuOpening::clickBesideTheKeyboard) << int(Qt::Key_Right) << int(Qt::Key_Left)
            << int(Qt::Key_Return);
    }
    void readingMenuByArrows()
    {
        QFETCH(int, opening);
        QFETCH(int, forward);
        QFETCH(int, back);
        QFETCH(int, pick);
        QQuickItem *page = openCorrection(QStringLiteral("行不行"));
        QVERIFY(page);
        auto *state = page->findChild<CorrectionPageState *>();
        const QList<QQuickItem *> chips = itemsNamed(page, QStringLiteral("readingChip"));
        QCOMPARE(chips.size(), 2);
        const bool byKeyboard = MenuOpening(opening) == MenuOpening::enter;
        if (MenuOpening(opening) == MenuOpening::clickBesideTheKeyboard)
            QVERIFY(tabTo(chips.at(1)));
        QPointer<QQuickItem> before = m_harness.window->activeFocusItem();
        QVERIFY(openReadingMenu(chips.first(), byKeyboard));
        QVERIFY(state->menuOpen());
        const QList<QQuickItem *> cells = itemsNamed(page, QStringLiteral("readingCell"));
        QCOMPARE(cells.size(), 2); // hang2, xing2
        const auto ringShown = [&](int cell) {
            QQuickItem *ring = qmltest::findItem(cells.at(cell), QStringLiteral("focusRing"));
            return ring && ring->isVisible();
        };
        const auto reached = [&](int cell) {
            return m_harness.window->activeFocusItem() == cells.at(cell) && ringShown(cell);
        };
        if (byKeyboard) {
            QVERIFY(reached(0));
        } else {
            QCOMPARE(m_harness.window->activeFocusItem(), cells.at(0));
            QVERIFY(!ringShown(0));
        }
        for (const auto &[key, cell] : {std::pair{forward, 1}, std::pair{forward, 1}, std::pair{back, 0},
                                        std::pair{back, 0}, std::pair{forward, 1}}) {
            QTest::keyClick(m_harness.window, Qt::Key(key));
            QVERIFY2(reached(cell), qPrintable(QStringLiteral("reading %1").arg(cell)));
        }
        QVERIFY(state->menuOpen());
        QTest::keyClick(m_harness.window, Qt::Key(pick));
        QVERIFY(!state->menuOpen());
        QVERIFY(state->correctedText().startsWith(QStringLiteral("行[=xing2]")));
        if (!byKeyboard) {
            QCoreApplication::processEvents();
            QVERIFY(before);
            QCOMPARE(m_harness.window->activeFocusItem(), before.data());
            QQuickItem *ring = qmltest::findItem(before, QStringLiteral("focusRing"));
            QCOMPARE(ring && ring->isVisible(), MenuOpening(opening) == MenuOpening::clickBesideTheKeyboard);
        }
    }

    // Esc, or another back key, with the reading menu open closes the menu only, however it was
    // opened; the page stays, and the same key again leaves it.
    void backKeysCloseTheReadingMenuFirst_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("opened by Enter, Esc") << true << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("opened by a click, Esc") << false << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("opened by a click, Alt+Left") << false << int(Qt::Key_Left) << int(Qt::AltModifier);
    }
    void backKeysCloseTheReadingMenuFirst()
    {
        QFETCH(bool, byKeyboard);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QQuickItem *page = openCorrection(QStringLiteral("行不行"));
        QVERIFY(page);
        const QList<QQuickItem *> chips = itemsNamed(page, QStringLiteral("readingChip"));
        QCOMPARE(chips.size(), 2);
        auto *state = page->findChild<CorrectionPageState *>();
        QVERIFY(openReadingMenu(chips.first(), byKeyboard));
        QVERIFY(state->menuOpen());
        QTest::keyClick(m_harness.window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!state->menuOpen());
        QCoreApplication::processEvents();
        QCOMPARE(m_harness.currentRootPage(), page);
        if (byKeyboard)
            QCOMPARE(m_harness.window->activeFocusItem(), chips.first());
        QTest::keyClick(m_harness.window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(m_harness.currentRootPage() != page);
    }

    // Tab leaves the text field without typing a tab and walks every control below it, each
    // showing its focus; Enter works a pause button.
    void editorByKeyboard()
    {
        QQuickItem *page = openEditor();
        QVERIFY(page);
        DubbingPageState *editor = editorState();
        QTRY_VERIFY(m_harness.container->read(dubbingProvider).editing());
        editor->setText(QStringLiteral("你好"));
        QCoreApplication::processEvents();
        QQuickItem *field = qmltest::findItem(page, QStringLiteral("dubbingText"));
        field->forceActiveFocus(Qt::TabFocusReason);
        field->setProperty("cursorPosition", 1);
        QTest::keyClick(m_harness.window, Qt::Key_Tab);
        QCOMPARE(field->property("text").toString(), QStringLiteral("你好"));
        QVERIFY(!field->hasActiveFocus());

        QStringList reached;
        for (int i = 0; i < 60 && m_harness.window->activeFocusItem() != field; ++i) {
            QQuickItem *at = m_harness.window->activeFocusItem();
            QVERIFY(at);
            const QString name = namedAncestor(at);
            reached.append(name);
            if (at->property("visualFocus").isValid())
                QVERIFY2(at->property("visualFocus").toBool(), qPrintable(name));
            QTest::keyClick(m_harness.window, Qt::Key_Tab);
        }
        for (const QString &name : {QStringLiteral("pauseButton"), QStringLiteral("doneAndPlay"),
                                    QStringLiteral("speakerInfo"), QStringLiteral("playButton"),
                                    QStringLiteral("navItem"), QStringLiteral("chooseSpeaker"),
                                    QStringLiteral("stripChip"), QStringLiteral("helpButton")})
            QVERIFY2(reached.contains(name), qPrintable(reached.join(QLatin1Char(' '))));
        QCOMPARE(reached.count(QStringLiteral("navItem")), 4);

        QCOMPARE(m_harness.window->activeFocusItem(), field); // the walk came round

        // Enter on "停0.3秒" puts the pause at the caret.
        QQuickItem *pause = itemsNamed(page, QStringLiteral("pauseButton")).value(1);
        QVERIFY(pause);
        field->setProperty("cursorPosition", 1);
        pause->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_harness.window, Qt::Key_Return);
        QTRY_COMPARE(editor->text(), QStringLiteral("你[0.3秒]好"));
    }

    // The preview's panel gives the keyboard back, with the ring, to what the keyboard worked when
    // it came (the voice just picked on the strip by Right and Return, 完成并试听), whether the
    // preparation ended or 取消 ended it: the focus is not left on 取消, hidden with the panel.
    void focusComesBackWhenAPanelCloses_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("ending");
        QTest::newRow("a voice picked on the strip, the preview ready") << "speakerStrip" << "ready";
        QTest::newRow("a voice picked on the strip, 取消") << "speakerStrip" << "cancel";
        QTest::newRow("完成并试听, the preview ready") << "doneAndPlay" << "ready";
    }
    void focusComesBackWhenAPanelCloses()
    {
        QFETCH(QString, control);
        QFETCH(QString, ending);
        QQuickItem *page = openEditor();
        QVERIFY(page);
        DubbingNotifier &dubbing = m_harness.container->read(dubbingProvider);
        QTRY_VERIFY(dubbing.editing() && dubbing.editing()->speaker);
        QQuickItem *strip = qmltest::findItem(page, QStringLiteral("speakerStrip"));
        QVERIFY(strip);
        QTRY_VERIFY(strip->isVisible() && itemsNamed(strip, QStringLiteral("stripChip")).size() > 1);
        editorState()->setText(QStringLiteral("你好"));
        // The preparation waits for the stand-in's clock.
        m_content.jobs->pieceDelayMs = 600000;
        const auto pieces = qScopeGuard([this] { m_content.jobs->pieceDelayMs = 0; });
        QQuickItem *target = qmltest::findItem(page, control);
        QVERIFY(target);
        QVERIFY(tabTo(target));
        if (target == strip)
            QTest::keyClick(m_harness.window, Qt::Key_Right);
        QTest::keyClick(m_harness.window, Qt::Key_Return);

        QQuickItem *panel = qmltest::findItem(page, QStringLiteral("processingPanel"));
        QVERIFY(panel);
        QTRY_VERIFY(onScreen(panel));
        if (ending == QLatin1String("cancel")) {
            QTest::keyClick(m_harness.window, Qt::Key_Tab);
            QCOMPARE(namedAncestor(m_harness.window->activeFocusItem()), QStringLiteral("panelCancel"));
            QTest::keyClick(m_harness.window, Qt::Key_Space);
        } else {
            m_content.jobs->pieceDelayMs = 0;
            QTRY_VERIFY_WITH_TIMEOUT((m_serviceClock.advance(600000ms), !onScreen(panel)), 30000);
        }
        QTRY_VERIFY(!onScreen(panel));

        // Where the keyboard was: on the strip the voice now chosen, else the control itself.
        QQuickItem *focused = nullptr;
        if (target == strip) {
            const QList<QQuickItem *> chips = itemsNamed(strip, QStringLiteral("stripChip"));
            const auto chosen = std::find_if(chips.cbegin(), chips.cend(),
                                             [](QQuickItem *chip) { return chip->property("selected").toBool(); });
            QVERIFY(chosen != chips.cend());
            QVERIFY(chosen != chips.cbegin()); // Right moved off the voice the editor had
            focused = *chosen;
            QTRY_VERIFY(strip->hasActiveFocus());
        } else {
            focused = target;
            QTRY_COMPARE(m_harness.window->activeFocusItem(), target);
        }
        QQuickItem *ring = qmltest::findItem(focused, QStringLiteral("focusRing"));
        QVERIFY(ring);
        QTRY_VERIFY(ring->isVisible());
    }

    // The arrows walk the voice strip past what the window shows at first: the voice they reach
    // scrolls into the strip's view, clear of its fading edge, with its ring, and Return takes
    // that voice.
    void stripFollowsTheArrows_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("presses");
        QTest::newRow("420×800") << QSize(420, 800) << 8;
        QTest::newRow("1000×700") << QSize(1000, 700) << 15;
    }
    void stripFollowsTheArrows()
    {
        QFETCH(QSize, size);
        QFETCH(int, presses);
        m_harness.window->resize(size);
        QTRY_COMPARE(m_harness.window->size(), size);
        QQuickItem *page = openEditor();
        QVERIFY(page);
        DubbingNotifier &dubbing = m_harness.container->read(dubbingProvider);
        QTRY_VERIFY(dubbing.editing() && dubbing.editing()->speaker);
        QQuickItem *strip = qmltest::findItem(page, QStringLiteral("speakerStrip"));
        QQuickItem *fade = qmltest::findItem(page, QStringLiteral("stripFade"));
        QVERIFY(strip && fade);
        QTRY_VERIFY(onScreen(strip) && strip->property("count").toInt() > presses);
        // More voices than the strip shows at once.
        QVERIFY(strip->property("contentWidth").toReal() > strip->width() + 60);
        QVERIFY(tabTo(strip));
        const int first = strip->property("currentIndex").toInt();
        const qreal fadeLeft = fade->mapToItem(strip, QPointF(0, 0)).x();
        QQuickItem *chip = nullptr;
        for (int press = 1; press <= presses; ++press) {
            QTest::keyClick(m_harness.window, Qt::Key_Right);
            QCOMPARE(strip->property("currentIndex").toInt(), first + press);
            chip = strip->property("currentItem").value<QQuickItem *>();
            QVERIFY(chip);
            const QRectF shown = chip->mapRectToItem(strip, QRectF(0, 0, chip->width(), chip->height()));
            QVERIFY2(shown.left() >= -0.5 && shown.right() <= fadeLeft + 0.5,
                     qPrintable(QStringLiteral("voice %1 at %2..%3 in a strip of %4 (fade from %5)")
                                    .arg(first + press).arg(shown.left()).arg(shown.right())
                                    .arg(strip->width()).arg(fadeLeft)));
            QQuickItem *ring = qmltest::findItem(chip, QStringLiteral("focusRing"));
            QVERIFY(ring && ring->isVisible());
        }
        const int seen = chip->property("modelData").toMap().value(QStringLiteral("id")).toInt();
        QTest::keyClick(m_harness.window, Qt::Key_Return);
        QTRY_COMPARE(dubbing.editing()->speaker->id, seen);
    }

    // The text takes the keys as the editor opens: the first typed letters are in it, and the open
    // by the mouse shows no focus ring anywhere.
    void editorTakesTheKeysAsItOpens()
    {
        QQuickItem *page = openEditor();
        QVERIFY(page);
        QTRY_VERIFY(m_harness.container->read(dubbingProvider).editing());
        QVERIFY(itemsNamed(page, QStringLiteral("focusRing")).size() > 5);
        for (QQuickItem *ring : itemsNamed(page, QStringLiteral("focusRing")))
            QVERIFY2(!ring->isVisible(), qPrintable(namedAncestor(ring->parentItem())));
        QTest::keyClick(m_harness.window, 'h');
        QTest::keyClick(m_harness.window, 'i');
        QTRY_COMPARE(editorState()->text(), QStringLiteral("hi"));
        QCOMPARE(qmltest::findItem(page, QStringLiteral("dubbingText"))->property("text").toString(), QStringLiteral("hi"));
    }

    // While a template's voice is looked up the text takes keys, but the voices, the playback bar,
    // the tools and 完成并试听 wait: their choice would reach no editor yet.
    void theToolsWaitForTheOpening()
    {
        m_harness.service.delay(QStringLiteral("/api/v1/speakers"), 400);
        TemplateParam param;
        param.text = QStringLiteral("你好");
        param.speakerId = 2;
        [[maybe_unused]] auto shown =
            m_harness.router().pushNamed(QStringLiteral("dubbing"), QVariant::fromValue(Template{QStringLiteral("t"), 0, param}));
        QCoreApplication::processEvents();
        QQuickItem *page = m_harness.currentRootPage();
        QVERIFY(page && page->findChild<DubbingPageState *>());
        QQuickItem *field = qmltest::findItem(page, QStringLiteral("dubbingText"));
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("你好"));
        const QStringList waiting{QStringLiteral("stripChip"), QStringLiteral("chooseSpeaker"), QStringLiteral("speakerInfo"),
                                  QStringLiteral("playButton"), QStringLiteral("navItem"), QStringLiteral("doneAndPlay")};
        const auto usable = [&](const QString &name) {
            const QList<QQuickItem *> items = itemsNamed(page, name);
            return !items.isEmpty() && std::all_of(items.cbegin(), items.cend(), [](QQuickItem *i) { return i->isEnabled(); });
        };
        QVERIFY(!m_harness.container->read(dubbingProvider).editing());
        for (const QString &name : waiting) {
            if (name != QLatin1String("stripChip") || !itemsNamed(page, name).isEmpty())
                QVERIFY2(!usable(name), qPrintable(name));
        }
        QVERIFY(field->isEnabled());
        QVERIFY(usable(QStringLiteral("pauseButton")));
        QTRY_VERIFY((m_serviceClock.advance(400ms), m_harness.container->read(dubbingProvider).editing()));
        m_harness.service.clearFaults(QStringLiteral("/api/v1/speakers"));
        for (const QString &name : waiting)
            QTRY_VERIFY2(usable(name), qPrintable(name));
    }

    // A key typed at the start of a full text is refused: the field keeps the text as it was,
    // its end included, with the caret where it was.
    void typingIntoAFullTextKeepsIt()
    {
        QQuickItem *page = openEditor();
        QVERIFY(page);
        QTRY_VERIFY(m_harness.container->read(dubbingProvider).editing());
        const QString full = QStringLiteral("z") + QString(DubbingInputFormatter::maxLength - 2, QLatin1Char('a'))
            + QStringLiteral("!");
        editorState()->setText(full);
        QQuickItem *field = qmltest::findItem(page, QStringLiteral("dubbingText"));
        QTRY_COMPARE(field->property("length").toInt(), int(full.size()));
        field->forceActiveFocus(Qt::TabFocusReason);
        field->setProperty("cursorPosition", 0);
        // The second key finds the editor's value just as the first refusal left it.
        for (const char key : {'x', 'y'}) {
            QTest::keyClick(m_harness.window, key);
            QTRY_VERIFY(field->property("text").toString() == full);
            QVERIFY(editorState()->text() == full);
            QCOMPARE(field->property("cursorPosition").toInt(), 0);
        }
    }

    // Home and End on the seek bar go to the preview's start and end, as a drag there does.
    void seekBarJumpsToItsEnds()
    {
        QQuickItem *page = openEditor();
        QVERIFY(page);
        DubbingPageState *editor = editorState();
        QTRY_VERIFY(m_harness.container->read(dubbingProvider).editing());
        giveVoice(QStringLiteral("tts-ends"));
        m_content.jobs->previewPieces = 1;
        editor->handlePlayPreview();
        QTRY_COMPARE_WITH_TIMEOUT(editor->playerStatus(), int(PlayerStatus::playing), 5000);
        QTRY_VERIFY(editor->totalMs() >= 4000);
        editor->handlePlayPreview(); // paused: the position moves only by the keys
        QTRY_VERIFY(editor->playerStatus() != int(PlayerStatus::playing));

        QQuickItem *seek = qmltest::findItem(page, QStringLiteral("seekSlider"));
        QVERIFY(seek && tabTo(seek));
        QTest::keyClick(m_harness.window, Qt::Key_End);
        QTRY_COMPARE(editor->positionMs(), editor->totalMs());
        QCOMPARE(seek->property("value").toReal(), 1.0);
        QTest::keyClick(m_harness.window, Qt::Key_Home);
        QTRY_COMPARE(editor->positionMs(), 0);
        QCOMPARE(seek->property("value").toReal(), 0.0);
        m_content.jobs->previewPieces = 8;
    }

    // Each waveform is a Tab stop with its ring; an arrow moves its start by 100 ms, through the
    // drag's own steps: the preview is dropped at the first movement and a new mix is asked for
    // once the key is up. The waveform follows the arrow, so Left skips more of the music.
    void waveformHandlesByKeyboard_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("voiceDelayMs");
        QTest::addColumn<int>("bgmStartMs");
        QTest::newRow("voice, right") << "voiceHandle" << int(Qt::Key_Right) << 3 << 300 << 0;
        QTest::newRow("music, left") << "musicHandle" << int(Qt::Key_Left) << 2 << 0 << 200;
        QTest::newRow("voice, left at the start") << "voiceHandle" << int(Qt::Key_Left) << 1 << 0 << 0;
    }
    void waveformHandlesByKeyboard()
    {
        QFETCH(QString, handle);
        QFETCH(int, key);
        QFETCH(int, presses);
        QFETCH(int, voiceDelayMs);
        QFETCH(int, bgmStartMs);
        QQuickItem *page = openEditorWithTracks();
        QVERIFY(page);
        DubbingPageState *editor = editorState();
        QQuickItem *control = qmltest::findItem(page, handle);
        QVERIFY(control && tabTo(control));
        QQuickItem *ring = qmltest::findItem(control, QStringLiteral("focusRing"));
        QVERIFY(ring && ring->isVisible());
        const qsizetype mixes = m_harness.service.requests("POST", QStringLiteral("/api/v1/dubbing/mix-preview")).size();
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(m_harness.window, Qt::Key(key));
        QCOMPARE(editor->voiceDelayMs(), voiceDelayMs);
        QCOMPARE(editor->bgmStartMs(), bgmStartMs);
        if (voiceDelayMs + bgmStartMs > 0)
            QTRY_VERIFY(m_harness.service.requests("POST", QStringLiteral("/api/v1/dubbing/mix-preview")).size() > mixes);
        QCOMPARE(m_harness.window->activeFocusItem(), control);
        QVERIFY(ring->isVisible());
    }

    // The offset, hint and name chips over the waveforms stand on the theme's chip background, on
    // which their text reads in both themes whatever the waveform under them.
    void waveformChipsStandOnTheirBackground_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void waveformChipsStandOnTheirBackground()
    {
        QFETCH(bool, dark);
        m_harness.container->read(themeModeProvider).setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        QQuickItem *page = openEditorWithTracks();
        QVERIFY(page);
        const ThemeData theme = dark ? AppTheme::darkTheme() : AppTheme::lightTheme();
        QTRY_COMPARE(m_harness.container->read(themeModeProvider).state(), dark ? ThemeMode::Dark : ThemeMode::Light);
        int chips = 0;
        for (const QString &name : {QStringLiteral("hintChip"), QStringLiteral("offsetChip"), QStringLiteral("nameChip")}) {
            for (QQuickItem *chip : itemsNamed(page, name)) {
                if (!onScreen(chip))
                    continue;
                const QColor background = chip->property("color").value<QColor>();
                QQuickItem *label = firstOfClass(chip, "QQuickText");
                QVERIFY(label);
                QTRY_COMPARE(background, theme.chipBackground);
                QCOMPARE(background.alpha(), 255);
                QVERIFY(!label->property("text").toString().isEmpty());
                QVERIFY2(contrastRatio(label->property("color").value<QColor>(), background) >= 4.5, qPrintable(name));
                QVERIFY(sceneRect(chip).contains(sceneRect(label)));
                ++chips;
            }
        }
        QCOMPARE(chips, 5); // a hint and an offset on each track, the music's name
    }

    // The playback bar's avatar shows nothing while its picture loads, and the person icon when
    // the voice has none. (A picture that fails shows the icon too; its load warns, which fails a test.)
    void speakerAvatarShowsNothingWhileItLoads()
    {
        QQuickItem *page = openEditor();
        QVERIFY(page);
        DubbingNotifier &dubbing = m_harness.container->read(dubbingProvider);
        QTRY_VERIFY(dubbing.editing());
        QQuickItem *icon = qmltest::findItem(page, QStringLiteral("speakerAvatarIcon"));
        QQuickItem *avatar = qmltest::findItem(page, QStringLiteral("speakerAvatar"));
        QVERIFY(icon && avatar);
        const QString loading = QStringLiteral("/static/images/avatar-loading.png");
        m_harness.service.hang(loading);
        Speaker speaker;
        speaker.id = 7;
        speaker.name = QStringLiteral("晓晓");
        speaker.avatarUrl = m_harness.service.url(loading).toString();
        dubbing.updateSpeaker(speaker);
        QTRY_COMPARE(avatar->property("status").toInt(), 2); // Image.Loading
        QVERIFY(!icon->isVisible());

        speaker.avatarUrl.reset();
        dubbing.updateSpeaker(speaker);
        QTRY_VERIFY(onScreen(icon));
        m_harness.service.clearFaults(loading);
    }

    // At the window's smallest size every control of the editor lies inside the window.
    void editorFitsTheMinimumWindow()
    {
        m_harness.window->resize(360, 600);
        QQuickItem *page = openEditor();
        QVERIFY(page);
        DubbingNotifier &dubbing = m_harness.container->read(dubbingProvider);
        QTRY_VERIFY(dubbing.editing());
        editorState()->setText(QStringLiteral("你好"));
        dubbing.setTtsResult(TtsResult{QStringLiteral("tts-fit"), {1000, 3000}, 10, 2000, QDateTime::currentDateTimeUtc()});
        dubbing.setBgmResult(BgmResult{QStringLiteral("bgm-fit"), QStringLiteral("https://cdn.example/a.mp3"),
                                       QStringLiteral("晴天"), {4000, 2000}, 10, 30000, QDateTime::currentDateTimeUtc()});
        QTRY_COMPARE(m_harness.window->width(), 360);
        // The tracks come with the results; their layout with the next polish.
        const auto tracksLaidOut = [&] {
            for (const QString &track : {QStringLiteral("voiceTrack"), QStringLiteral("musicTrack")}) {
                const QList<QQuickItem *> items = itemsNamed(page, track);
                if (items.isEmpty() || items.first()->width() <= 0 || items.first()->height() <= 0)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(tracksLaidOut());
        QCoreApplication::processEvents();
        const QRectF window(0, 0, m_harness.window->width(), m_harness.window->height());
        int checked = 0;
        for (const QString &name :
             {QStringLiteral("chooseSpeaker"), QStringLiteral("pauseButton"), QStringLiteral("doneAndPlay"),
              QStringLiteral("textLength"), QStringLiteral("seekSlider"), QStringLiteral("totalText"),
              QStringLiteral("speakerInfo"), QStringLiteral("downloadButton"), QStringLiteral("playButton"),
              QStringLiteral("voiceTrack"), QStringLiteral("musicTrack"), QStringLiteral("removeMusic"),
              QStringLiteral("navItem")}) {
            const QList<QQuickItem *> items = itemsNamed(page, name);
            QVERIFY2(!items.isEmpty(), qPrintable(name));
            for (QQuickItem *item : items) {
                QVERIFY2(onScreen(item), qPrintable(name));
                const QRectF r = sceneRect(item);
                QVERIFY2(window.contains(r.adjusted(0.5, 0.5, -0.5, -0.5)),
                         qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
                QVERIFY2(item->width() >= item->implicitWidth() - 0.5 || name == QLatin1String("seekSlider"),
                         qPrintable(name + QStringLiteral(" is squeezed")));
                ++checked;
            }
        }
        QVERIFY(checked >= 17);

        // 音频设置 is taller than the sheet can be here: it scrolls, and Tab brings its last
        // switch into view.
        QObject *drawer = page->findChild<QObject *>(QStringLiteral("settingsDrawer"));
        QVERIFY(drawer && QMetaObject::invokeMethod(drawer, "open"));
        QTRY_VERIFY(drawer->property("opened").toBool());
        auto *content = drawer->property("contentItem").value<QQuickItem *>();
        QQuickItem *sheet = qmltest::findItem(content, QStringLiteral("settingsFlick"));
        QQuickItem *last = qmltest::findItem(content, QStringLiteral("duckSwitch"));
        QVERIFY(sheet && last);
        QVERIFY(!sceneRect(sheet).contains(sceneRect(last)));
        for (int i = 0; i < 12 && m_harness.window->activeFocusItem() != last; ++i)
            QTest::keyClick(m_harness.window, Qt::Key_Tab);
        QCOMPARE(m_harness.window->activeFocusItem(), last);
        QTRY_VERIFY2(sceneRect(sheet).contains(sceneRect(last)),
                     qPrintable(QStringLiteral("switch at %1 in a sheet %2..%3").arg(sceneRect(last).y())
                                    .arg(sceneRect(sheet).top()).arg(sceneRect(sheet).bottom())));
        QVERIFY(QMetaObject::invokeMethod(drawer, "close"));
        QTRY_VERIFY(!drawer->property("visible").toBool());
    }

    // The stock switches and sliders of 音频设置 take the theme's colours: a switch's track and a
    // slider's groove stand out from the sheet in both themes.
    void settingsControlsTakeTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void settingsControlsTakeTheTheme()
    {
        QFETCH(bool, dark);
        m_harness.container->read(themeModeProvider).setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        QQuickItem *page = openEditor();
        QVERIFY(page);
        QTRY_VERIFY(m_harness.container->read(dubbingProvider).editing());
        QObject *drawer = page->findChild<QObject *>(QStringLiteral("settingsDrawer"));
        QVERIFY(drawer);
        QVERIFY(QMetaObject::invokeMethod(drawer, "open"));
        auto *content = drawer->property("contentItem").value<QQuickItem *>();
        auto *sheet = drawer->property("background").value<QQuickItem *>();
        QVERIFY(content && sheet);
        QTRY_VERIFY(onScreen(content));
        const QColor sheetColour = sheet->property("color").value<QColor>();
        for (const QString &name : {QStringLiteral("loopSwitch"), QStringLiteral("duckSwitch")}) {
            QQuickItem *toggle = qmltest::findItem(content, name);
            QVERIFY2(toggle && onScreen(toggle), qPrintable(name));
            auto *track = toggle->property("indicator").value<QQuickItem *>();
            QVERIFY(track);
            const QColor trackColour = track->property("color").value<QColor>();
            QVERIFY2(contrastRatio(trackColour, sheetColour) >= 2.0,
                     qPrintable(QStringLiteral("%1: %2 on %3").arg(name, trackColour.name(), sheetColour.name())));
        }
        QQuickItem *speed = qmltest::findItem(content, QStringLiteral("speedRow"));
        QVERIFY(speed);
        QQuickItem *slider = firstOfClass(speed, "QQuickSlider");
        QVERIFY(slider);
        auto *groove = slider->property("background").value<QQuickItem *>();
        QVERIFY(contrastRatio(groove->property("color").value<QColor>(), sheetColour) >= 2.0);
        QVERIFY(QMetaObject::invokeMethod(drawer, "close"));
        QTRY_VERIFY(!drawer->property("visible").toBool());
    }

    // Closing the window with text to keep asks over whatever covers the editor, removing
    // nothing: 取消 leaves every page as it was (a picker, 改多音字 with what it holds); 保存草稿
    // saves first, then the window closes; 直接退出 closes once the unsaved copy is saved, the window
    // saying so meanwhile and taking no other input.
    void closingTheWindowWithText_data()
    {
        QTest::addColumn<QString>("cover"); // the page over the editor, "" for none
        QTest::addColumn<QString>("choice");
        for (const char *cover : {"", "speakerPicker", "musicPicker", "textCorrection"}) {
            const QString name = *cover ? QString::fromLatin1(cover) : QStringLiteral("editor");
            for (const char *choice : {"直接退出", "保存草稿", "取消"})
                QTest::addRow("%s, %s", qPrintable(name), choice) << QString::fromLatin1(cover) << QString::fromUtf8(choice);
        }
    }
    void closingTheWindowWithText()
    {
        QFETCH(QString, cover);
        QFETCH(QString, choice);
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QQuickItem *page = openEditor();
        QVERIFY(page);
        QPointer<DubbingPageState> editor = editorState();
        editor->setText(QStringLiteral("关窗前的字"));
        const qsizetype worksBefore = m_content.works->items.size();
        std::optional<QCoro::Task<>> covering;
        if (cover == QLatin1String("speakerPicker"))
            covering = editor->chooseSpeakerTask();
        else if (cover == QLatin1String("musicPicker"))
            covering = editor->chooseBgmTask();
        else if (cover == QLatin1String("textCorrection"))
            covering = editor->showCorrectionPageTask();
        if (covering) {
            QTRY_COMPARE(m_harness.router().rootStack().last().name.value_or(QString()), cover);
            QVERIFY(settled());
            QVERIFY(m_harness.currentRootPage() != page);
        }
        const QPointer<QQuickItem> top = m_harness.currentRootPage();
        const qsizetype pages = m_harness.router().rootStack().size();
        const bool leaves = choice == QStringLiteral("直接退出");
        const QString worksPath = QStringLiteral("/api/v1/dubbing-works");
        if (leaves)
            m_harness.service.delay(worksPath, 2000);
        QVERIFY(!m_harness.window->close());
        QTRY_COMPARE(dialogs().openRequests().size(), 1);
        // Asked over the page on top, which stays.
        QCOMPARE(m_harness.currentRootPage(), top);
        QVERIFY(!dialogs().openRequests().first()->covered());
        if (choice == QStringLiteral("取消"))
            dialogs().openRequests().first()->dismiss();
        else
            dialogs().openRequests().first()->close(!leaves);
        if (choice == QStringLiteral("取消")) {
            QTRY_VERIFY(dialogs().openRequests().isEmpty());
            // The answer reaches the router on a later turn; the close is dropped then.
            QTRY_VERIFY(!m_harness.router().isAsking());
            QVERIFY(m_harness.window->isVisible());
            QVERIFY(top);
            QCOMPARE(m_harness.currentRootPage(), top);
            QCOMPARE(m_harness.router().rootStack().size(), pages);
            QVERIFY(editor);
            QCOMPARE(editor->text(), QStringLiteral("关窗前的字"));
            QCOMPARE(m_content.works->items.size(), worksBefore);
            QGuiApplication::setQuitOnLastWindowClosed(true);
            return;
        }
        if (leaves) {
            QQuickItem *cover = nullptr;
            QTRY_VERIFY((cover = qmltest::findItem(m_harness.window->contentItem(),
                                                   QStringLiteral("windowClosingCover"))));
            QTRY_VERIFY(onScreen(cover));
            QVERIFY(qmltest::showsText(cover, QStringLiteral("正在保存…")));
            // No other input meanwhile: the keys and the clicks stay with the cover.
            QTest::keyClick(m_harness.window, Qt::Key_Escape);
            QTest::keyClick(m_harness.window, Qt::Key_Tab);
            QTest::mouseClick(m_harness.window, Qt::LeftButton, {}, QPoint(20, 20));
            QCoreApplication::processEvents();
            QVERIFY(cover->hasActiveFocus());
            QCOMPARE(m_harness.currentRootPage(), top);
            QVERIFY(m_harness.window->isVisible());
            QVERIFY(!m_harness.window->close()); // a second close waits as well
        }
        // The save's answer comes as the stand-in's clock moves on (its request may still be on its way).
        QTRY_VERIFY_WITH_TIMEOUT((m_serviceClock.advance(500ms), !m_harness.window->isVisible()), 10000);
        m_harness.service.clearFaults(worksPath);
        QCOMPARE(m_content.works->items.size(), worksBefore + 1);
        QCOMPARE(m_content.works->items.first().value("status").toString(),
                 leaves ? QStringLiteral("unsaved") : QStringLiteral("draft"));
        m_harness.window->show();
        m_harness.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_harness.window));
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }

private:
    QQuickItem *openEditor()
    {
        [[maybe_unused]] auto shown = m_harness.router().push(QStringLiteral("/dubbing"));
        QCoreApplication::processEvents();
        QQuickItem *page = m_harness.currentRootPage();
        if (!page || !page->findChild<DubbingPageState *>() || !settled())
            return nullptr;
        return page;
    }

    // The page slid in and stands still.
    bool settled()
    {
        return QTest::qWaitFor([this] { return !m_harness.routerView()->property("busy").toBool(); }, 5000);
    }

    // A text and its 4 s voice in the editor, known to the service, so a preview can play.
    void giveVoice(const QString &ttsId)
    {
        editorState()->setText(QStringLiteral("你好世界"));
        const TtsResult voice{ttsId, {1000, 8000, 3000}, 10, 4000, QDateTime::currentDateTimeUtc()};
        m_content.jobs->tts.insert(voice.ttsId, {voice.durationMs});
        m_harness.container->read(dubbingProvider).setTtsResult(voice);
        DubbingNotifier &dubbing = m_harness.container->read(dubbingProvider);
        m_harness.container->read(ttsSnapshotProvider).save(TtsSnapshot::of(*dubbing.editing(), voice.ttsId));
    }

    // The editor with a voice and an analysed music, so both waveforms show.
    QQuickItem *openEditorWithTracks()
    {
        QQuickItem *page = openEditor();
        DubbingNotifier &dubbing = m_harness.container->read(dubbingProvider);
        if (!page || !QTest::qWaitFor([&] { return dubbing.editing(); }))
            return nullptr;
        giveVoice(QStringLiteral("tts-tracks"));
        const BgmResult music{QStringLiteral("bgm-tracks"), QStringLiteral("https://cdn.example/a.mp3"),
                              QStringLiteral("晴天"), {4000, 2000}, 10, 30000, QDateTime::currentDateTimeUtc()};
        m_content.jobs->bgm.insert(music.bgmId, {30000});
        dubbing.setBgmResult(music);
        const bool shown = QTest::qWaitFor([&] {
            QQuickItem *track = qmltest::findItem(page, QStringLiteral("musicTrack"));
            return track && onScreen(track) && track->width() > 0;
        });
        return shown ? page : nullptr;
    }

    QQuickItem *openCorrection(const QString &text)
    {
        [[maybe_unused]] auto shown = m_harness.router().pushNamed(QStringLiteral("textCorrection"), text);
        QCoreApplication::processEvents();
        QQuickItem *page = m_harness.currentRootPage();
        if (!page || !page->findChild<CorrectionPageState *>() || !settled())
            return nullptr;
        return page;
    }

    QmlDialogService &dialogs() { return static_cast<QmlDialogService &>(m_harness.container->read(dialogServiceProvider)); }

    // An editor with text whose preview preparation (the synthesis) or export runs, its panel
    // shown; the service's events come `pieceDelayMs` apart (on the stand-in's clock).
    QQuickItem *startWork(bool exporting, int pieceDelayMs = 600000)
    {
        QQuickItem *page = openEditor();
        DubbingPageState *editor = editorState();
        DubbingNotifier &dubbing = m_harness.container->read(dubbingProvider);
        if (!page || !QTest::qWaitFor([&] { return dubbing.editing() && dubbing.editing()->speaker; }, 5000))
            return nullptr;
        m_content.jobs->pieceDelayMs = pieceDelayMs;
        if (exporting) {
            giveVoice(QStringLiteral("tts-panel"));
            [[maybe_unused]] auto running = editor->handleExportTask(QStringLiteral("标题"));
        } else {
            editor->setText(QStringLiteral("你好"));
            editor->handleDoneAndPlay();
        }
        QQuickItem *panel = qmltest::findItem(page, QStringLiteral("processingPanel"));
        if (!panel || !QTest::qWaitFor([&] { return onScreen(panel); }, 5000))
            return nullptr;
        return page;
    }

    // The works page after an export shares the new work once its list has come; that is its own
    // dialog, so it is let come (on a slow run, later than the page) and closed.
    bool closeTheShare()
    {
        const auto works = [this] {
            QQuickItem *top = m_harness.currentRootPage();
            return top ? top->findChild<MyWorksPageState *>() : nullptr;
        };
        if (!QTest::qWaitFor([&] { return works() && !works()->sharePending(); }, 30000))
            return false;
        QCoreApplication::processEvents();
        for (DialogRequest *request : dialogs().openRequests()) {
            if (!request->covered())
                request->dismiss();
        }
        return true;
    }

    DubbingPageState *editorState() const
    {
        QQuickItem *page = m_harness.currentRootPage();
        return page ? page->findChild<DubbingPageState *>() : nullptr;
    }

    // Opens `chip`'s reading menu: Enter once Tab has reached it, or a click.
    bool openReadingMenu(QQuickItem *chip, bool byKeyboard)
    {
        if (!byKeyboard) {
            qmltest::click(chip);
            return true;
        }
        if (!tabTo(chip))
            return false;
        QTest::keyClick(m_harness.window, Qt::Key_Return);
        return true;
    }

    // Presses Tab until `target`, or an item in it, has the focus (at most 40 times).
    bool tabTo(QQuickItem *target)
    {
        const auto reached = [&] {
            QQuickItem *focused = m_harness.window->activeFocusItem();
            return focused && (focused == target || target->isAncestorOf(focused));
        };
        for (int i = 0; i < 40; ++i) {
            if (reached())
                return true;
            QTest::keyClick(m_harness.window, Qt::Key_Tab);
        }
        return reached();
    }

    ManualClock m_clock;
    AudioEngine m_engine{m_clock, AudioDeviceOpener{}};
    ClockFrameTicker m_ticker{m_clock};
    std::unique_ptr<qmltest::WarningRecorder> m_recorder;
    // The stand-in's delays wait for this clock; it starts at the wall clock's now, so the tokens
    // it gives out are fresh to the view.
    ManualClock m_serviceClock{QDateTime::currentDateTimeUtc()};
    RootViewHarness m_harness{RootViewHarness::ServiceClock{&m_serviceClock}};
    FakeDubbingContent m_content;
};

QTEST_MAIN(TestEditorView)
#include "test_editor_view.moc"
