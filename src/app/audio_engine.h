#pragma once

#include "app/audio_output.h"
#include "shared/core/provider_container.h"
#include "shared/core/result.h"

#include <QCoro/QCoroTask>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class Clock;

// How a buffer stream is opened: raw PCM arriving piece by piece, kept whole so it can be
// sought and played again.
struct BufferStreamParams {
    qint64 maxBytes = 209715200;      // 200 MiB
    qint64 bufferingMs = 500;         // an instance starts, and resumes after an underrun, with this much ahead
    int sampleRate = 24000;
    int channels = 1;                 // mono only
    int bytesPerSample = 2;           // signed 16-bit little-endian only
};

enum class StreamAppend { accepted, ended, full };

// The application's one audio engine: buffer-stream sources fed as bytes arrive, instances that
// play them (mixed), converted to the output device's format. It opens its output only while an
// instance is audible, suspends it on an underrun or a pause, and closes it when nothing plays.
// Without an output device (or one that refuses to start) a clock-paced silent output takes its
// place, so everything works and positions move. Everything runs on the UI thread; the buffering
// and end events are posted to its event loop.
class AudioEngine : public QObject {
    Q_OBJECT
public:
    using SourceId = quint64;
    using Handle = quint64;

    AudioEngine(Clock &clock, AudioDeviceOpener openDevice, QObject *parent = nullptr);
    ~AudioEngine() override;

    // Device sinks stopped and kept for their grace (see closeOutput), of every engine: none once
    // they have gone.
    static int stoppedDevicesPending();

    // Completes when the engine is ready; a second call finds it started. The output itself opens
    // with the first audible instance.
    virtual QCoro::Task<> start();
    virtual bool isStarted() const { return m_started; }

    Result<SourceId, QString> openBufferStream(const BufferStreamParams &params);
    // The instance waits (buffering) until enough audio has arrived beyond its position.
    Result<Handle, QString> play(SourceId source);
    // A piece of odd length keeps its last byte for the next piece. At the size limit, what fits
    // is kept, the end is marked and `full` answered.
    StreamAppend appendToStream(SourceId source, QByteArrayView bytes);
    void markEndOfData(SourceId source);
    // Microseconds of audio held so far.
    qint64 sourceLengthUs(SourceId source) const;
    // Microseconds: samples handed out minus those still queued in the output; frozen while buffering.
    qint64 positionUs(Handle handle) const;
    void setPaused(Handle handle, bool paused);
    // Lands within what has arrived.
    void seek(Handle handle, qint64 positionUs);
    void stop(Handle handle);
    void releaseSource(SourceId source);

    bool hasSource(SourceId source) const { return m_sources.count(source) != 0; }
    bool hasInstance(Handle handle) const { return m_instances.count(handle) != 0; }
    bool isOutputOpen() const { return m_output != nullptr; }
    bool isOutputRunning() const { return m_output && m_outputRunning; }

Q_SIGNALS:
    // The instance started buffering (an underrun) or ended it; `seconds` is its position.
    void buffering(bool isBuffering, AudioEngine::Handle handle, double seconds);
    // Every instance that played the source has ended.
    void allInstancesFinished(AudioEngine::SourceId source);
    // The first time in this run that audio plays without a device.
    void silentOutputStarted();

private:
    struct Source;
    struct Instance;

    void checkBuffering(Source &source);
    void updateOutput();
    void openOutput();
    void closeOutput();
    qint64 render(char *data, qint64 maxBytes);
    qint64 renderInstance(Instance &instance, Source &source, qint64 frames);
    void instanceFinished(Handle handle);
    bool isAudible(const Instance &instance) const;
    void post(std::function<void()> fn);

    Clock &m_clock;
    AudioDeviceOpener m_openDevice;
    AudioOutputConfig m_config;
    bool m_started = false;
    bool m_silentReported = false;
    std::map<SourceId, std::unique_ptr<Source>> m_sources;
    std::map<Handle, std::unique_ptr<Instance>> m_instances;
    quint64 m_nextId = 1;
    std::unique_ptr<AudioOutput> m_output;
    AudioOutputFormat m_outputFormat;
    bool m_outputRunning = false;
    bool m_updatePosted = false;
    std::vector<qint32> m_mix; // reused by every render
};

// Starts once and is ready at once, with the default device when one exists.
extern const Provider<AudioEngine> audioEngineProvider;
