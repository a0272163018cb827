#pragma once

#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>

// The application's one audio engine, which the editor's preview playback needs started. The
// boot starts it once and waits until it is ready.
class AudioEngine {
public:
    virtual ~AudioEngine() = default;
    // Completes when the engine is ready; a second call finds it started.
    virtual QCoro::Task<> start() = 0;
    virtual bool isStarted() const = 0;
};

// Until the editor brings the buffer-stream engine: nothing to start, ready at once.
class NoAudioEngine final : public AudioEngine {
public:
    QCoro::Task<> start() override;
    bool isStarted() const override { return m_started; }

private:
    bool m_started = false;
};

extern const Provider<AudioEngine> audioEngineProvider;
