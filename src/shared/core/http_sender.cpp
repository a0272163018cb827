#include "shared/core/http_sender.h"

#include "shared/services/clock.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace {

QUrl resolve(const QUrl &base, const ApiRequest &request)
{
    if (request.url.isValid())
        return request.url;
    QUrl url = base;
    url.setPath(request.path);
    if (!request.query.isEmpty()) {
        QUrlQuery query;
        for (const auto &[key, value] : request.query)
            query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(key)),
                               QString::fromUtf8(QUrl::toPercentEncoding(value)));
        url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return url;
}

TransportKind classify(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        return TransportKind::badCertificate;
    case QNetworkReply::TimeoutError:
        return TransportKind::receiveTimeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return TransportKind::connectionError;
    default:
        return TransportKind::unknown;
    }
}

// Watches one reply: runs the time-out timers, forwards streamed pieces, records why it was
// aborted. Lives as long as the reply.
class ReplyWatch : public QObject {
public:
    enum class Phase { Connect, Send, Receive };

    // Keeps its own copy of the request: the reply, and so the watch, can outlive the send that
    // made them (the reply is deleted later, and a signal queued before its end still comes).
    ReplyWatch(QNetworkReply *reply, const ApiRequest &request, Clock &clock)
        : QObject(reply), m_reply(reply), m_request(request), m_clock(clock)
    {
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (m_finished)
                return;
            if (m_request.onUploadProgress)
                m_request.onUploadProgress(sent, total);
            if (sent <= 0)
                return;
            m_bodyHandedOver = total > 0 && sent >= total;
            enter(m_bodyHandedOver ? Phase::Receive : Phase::Send);
        });
        // Qt reports a request as sent only when it has a body, and already once the head and the
        // first piece of the body are written: the send limit holds until the whole body is out.
        // Over TLS the handshake also shows that the connection stands.
        connect(reply, &QNetworkReply::requestSent, this,
                [this] { enter(m_bodyHandedOver || !bodyToUpload() ? Phase::Receive : Phase::Send); });
        connect(reply, &QNetworkReply::encrypted, this,
                [this] { enter(m_request.hasBody() ? Phase::Send : Phase::Receive); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            if (m_finished)
                return;
            enter(Phase::Receive);
            onMetaData();
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            if (m_finished)
                return;
            enter(Phase::Receive);
            onReadyRead();
        });
        if (request.cancelToken) {
            connect(request.cancelToken->state(), &CancelTokenState::cancelled, this,
                    [this] {
                        if (!m_finished)
                            abort(TransportKind::cancelled);
                    });
        }
        // A body-less request over plain http gives no sign between connecting and the answer:
        // there the receive limit covers the whole wait, so a slow answer is not cut at 5 s.
        const bool observable = request.hasBody() || reply->url().scheme() == QLatin1String("https");
        m_connectLimit = observable ? request.connectTimeout : std::max(request.connectTimeout, request.receiveTimeout);
        arm(Phase::Connect);
    }

    TransportKind abortCause() const { return m_abortCause; }
    QByteArray takeBuffered() { return std::exchange(m_buffer, {}); }

    void finish()
    {
        m_finished = true;
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer = nullptr;
        }
        onReadyRead();
    }

private:
    std::chrono::milliseconds limit(Phase phase) const
    {
        switch (phase) {
        case Phase::Connect: return m_connectLimit;
        case Phase::Send: return m_request.sendTimeout;
        case Phase::Receive: return m_request.receiveTimeout;
        }
        return m_request.receiveTimeout;
    }

    void enter(Phase phase)
    {
        // A sign that comes after the end arms nothing.
        if (m_finished)
            return;
        // Leaving the connect phase, or any sign of life within send/receive, restarts the timer.
        if (int(phase) < int(m_phase))
            phase = m_phase;
        arm(phase);
    }

    void arm(Phase phase)
    {
        m_phase = phase;
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
        }
        m_timer = m_clock.startTimer(limit(phase), false, this);
        connect(m_timer, &ClockTimer::timeout, this, [this] {
            switch (m_phase) {
            case Phase::Connect: abort(TransportKind::connectionTimeout); break;
            case Phase::Send: abort(TransportKind::sendTimeout); break;
            case Phase::Receive: abort(TransportKind::receiveTimeout); break;
            }
        });
    }

    void abort(TransportKind cause)
    {
        if (m_abortCause != TransportKind::none || m_reply->isFinished())
            return;
        m_abortCause = cause;
        m_reply->abort();
    }

    bool bodyToUpload() const
    {
        return m_request.multipart != nullptr || (m_request.body && !m_request.body->isEmpty());
    }

    bool streaming() const
    {
        return m_request.mode == ResponseMode::Stream && m_status >= 200 && m_status < 300;
    }

    void onMetaData()
    {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || m_status != 0)
            return;
        m_status = status.toInt();
        if (streaming() && m_request.onHeaders) {
            ApiResponse head;
            head.status = m_status;
            head.reasonPhrase = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
            for (const auto &pair : m_reply->rawHeaderPairs())
                head.headers.append(pair);
            m_request.onHeaders(head);
        }
    }

    void onReadyRead()
    {
        if (!m_reply->isOpen())
            return;
        if (m_status == 0)
            onMetaData();
        const QByteArray bytes = m_reply->readAll();
        if (bytes.isEmpty())
            return;
        if (streaming()) {
            if (m_request.onChunk)
                m_request.onChunk(bytes);
        } else {
            m_buffer += bytes;
        }
    }

    QNetworkReply *m_reply;
    ApiRequest m_request;
    Clock &m_clock;
    Phase m_phase = Phase::Connect;
    bool m_bodyHandedOver = false;
    bool m_finished = false;
    std::chrono::milliseconds m_connectLimit{0};
    ClockTimer *m_timer = nullptr;
    TransportKind m_abortCause = TransportKind::none;
    int m_status = 0;
    QByteArray m_buffer;
};

} // namespace

HttpSender::HttpSender(QUrl baseUrl, Clock &clock, QObject *parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_clock(clock), m_network(new QNetworkAccessManager(this))
{
    // Redirects stay within the scheme: never from https down to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QCoro::Task<HttpOutcome> HttpSender::send(ApiRequest request)
{
    if (request.cancelToken && request.cancelToken->isCancelled())
        co_return HttpOutcome{TransportKind::cancelled, std::nullopt, request.cancelToken->reason()};

    QNetworkRequest netRequest(resolve(m_baseUrl, request));
    for (const auto &[name, value] : request.headers)
        netRequest.setRawHeader(name, value);

    QNetworkReply *reply = nullptr;
    if (request.multipart) {
        reply = m_network->sendCustomRequest(netRequest, request.method, request.multipart.get());
    } else if (!request.body && request.method == "GET") {
        // Without an outgoing device the transfer starts at once, so the read buffer bound below
        // reaches it directly.
        reply = m_network->get(netRequest);
    } else {
        const QByteArray body = request.body.value_or(QByteArray());
        reply = m_network->sendCustomRequest(netRequest, request.method, body);
    }
    // A streamed answer is handed on as it arrives; without a bound Qt reads a fast sender's whole
    // body into memory ahead of us (a 64 MB download held 64 MB).
    if (request.mode == ResponseMode::Stream) {
        reply->setReadBufferSize(kStreamReadBufferBytes);
        // A request with a body starts on the event loop, and the reply hands its bound only to a
        // started transfer: set again once it has started, or a fast sender's answer piles up in
        // the network thread (a ten-minute preview at loopback speed raised the peak by ~80 MB).
        QMetaObject::invokeMethod(
            reply, [reply] { reply->setReadBufferSize(kStreamReadBufferBytes); }, Qt::QueuedConnection);
    }
    auto *watch = new ReplyWatch(reply, request, m_clock);

    QPointer<QNetworkReply> guard(reply);
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    if (!guard)
        co_return HttpOutcome{TransportKind::unknown, std::nullopt, QStringLiteral("request was dropped")};

    watch->finish();
    const TransportKind abortCause = watch->abortCause();
    const QByteArray buffered = watch->takeBuffered();
    reply->deleteLater();

    std::optional<ApiResponse> response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && abortCause == TransportKind::none) {
        ApiResponse r;
        r.status = status.toInt();
        r.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        for (const auto &pair : reply->rawHeaderPairs())
            r.headers.append(pair);
        r.rawBody = buffered;
        if (!r.isSuccess() || request.mode == ResponseMode::Json)
            ensureResponseParsed(r);
        response = std::move(r);
    }

    if (abortCause != TransportKind::none)
        co_return HttpOutcome{abortCause, std::nullopt, transportKindName(abortCause)};
    if (response && !response->isSuccess())
        co_return HttpOutcome{TransportKind::badResponse, response, reply->errorString()};
    if (reply->error() != QNetworkReply::NoError && !response)
        co_return HttpOutcome{classify(reply->error()), std::nullopt, reply->errorString()};
    if (reply->error() != QNetworkReply::NoError && response) {
        // The answer began well and broke off (a cut connection mid-body).
        co_return HttpOutcome{classify(reply->error()), std::nullopt, reply->errorString()};
    }
    co_return HttpOutcome{TransportKind::none, response, {}};
}
