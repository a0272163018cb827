/*
 * Plays one work on the shared MusicPlayer taken from the provider container, and reports its
 * playback state to the page. onAttached has to run before playback. It takes the player, ties
 * stopping it and resetting its volume to the end of the page scope, and registers a back
 * interceptor that sends every way of leaving through stopAndPop. The getters read the player's
 * state, or the dragged fraction while the slider is held, and playerChanged relays each player
 * update. Each player call is awaited within the page scope, and an empty result from within ends
 * the coroutine early.
 */
#include "features/works/pages/work_player_page_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/works/services/work_share.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/services/music_player.h"
#include "shared/services/url_launcher.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "utils/web_url.h"

#include <QJsonObject>

#include <algorithm>

WorkPlayerPageState::WorkPlayerPageState(QObject *parent) : RoutedPageState(parent) {}

WorkPlayerPageState::~WorkPlayerPageState()
{
    // The interceptor is removed only if one was registered (a nonzero id) and the router is still
    // reachable.
    if (router() && m_backInterceptor)
        router()->removeBackInterceptor(m_backInterceptor);
}

void WorkPlayerPageState::setArgs(const QVariantMap &args)
{
    // Equal args return early, so the work is not parsed again and no stateChanged fires.
    if (args == m_args)
        return;
    m_args = args;
    const QVariant work = args.value(QStringLiteral("work"));
    const JsonRead<Work> read = Work::fromJson(QJsonObject::fromVariantMap(work.toMap()));
    // A work that fails to parse leaves m_work empty, and name, text and audioUrl then all read as
    // empty strings.
    m_work = read ? read.value : std::nullopt;
    Q_EMIT stateChanged();
}

void WorkPlayerPageState::onAttached()
{
    ProviderContainer *c = container();
    m_player = c->handle(musicPlayerProvider);
    connect(m_player.get(), &MusicPlayer::stateChanged, this, &WorkPlayerPageState::playerChanged);
    // The playback is the page's: however the page leaves (its back arrow, a jump to another tab,
    // a sign-in flow's end), the work stops and the shared player is left as the catalogue
    // previews expect it, never muted.
    scope()->onEnd(m_player.get(), [player = m_player.get()] {
        [[maybe_unused]] auto stopping = player->stop();
        // The volume goes back to full even when the page was muted.
        player->setVolume(1.0);
    });
    // Leaving always goes through stopAndPop, whatever asked for it.
    m_backInterceptor = router()->addBackInterceptor(this, [this] {
        // Returning false lets the back request go on to other handlers while another page covers
        // this one.
        if (!isOnTop())
            return false;
        stopAndPop();
        return true;
    });
    Q_EMIT playerChanged();
}

QString WorkPlayerPageState::name() const
{
    return m_work ? m_work->name() : QString();
}

QString WorkPlayerPageState::text() const
{
    return m_work ? m_work->textPreview() : QString();
}

QString WorkPlayerPageState::audioUrl() const
{
    // With no work or no param there is nothing to play, so hasAudio is false.
    if (!m_work || !m_work->param)
        return {};
    return webUrlOrEmpty(m_work->param->audioUrl);
}

bool WorkPlayerPageState::hasAudio() const
{
    return !audioUrl().isEmpty();
}

bool WorkPlayerPageState::playing() const
{
    return m_player && m_player->state().isPlaying;
}

bool WorkPlayerPageState::loop() const
{
    return m_player && m_player->state().loop;
}

double WorkPlayerPageState::sliderValue() const
{
    // While the thumb is held, the slider shows the drag fraction, so player progress updates do
    // not pull it back.
    if (m_drag)
        return *m_drag;
    return m_player ? m_player->state().progress() : 0.0;
}

QString WorkPlayerPageState::positionText() const
{
    if (!m_player)
        return StringUtils::durationToText(std::chrono::milliseconds(0));
    if (m_drag) {
        // The position follows the drag: a drag of 0.25 on a 200000 ms work shows 50000 ms.
        const auto at = std::chrono::milliseconds(qint64(double(m_player->state().maxDuration.count()) * *m_drag));
        return StringUtils::durationToText(at);
    }
    return StringUtils::durationToText(m_player->state().curDuration);
}

QString WorkPlayerPageState::durationText() const
{
    return StringUtils::durationToText(m_player ? m_player->state().maxDuration : std::chrono::milliseconds(0));
}

void WorkPlayerPageState::start()
{
    runStart();
}

QCoro::Task<> WorkPlayerPageState::runStart()
{
    // Only the first call can play. It also does nothing before onAttached has set the player, or
    // after the page has ended.
    if (m_started || !m_player || scope()->isEnded())
        co_return;
    m_started = true;
    if (hasAudio())
        co_await within(scope(), play(true));
}

void WorkPlayerPageState::stopWithSession()
{
    // A work is the account's: its sound ends with the session too, also while the page stays (a
    // lost sign-in's login comes over it, and the page shows again when that login closes).
    const WorkScopePtr session = container()->read(authProvider).session();
    // The same session is hooked once, however many times play runs. The weak pointer does not
    // keep an ended session alive.
    if (m_playSession.lock() == session)
        return;
    m_playSession = session;
    session->onEnd(this, [this, page = scope()] {
        // The shared player may have gone on to something else meanwhile.
        if (page->isEnded() || !m_player || m_player->state().url != audioUrl())
            return;
        [[maybe_unused]] auto stopping = m_player->stop();
    });
}

QCoro::Task<> WorkPlayerPageState::play(bool loop)
{
    const WorkScopePtr page = scope();
    stopWithSession();
    // The shared_ptr copy keeps the player alive across the await.
    std::shared_ptr<MusicPlayer> player = m_player;
    const QString url = audioUrl();
    const std::optional<MusicPlayer::Outcome> outcome = co_await within(page, player->play(url, false, loop));
    // An empty outcome means the page ended while play was pending, so no toast is shown.
    if (!outcome)
        co_return;
    if (outcome->isErr())
        toast(QStringLiteral("播放失败"));
}

void WorkPlayerPageState::togglePlay()
{
    runTogglePlay();
}

QCoro::Task<> WorkPlayerPageState::runTogglePlay()
{
    // Ignored while leaving, so a tap cannot restart the sound that stopAndPop is stopping.
    if (!m_player || m_leaving)
        co_return;
    if (m_player->state().isPlaying) {
        co_await within(scope(), m_player->pause());
        co_return;
    }
    if (hasAudio())
        co_await within(scope(), play(m_player->state().loop));
}

void WorkPlayerPageState::toggleLoop()
{
    if (m_player)
        m_player->changeLoop();
}

void WorkPlayerPageState::toggleMute()
{
    if (!m_player)
        return;
    // Unmuting restores the stored volume: 0.6 goes to 0 on mute and back to 0.6 on unmute.
    if (m_muted) {
        m_player->setVolume(m_volumeBeforeMute);
    } else {
        m_volumeBeforeMute = m_player->state().volume;
        m_player->setVolume(0);
    }
    m_muted = !m_muted;
    Q_EMIT playerChanged();
}

void WorkPlayerPageState::dragTo(double value)
{
    // Out-of-range values are clamped, so 1.3 becomes 1.0.
    m_drag = std::clamp(value, 0.0, 1.0);
    Q_EMIT playerChanged();
}

void WorkPlayerPageState::dragEnd(double value)
{
    runDragEnd(value);
}

QCoro::Task<> WorkPlayerPageState::runDragEnd(double value)
{
    if (!m_player)
        co_return;
    const WorkScopePtr page = scope();
    m_drag = std::clamp(value, 0.0, 1.0);
    std::shared_ptr<MusicPlayer> player = m_player;
    // The seek target is the fraction times the duration, so 0.5 of 180000 ms seeks to 90000 ms.
    const auto position = std::chrono::milliseconds(qint64(double(player->state().maxDuration.count()) * *m_drag));
    if (!co_await within(page, player->seek(position)))
        co_return;
    // The drag value is cleared only after the seek has finished, so the thumb does not jump back
    // to the old position meanwhile.
    m_drag.reset();
    Q_EMIT playerChanged();
}

void WorkPlayerPageState::downloadMp3()
{
    ProviderContainer *c = container();
    // Saving needs the container, a parsed work and a playable link. The save task is not awaited.
    if (c && m_work && hasAudio())
        [[maybe_unused]] auto saving = saveWorkAudio(*c, *m_work);
}

void WorkPlayerPageState::stopAndPop()
{
    runStopAndPop();
}

QCoro::Task<> WorkPlayerPageState::runStopAndPop()
{
    // m_leaving makes repeated back requests run only one stop and close, and it also blocks
    // togglePlay.
    if (m_leaving)
        co_return;
    m_leaving = true;
    const WorkScopePtr page = scope();
    std::shared_ptr<MusicPlayer> player = m_player;
    if (player) {
        // If the page ends while the player is stopping, close is skipped.
        if (!co_await within(page, player->stop()))
            co_return;
        // The shared player is left as the catalogue previews expect it.
        player->setVolume(1.0);
    }
    close();
}
