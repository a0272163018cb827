/*
 * Lets the music player use a backend whose sound module is loaded only at the first play. The
 * wrapper then builds the platform backend from the module, or, if loading fails, one that fails
 * every start with the load error. After that it passes each call on and sends out the inner
 * backend's signals as its own. Volume and looping set before that are kept and applied once the
 * inner backend exists. Until then the other controls do nothing and the duration is unknown.
 */
#include "shared/services/media_player_backend.h"

#include "shared/core/platform_modules.h"

#include <utility>

namespace {
// In place of the platform player when the sound module cannot be loaded: every start fails with
// the reason.
class UnavailableMediaPlayerBackend final : public MediaPlayerBackend {
public:
    explicit UnavailableMediaPlayerBackend(QString reason) : m_reason(std::move(reason)) {}

    // The URL and volume are ignored; both starts end at once with the load error.
    QCoro::Task<Outcome> play(QUrl, double) override { co_return Outcome::err(m_reason); }
    QCoro::Task<Outcome> resume() override { co_return Outcome::err(m_reason); }
    void pause() override {}
    void stop() override {}
    void seek(std::chrono::milliseconds) override {}
    void setLooping(bool) override {}
    void setVolume(double) override {}
    std::optional<std::chrono::milliseconds> duration() const override { return std::nullopt; }

private:
    QString m_reason;
};

// Loads the sound module at the first play: the shell holds the music player from the start, and
// loading the module loads QtMultimedia with the sound server's client libraries.
class ModuleMediaPlayerBackend final : public MediaPlayerBackend {
public:
    QCoro::Task<Outcome> play(QUrl source, double volume) override
    {
        // inner() runs before the play, so the module is loaded and the inner backend already has
        // its volume and looping when it starts.
        MediaPlayerBackend &player = inner();
        co_return co_await player.play(std::move(source), volume);
    }
    QCoro::Task<Outcome> resume() override
    {
        // Nothing was played yet: there is nothing to go on with.
        if (!m_inner)
            co_return Outcome::ok(Unit{});
        co_return co_await m_inner->resume();
    }
    void pause() override
    {
        if (m_inner)
            m_inner->pause();
    }
    void stop() override
    {
        if (m_inner)
            m_inner->stop();
    }
    void seek(std::chrono::milliseconds position) override
    {
        if (m_inner)
            m_inner->seek(position);
    }
    void setLooping(bool loop) override
    {
        m_looping = loop;
        if (m_inner)
            m_inner->setLooping(loop);
    }
    void setVolume(double volume) override
    {
        m_volume = volume;
        if (m_inner)
            m_inner->setVolume(volume);
    }
    std::optional<std::chrono::milliseconds> duration() const override
    {
        return m_inner ? m_inner->duration() : std::nullopt;
    }

private:
    MediaPlayerBackend &inner()
    {
        if (m_inner)
            return *m_inner;
        QString error;
        // On failure `error` holds the loader's message, which becomes the reason of every later
        // start.
        if (auto *make = MIRAVO_PLATFORM_FUNCTION(miravo_sound, miravoMakeMediaPlayerBackend, &error))
            m_inner = make();
        else
            m_inner = new UnavailableMediaPlayerBackend(error);
        // Parenting ties the inner backend's lifetime to the wrapper, which deletes it. m_inner is
        // never reset, so the module is looked up only once.
        m_inner->setParent(this);
        // Applies the looping and volume set before the first play.
        m_inner->setLooping(m_looping);
        m_inner->setVolume(m_volume);
        // Signal-to-signal connections, so listeners of the wrapper, such as the music player, get
        // the inner backend's events without knowing it exists.
        connect(m_inner, &MediaPlayerBackend::positionChanged, this, &MediaPlayerBackend::positionChanged);
        connect(m_inner, &MediaPlayerBackend::durationChanged, this, &MediaPlayerBackend::durationChanged);
        connect(m_inner, &MediaPlayerBackend::playbackStateChanged, this, &MediaPlayerBackend::playbackStateChanged);
        connect(m_inner, &MediaPlayerBackend::completed, this, &MediaPlayerBackend::completed);
        connect(m_inner, &MediaPlayerBackend::seekCompleted, this, &MediaPlayerBackend::seekCompleted);
        connect(m_inner, &MediaPlayerBackend::errorOccurred, this, &MediaPlayerBackend::errorOccurred);
        return *m_inner;
    }

    MediaPlayerBackend *m_inner = nullptr;
    double m_volume = 1.0;
    bool m_looping = false;
};
} // namespace

const Provider<MediaPlayerBackend> mediaPlayerBackendProvider{"mediaPlayerBackendProvider", [](ProviderContainer &) {
    return std::shared_ptr<MediaPlayerBackend>(std::make_shared<ModuleMediaPlayerBackend>());
}};
