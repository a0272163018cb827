/*
 * Implements the preview stream's two sides: the service feeds it through push, end and fail, and
 * the listener is served through signals, either at once or, before listen(), from what was held.
 * Once it is closed (ended, failed or cancelled), all later feeding is dropped. Stopping the
 * request always goes through a posted cancel of m_stop.
 */
#include "features/dubbing/services/mix_preview_stream.h"

#include <QCoreApplication>
#include <QPointer>

#include <limits>

namespace {
// Aborting a reply from inside one of its own callbacks unwinds the request under our feet;
// the abort is therefore posted to the event loop.
void cancelLater(const CancelToken &token, const QString &reason)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [token, reason] { token.cancel(reason); }, Qt::QueuedConnection);
}
} // namespace

MixPreviewStream::~MixPreviewStream()
{
    // A closed stream has already finished reading or has already posted its cancel, so only an
    // open one needs stopping.
    if (!isClosed())
        cancelLater(m_stop, QStringLiteral("preview stream dropped"));
}

void MixPreviewStream::listen()
{
    if (m_listening)
        return;
    m_listening = true;
    // A slot may drop the last handle or call cancel(); the loop checks after each emit so it
    // neither touches a freed object nor delivers after a cancel.
    QPointer<MixPreviewStream> self(this);
    const QList<QByteArray> held = std::exchange(m_held, {});
    for (const QByteArray &bytes : held) {
        Q_EMIT chunkReceived(bytes);
        if (!self || m_cancelled)
            return;
    }
    // The held end or failure follows all held pieces. At most one of the two is set, because
    // fail() and end() return once the stream is closed.
    if (m_failure)
        Q_EMIT failed(*m_failure);
    else if (m_ended)
        Q_EMIT finished();
}

void MixPreviewStream::cancel()
{
    if (isClosed())
        return;
    m_cancelled = true;
    m_held.clear();
    cancelLater(m_stop, QStringLiteral("preview stream cancelled"));
}

void MixPreviewStream::push(const QByteArray &bytes)
{
    if (isClosed() || bytes.isEmpty())
        return;
    if (m_listening)
        Q_EMIT chunkReceived(bytes);
    else
        m_held.append(bytes);
}

void MixPreviewStream::end()
{
    if (isClosed())
        return;
    m_ended = true;
    if (m_listening)
        Q_EMIT finished();
}

void MixPreviewStream::fail(const ApiError &error)
{
    if (isClosed())
        return;
    m_failure = error;
    if (m_listening)
        Q_EMIT failed(error);
}

int mixPreviewDurationFromHeader(const QByteArray &value)
{
    QByteArray digits = value.trimmed();
    bool negative = false;
    if (digits.startsWith('+') || digits.startsWith('-')) {
        negative = digits.front() == '-';
        digits.remove(0, 1);
    }
    // More than 10 digits is refused before the loop, so the qint64 sum cannot overflow. For
    // example, " +1500 " gives 1500, "-0" gives 0 and "9999999999" exceeds int's range and gives
    // 0.
    if (digits.isEmpty() || digits.size() > 10)
        return 0;
    qint64 ms = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        ms = ms * 10 + (c - '0');
    }
    return negative || ms > std::numeric_limits<int>::max() ? 0 : int(ms);
}
