/*
 * Tests the audio engine against a hand-driven clock and a capturing device that the test pulls
 * itself, plus one run on the real default output device. Each test builds an EngineRig, opens a
 * buffer stream and plays it, then appends 16-bit ramp PCM at 24 kHz. It then checks the buffering
 * flags, the output state, the position and the finished and silent-output signals. Ramp samples
 * make lost or shifted bytes visible in the device's left channel.
 */
#include "app/audio_engine.h"
#include "shared/services/clock.h"
#include "support/await_task.h"
#include "support/manual_clock.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Preview PCM: sample i has the value `first + i` (wrapping), so any misalignment shows.
QByteArray rampPcm(qint64 samples, int first = 1)
{
    // Two bytes per sample; the loop writes every byte, so the uninitialized buffer is never read
    // raw.
    QByteArray out(samples * 2, Qt::Uninitialized);
    for (qint64 i = 0; i < samples; ++i) {
        // The qint16 cast wraps long ramps. The low byte is stored first, so the data is
        // little-endian 16-bit.
        const auto v = qint16(first + i);
        out[i * 2] = char(v & 0xff);
        out[i * 2 + 1] = char((v >> 8) & 0xff);
    }
    return out;
}

constexpr qint64 halfSecond = 12000; // samples at 24 kHz

// A device output that the test pulls by hand; it keeps what it got (left channel).
class CapturingOutput final : public AudioOutput {
public:
    // With refuse set, start() fails, and the engine has to handle a device that cannot start.
    explicit CapturingOutput(bool refuse = false) : m_refuse(refuse) {}
    bool start(Render render) override
    {
        if (m_refuse)
            return false;
        // Keeps the engine's render callback so that pull() can ask for audio later.
        m_render = std::move(render);
        running = true;
        return true;
    }
    void suspend() override { running = false; }
    void resume() override { running = true; }
    void stop() override
    {
        running = false;
        // Dropping the callback makes every later pull() return 0, which ends the drain loops in
        // the tests.
        m_render = nullptr;
    }
    AudioOutputFormat format() const override { return {}; }
    // Reports whatever the test stored in queued, standing in for frames the device holds but has
    // not yet played.
    qint64 queuedFrames() const override { return queued; }
    bool isSilent() const override { return false; }

    // Asks the engine for frames * 4 bytes (stereo, 16-bit) and decodes only the left sample of
    // each frame. It returns whole frames rendered, or 0 once nothing is left or the device is
    // stopped.
    qint64 pull(qint64 frames)
    {
        QByteArray buffer(frames * 4, Qt::Uninitialized);
        const qint64 got = m_render ? m_render(buffer.data(), buffer.size()) : 0;
        for (qint64 k = 0; k < got / 4; ++k)
            left.append(qint16(quint8(buffer[k * 4]) | quint8(buffer[k * 4 + 1]) << 8));
        return got / 4;
    }

    bool running = false;
    qint64 queued = 0;
    QList<qint16> left;

private:
    bool m_refuse;
    Render m_render;
};

// The clock is declared before the engine and the engine before the spies, because the engine
// needs the clock and the spies need the engine.
struct EngineRig {
    ManualClock clock;
    CapturingOutput *device = nullptr;
    bool withDevice = false;
    bool refusingDevice = false;
    // The flags are read each time the factory is called, so a test must set them before play()
    // opens the output. Returning nullptr means no device at all. The device pointer stays owned
    // by the engine.
    AudioEngine engine{clock, [this](const AudioOutputConfig &) -> std::unique_ptr<AudioOutput> {
                           if (!withDevice && !refusingDevice)
                               return nullptr;
                           auto out = std::make_unique<CapturingOutput>(refusingDevice);
                           device = out.get();
                           return out;
                       }};
    QSignalSpy buffering{&engine, &AudioEngine::buffering};
    QSignalSpy finished{&engine, &AudioEngine::allInstancesFinished};
    QSignalSpy silent{&engine, &AudioEngine::silentOutputStarted};

    // Returns 0 on failure, so a test can detect an error by comparing against 0.
    AudioEngine::SourceId open(BufferStreamParams params = {})
    {
        const auto source = engine.openBufferStream(params);
        return source.isOk() ? source.value() : 0;
    }
    AudioEngine::Handle play(AudioEngine::SourceId source)
    {
        const auto handle = engine.play(source);
        return handle.isOk() ? handle.value() : 0;
    }
    // Delivers queued events so that signals posted by the engine reach the spies before the
    // checks.
    void drain() { QCoreApplication::processEvents(); }
    // The buffering flags reported so far.
    QList<bool> bufferingFlags()
    {
        QList<bool> out;
        for (const QList<QVariant> &args : buffering)
            out.append(args.value(0).toBool());
        return out;
    }
};
} // namespace

class TestAudioEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Playback starts once half a second has arrived, or earlier when the end is marked. A false
    // buffering flag marks that start.
    void startsWithHalfASecondOrAtTheEndMark_data()
    {
        QTest::addColumn<qint64>("samples");
        QTest::addColumn<bool>("markEnd");
        QTest::addColumn<bool>("starts");
        QTest::newRow("just under half a second") << halfSecond - 1 << false << false;
        QTest::newRow("half a second") << halfSecond << false << true;
        QTest::newRow("short preview with its end") << qint64(2400) << true << true;
        QTest::newRow("empty preview with its end") << qint64(0) << true << true;
    }
    void startsWithHalfASecondOrAtTheEndMark()
    {
        QFETCH(qint64, samples);
        QFETCH(bool, markEnd);
        QFETCH(bool, starts);
        EngineRig rig;
        const auto source = rig.open();
        const auto handle = rig.play(source);
        QVERIFY(handle != 0);
        rig.engine.appendToStream(source, rampPcm(samples));
        if (markEnd)
            rig.engine.markEndOfData(source);
        rig.drain();
        QCOMPARE(rig.bufferingFlags(), starts ? QList<bool>{false} : QList<bool>{});
        QCOMPARE(rig.engine.isOutputRunning(), starts && samples > 0); // an empty preview ends at once
    }

    // 0.6 s arrives with no device, so the silent output starts and plays 0.6 s. After 700 ms the
    // data has run out: the position freezes at 600000 and buffering turns true.
    void underrunFreezesThePositionAndResumes()
    {
        EngineRig rig;
        const auto source = rig.open();
        const auto handle = rig.play(source);
        rig.engine.appendToStream(source, rampPcm(halfSecond + 2400)); // 0.6 s
        rig.drain();
        QCOMPARE(rig.silent.count(), 1);
        rig.clock.advance(300ms);
        // Allows 10 ms either way around the expected position.
        QVERIFY(qAbs(rig.engine.positionUs(handle) - 310000) <= 10000);
        rig.clock.advance(400ms);
        QCOMPARE(rig.bufferingFlags(), (QList<bool>{false, true}));
        QCOMPARE(rig.engine.positionUs(handle), 600000);
        QVERIFY(!rig.engine.isOutputRunning());
        // One sample short of half a second is not enough to restart.
        rig.engine.appendToStream(source, rampPcm(halfSecond - 1));
        rig.drain();
        QCOMPARE(rig.bufferingFlags().size(), 2);
        // This sample brings the refill to exactly 12000 samples, so buffering turns false again.
        rig.engine.appendToStream(source, rampPcm(1));
        rig.drain();
        QCOMPARE(rig.bufferingFlags(), (QList<bool>{false, true, false}));
        rig.clock.advance(200ms);
        QVERIFY(rig.engine.positionUs(handle) > 700000);
        QCOMPARE(rig.silent.count(), 1); // once a run
    }

    // Exactly 0.5 s with its end marked: nothing finishes at 400 ms, and the finish has come by
    // 600 ms.
    void endEventAfterTheLastSampleAndReplayFromZero()
    {
        EngineRig rig;
        const auto source = rig.open();
        const auto first = rig.play(source);
        rig.engine.appendToStream(source, rampPcm(halfSecond));
        rig.engine.markEndOfData(source);
        rig.clock.advance(400ms);
        QCOMPARE(rig.finished.count(), 0);
        rig.clock.advance(200ms);
        QCOMPARE(rig.finished.count(), 1);
        QCOMPARE(rig.finished.at(0).at(0).value<AudioEngine::SourceId>(), source);
        QVERIFY(!rig.engine.isOutputOpen());

        // Stopping the finished instance and playing again starts a new handle from position zero
        // over the same data.
        rig.engine.stop(first);
        const auto again = rig.play(source);
        rig.drain();
        QVERIFY(rig.engine.positionUs(again) <= 10000);
        rig.clock.advance(200ms);
        QVERIFY(rig.engine.positionUs(again) > 150000 && rig.engine.positionUs(again) < 260000);
        rig.clock.advance(400ms);
        QCOMPARE(rig.finished.count(), 2);
    }

    // Pausing while 2 s are buffered must freeze the position and suspend the output, and resuming
    // must let it advance with the clock.
    void pauseHoldsThePositionAndSuspendsTheOutput()
    {
        EngineRig rig;
        const auto source = rig.open();
        const auto handle = rig.play(source);
        rig.engine.appendToStream(source, rampPcm(4 * halfSecond));
        rig.clock.advance(200ms);
        rig.engine.setPaused(handle, true);
        const qint64 at = rig.engine.positionUs(handle);
        QVERIFY(!rig.engine.isOutputRunning());
        rig.clock.advance(500ms);
        QCOMPARE(rig.engine.positionUs(handle), at);
        rig.engine.setPaused(handle, false);
        QVERIFY(rig.engine.isOutputRunning());
        rig.clock.advance(500ms);
        QVERIFY(rig.engine.positionUs(handle) >= at + 490000);
    }

    // One second has arrived. A target 100 ms before its end leaves less than half a second ahead,
    // so buffering turns on. A target past the end clamps to 1000000, and a negative one clamps to
    // 0.
    void seekLandsWithinTheArrivedAudio_data()
    {
        QTest::addColumn<qint64>("targetUs");
        QTest::addColumn<qint64>("expectedUs");
        QTest::addColumn<bool>("buffers");
        QTest::newRow("inside") << qint64(200000) << qint64(200000) << false;
        QTest::newRow("near the arrived end") << qint64(900000) << qint64(900000) << true;
        QTest::newRow("beyond: clamped to the end") << qint64(5000000) << qint64(1000000) << true;
        QTest::newRow("negative") << qint64(-1) << qint64(0) << false;
    }
    void seekLandsWithinTheArrivedAudio()
    {
        QFETCH(qint64, targetUs);
        QFETCH(qint64, expectedUs);
        QFETCH(bool, buffers);
        EngineRig rig;
        const auto source = rig.open();
        const auto handle = rig.play(source);
        rig.engine.appendToStream(source, rampPcm(2 * halfSecond));
        rig.drain();
        rig.engine.seek(handle, targetUs);
        rig.drain();
        QCOMPARE(rig.engine.positionUs(handle), expectedUs);
        // The second buffering flag, if there is one, is the one the seek caused; false when none
        // was sent.
        QCOMPARE(rig.bufferingFlags().value(1, false), buffers);
    }

    void oddPiecesKeepTheSamplesAligned()
    {
        EngineRig rig;
        rig.withDevice = true;
        const auto source = rig.open();
        rig.play(source);
        const QByteArray pcm = rampPcm(halfSecond, 100);
        // 777 is odd, so most pieces end in the middle of a sample, and the engine must join the
        // split bytes.
        for (qint64 at = 0; at < pcm.size(); at += 777)
            rig.engine.appendToStream(source, pcm.mid(at, 777));
        QCOMPARE(rig.engine.sourceLengthUs(source), 500000);
        rig.engine.markEndOfData(source);
        QVERIFY(rig.device);
        // Drains the device until the engine renders nothing more.
        while (rig.device->pull(1000) > 0) {
        }
        // 48 kHz from 24 kHz: every even frame is a stream sample, odd ones lie between.
        QCOMPARE(rig.device->left.size(), 2 * halfSecond);
        // The last odd frame is skipped, since no sample follows it to interpolate towards.
        for (qint64 i = 0; i + 1 < halfSecond; ++i) {
            QCOMPARE(rig.device->left.at(2 * i), qint16(100 + i));
            QCOMPARE(rig.device->left.at(2 * i + 1), qint16(100 + i)); // half way, rounded down
        }
    }

    // 1001 bytes hold 500 whole samples. The first 600 bytes are accepted, and of the next 600
    // only 400 fit: the result is full with 500 samples kept. After that the data counts as ended.
    void theSizeLimitKeepsWhatFitsAndEndsTheData()
    {
        EngineRig rig;
        BufferStreamParams params;
        params.maxBytes = 1001;
        const auto source = rig.open(params);
        QCOMPARE(rig.engine.appendToStream(source, rampPcm(300)), StreamAppend::accepted);
        QCOMPARE(rig.engine.appendToStream(source, rampPcm(300)), StreamAppend::full);
        QCOMPARE(rig.engine.sourceLengthUs(source), 500 * 1000000LL / 24000);
        QCOMPARE(rig.engine.appendToStream(source, rampPcm(1)), StreamAppend::ended);
    }

    // The device refuses to start, so the engine plays on the silent output, and the position
    // still follows the clock.
    void aRefusingDeviceFallsBackToTheSilentOutput()
    {
        EngineRig rig;
        rig.refusingDevice = true;
        const auto source = rig.open();
        const auto handle = rig.play(source);
        rig.engine.appendToStream(source, rampPcm(4 * halfSecond));
        rig.clock.advance(500ms);
        QCOMPARE(rig.silent.count(), 1);
        QVERIFY(qAbs(rig.engine.positionUs(handle) - 510000) <= 10000);
    }

    // Two pulls hand out 4800 frames, which at 48 kHz is 100 ms. With 2400 frames (50 ms) still
    // queued in the device, the position is 50000 µs.
    void positionSubtractsWhatTheDeviceStillQueues()
    {
        EngineRig rig;
        rig.withDevice = true;
        const auto source = rig.open();
        const auto handle = rig.play(source);
        rig.engine.appendToStream(source, rampPcm(4 * halfSecond));
        rig.device->pull(2400); // 100 ms handed out
        rig.device->pull(2400);
        rig.device->queued = 2400;
        QCOMPARE(rig.engine.positionUs(handle), 50000);
        QCOMPARE(rig.silent.count(), 0);
    }

    void theDefaultDevicePlaysToTheEnd_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("afterUnderrun");
        QTest::newRow("a quarter second with its end") << halfSecond / 2 << qint64(0);
        QTest::newRow("shorter than the device's start") << qint64(100) << qint64(0);
        QTest::newRow("an underrun, then the rest") << halfSecond << halfSecond / 2;
    }
    // Runs on the real default device in real time, so the waits use kStateWaitMs rather than a
    // manual clock.
    void theDefaultDevicePlaysToTheEnd()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, afterUnderrun);
        // Skips the test where the platform has no output device.
        if (QMediaDevices::defaultAudioOutput().isNull())
            QSKIP("no audio output device here (scripts/test starts a PulseAudio null sink)");
        SystemClock clock;
        AudioEngine engine(clock, openDefaultAudioDevice);
        QSignalSpy buffering(&engine, &AudioEngine::buffering);
        QSignalSpy finished(&engine, &AudioEngine::allInstancesFinished);
        QSignalSpy silent(&engine, &AudioEngine::silentOutputStarted);
        const auto source = engine.openBufferStream({});
        QVERIFY(source.isOk());
        const auto handle = engine.play(source.value());
        engine.appendToStream(source.value(), rampPcm(first));
        if (afterUnderrun > 0) {
            // Played through, the sink is suspended; the rest arrives and it plays on.
            QTRY_VERIFY_WITH_TIMEOUT(!buffering.isEmpty() && buffering.last().at(0).toBool(), kStateWaitMs);
            QVERIFY(!engine.isOutputRunning());
            engine.appendToStream(source.value(), rampPcm(afterUnderrun, int(first)));
        }
        engine.markEndOfData(source.value());
        // The device plays in real time; a loaded machine may take longer than the sound lasts.
        QVERIFY(finished.wait(kStateWaitMs));
        QCOMPARE(silent.count(), 0);
        // For example, 12000 + 6000 samples at 24 kHz give 750000 µs.
        QCOMPARE(engine.positionUs(handle.value()), (first + afterUnderrun) * 1000000 / 24000);
        QVERIFY(!engine.isOutputOpen());
    }
};

QTEST_MAIN(TestAudioEngine)
#include "test_audio_engine.moc"
