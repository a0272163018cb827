#include "features/dubbing/pages/dubbing_page_state.h"

#include "features/dubbing/providers/audio_player_notifier.h"
#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/providers/playback_orchestrator.h"
#include "features/dubbing/services/text_controller_utils.h"
#include "features/dubbing/widgets/dubbing_input_formatter.h"
#include "features/speaker/providers/speaker_notifier.h"
#include "shared/core/router.h"
#include "shared/services/music_player.h"
#include "shared/services/toaster.h"
#include "utils/document_edit.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "utils/text_controller.h"

#include <QQuickTextDocument>
#include <QScopedValueRollback>
#include <QTextDocument>

// ---- the page's life ----

DubbingPageState::DubbingPageState(QObject *parent)
    : RoutedPageState(parent)
    , m_text(std::make_unique<TextController>())
    , m_openingDone(Completer<bool>::create())
{
    connect(m_text.get(), &TextController::valueChanged, this, &DubbingPageState::onTextControllerChanged);
}

DubbingPageState::~DubbingPageState()
{
    // A state that goes before its page left ends the page's work here, while its members live.
    if (!scope()->isEnded()) {
        scope()->end();
        onEnded();
    }
}

void DubbingPageState::onAttached()
{
    ProviderContainer &c = *container();
    m_player = c.watch(audioPlayerProvider);
    m_orchestrator = c.watch(playbackOrchestratorProvider);
    m_busy = c.handle(isAppBusyProvider);
    m_lastState = dubbing().state();
    followShownSpeaker();
    // A music or template preview of the page before falls silent.
    c.read(musicPlayerProvider).stop();
    m_previewScope = scope()->child(QStringLiteral("preview"));
    // The page's reactions are its work's: they end with it.
    QObject *work = scope()->context();
    connect(router(), &Router::rootStackChanged, work, [this] { followCover(); });
    followCover();
    connect(&dubbing(), &DubbingNotifier::stateChanged, work, [this] {
        const DubbingState previous = m_lastState;
        m_lastState = dubbing().state();
        onDubbingStateChanged(previous, m_lastState);
    });
    connect(m_player.get(), &AudioPlayerNotifier::stateChanged, work, [this] { Q_EMIT playerChanged(); });
    connect(&c.read(topBarSpeakersProvider), &DerivedValueSignals::changed, work, [this] { Q_EMIT stripChanged(); });
    connect(&c.read(speakerProvider), &SpeakerNotifier::stateChanged, work, [this] { Q_EMIT stripChanged(); });
    connect(m_busy.get(), &DerivedValueSignals::changed, work, [this] { Q_EMIT busyChanged(); });
    connect(m_orchestrator.get(), &PlaybackOrchestrator::stateChanged, work, [this] { updateProcessingPanel(); });
    // Every way out asks first: a back key, a navigation that would remove the editor, the window's close.
    router()->setLeaveGuard(pageKey(), this, {[this] { return holdsSomething(); }, [this] { return askToLeave(); }});
    m_textLength = StringUtils::getDubbingLengthSync(m_text->text());
    // The view's bindings were read before the container was known: a catalogue that an earlier
    // editor loaded sends no change of its own, so the strip would stay empty.
    Q_EMIT stripChanged();
    Q_EMIT editorChanged();
    Q_EMIT playerChanged();
    Q_EMIT busyChanged();
}

void DubbingPageState::onLeft()
{
    onEnded();
}

void DubbingPageState::followCover()
{
    if (isOnTop()) {
        renewPreview();
        return;
    }
    if (m_previewScope->isEnded())
        return;
    // What sounds stops (what is paused stays so), before the work ends, so the stream it plays
    // is let go first.
    const PlayerStatus status = m_player->state().status;
    if (status == PlayerStatus::playing || status == PlayerStatus::loading)
        m_player->stop();
    m_previewScope->end();
}

void DubbingPageState::renewPreview()
{
    if (!scope()->isEnded() && isOnTop() && m_previewCovers == 0 && m_previewScope->isEnded())
        m_previewScope = scope()->child(QStringLiteral("preview"));
}

DubbingPageState::PreviewCover::PreviewCover(DubbingPageState &page) : m_page(&page)
{
    ++page.m_previewCovers;
    page.m_previewScope->end();
}

DubbingPageState::PreviewCover::~PreviewCover()
{
    if (!m_page)
        return;
    --m_page->m_previewCovers;
    m_page->renewPreview();
}

void DubbingPageState::onEnded()
{
    m_openingDone->complete(false);
    if (router())
        router()->removeLeaveGuard(pageKey());
    // The container may already be gone when the view's teardown destroys the state.
    if (m_player && container())
        m_player->stop(true, false);
    appLog().d(QStringLiteral("[DubbingPage] Disposed"));
}

DubbingNotifier &DubbingPageState::dubbing() const
{
    return container()->read(dubbingProvider);
}

PlaybackOrchestrator &DubbingPageState::orchestrator()
{
    return *m_orchestrator;
}

bool DubbingPageState::isEditing() const
{
    return container() && dubbing().editing();
}

// ---- text ----

QString DubbingPageState::text() const
{
    return m_text->text();
}

void DubbingPageState::setText(const QString &text)
{
    if (text == m_text->text())
        return;
    TextEditingValue value = m_text->value();
    value.text = text;
    value.selectionStart = std::min<int>(value.selectionStart, int(text.size()));
    value.selectionEnd = std::min<int>(value.selectionEnd, int(text.size()));
    m_text->setValue(value);
}

void DubbingPageState::userEdited(const QString &text, int selectionStart, int selectionEnd)
{
    if (m_syncingField)
        return;
    if (text == m_text->text())
        return;
    const TextEditingValue next{text, std::clamp(selectionStart, 0, int(text.size())),
                                std::clamp(selectionEnd, 0, int(text.size()))};
    const TextEditingValue applied = DubbingInputFormatter::apply(m_text->value(), next);
    m_joinUserEdit = applied.text != text;
    const bool refused = applied == m_text->value();
    m_text->setValue(applied);
    // A refused edit leaves the editor's value as it was, but the field still shows it.
    if (refused && m_joinUserEdit)
        Q_EMIT textChanged();
}

void DubbingPageState::syncField(QQuickTextDocument *document)
{
    QTextDocument *doc = document ? document->textDocument() : nullptr;
    const bool join = std::exchange(m_joinUserEdit, false);
    if (!doc)
        return;
    const bool wasEmpty = doc->isEmpty();
    const QString target = m_text->text();
    const QScopedValueRollback guard(m_syncingField, true);
    applyTextAsEdit(*doc, target, join);
    if (wasEmpty)
        doc->clearUndoRedoStacks();
}

int DubbingPageState::caret() const
{
    return std::max(0, m_text->value().selectionEnd);
}

void DubbingPageState::insertPause(double seconds, int selectionStart, int selectionEnd)
{
    if (!container())
        return;
    TextEditingValue value = m_text->value();
    value.selectionStart = std::clamp(std::min(selectionStart, selectionEnd), 0, int(value.text.size()));
    value.selectionEnd = std::clamp(std::max(selectionStart, selectionEnd), 0, int(value.text.size()));
    m_text->setValue(value);
    TextControllerUtils::addBreak(*m_text, container()->read(toasterProvider), seconds);
}

void DubbingPageState::onTextControllerChanged()
{
    const int length = StringUtils::getDubbingLengthSync(m_text->text());
    if (length != m_textLength) {
        m_textLength = length;
        Q_EMIT textLengthChanged();
    }
    Q_EMIT textChanged();
    if (!container() || scope()->isEnded())
        return;
    const DubbingStateEditing *editing = dubbing().editing();
    if (editing && editing->text != m_text->text())
        dubbing().updateText(m_text->text());
}
