#include "features/dubbing/pages/dubbing_page_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/dubbing/models/select_music_result.h"
#include "features/dubbing/providers/audio_player_notifier.h"
#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/providers/dubbing_snapshots.h"
#include "features/dubbing/providers/playback_orchestrator.h"
#include "features/dubbing/services/draft_service.h"
#include "features/dubbing/services/text_controller_utils.h"
#include "features/dubbing/widgets/dubbing_input_formatter.h"
#include "features/speaker/providers/speaker_notifier.h"
#include "features/speaker/services/speaker_api_service.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/app_preferences.h"
#include "shared/services/clock.h"
#include "shared/services/dialog_service.h"
#include "shared/services/login_launcher.h"
#include "shared/services/music_player.h"
#include "shared/services/toaster.h"
#include "shared/widgets/shared_dialogs.h"
#include "utils/document_edit.h"
#include "utils/logger.h"
#include "utils/ssml_converter.h"
#include "utils/string_utils.h"
#include "utils/text_controller.h"

#include <QQuickTextDocument>
#include <QScopedValueRollback>
#include <QTextDocument>
#include <QPointer>

#include <cmath>

namespace {
const MixParams editorDefaultMix{};

template<typename T>
std::optional<T> editorValueAs(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<T>())
        return value.value<T>();
    return std::nullopt;
}

QVariantList editorPeaks(const QList<int> &peaks)
{
    QVariantList out;
    out.reserve(peaks.size());
    for (const int p : peaks)
        out.append(p);
    return out;
}
} // namespace

DubbingPageState::DubbingPageState(QObject *parent)
    : RoutedPageState(parent)
    , m_text(std::make_unique<TextController>())
    , m_openingDone(Completer<bool>::create())
    , m_leave(*this, {[this] { return refuseOrCancelWork(); }, [this] { return hasSomethingToLose(); },
                      [this] { return askToLeaveTask(); }})
{
    connect(m_text.get(), &TextController::valueChanged, this, &DubbingPageState::onTextControllerChanged);
}

DubbingPageState::~DubbingPageState()
{
    dispose();
}

void DubbingPageState::setArgs(const QVariantMap &args)
{
    m_args = args;
    const QVariant extra = args.value(QStringLiteral("extra"));
    m_work = editorValueAs<Work>(extra);
    m_template = m_work ? std::nullopt : editorValueAs<Template>(extra);
    Q_EMIT argsChanged();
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
    connect(&dubbing(), &DubbingNotifier::stateChanged, this, [this] {
        const DubbingState previous = m_lastState;
        m_lastState = dubbing().state();
        onDubbingStateChanged(previous, m_lastState);
    });
    connect(m_player.get(), &AudioPlayerNotifier::stateChanged, this, &DubbingPageState::playerChanged);
    connect(&c.read(topBarSpeakersProvider), &DerivedValueSignals::changed, this, &DubbingPageState::stripChanged);
    connect(&c.read(speakerProvider), &SpeakerNotifier::stateChanged, this, &DubbingPageState::stripChanged);
    connect(m_busy.get(), &DerivedValueSignals::changed, this, &DubbingPageState::busyChanged);
    connect(m_orchestrator.get(), &PlaybackOrchestrator::stateChanged, this, &DubbingPageState::updateProcessingPanel);
    // The page's own back rule: the running work first, then the leave flow.
    m_backInterceptor = router()->addBackInterceptor(this, [this] {
        if (!isOnTop() || m_disposed)
            return false;
        handleBack();
        return true;
    });
    // Any other navigation that would drop the text goes through the same flow.
    router()->setLeaveGuard(pageKey(), this,
                            {[this] { return hasSomethingToLose(); }, [this] { return m_leave.requestLeave(); }});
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
    dispose();
}

void DubbingPageState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_openingDone->complete(false);
    if (m_backInterceptor != 0 && router()) {
        router()->removeBackInterceptor(m_backInterceptor);
        router()->removeLeaveGuard(pageKey());
    }
    m_backInterceptor = 0;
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

const MixParams &DubbingPageState::mix() const
{
    if (!container())
        return editorDefaultMix;
    const DubbingState &state = dubbing().state();
    if (const auto *editing = std::get_if<DubbingStateEditing>(&state))
        return editing->mixParams;
    if (const auto *error = std::get_if<DubbingStateError>(&state))
        return error->previousState.mixParams;
    return editorDefaultMix;
}

bool DubbingPageState::hasMixSettings() const
{
    if (!container())
        return false;
    const DubbingState &state = dubbing().state();
    return std::holds_alternative<DubbingStateEditing>(state) || std::holds_alternative<DubbingStateError>(state);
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
    if (!container() || m_disposed)
        return;
    const DubbingStateEditing *editing = dubbing().editing();
    if (editing && editing->text != m_text->text())
        dubbing().updateText(m_text->text());
}

// ---- derived values ----

QVariantList DubbingPageState::stripSpeakers() const
{
    if (!container())
        return {};
    QVariantList out;
    const SpeakerState &catalogue = container()->read(speakerProvider).state();
    for (const Speaker &speaker : DubbingSelectors::topBarSpeakers(catalogue, shownSpeaker())) {
        out.append(QVariantMap{{QStringLiteral("id"), speaker.id},
                               {QStringLiteral("name"), speaker.name},
                               {QStringLiteral("avatar"), speakerCardAvatar(&speaker)}});
    }
    return out;
}

std::optional<Speaker> DubbingPageState::shownSpeaker() const
{
    if (!container())
        return std::nullopt;
    const DubbingState &state = dubbing().state();
    if (std::holds_alternative<DubbingStateExporting>(state))
        return m_editingSpeaker;
    return DubbingSelectors::currentSpeaker(state);
}

void DubbingPageState::followShownSpeaker()
{
    if (const DubbingStateEditing *editing = dubbing().editing())
        m_editingSpeaker = editing->speaker;
    const std::optional<Speaker> speaker = shownSpeaker();
    const int id = speaker ? speaker->id : 0;
    if (std::exchange(m_shownSpeakerId, id) != id)
        Q_EMIT currentSpeakerChanged();
}

int DubbingPageState::currentSpeakerId() const
{
    return m_shownSpeakerId;
}

bool DubbingPageState::stripLoading() const
{
    if (!container() || !container()->read(topBarSpeakersProvider).value().isEmpty())
        return false;
    const SpeakerState &catalogue = container()->read(speakerProvider).state();
    if (catalogue.isCategoriesLoading)
        return true;
    if (catalogue.categories.isEmpty())
        return false;
    const std::optional<CategoryLoadState> first = catalogue.getCategoryState(catalogue.categories.first().id);
    return first && first->isLoading;
}

void DubbingPageState::speakerTapped(int speakerId)
{
    if (!container() || speakerId == currentSpeakerId())
        return;
    for (const Speaker &speaker : container()->read(topBarSpeakersProvider).value()) {
        if (speaker.id == speakerId) {
            dubbing().updateSpeaker(speaker);
            autoPlayAfterSettingsChange();
            return;
        }
    }
}

QCoro::Task<> DubbingPageState::ensureStripLoaded()
{
    if (!container())
        co_return;
    QPointer<DubbingPageState> self(this);
    SpeakerNotifier &speakers = container()->read(speakerProvider);
    if (!speakers.state().isCategoriesLoaded()) {
        if (speakers.state().isCategoriesLoading)
            co_return;
        co_await speakers.loadCategories();
        if (!self)
            co_return;
    }
    if (speakers.state().categories.isEmpty())
        co_return;
    const QString first = speakers.state().categories.first().id;
    const std::optional<CategoryLoadState> loaded = speakers.state().getCategoryState(first);
    if (!loaded || loaded->speakerIds.isEmpty())
        co_await speakers.loadSpeakers(first);
}

bool DubbingPageState::isEditing() const
{
    return container() && dubbing().editing();
}

QString DubbingPageState::speakerName() const
{
    if (!container())
        return {};
    const std::optional<Speaker> speaker = shownSpeaker();
    return speaker ? speaker->name : QStringLiteral("选择主播");
}

QString DubbingPageState::speakerAvatar() const
{
    if (!container())
        return {};
    const std::optional<Speaker> speaker = shownSpeaker();
    return speakerCardAvatar(speaker ? &*speaker : nullptr);
}

bool DubbingPageState::downloadEnabled() const
{
    return hasSynthesis() && !DubbingSelectors::isProcessing(dubbing().state());
}

bool DubbingPageState::hasSynthesis() const
{
    return container() && DubbingSelectors::ttsResult(dubbing().state()).has_value();
}

bool DubbingPageState::showWaveforms() const
{
    return container() && DubbingSelectors::ttsResult(dubbing().state())
        && DubbingSelectors::bgmResult(dubbing().state());
}

QString DubbingPageState::musicName() const
{
    if (!container())
        return {};
    const std::optional<BgmResult> bgm = DubbingSelectors::bgmResult(dubbing().state());
    return bgm ? bgm->bgmName : QString();
}

QVariantList DubbingPageState::voicePeaks() const
{
    if (!container())
        return {};
    const std::optional<TtsResult> tts = DubbingSelectors::ttsResult(dubbing().state());
    return tts ? editorPeaks(tts->peaks) : QVariantList();
}

QVariantList DubbingPageState::musicPeaks() const
{
    if (!container())
        return {};
    const std::optional<BgmResult> bgm = DubbingSelectors::bgmResult(dubbing().state());
    return bgm ? editorPeaks(bgm->peaks) : QVariantList();
}

int DubbingPageState::voicePeaksPerSecond() const
{
    if (!container())
        return 0;
    const std::optional<TtsResult> tts = DubbingSelectors::ttsResult(dubbing().state());
    return tts ? tts->peaksPerSecond : 0;
}

int DubbingPageState::musicPeaksPerSecond() const
{
    if (!container())
        return 0;
    const std::optional<BgmResult> bgm = DubbingSelectors::bgmResult(dubbing().state());
    return bgm ? bgm->peaksPerSecond : 0;
}

int DubbingPageState::musicDurationMs() const
{
    if (!container())
        return 0;
    const std::optional<BgmResult> bgm = DubbingSelectors::bgmResult(dubbing().state());
    return bgm ? bgm->durationMs : 0;
}

int DubbingPageState::playerStatus() const
{
    return m_player ? int(m_player->state().status) : 0;
}

double DubbingPageState::progress() const
{
    return m_player ? m_player->state().progress() : 0.0;
}

double DubbingPageState::bufferedProgress() const
{
    return m_player ? m_player->state().bufferedProgress() : 0.0;
}

qint64 DubbingPageState::positionMs() const
{
    return m_player ? m_player->state().position / 1000 : 0;
}

qint64 DubbingPageState::totalMs() const
{
    const qint64 duration = m_player ? m_player->state().duration / 1000 : 0;
    if (duration >= 1)
        return duration;
    if (!container())
        return 0;
    const std::optional<TtsResult> tts = DubbingSelectors::ttsResult(dubbing().state());
    return tts ? tts->durationMs : 0;
}

bool DubbingPageState::isBusy() const
{
    return m_busy && m_busy->value();
}

QString DubbingPageState::formatTime(qint64 ms)
{
    if (ms <= 0)
        return QStringLiteral("00:00");
    return QStringLiteral("%1:%2").arg(ms / 60000, 2, 10, QLatin1Char('0')).arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'));
}

QString DubbingPageState::percentText(double volume)
{
    return QString::number(qRound(volume * 100));
}

QString DubbingPageState::gapText(int gapMs)
{
    return QString::number(qRound(gapMs / 1000.0)) + QStringLiteral("s");
}

// ---- opening ----

QString DubbingPageState::ensureCustomFormat(const QString &text)
{
    const std::optional<SSMLParseResult> parsed = SSMLConverter::fromSSML(text);
    return parsed ? parsed->customText : text;
}

MixParams DubbingPageState::mixParamsFromTemplateParam(const TemplateParam &param)
{
    MixParams mix;
    mix.voiceDelayMs = param.voiceDelayTime.value_or(0);
    mix.bgmStartMs = param.bgmStartTime.value_or(0);
    mix.voiceVolume = param.voiceVolume.value_or(1.0);
    mix.bgmVolume = param.bgmVolume.value_or(0.5);
    mix.voiceLoopMode = param.voiceLoopMode.value_or(false);
    mix.voiceGapMs = param.voiceLoopGap.value_or(3000);
    mix.bgmVolumeDown = param.bgmVolumeDown.value_or(false);
    mix.voiceSpeed = param.voiceSpeed.value_or(1.0);
    return mix;
}

QCoro::Task<> DubbingPageState::initSpeaker()
{
    if (m_opened || !container() || m_disposed)
        co_return;
    m_opened = true;
    QPointer<DubbingPageState> self(this);
    ProviderContainer &c = *container();
    DubbingNotifier &notifier = dubbing();
    notifier.reset();
    std::optional<TemplateParam> param;
    if (m_work && m_work->param)
        param = m_work->param;
    else if (m_template && m_template->param)
        param = m_template->param;
    appLog().d(QStringLiteral("[DubbingPage] _initSpeaker() called, template: %1, draft: %2")
                   .arg(m_template ? QStringLiteral("has template") : QStringLiteral("null"),
                        m_work ? QStringLiteral("has draft") : QStringLiteral("null")));
    if (!param) {
        SpeakerNotifier &speakers = c.read(speakerProvider);
        const std::optional<Speaker> speaker = co_await speakers.getDefaultSpeaker();
        if (!self || m_disposed)
            co_return;
        // Whatever was typed during the lookup is the text.
        notifier.initEditing(speaker, m_text->text());
        m_openingDone->complete(true);
        Q_EMIT editorChanged();
        co_return;
    }
    const QString text = ensureCustomFormat(param->text.value_or(QString()));
    m_text->setText(text);
    std::optional<Speaker> speaker;
    const int speakerId = param->speakerId.value_or(0);
    if (speakerId >= 1) {
        SpeakerApiService &api = c.read(speakerApiServiceProvider);
        const ApiResult<Speaker> detail = co_await api.getSpeakerDetail(speakerId);
        if (!self)
            co_return;
        if (detail.isOk())
            speaker = detail.value();
        else
            appLog().w(QStringLiteral("[DubbingPage] Failed to load speaker: ") + detail.error().text());
    }
    if (m_disposed)
        co_return;
    const std::optional<QString> draftId =
        m_work && m_work->isDraft() ? std::optional<QString>(m_work->id) : std::nullopt;
    // The field's text, with what was typed into it during the lookup.
    notifier.initEditing(speaker, m_text->text(), param->voiceSpeed.value_or(1.0), draftId);
    if (param->bgmUrl && !param->bgmUrl->isEmpty())
        notifier.setPendingBgm(*param->bgmUrl, param->bgmName.value_or(QString()));
    notifier.updateMixParams(mixParamsFromTemplateParam(*param));
    m_openingDone->complete(true);
    Q_EMIT editorChanged();
}

QCoro::Task<> DubbingPageState::applyTemplate(Template chosen)
{
    if (!chosen.param || !container())
        co_return;
    QPointer<DubbingPageState> self(this);
    const TemplateParam param = *chosen.param;
    m_player->stop(true);
    DubbingNotifier &notifier = dubbing();
    const QString text = ensureCustomFormat(param.text.value_or(QString()));
    m_text->setText(text);
    notifier.updateText(text);
    const int speakerId = param.speakerId.value_or(0);
    if (speakerId > 0) {
        SpeakerApiService &api = container()->read(speakerApiServiceProvider);
        const ApiResult<Speaker> detail = co_await api.getSpeakerDetail(speakerId);
        if (!self)
            co_return;
        if (detail.isOk())
            notifier.updateSpeaker(detail.value());
        else
            appLog().w(QStringLiteral("[DubbingPage] Failed to load speaker: ") + detail.error().text());
    }
    notifier.updateMixParams(mixParamsFromTemplateParam(param));
    if (param.bgmUrl && !param.bgmUrl->isEmpty())
        notifier.setPendingBgm(*param.bgmUrl, param.bgmName.value_or(QString()));
    else
        notifier.removeBgm();
    if (!m_disposed)
        autoPlayAfterSettingsChange();
    appLog().d(QStringLiteral("[DubbingPage] Template applied: speaker=%1").arg(speakerId));
}

QCoro::Task<> DubbingPageState::chooseTemplateTask()
{
    if (!isMounted())
        co_return;
    Q_EMIT focusTaken();
    m_player->stop();
    QPointer<DubbingPageState> self(this);
    const QString route = QStringLiteral("templates");
    const QVariant answer = co_await router()->pushNamed(route);
    if (!self || m_disposed)
        co_return;
    if (const std::optional<Template> chosen = editorValueAs<Template>(answer))
        co_await applyTemplate(*chosen);
}

QCoro::Task<std::optional<QVariant>> DubbingPageState::openPicker(QString route)
{
    if (!container() || m_disposed)
        co_return std::nullopt;
    m_player->stop();
    Q_EMIT focusTaken();
    if (!isMounted())
        co_return std::nullopt;
    QPointer<DubbingPageState> self(this);
    const QVariant answer = co_await router()->pushNamed(route);
    if (!self || m_disposed)
        co_return std::nullopt;
    co_return answer;
}

QCoro::Task<> DubbingPageState::chooseBgmTask()
{
    const QString route = QStringLiteral("musicPicker");
    const std::optional<QVariant> answer = co_await openPicker(route);
    if (!answer)
        co_return;
    const std::optional<SelectMusicResult> result = editorValueAs<SelectMusicResult>(*answer);
    if (!result)
        co_return;
    DubbingNotifier &notifier = dubbing();
    if (result->audioUrl.isEmpty()) {
        notifier.removeBgm();
        co_return;
    }
    if (const DubbingStateEditing *editing = notifier.editing()) {
        const bool same = editing->bgmResult && editing->bgmResult->bgmUrl == result->audioUrl;
        if (!same)
            notifier.updateMixParams(editing->mixParams.copyWith(std::nullopt, 0));
    }
    notifier.setPendingBgm(result->audioUrl, result->name);
    orchestrator().invalidateCache();
    if (!m_disposed)
        autoPlayAfterSettingsChange();
}

QCoro::Task<> DubbingPageState::showCorrectionPageTask()
{
    if (!isMounted())
        co_return;
    if (m_text->text().trimmed().isEmpty()) {
        toast(QStringLiteral("请输入配音内容"));
        co_return;
    }
    Q_EMIT focusTaken();
    QPointer<DubbingPageState> self(this);
    const QString route = QStringLiteral("textCorrection");
    const QVariant answer = co_await router()->pushNamed(route, m_text->text());
    if (!self || m_disposed)
        co_return;
    if (answer.metaType() != QMetaType::fromType<QString>())
        co_return;
    const QString corrected = answer.toString();
    if (corrected == m_text->text())
        co_return;
    m_text->setText(corrected);
    dubbing().updateText(corrected);
    autoPlayAfterSettingsChange();
}

QCoro::Task<> DubbingPageState::chooseSpeakerTask()
{
    const QString route = QStringLiteral("speakerPicker");
    const std::optional<QVariant> answer = co_await openPicker(route);
    if (!answer)
        co_return;
    if (const std::optional<Speaker> speaker = editorValueAs<Speaker>(*answer)) {
        dubbing().updateSpeaker(*speaker);
        autoPlayAfterSettingsChange();
    }
}

void DubbingPageState::openHelp()
{
    if (isMounted())
        router()->pushNamed(QStringLiteral("help"));
}

// ---- preview control ----

QCoro::Task<> DubbingPageState::startPlayback(bool restart)
{
    if (!isMounted())
        co_return;
    Q_EMIT focusTaken();
    ProviderContainer &c = *container();
    const PlayerStatus status = m_player->state().status;
    bool opensPanel = false;
    if (restart || status != PlayerStatus::playing) {
        // Nothing can be voiced without a voice (a template without one, or one that did not load,
        // e.g. with the service down): the press says so instead of ending without a word.
        const DubbingStateEditing *editing = dubbing().editing();
        if (editing && !editing->speaker && !m_text->text().trimmed().isEmpty()) {
            toast(QStringLiteral("请先选择配音员"));
            co_return;
        }
        const bool needsWork = restart || status != PlayerStatus::paused || !m_orchestrator->pausedPreviewResumes()
            || c.read(hasPendingBgmProvider).value();
        opensPanel = !m_text->text().trimmed().isEmpty() && needsWork;
    }
    std::shared_ptr<PlaybackOrchestrator> held = m_orchestrator;
    QPointer<DubbingPageState> self(this);
    // The panel opens once the press has set its phase: the press first returns a cancelled or
    // failed phase to idle, which is no end of the work the panel is for.
    QCoro::Task<> press = held->togglePlay(restart, m_text->text());
    if (!self)
        co_return;
    if (opensPanel && isMounted()) {
        showProcessingPanel();
        updateProcessingPanel();
    }
    co_await std::move(press);
    // A press that ended without a change of phase (a resume) closes the panel here.
    if (self)
        updateProcessingPanel();
}

void DubbingPageState::autoPlayAfterSettingsChange()
{
    if (!m_text->text().trimmed().isEmpty())
        startPlayback(true);
}

void DubbingPageState::showProcessingPanel()
{
    m_processingShown = true;
    m_processingMessage = QStringLiteral("处理中...");
    m_processingProgress = 0;
    Q_EMIT processingChanged();
}

void DubbingPageState::closeProcessingPanel()
{
    if (!m_processingShown)
        return;
    m_processingShown = false;
    m_processingProgress = 0;
    Q_EMIT processingChanged();
}

// The panel closes itself once nothing is processing or preparing any more, or on a failure.
void DubbingPageState::updateProcessingPanel()
{
    if (!m_processingShown || !container())
        return;
    const PlaybackPhase phase = m_orchestrator->state().phase;
    const DubbingState &state = dubbing().state();
    const DubbingStateEditing *editing = std::get_if<DubbingStateEditing>(&state);
    const bool processing = editing && editing->isProcessing;
    const bool preparing = phase == PlaybackPhase::preparing;
    if (std::holds_alternative<DubbingStateError>(state) || phase == PlaybackPhase::error
        || phase == PlaybackPhase::cancelled || !(processing || preparing)) {
        closeProcessingPanel();
        return;
    }
    if (processing) {
        if (!editing->progressMessage.isEmpty())
            m_processingMessage = editing->progressMessage;
        m_processingProgress = editing->progress;
    } else {
        m_processingMessage = QStringLiteral("混音中...");
        m_processingProgress = 0;
    }
    Q_EMIT processingChanged();
}

void DubbingPageState::cancelProcessing()
{
    if (m_orchestrator)
        m_orchestrator->cancel();
    closeProcessingPanel();
}

void DubbingPageState::seekToProgress(double fraction)
{
    if (m_player)
        m_player->seekToProgress(fraction);
}

// ---- settings and waveforms ----

void DubbingPageState::changeMix(MixParams params)
{
    if (!container())
        return;
    dubbing().updateMixParams(params);
}

void DubbingPageState::setVoiceVolume(double value)
{
    MixParams p = mix();
    p.voiceVolume = std::clamp(value, 0.0, 1.0);
    changeMix(p);
}

void DubbingPageState::setBgmVolume(double value)
{
    MixParams p = mix();
    p.bgmVolume = std::clamp(value, 0.0, 1.0);
    changeMix(p);
}

void DubbingPageState::setVoiceSpeed(double value)
{
    if (!container())
        return;
    // Multiples of 0.05 only.
    dubbing().updateSpeed(std::round(std::clamp(value, 0.8, 1.2) * 20) / 20);
}

void DubbingPageState::setVoiceGapMs(int value)
{
    MixParams p = mix();
    p.voiceGapMs = std::clamp(value, 0, 30000);
    changeMix(p);
}

void DubbingPageState::setVoiceLoopMode(bool on)
{
    MixParams p = mix();
    p.voiceLoopMode = on;
    changeMix(p);
}

void DubbingPageState::setBgmVolumeDown(bool on)
{
    MixParams p = mix();
    p.bgmVolumeDown = on;
    changeMix(p);
}

QCoro::Task<> DubbingPageState::remixAfterMixParamsChange()
{
    if (!container() || m_text->text().trimmed().isEmpty() || !hasSynthesis())
        co_return;
    orchestrator().invalidateCache();
    co_await onWaveformDragEnd();
}

void DubbingPageState::waveformDragStart()
{
    if (m_orchestrator)
        m_orchestrator->invalidateCache();
}

void DubbingPageState::voiceDelayChanged(int delayMs)
{
    updateDelayToMixParams(delayMs, std::nullopt);
    onWaveformDragEnd();
}

void DubbingPageState::bgmStartChanged(int startMs)
{
    updateDelayToMixParams(std::nullopt, startMs);
    onWaveformDragEnd();
}

void DubbingPageState::removeBgm()
{
    if (!m_orchestrator)
        return;
    m_orchestrator->invalidateCache();
    dubbing().removeBgm();
}

void DubbingPageState::updateDelayToMixParams(std::optional<int> voiceDelayMs, std::optional<int> bgmStartMs)
{
    if (!container() || !dubbing().editing())
        return;
    changeMix(mix().copyWith(voiceDelayMs, bgmStartMs));
}

QCoro::Task<> DubbingPageState::onWaveformDragEnd()
{
    if (!m_orchestrator || m_disposed)
        co_return;
    std::shared_ptr<PlaybackOrchestrator> held = m_orchestrator;
    const std::optional<ApiError> failure = co_await held->onWaveformScrollEnd();
    if (failure)
        appLog().w(QStringLiteral("[WaveformScrollMixin] Error on drag end: ") + failure->text());
}

// ---- export ----

QString DubbingPageState::exportText() const
{
    if (!container())
        return QStringLiteral("准备中...");
    const auto *exporting = std::get_if<DubbingStateExporting>(&dubbing().state());
    if (!exporting)
        return QStringLiteral("准备中...");
    switch (exporting->step) {
    case ExportStep::mixing:
        return QStringLiteral("混音中...");
    case ExportStep::encoding:
        return QStringLiteral("编码中...");
    case ExportStep::uploading:
        return QStringLiteral("上传中...");
    case ExportStep::saving:
        return QStringLiteral("保存中...");
    }
    return QStringLiteral("准备中...");
}

int DubbingPageState::exportPercent() const
{
    if (!container())
        return 0;
    const auto *exporting = std::get_if<DubbingStateExporting>(&dubbing().state());
    return exporting ? exporting->percent : 0;
}

QCoro::Task<> DubbingPageState::handleExportTask(std::optional<QString> retryTitle)
{
    if (!container() || m_disposed)
        co_return;
    ProviderContainer &c = *container();
    DubbingNotifier &notifier = dubbing();
    const DubbingStateEditing *editing = notifier.editing();
    if (!editing) {
        toast(QStringLiteral("无法导出"));
        co_return;
    }
    if (!editing->ttsResult) {
        toast(QStringLiteral("请先合成语音"));
        co_return;
    }
    if (c.watch(needNewTtsProvider)->value()) {
        toast(QStringLiteral("请播放试听最新效果"));
        co_return;
    }
    m_player->stop();
    QPointer<DubbingPageState> self(this);
    QString title;
    if (retryTitle) {
        title = *retryTitle;
    } else {
        DialogService &dialogs = c.read(dialogServiceProvider);
        const QString defaultName = StringUtils::getDubbingName(editing->text.trimmed());
        const std::optional<QString> name = co_await dialogs.showInput(defaultName);
        if (!self || !name || name->isEmpty() || !isMounted())
            co_return;
        title = *name;
        const bool goAhead = co_await DownloadHintDialog::show(dialogs, c.read(appPreferencesProvider));
        if (!self)
            co_return;
        if (!goAhead)
            co_return;
    }
    m_retryTitle = title;
    if (!isMounted())
        co_return;
    m_exportShown = true;
    m_exporting = true;
    Q_EMIT exportChanged();
    const std::optional<ApiError> signInFailure = co_await notifier.exportDubbing(title);
    if (!self)
        co_return;
    m_exporting = false;
    Q_UNUSED(signInFailure); // the request layer already started the login
    if (m_exportShown && !std::holds_alternative<DubbingStateExporting>(notifier.state())) {
        m_exportShown = false;
        Q_EMIT exportChanged();
    }
}

void DubbingPageState::onDubbingStateChanged(const DubbingState &previous, const DubbingState &next)
{
    followShownSpeaker();
    Q_EMIT editorChanged();
    // Before a preview, the bar's total is the synthesis result's length.
    Q_EMIT playerChanged();
    updateProcessingPanel();
    if (const auto *exporting = std::get_if<DubbingStateExporting>(&next)) {
        appLog().d(QStringLiteral("[DubbingPage] Exporting: %1 %2%").arg(exporting->message).arg(exporting->percent));
        Q_EMIT exportChanged();
        return;
    }
    // The progress panel closes at the first state that is not an export, unless the export is
    // still under way: one that redoes an expired voice or music passes through editing meanwhile.
    if (m_exportShown) {
        if (!m_exporting)
            m_exportShown = false;
        Q_EMIT exportChanged();
    }
    if (m_disposed)
        return;
    if (const auto *completed = std::get_if<DubbingStateExportCompleted>(&next)) {
        appLog().d(QStringLiteral("[DubbingPage] Export completed, workId: ") + completed->workId);
        if (isOnTop()) {
            m_leaving = true;
            const QVariantMap extra{{QStringLiteral("showShareDialog"), true}, {QStringLiteral("workId"), completed->workId}};
            router()->pushReplacementNamed(QStringLiteral("myWorks"), extra);
        }
        return;
    }
    const auto *error = std::get_if<DubbingStateError>(&next);
    if (!error || !std::holds_alternative<DubbingStateExporting>(previous))
        return;
    if (error->errorType == QLatin1String("quota_exceeded")) {
        handleQuotaExceeded();
        return;
    }
    appLog().d(QStringLiteral("[DubbingPage] Export error: ") + error->message);
    toast(error->message);
    // Editing works again and the export can be retried.
    dubbing().clearError();
}

QCoro::Task<> DubbingPageState::handleQuotaExceeded()
{
    QPointer<DubbingPageState> self(this);
    dubbing().clearError();
    Clock &clock = container()->read(clockProvider);
    const std::chrono::milliseconds pause(150);
    co_await clock.sleep(pause);
    if (!self || !isMounted())
        co_return;
    const QString route = QStringLiteral("purchasePackage");
    const QVariant answer = co_await router()->pushNamed(route);
    if (!self || !isMounted())
        co_return;
    if (answer.metaType() == QMetaType::fromType<bool>() && answer.toBool())
        co_await handleExportTask(m_retryTitle);
}

// ---- leaving ----

bool DubbingPageState::hasUnsavedText() const
{
    return !m_text->text().trimmed().isEmpty();
}

bool DubbingPageState::refuseOrCancelWork()
{
    if (m_exporting) {
        toast(QStringLiteral("正在导出，请稍候"));
        return true;
    }
    if (m_processingShown) {
        cancelProcessing();
        return true;
    }
    return false;
}

bool DubbingPageState::interceptWindowClose()
{
    if (!isOnTop() || m_disposed)
        return false;
    return m_leave.interceptWindowClose();
}

void DubbingPageState::handleBack()
{
    handleBackTask();
}

QCoro::Task<> DubbingPageState::handleBackTask()
{
    return m_leave.requestLeave();
}

QCoro::Task<bool> DubbingPageState::askToLeaveTask()
{
    if (!isMounted())
        co_return false;
    if (m_player)
        m_player->stop(false, false);
    if (!hasUnsavedText()) {
        m_leaving = true;
        close();
        co_return true;
    }
    Q_EMIT focusTaken();
    QPointer<DubbingPageState> self(this);
    const QString content = QStringLiteral("当前作品未保存，保存草稿便于下次编辑");
    const QString confirm = QStringLiteral("保存草稿");
    const QString title = QStringLiteral("提示");
    const std::optional<QString> secondary = QStringLiteral("直接退出");
    DialogService &dialogs = container()->read(dialogServiceProvider);
    const std::optional<bool> answer = co_await ConfirmDialog::show(dialogs, content, confirm, title, secondary);
    if (!self || !isMounted())
        co_return false;
    const int choice = !answer ? 2 : (*answer ? 0 : 1);
    if (choice == 0) {
        co_await saveAndExit();
        co_return !self || !self->isShown();
    }
    if (choice == 1) {
        // The unsaved copy, like the draft, is of the editor as it was opened; a page that went
        // meanwhile has left.
        if (!co_await untilOpened())
            co_return true;
        // Leaves at once; completes when the unsaved copy's save has ended, the editor gone.
        co_await saveUnsavedDraftAndExit();
        co_return true;
    }
    co_return false;
}

QCoro::Task<> DubbingPageState::saveAndExit()
{
    ProviderContainer &c = *container();
    if (!c.read(authProvider).isAuthenticated()) {
        c.read(loginLauncherProvider).startLogin();
        co_return;
    }
    QPointer<DubbingPageState> self(this);
    LoadingDialogHandle loading = LoadingDialog::show(c.read(dialogServiceProvider), QStringLiteral("保存中..."));
    // A save asked for during the opening's voice lookup waits for it: before, the editor holds no
    // draft id nor settings, and a second draft with the defaults would be made.
    if (!co_await untilOpened()) {
        loading.close();
        co_return;
    }
    const DubbingStateEditing *editing = dubbing().editing();
    const std::optional<QString> draftId = editing ? editing->draftId : std::nullopt;
    std::shared_ptr<DraftService> drafts = c.watch(draftServiceProvider);
    const bool ok = co_await drafts->save(m_text->text(), draftId);
    loading.close();
    if (!self || !isMounted())
        co_return;
    if (ok) {
        toast(QStringLiteral("保存成功"));
        m_leaving = true;
        router()->pop(false);
    } else {
        toast(QStringLiteral("保存失败"));
    }
}

QCoro::Task<bool> DubbingPageState::untilOpened()
{
    QPointer<DubbingPageState> self(this);
    std::shared_ptr<Completer<bool>> opening = m_openingDone;
    const bool opened = co_await opening->wait();
    co_return opened && self && isMounted();
}

QCoro::Task<> DubbingPageState::saveUnsavedDraftAndExit()
{
    ProviderContainer &c = *container();
    const QString text = m_text->text();
    const bool signedIn = c.read(authProvider).isAuthenticated();
    std::shared_ptr<DraftService> drafts = c.watch(draftServiceProvider);
    m_leaving = true;
    close();
    if (signedIn)
        co_await drafts->saveUnsaved(text);
}
