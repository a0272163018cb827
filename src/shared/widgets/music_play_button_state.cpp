/*
 * Derives a row's play-button flags from its url, isLocal and the shared player's state,
 * recomputing them whenever an input or the player's state changes. componentComplete (or
 * setContainer in tests) resolves the container through ProviderContainer::of and binds the player
 * once. tap then either pauses the player or starts a play coroutine that toasts failures.
 */
#include "shared/widgets/music_play_button_state.h"

#include "shared/core/provider_container.h"
#include "shared/services/music_player.h"
#include "shared/services/toaster.h"
#include "shared/services/url_launcher.h"

MusicPlayButtonState::MusicPlayButtonState(QObject *parent) : QObject(parent) {}

void MusicPlayButtonState::setContainer(ProviderContainer *container)
{
    m_container = container;
    componentComplete();
}

void MusicPlayButtonState::componentComplete()
{
    m_container = ProviderContainer::of(this, m_container);
    // Once a player is bound this returns early, so setContainer followed by componentComplete
    // does not connect stateChanged twice.
    if (!m_container || m_player)
        return;
    m_player = &m_container->read(musicPlayerProvider);
    connect(m_player, &MusicPlayer::stateChanged, this, &MusicPlayButtonState::update);
    update();
}

MusicPlayer *MusicPlayButtonState::player() const
{
    return m_player;
}

void MusicPlayButtonState::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
    update();
}

void MusicPlayButtonState::setIsLocal(bool isLocal)
{
    if (isLocal == m_isLocal)
        return;
    m_isLocal = isLocal;
    // isLocal shares the urlChanged notify signal with url, as declared in its property.
    Q_EMIT urlChanged();
    update();
}

void MusicPlayButtonState::update()
{
    // An empty url is never enabled; a local file only needs a non-empty path, while a remote link
    // must pass isValidWebUrl.
    const bool enabled = !m_url.isEmpty() && (m_isLocal || isValidWebUrl(m_url));
    bool playing = false;
    if (enabled && m_player) {
        const MusicPlayerState &state = m_player->state();
        // Playing only when the player's current url equals this row's, so another row playing
        // leaves this one false.
        playing = state.isPlaying && state.url == m_url;
    }
    if (enabled != m_enabled) {
        m_enabled = enabled;
        Q_EMIT enabledChanged();
    }
    if (playing != m_playing) {
        m_playing = playing;
        Q_EMIT playingChanged();
    }
}

namespace {
// The player and container are guarded pointers and the url is passed by value, so the coroutine
// keeps its own copies; the toast shows only if the container still exists when the outcome
// arrives.
QCoro::Task<> playButtonPlay(QPointer<MusicPlayer> player, QPointer<ProviderContainer> container, QString url,
                             bool isLocal)
{
    QCoro::Task<MusicPlayer::Outcome> playing = player->play(url, isLocal, false);
    const MusicPlayer::Outcome outcome = co_await playing;
    if (outcome.isErr() && container)
        container->read(toasterProvider).show(QStringLiteral("播放失败: ") + outcome.error());
}
} // namespace

void MusicPlayButtonState::tap()
{
    if (!m_enabled || !m_player)
        return;
    if (m_playing) {
        m_player->pause();
        return;
    }
    // The task is not awaited, so tap returns while playback starts.
    playButtonPlay(m_player, m_container, m_url, m_isLocal);
}
