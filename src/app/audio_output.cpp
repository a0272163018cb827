/*
 * Opens the platform sound device through a function looked up in a platform module, and provides
 * ClockPacedOutput, which calls the render function at the injected clock's pace and discards what
 * it returns. start installs the render function and arms a timer of tickMs; each tick turns the
 * clock time since the last tick into frames, and pull feeds those to render in tenth-of-a-second
 * chunks through one reused scratch buffer. suspend keeps the render function and stop clears it,
 * which is what decides whether resume can restart.
 */
#include "app/audio_output.h"

#include "shared/core/platform_modules.h"
#include "shared/services/clock.h"

#include <algorithm>

std::unique_ptr<AudioOutput> openDefaultAudioDevice(const AudioOutputConfig &config)
{
    // When the module or its function is absent, the lookup yields the nullptr passed here and the
    // result is an empty pointer.
    auto *open = MIRAVO_PLATFORM_FUNCTION(miravo_sound, miravoOpenAudioDevice, nullptr);
    return std::unique_ptr<AudioOutput>(open ? open(config) : nullptr);
}

ClockPacedOutput::ClockPacedOutput(Clock &clock, AudioOutputFormat format, QObject *parent)
    : AudioOutput(parent), m_clock(clock), m_format(format)
{
}

ClockPacedOutput::~ClockPacedOutput()
{
    halt();
}

bool ClockPacedOutput::start(Render render)
{
    // Halting first means a second start never leaves an earlier timer running alongside the new
    // one.
    halt();
    m_render = std::move(render);
    run();
    return true;
}

void ClockPacedOutput::suspend()
{
    halt();
}

void ClockPacedOutput::resume()
{
    // Restarts only after suspend: stop has cleared m_render, and an existing timer means it
    // already runs.
    if (m_render && !m_timer)
        run();
}

void ClockPacedOutput::stop()
{
    halt();
    m_render = nullptr;
}

void ClockPacedOutput::run()
{
    m_lastMs = m_clock.elapsedMs();
    m_timer = m_clock.startTimer(std::chrono::milliseconds(tickMs), true, this);
    connect(m_timer, &ClockTimer::timeout, this, &ClockPacedOutput::tick);
    // A device takes its first period at once; so does this output.
    pull(qint64(m_format.sampleRate) * tickMs / 1000);
}

void ClockPacedOutput::halt()
{
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
}

void ClockPacedOutput::tick()
{
    const qint64 now = m_clock.elapsedMs();
    // At 48000 Hz, 10 ms gives 480 frames and a late 25 ms gives 1200, so delayed ticks catch up;
    // at 22050 Hz, 10 ms gives 220.5, truncated to 220, and the fraction is lost because m_lastMs
    // moves to now.
    const qint64 frames = (now - m_lastMs) * m_format.sampleRate / 1000;
    m_lastMs = now;
    pull(frames);
}

void ClockPacedOutput::pull(qint64 frames)
{
    const int bytesPerFrame = m_format.bytesPerFrame();
    // At 48000 Hz stereo int16 a chunk is 4800 frames of 4 bytes, 19200 bytes; the scratch buffer
    // only ever grows.
    const qint64 chunkFrames = qint64(m_format.sampleRate) / 10;
    if (m_scratch.size() < size_t(chunkFrames * bytesPerFrame))
        m_scratch.resize(size_t(chunkFrames * bytesPerFrame));
    while (frames > 0 && m_render) {
        const qint64 now = std::min(frames, chunkFrames);
        const qint64 got = m_render(m_scratch.data(), now * bytesPerFrame);
        // The frames left over are dropped, not carried into the next tick.
        if (got < now * bytesPerFrame)
            break; // nothing more to play now
        frames -= now;
    }
}
