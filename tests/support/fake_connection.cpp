#include "support/fake_connection.h"

#include "shared/services/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {
// A request line and header fields longer than this are refused (431) before any more is read.
constexpr qsizetype fakeMaxRequestHead = 64 * 1024;
constexpr qint64 fakeMadePiecesBacklog = 64 * 1024;

void fakeShutDownSending(qintptr descriptor)
{
    if (descriptor < 0)
        return;
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(descriptor), SD_SEND);
#else
    ::shutdown(int(descriptor), SHUT_WR);
#endif
}

bool hasToken(const QByteArray &headerValue, const QByteArray &token)
{
    for (const QByteArray &item : headerValue.split(',')) {
        if (item.split(';').value(0).trimmed().toLower() == token)
            return true;
    }
    return false;
}

bool hasHeaderNamed(const QList<std::pair<QByteArray, QByteArray>> &headers, const QByteArray &lowerName)
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return h.first.toLower() == lowerName; });
}

// Decodes a chunked body starting at `from`. Returns the end of the message, or -1 when more bytes
// are needed, or -2 when the framing is broken.
qsizetype decodeChunked(const QByteArray &buffer, qsizetype from, QByteArray &body)
{
    qsizetype pos = from;
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return -1;
        bool ok = false;
        const qint64 size = buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return -2;
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailer fields up to an empty line.
            for (;;) {
                const qsizetype end = buffer.indexOf("\r\n", pos);
                if (end < 0)
                    return -1;
                if (end == pos)
                    return end + 2;
                pos = end + 2;
            }
        }
        if (buffer.size() < pos + size + 2)
            return -1;
        body.append(buffer.constData() + pos, size);
        pos += size + 2;
    }
}
} // namespace

FakeConnection::FakeConnection(QTcpSocket *socket, int id, Clock *clock, Answer answer, QObject *parent,
                               StopsReading stopsReading)
    : QObject(parent), m_socket(socket), m_id(id), m_clock(clock), m_answer(std::move(answer)),
      m_stopsReading(std::move(stopsReading))
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        if (m_readingStopped)
            return;
        // A closing connection reads no more requests; what still arrives is dropped, not kept.
        if (m_closing) {
            m_socket->readAll();
            return;
        }
        m_buffer.append(m_socket->readAll());
        processBuffer();
    });
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_waitingForSocket && m_socket && m_socket->bytesToWrite() < fakeMadePiecesBacklog) {
            m_waitingForSocket = false;
            writePieces();
        }
    });
    if (socket->bytesAvailable() > 0) {
        m_buffer.append(socket->readAll());
        processBuffer();
    }
}

FakeConnection::Parse FakeConnection::takeRequest(FakeRequest &request)
{
    const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
    if (headEnd + 4 > fakeMaxRequestHead || (headEnd < 0 && m_buffer.size() > fakeMaxRequestHead))
        return Parse::HeadTooLarge;
    if (headEnd < 0)
        return Parse::Incomplete;
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return Parse::Bad;

    const bool http10 = requestLine[2] == "HTTP/1.0";
    // A client that sent "Expect: 100-continue" waits for a go-ahead before the body (HTTP/1.0 has none).
    const auto bodyIncomplete = [&] {
        if (!http10 && !m_continueSent && hasToken(request.header("expect"), "100-continue")) {
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            m_continueSent = true;
        }
        return Parse::Incomplete;
    };
    request = FakeRequest{};
    request.method = requestLine[0];
    request.connection = m_id;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return Parse::Bad;
        request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }

    const QByteArray target = requestLine[1];
    const QUrl url = target.startsWith('/') ? QUrl(QStringLiteral("http://localhost") + QString::fromLatin1(target))
                                            : QUrl(QString::fromLatin1(target));
    if (!url.isValid())
        return Parse::Bad;
    request.path = url.path(QUrl::FullyDecoded);
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &[key, value] : items)
        request.query.append({key, value});
    if (m_stopsReading && m_stopsReading(request.path)) {
        // Qt reads into the socket's own buffer while it may: bound it, so what is not read stays in
        // the kernel's buffers and the window closes.
        m_readingStopped = true;
        m_socket->setReadBufferSize(1);
        return Parse::Incomplete;
    }

    qsizetype end = headEnd + 4;
    if (hasToken(request.header("transfer-encoding"), "chunked")) {
        end = decodeChunked(m_buffer, end, request.body);
        if (end == -1)
            return bodyIncomplete();
        if (end < 0)
            return Parse::Bad;
    } else if (request.hasHeader("content-length")) {
        bool ok = false;
        const qint64 length = request.header("content-length").toLongLong(&ok);
        if (!ok || length < 0)
            return Parse::Bad;
        if (m_buffer.size() < end + length)
            return bodyIncomplete();
        request.body = m_buffer.mid(end, length);
        end += length;
    }
    // clear() gives a large upload's memory back; remove() would keep the capacity.
    if (end == m_buffer.size())
        m_buffer.clear();
    else
        m_buffer.remove(0, end);
    m_continueSent = false;
    request.bodySize = request.body.size();

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error == QJsonParseError::NoError)
        request.json = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    request.parts = fakehttp::parseMultipart(request.header("content-type"), request.body);

    m_acceptsGzip = hasToken(request.header("accept-encoding"), "gzip");
    m_headOnly = request.method == "HEAD";
    // HTTP/1.0 closes after each answer unless the client asks to keep the connection.
    m_http10 = http10;
    m_closeAfter = hasToken(request.header("connection"), "close")
        || (http10 && !hasToken(request.header("connection"), "keep-alive"));
    return Parse::Complete;
}

void FakeConnection::processBuffer()
{
    if (m_processing)
        return;
    m_processing = true;
    while (!m_busy && !m_closing && !m_readingStopped && m_socket) {
        FakeRequest request;
        const Parse result = takeRequest(request);
        if (result == Parse::Incomplete)
            break;
        if (result == Parse::Bad || result == Parse::HeadTooLarge) {
            refuse(result == Parse::Bad ? "400 Bad Request" : "431 Request Header Fields Too Large");
            break;
        }
        m_busy = true;
        QPointer<FakeConnection> self(this);
        FakeReply reply = m_answer(request);
        if (!self)
            return;
        start(std::move(reply));
    }
    m_processing = false;
}

void FakeConnection::start(FakeReply reply)
{
    m_reply = std::move(reply);
    if (m_reply.hang)
        return;
    if (m_reply.drop) {
        close();
        return;
    }
    if (m_reply.delayMs > 0) {
        const int delay = std::exchange(m_reply.delayMs, 0);
        m_clock->singleShot(std::chrono::milliseconds(delay), this, [this] { start(std::move(m_reply)); });
        return;
    }

    const int status = m_reply.status;
    const bool statusHasBody = !(status / 100 == 1 || status == 204 || status == 304);
    m_headOnly = m_headOnly || !statusHasBody;
    m_streamed = (!m_reply.pieces.isEmpty() || m_reply.morePieces) && !m_headOnly;
    m_limit = m_reply.stall ? m_reply.stallAfter : m_reply.cutAfter;
    m_sent = 0;
    m_nextPiece = 0;
    m_body = m_reply.body;
    writeHead();
    if (m_limit == 0) {
        stopAtLimit();
        return;
    }
    if (m_streamed) {
        writePieces();
        return;
    }
    if (!m_headOnly && !writeBody(m_body))
        return;
    if (m_reply.cutAfter >= 0 && !m_reply.stall) {
        stopAtLimit();
        return;
    }
    finish();
}

void FakeConnection::writeHead()
{
    QList<std::pair<QByteArray, QByteArray>> headers = m_reply.headers;
    if (hasToken(m_reply.header("connection"), "close"))
        m_closeAfter = true;
    if (!m_streamed && !m_headOnly && m_reply.gzip && m_acceptsGzip && !m_body.isEmpty()
        && !hasHeaderNamed(headers, "content-encoding")) {
        m_body = fakehttp::gzip(m_body);
        headers.emplaceBack("Content-Encoding", "gzip");
    }
    if (m_streamed && m_http10) {
        // An HTTP/1.0 client knows no chunks: the pieces go as they are and the close ends the body.
        m_closeAfter = true;
    } else if (m_streamed) {
        if (!hasHeaderNamed(headers, "transfer-encoding"))
            headers.emplaceBack("Transfer-Encoding", "chunked");
    } else if (m_reply.omitContentLength) {
        m_closeAfter = true;
    } else if (m_reply.status / 100 != 1 && m_reply.status != 204 && m_reply.status != 304
               && !hasHeaderNamed(headers, "content-length")) {
        headers.emplaceBack("Content-Length", QByteArray::number(m_body.size()));
    }
    if (!hasHeaderNamed(headers, "connection")) {
        if (m_closeAfter)
            headers.emplaceBack("Connection", "close");
        else if (m_http10)
            headers.emplaceBack("Connection", "keep-alive");
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_reply.status) + ' '
        + (m_reply.reason.isEmpty() ? fakehttp::reasonPhrase(m_reply.status) : m_reply.reason) + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    m_socket->write(head);
}

bool FakeConnection::writeBody(const QByteArray &bytes, const QByteArray &chunkHeader)
{
    QByteArray out = bytes;
    bool limited = false;
    if (m_limit >= 0 && m_sent + bytes.size() >= m_limit) {
        out = bytes.left(m_limit - m_sent);
        limited = true;
    }
    m_socket->write(chunkHeader + out + (limited || chunkHeader.isEmpty() ? QByteArray() : QByteArray("\r\n")));
    m_sent += out.size();
    if (limited) {
        stopAtLimit();
        return false;
    }
    return true;
}

void FakeConnection::writePieces()
{
    for (;;) {
        if (m_nextPiece >= m_reply.pieces.size()) {
            std::optional<FakeReply::Piece> next = m_reply.morePieces ? m_reply.morePieces() : std::nullopt;
            if (!next)
                break;
            m_reply.pieces = {std::move(*next)};
            m_nextPiece = 0;
        }
        FakeReply::Piece &piece = m_reply.pieces[m_nextPiece];
        if (piece.delayMs > 0) {
            const int delay = std::exchange(piece.delayMs, 0);
            m_pieceHeld = true;
            m_clock->singleShot(std::chrono::milliseconds(delay), this, [this] {
                m_pieceHeld = false;
                writePieces();
            });
            return;
        }
        ++m_nextPiece;
        // An empty chunk would end the stream early.
        if (piece.bytes.isEmpty())
            continue;
        const QByteArray chunkHeader =
            m_http10 ? QByteArray() : QByteArray::number(piece.bytes.size(), 16) + "\r\n";
        if (!writeBody(piece.bytes, chunkHeader))
            return;
        // Made pieces go out as the socket takes them: the first bytes leave at once and a long
        // stream never sits whole in the socket's buffer.
        if (m_reply.morePieces && m_socket->bytesToWrite() >= fakeMadePiecesBacklog) {
            m_waitingForSocket = true;
            return;
        }
    }
    if (!m_http10)
        m_socket->write("0\r\n\r\n");
    if (m_reply.cutAfter >= 0 && !m_reply.stall) {
        stopAtLimit();
        return;
    }
    finish();
}

void FakeConnection::stopAtLimit()
{
    // A stall keeps the connection open and busy for good; a cut closes it.
    if (!m_reply.stall)
        close();
}

void FakeConnection::finish()
{
    m_busy = false;
    // The answer is out: its body (an audio file, say) need not live until the next one.
    m_reply = FakeReply{};
    m_body.clear();
    if (m_closeAfter) {
        close();
        return;
    }
    processBuffer();
}

void FakeConnection::refuse(const QByteArray &status)
{
    m_closing = true;
    m_buffer.clear();
    m_socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // A lingering close: closing at once while the client still sends would reset the connection, and a
    // reset can take the answer with it. Sending stops once the answer is out; what still comes is dropped
    // until the client closes, for a few seconds at most.
    const auto stopSending = [socket = m_socket] {
        if (socket && socket->bytesToWrite() == 0)
            fakeShutDownSending(socket->socketDescriptor());
    };
    connect(m_socket, &QTcpSocket::bytesWritten, this, stopSending);
    m_socket->flush();
    stopSending();
    m_clock->singleShot(std::chrono::seconds(5), this, [this] {
        if (m_socket)
            m_socket->abort();
    });
}

void FakeConnection::close()
{
    m_closing = true;
    if (m_socket)
        m_socket->disconnectFromHost();
}
