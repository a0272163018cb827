#pragma once

#include "shared/core/api_error.h"
#include "shared/core/cancel_token.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

// The encoding of the mix preview's bytes: raw PCM, signed 16-bit little-endian, mono, 24 kHz.
// The service owns this choice and the preview player opens its stream with it.
struct PcmFormat {
    int sampleRate;
    int channelCount;
    int bytesPerSample;

    constexpr int bytesPerSecond() const { return sampleRate * channelCount * bytesPerSample; }
    constexpr qint64 durationMs(qint64 bytes) const { return bytes * 1000 / bytesPerSecond(); }
};
inline constexpr PcmFormat mixPreviewPcmFormat{24000, 1, 2};

// The body of a mix preview answer as it arrives, piece by piece. Pieces (and the end or the
// failure) that come before listen() are held and handed out, in order, when it is called, so a
// listener connected after the answer's headers loses nothing. Each piece is a byte array of its
// own. Dropping the last handle, or cancel(), stops reading the answer.
class MixPreviewStream : public QObject {
    Q_OBJECT
public:
    ~MixPreviewStream() override;

    // Connect to the signals first, then call this once.
    void listen();
    // Stops the request; nothing more is delivered.
    void cancel();

    bool isListening() const { return m_listening; }
    bool isClosed() const { return m_ended || m_failure.has_value() || m_cancelled; }

Q_SIGNALS:
    void chunkReceived(const QByteArray &bytes);
    void finished();
    void failed(const ApiError &error);

private:
    friend class DubbingApiService;
    MixPreviewStream() = default;

    void push(const QByteArray &bytes);
    void end();
    void fail(const ApiError &error);

    CancelToken m_stop;
    QList<QByteArray> m_held;
    bool m_listening = false;
    bool m_ended = false;
    bool m_cancelled = false;
    std::optional<ApiError> m_failure;
};

// What a mix preview gives as soon as its answer's headers have arrived: the body as a stream and
// the duration the service announced in "X-Duration-Ms" (0 when it announced none).
struct MixPreviewStreamResult {
    std::shared_ptr<MixPreviewStream> stream;
    int durationMs = 0;
};

// The value of "X-Duration-Ms" as milliseconds: a decimal integer; a missing header, anything that
// is not a decimal integer, and a negative value give 0 (no duration announced).
int mixPreviewDurationFromHeader(const QByteArray &value);
