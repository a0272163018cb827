/*
 * Drives the preview button. It chooses between pausing, resuming, replaying held audio and
 * preparing new audio, then streams a mix into the player and publishes a phase with an optional
 * message. A press runs through togglePlay; for real work it opens a preparation scope as a child
 * of the owner's scope and runs doTogglePlay inside it. That step analyses pending music,
 * synthesizes when the snapshot asks for it, and has startStreamingPreview request the mix, with
 * bounded retries for expired caches. Every await goes through within, so an ended preparation
 * yields nothing and leaves the phase to whoever ended it.
 */
#include "features/dubbing/providers/playback_orchestrator.h"

#include "features/dubbing/providers/audio_player_notifier.h"
#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/providers/dubbing_snapshots.h"
#include "features/dubbing/services/bgm_service.h"
#include "features/dubbing/services/dubbing_api_service.h"
#include "features/dubbing/services/tts_service.h"
#include "shared/services/toaster.h"
#include "utils/logger.h"

namespace {
// Shown when music analysis answers with no result; the music is then removed, and the preview
// goes on with voice only.
const QString bgmFailedToast = QStringLiteral("背景音乐加载失败，将使用纯人声播放");
} // namespace

QString playbackPhaseName(PlaybackPhase phase)
{
    // Indexed by the enum's value, so the names must keep the enum's order; preparing, value 1,
    // gives "PlaybackPhase.preparing".
    static const char *const names[] = {"idle", "preparing", "playing", "cancelled", "error"};
    return QStringLiteral("PlaybackPhase.") + QLatin1String(names[int(phase)]);
}

PlaybackOrchestrator::PlaybackOrchestrator(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container), m_player(container.watch(audioPlayerProvider))
{
    // A preview whose stream failed after it started says so once the part that arrived has
    // played, as a failure at its start does.
    connect(m_player.get(), &AudioPlayerNotifier::stateChanged, this, [this] {
        const AudioPlayerState &player = m_player->state();
        // Only an error status that carries a message counts as a failure.
        const bool failed = player.status == PlayerStatus::error && player.error;
        // One toast per failure. The flag stays true through further changes while the error
        // lasts, and resets once the player leaves it, so a later failure is shown again.
        if (failed && !m_streamFailureShown)
            m_container.read(toasterProvider).show(QStringLiteral("播放失败: ") + *player.error);
        m_streamFailureShown = failed;
    });
}

void PlaybackOrchestrator::setPhase(PlaybackPhase phase, std::optional<QString> message)
{
    PlaybackState next{phase, std::move(message)};
    // The same phase and message emit nothing, so repeated sets stay silent.
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

void PlaybackOrchestrator::setPhaseKeepingMessage(PlaybackPhase phase)
{
    // Carries the current error message over, for phase changes that must not wipe what an earlier
    // failure left.
    setPhase(phase, m_state.errorMessage);
}

PlaybackOrchestrator::~PlaybackOrchestrator()
{
    // Ends any preparation under way, so its requests are cancelled along with the orchestrator.
    endPreparation();
}

namespace {
// What a preparation passes on of a failure it met: a sign-in failure, for the phase and the log.
// A cancelled request (the session ended under it) is no failure and says nothing.
std::optional<ApiError> failureToPass(const ApiError &error)
{
    if (error.type() == ApiErrorType::requestCancelled)
        return std::nullopt;
    return error;
}
} // namespace

QCoro::Task<> PlaybackOrchestrator::togglePlay(WorkScopePtr owner, bool restart, QString text)
{
    // An owner already ended gets nothing, not even a phase change.
    if (owner->isEnded())
        co_return;
    // A press first turns a leftover cancelled or error phase back to idle with an empty message.
    if (m_state.phase == PlaybackPhase::cancelled || m_state.phase == PlaybackPhase::error)
        setPhase(PlaybackPhase::idle, QString());
    AudioPlayerNotifier &player = *m_player;
    const PlayerStatus status = player.state().status;
    // Without restart a playing preview just pauses; the text is not checked on this path.
    if (!restart && status == PlayerStatus::playing) {
        player.pause();
        co_return;
    }
    // Text of only whitespace counts as empty: a toast is shown, and the phase is left as it is.
    if (text.trimmed().isEmpty()) {
        m_container.read(toasterProvider).show(QStringLiteral("请输入配音文本"));
        co_return;
    }
    // A restart stops a playing or paused preview and prepares. Without restart a paused preview
    // resumes when its mix still holds; otherwise it is stopped and prepared anew.
    if (restart) {
        if (status == PlayerStatus::playing || status == PlayerStatus::paused)
            player.stop();
    } else if (status == PlayerStatus::paused) {
        if (pausedPreviewResumes()) {
            player.resume();
            co_return;
        }
        player.stop();
    }
    // Set before the work check, so a plain replay also passes through preparing before
    // replayCachedAudio moves it to playing.
    setPhase(PlaybackPhase::preparing, QString());
    // Nothing to make: the held mix plays from its start. One still arriving stays with the
    // preparation that brought it; a new one would end that and cut the stream under the replay.
    if (!needsWork()) {
        replayCachedAudio();
        co_return;
    }
    const WorkScopePtr preparation = beginPreparation(owner);
    QCoro::Task<std::optional<ApiError>> preparing = doTogglePlay(preparation);
    // The outer optional is empty when the preparation ended before finishing; the inner one
    // carries a sign-in failure to report.
    const std::optional<std::optional<ApiError>> failure = co_await within(preparation, std::move(preparing));
    // Ended on the way: a newer press, a cancel, an invalidation or the owner's end owns the phase.
    if (!failure)
        co_return;
    // A passed failure is logged and becomes the error phase with its text.
    if (*failure) {
        appLog().w(QStringLiteral("[PlaybackOrchestrator] togglePlay error: ") + (*failure)->text());
        setPhase(PlaybackPhase::error, (*failure)->text());
    }
    // Reached when the work ended without playing and without an error phase, e.g. a failed music
    // analysis: the button falls back to idle.
    if (m_state.phase == PlaybackPhase::preparing)
        setPhase(PlaybackPhase::idle, QString());
}

WorkScopePtr PlaybackOrchestrator::beginPreparation(const WorkScopePtr &owner)
{
    // The new scope is installed before the old one ends, so the old one's end callback finds it
    // is no longer current and leaves the phase alone.
    const WorkScopePtr previous = std::exchange(m_preparation, owner->child(QStringLiteral("preview preparation")));
    if (previous && !previous->isEnded()) {
        previous->end();
        appLog().d(QStringLiteral("[PlaybackOrchestrator] Processing cancelled"));
    }
    // The owner's end (the editor covered or gone) stops the preparation where it is, leaving
    // the phase as if it had not begun; a preparation that a newer one replaced owns nothing.
    const WorkScope *current = m_preparation.get();
    // The raw pointer only identifies the scope. Comparing it with m_preparation tells the current
    // preparation from a replaced one.
    m_preparation->onEnd(this, [this, current] {
        if (m_preparation.get() == current && m_state.phase == PlaybackPhase::preparing)
            setPhaseKeepingMessage(PlaybackPhase::idle);
    });
    return m_preparation;
}

bool PlaybackOrchestrator::endPreparation()
{
    // The member is cleared before the end, so the ended scope's callback finds it is no longer
    // current, and the caller sets the phase.
    const WorkScopePtr ending = std::exchange(m_preparation, nullptr);
    // False when there is no preparation or it has already ended, so cancel logs only real
    // cancellations.
    if (!ending || ending->isEnded())
        return false;
    ending->end();
    return true;
}

// A preview cut short is not held for a replay, but one paused goes on as one cut while playing
// does: what arrived plays, and the failure is said when it ends.
bool PlaybackOrchestrator::pausedPreviewResumes() const
{
    const std::shared_ptr<NeedNewMix> need = m_container.watch(needNewMixProvider);
    // Resumes when no new mix is needed at all. It also resumes when the player holds a preview
    // cut short and the mix asked for still matches the played one (mixChanged false), so only the
    // lost audio made value() true.
    return !need->value() || (m_player->holdsCutPreview() && !need->mixChanged());
}

QCoro::Task<std::optional<ApiError>> PlaybackOrchestrator::doTogglePlay(WorkScopePtr preparation)
{
    DubbingNotifier &dubbing = m_container.read(dubbingProvider);
    // Pending music is analysed first, because needsWork counts it and the mix must include it.
    if (const DubbingStateEditing *editing = dubbing.editing();
        editing && editing->pendingBgmUrl && !editing->pendingBgmUrl->isEmpty()) {
        const QString url = *editing->pendingBgmUrl;
        const QString name = editing->pendingBgmName.value_or(QString());
        appLog().d(QStringLiteral("[PlaybackOrchestrator] Parsing pending BGM: ") + url);
        std::shared_ptr<BgmService> bgm = m_container.watch(bgmServiceProvider);
        QCoro::Task<JobOutcome<BgmResult>> parsing = bgm->parse(url, name, preparation->token());
        const std::optional<JobOutcome<BgmResult>> parsed = co_await within(preparation, std::move(parsing));
        // Ended meanwhile: the music stays pending.
        if (!parsed)
            co_return std::nullopt;
        // A sign-in failure or the session's end: the music stays pending too.
        if (parsed->isErr()) {
            // A cancelled request is not logged; other failures are logged by type, and both leave
            // the music pending.
            if (failureToPass(parsed->error()))
                appLog().w(QStringLiteral("[PlaybackOrchestrator] BGM parse auth error: ")
                           + ApiErrorTypes::type(parsed->error().type()));
            co_return std::nullopt;
        }
        // Pending music is cleared only after a successful answer. A null result also removes the
        // music, so the mix goes on without it.
        dubbing.clearPendingBgm();
        if (!parsed->value()) {
            appLog().w(QStringLiteral("[PlaybackOrchestrator] BGM parse returned null, removing BGM"));
            m_container.read(toasterProvider).show(bgmFailedToast);
            dubbing.removeBgm();
        }
    }

    // Checked again because the analysis changed the state; if nothing more is needed, the held
    // audio replays.
    if (needsWork()) {
        m_player->resetBufferedProgress();
        // A needed synthesis is made first and recorded as what it was made from. Otherwise the
        // last synthesis id is reused for a new mix.
        if (m_container.watch(needNewTtsProvider)->value()) {
            appLog().d(QStringLiteral("[PlaybackOrchestrator] TTS params changed, synthesizing new TTS..."));
            std::shared_ptr<TtsService> tts = m_container.watch(ttsServiceProvider);
            QCoro::Task<JobOutcome<Synthesis>> synthesizing = tts->synthesize(preparation->token());
            const std::optional<JobOutcome<Synthesis>> made = co_await within(preparation, std::move(synthesizing));
            if (!made)
                co_return std::nullopt;
            if (made->isErr())
                co_return failureToPass(made->error());
            const std::optional<Synthesis> &result = made->value();
            appLog().d(QStringLiteral("[PlaybackOrchestrator] synthesize returned: ")
                       + (result ? result->result.ttsId : QStringLiteral("null")));
            // A synthesis with no result sets the error phase itself and asks for no mix. Nullopt
            // keeps togglePlay from logging it as a sign-in failure.
            if (!result) {
                appLog().d(QStringLiteral("[PlaybackOrchestrator] TTS failed, stopping (not calling mix-preview)"));
                setPhase(PlaybackPhase::error, QStringLiteral("TTS 合成失败"));
                co_return std::nullopt;
            }
            m_container.read(ttsSnapshotProvider).save(result->madeFrom);
            const QString id = result->result.ttsId;
            std::optional<ApiError> failure = co_await startStreamingPreview(preparation, id);
            co_return failure;
        }
        const std::optional<TtsSnapshot> &snapshot = m_container.read(ttsSnapshotProvider).value();
        // No snapshot, or an empty id, leaves no synthesis to remix: the message goes to both the
        // phase and a toast.
        if (!snapshot || snapshot->ttsId.isEmpty()) {
            const QString text = QStringLiteral("TTS ID 不可用");
            setPhase(PlaybackPhase::error, text);
            m_container.read(toasterProvider).show(text);
            co_return std::nullopt;
        }
        const QString id = snapshot->ttsId;
        appLog().d(QStringLiteral("[PlaybackOrchestrator] Reusing existing TTS (ttsId: %1)").arg(id));
        std::optional<ApiError> failure = co_await startStreamingPreview(preparation, id);
        co_return failure;
    }
    replayCachedAudio();
    co_return std::nullopt;
}

bool PlaybackOrchestrator::needsWork() const
{
    // Pending music, a changed mix (a changed synthesis included) or no held audio each ask for
    // work.
    return m_container.read(hasPendingBgmProvider).value() || m_container.watch(needNewMixProvider)->value()
        || !m_player->hasCachedAudio();
}

void PlaybackOrchestrator::replayCachedAudio()
{
    appLog().d(QStringLiteral("[PlaybackOrchestrator] No changes detected, replaying cached audio"));
    // The replay's return value is not read. The phase says playing while the player reports
    // loading until its buffer is ready.
    m_player->replay();
    setPhase(PlaybackPhase::playing, QString());
}

QCoro::Task<std::optional<ApiError>> PlaybackOrchestrator::startStreamingPreview(WorkScopePtr preparation,
                                                                                 QString ttsId)
{
    // Releases the held source before the request, so a failed mix leaves no old audio for replay
    // to play.
    m_player->stop(true);
    // Starts from mixRetries, so at most two cache refreshes, of either kind, happen before the
    // error is shown.
    std::optional<ApiError> failure = co_await doStreamingPreview(preparation, ttsId, mixRetries);
    co_return failure;
}

QCoro::Task<std::optional<ApiError>> PlaybackOrchestrator::doStreamingPreview(WorkScopePtr preparation, QString ttsId,
                                                                              int retriesLeft)
{
    DubbingNotifier &dubbing = m_container.read(dubbingProvider);
    // Music and mix settings are read at request time, so a retry picks up edits made while the
    // previous request ran.
    const std::optional<BgmResult> bgm = DubbingSelectors::bgmResult(dubbing.state());
    const std::optional<QString> bgmId = bgm ? std::optional<QString>(bgm->bgmId) : std::nullopt;
    const MixParams params = dubbing.editing() ? dubbing.editing()->mixParams : MixParams{};
    DubbingApiService &api = m_container.read(dubbingApiServiceProvider);
    QCoro::Task<ApiResult<MixPreviewStreamResult>> mixing =
        api.mixPreviewStream(ttsId, bgmId, params, preparation->token());
    const std::optional<ApiResult<MixPreviewStreamResult>> answer = co_await within(preparation, std::move(mixing));
    if (!answer)
        co_return std::nullopt;
    if (answer->isOk()) {
        appLog().d(QStringLiteral("[PlaybackOrchestrator] Starting streaming playback"));
        const MixPreviewStreamResult result = answer->value();
        m_player->playStream(result.stream, result.durationMs);
        // Checked after the stream is handed over: an ended preparation records no snapshot and
        // sets no phase.
        if (preparation->isEnded())
            co_return std::nullopt;
        // The mix snapshot is saved only once a stream plays, so after a failed request the next
        // press still asks for a new mix.
        m_container.read(mixSnapshotProvider).save();
        setPhase(PlaybackPhase::playing, QString());
        appLog().d(QStringLiteral("[PlaybackOrchestrator] Mix snapshot saved"));
        co_return std::nullopt;
    }
    const ApiError error = answer->error();
    if (!failureToPass(error))
        co_return std::nullopt;
    // An expired synthesis is made again, and the mix is retried with the new id and one retry
    // fewer. With 2 left, a second expiry still retries once; a third shows the error.
    if (retriesLeft > 0 && error.type() == ApiErrorType::ttsCacheExpired) {
        const int left = retriesLeft - 1;
        appLog().d(QStringLiteral("[PlaybackOrchestrator] TTS cache expired, refreshing... (remaining retries: %1)")
                       .arg(left));
        std::shared_ptr<TtsService> tts = m_container.watch(ttsServiceProvider);
        QCoro::Task<JobOutcome<Synthesis>> synthesizing = tts->synthesize(preparation->token());
        const std::optional<JobOutcome<Synthesis>> made = co_await within(preparation, std::move(synthesizing));
        if (!made)
            co_return std::nullopt;
        if (made->isErr())
            co_return failureToPass(made->error());
        // A synthesis with no result ends quietly, with no phase change; togglePlay then falls
        // back to idle.
        if (!made->value())
            co_return std::nullopt;
        // Recorded as what it was made from: words typed while it ran still ask for a synthesis.
        m_container.read(ttsSnapshotProvider).save(made->value()->madeFrom);
        const QString id = made->value()->result.ttsId;
        std::optional<ApiError> failure = co_await doStreamingPreview(preparation, id, left);
        co_return failure;
    }
    // An expired music cache is analysed again from its url and name, only when music was in the
    // request; the retry keeps the same synthesis id.
    if (retriesLeft > 0 && error.type() == ApiErrorType::bgmCacheExpired && bgm) {
        const int left = retriesLeft - 1;
        appLog().d(QStringLiteral("[PlaybackOrchestrator] BGM cache expired, refreshing... (remaining retries: %1)")
                       .arg(left));
        std::shared_ptr<BgmService> service = m_container.watch(bgmServiceProvider);
        QCoro::Task<JobOutcome<BgmResult>> parsing = service->parse(bgm->bgmUrl, bgm->bgmName, preparation->token());
        const std::optional<JobOutcome<BgmResult>> parsed = co_await within(preparation, std::move(parsing));
        if (!parsed)
            co_return std::nullopt;
        if (parsed->isErr())
            co_return failureToPass(parsed->error());
        // The retry reads the music from the state again, not from this answer.
        std::optional<ApiError> failure = co_await doStreamingPreview(preparation, ttsId, left);
        co_return failure;
    }
    // Any other failure, or an expiry with no retries left, ends in the error phase with a toast.
    // Nothing is passed up, so togglePlay does not log it again.
    const QString text = error.text();
    setPhase(PlaybackPhase::error, text);
    m_container.read(toasterProvider).show(QStringLiteral("播放失败: ") + text);
    appLog().d(QStringLiteral("[PlaybackOrchestrator] Streaming playback error: ") + text);
    co_return std::nullopt;
}

void PlaybackOrchestrator::cancel()
{
    // Logs only when a preparation was under way. The phase goes to cancelled either way, and the
    // next press turns it back to idle.
    if (endPreparation())
        appLog().d(QStringLiteral("[PlaybackOrchestrator] Processing cancelled"));
    setPhase(PlaybackPhase::cancelled, QString());
}

void PlaybackOrchestrator::invalidateCache()
{
    endPreparation();
    // Releases the held audio too, so the next press cannot replay and must prepare.
    m_player->stop(true);
    setPhase(PlaybackPhase::idle, QString());
}

QCoro::Task<std::optional<ApiError>> PlaybackOrchestrator::onWaveformScrollEnd(WorkScopePtr owner)
{
    // Does nothing while a press is preparing, so a drag does not cut a preparation that a press
    // started.
    if (owner->isEnded() || m_state.phase == PlaybackPhase::preparing)
        co_return std::nullopt;
    const std::optional<TtsSnapshot> &snapshot = m_container.read(ttsSnapshotProvider).value();
    if (!snapshot || snapshot->ttsId.isEmpty())
        co_return std::nullopt;
    const QString id = snapshot->ttsId;
    appLog().d(QStringLiteral("[PlaybackOrchestrator] Waveform scroll ended, triggering remix..."));
    // Keeps any error message, unlike a press, which clears it.
    setPhaseKeepingMessage(PlaybackPhase::preparing);
    const WorkScopePtr preparation = beginPreparation(owner);
    QCoro::Task<std::optional<ApiError>> streaming = startStreamingPreview(preparation, id);
    const std::optional<std::optional<ApiError>> failure = co_await within(preparation, std::move(streaming));
    if (!failure)
        co_return std::nullopt;
    if (m_state.phase == PlaybackPhase::preparing)
        setPhaseKeepingMessage(PlaybackPhase::idle);
    // A sign-in failure is handed to the caller; this path sets no error phase for it.
    co_return *failure;
}

const AutoDisposeProvider<PlaybackOrchestrator> playbackOrchestratorProvider{
    "playbackOrchestratorProvider", [](ProviderContainer &c) { return std::make_shared<PlaybackOrchestrator>(c); }};

namespace {
// The busy flag holds the player and the orchestrator it follows for the rest of the run.
class AppBusyValue final : public DerivedValue<bool> {
public:
    // The shared pointers keep all three sources alive as long as this value. The lambda's raw
    // pointers are valid for exactly that long.
    AppBusyValue(std::shared_ptr<DerivedValue<bool>> processing, std::shared_ptr<AudioPlayerNotifier> player,
                 std::shared_ptr<PlaybackOrchestrator> orchestrator)
        : DerivedValue<bool>([p = processing.get(), a = player.get(), o = orchestrator.get()] {
              return p->value() || a->state().status == PlayerStatus::loading
                  || o->state().phase == PlaybackPhase::preparing;
          }),
          m_processing(std::move(processing)), m_player(std::move(player)), m_orchestrator(std::move(orchestrator))
    {
        follow(m_processing.get(), &DerivedValueSignals::changed);
        follow(m_player.get(), &AudioPlayerNotifier::stateChanged);
        follow(m_orchestrator.get(), &PlaybackOrchestrator::stateChanged);
    }

private:
    std::shared_ptr<DerivedValue<bool>> m_processing;
    std::shared_ptr<AudioPlayerNotifier> m_player;
    std::shared_ptr<PlaybackOrchestrator> m_orchestrator;
};
} // namespace

// A plain Provider, not auto-disposed, so the orchestrator it watches stays alive for the run once
// the flag is made.
const Provider<DerivedValue<bool>> isAppBusyProvider{"isAppBusyProvider", [](ProviderContainer &c) {
    return std::shared_ptr<DerivedValue<bool>>(std::make_shared<AppBusyValue>(
        c.handle(isDubbingProcessingProvider), c.watch(audioPlayerProvider), c.watch(playbackOrchestratorProvider)));
}};
