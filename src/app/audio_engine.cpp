#include "app/audio_engine.h"

QCoro::Task<> NoAudioEngine::start()
{
    m_started = true;
    co_return;
}

const Provider<AudioEngine> audioEngineProvider{"audioEngineProvider", [](ProviderContainer &) {
    return std::shared_ptr<AudioEngine>(std::make_shared<NoAudioEngine>());
}};
