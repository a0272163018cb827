#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class Clock;
class ClockTimer;

// The layout the engine renders for an output: interleaved frames of `channels` samples.
struct AudioOutputFormat {
    enum class Sample { int16, float32 };
    int sampleRate = 48000;
    int channels = 2;
    Sample sample = Sample::int16;

    int bytesPerFrame() const { return channels * (sample == Sample::int16 ? 2 : 4); }
    friend bool operator==(const AudioOutputFormat &, const AudioOutputFormat &) = default;
};

// Where the engine's frames go. The output pulls: it calls the render function for as many bytes
// as it can take and plays what it gets (fewer bytes than asked means nothing more to play now).
// All calls happen on the thread that owns the output (the UI thread).
class AudioOutput : public QObject {
    Q_OBJECT
public:
    using Render = std::function<qint64(char *data, qint64 maxBytes)>;
    using QObject::QObject;

    // False when the output refuses to run.
    virtual bool start(Render render) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual AudioOutputFormat format() const = 0;
    // Frames handed out that are not audible yet.
    virtual qint64 queuedFrames() const = 0;
    // True when nothing is heard (the clock-paced stand-in of a device).
    virtual bool isSilent() const = 0;
};

// What the engine asks for when it opens its output.
struct AudioOutputConfig {
    int sampleRate = 48000;
    int channels = 2;
    int bufferFrames = 2048;
};

// Opens the device output; none when there is no output device.
using AudioDeviceOpener = std::function<std::unique_ptr<AudioOutput>(const AudioOutputConfig &config)>;

// The default output device through QAudioSink (Int16 when the device takes it, else its
// preferred sample format), from the sound module loaded at the first call; none without a device
// (or without the module).
std::unique_ptr<AudioOutput> openDefaultAudioDevice(const AudioOutputConfig &config);

// Consumes frames in real time on the injected clock and drops them: everything that listens to
// the engine works and positions move, only nothing is heard.
class ClockPacedOutput final : public AudioOutput {
    Q_OBJECT
public:
    static constexpr int tickMs = 10;

    ClockPacedOutput(Clock &clock, AudioOutputFormat format, QObject *parent = nullptr);
    ~ClockPacedOutput() override;

    bool start(Render render) override;
    void suspend() override;
    void resume() override;
    void stop() override;
    AudioOutputFormat format() const override { return m_format; }
    qint64 queuedFrames() const override { return 0; }
    bool isSilent() const override { return true; }

private:
    void run();
    void halt();
    void pull(qint64 frames);
    void tick();

    Clock &m_clock;
    AudioOutputFormat m_format;
    Render m_render;
    ClockTimer *m_timer = nullptr;
    qint64 m_lastMs = 0;
    std::vector<char> m_scratch;
};
