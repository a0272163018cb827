#pragma once

#include "support/fake_http.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class Clock;
class QTcpSocket;

// One accepted connection of the stand-in service. Requests are answered one at a time in arrival
// order (a pipelined request waits for the answer before it), and the connection stays open between
// them unless either side asks to close.
class FakeConnection : public QObject {
    Q_OBJECT
public:
    // Decides the answer of a complete request; may fill in fields of the request (the user).
    using Answer = std::function<FakeReply(FakeRequest &)>;
    // True for a path whose requests are never read past their head (a peer that stops reading).
    using StopsReading = std::function<bool(const QString &path)>;

    FakeConnection(QTcpSocket *socket, int id, Clock *clock, Answer answer, QObject *parent,
                   StopsReading stopsReading = {});

    // The answer's next piece waits for the clock.
    bool holdsPiece() const { return m_pieceHeld; }
    // The body bytes of a streamed answer under way written so far; 0 otherwise.
    qint64 streamedBytes() const { return m_busy && m_streamed ? m_sent : 0; }

private:
    enum class Parse { Incomplete, Complete, Bad, HeadTooLarge };
    Parse takeRequest(FakeRequest &request);
    void processBuffer();
    void start(FakeReply reply);
    void writeHead();
    void writePieces();
    // Writes body bytes up to the cut/stall limit; false once the limit stopped the answer.
    bool writeBody(const QByteArray &bytes, const QByteArray &chunkHeader = {});
    void stopAtLimit();
    void finish();
    // Answers `status` ("431 …") without body and ends the connection.
    void refuse(const QByteArray &status);
    void close();

    QPointer<QTcpSocket> m_socket;
    int m_id;
    Clock *m_clock;
    Answer m_answer;
    QByteArray m_buffer;
    bool m_busy = false;       // an answer is under way (or never coming: hang, stall)
    bool m_processing = false; // guards processBuffer against re-entry from a synchronous answer
    bool m_closing = false;
    bool m_continueSent = false; // "100 Continue" went out for the request being read
    StopsReading m_stopsReading;
    bool m_readingStopped = false; // the socket is left unread for good, so the sender's upload stalls

    // The answer being written.
    FakeReply m_reply;
    QByteArray m_body;         // body as it goes on the wire (possibly compressed)
    bool m_headOnly = false;   // HEAD request or a status without body
    bool m_streamed = false;
    bool m_closeAfter = false;
    bool m_http10 = false;     // the request was HTTP/1.0: no chunks, keep-alive only when asked
    qint64 m_limit = -1;       // cut or stall point in body bytes
    qint64 m_sent = 0;
    qsizetype m_nextPiece = 0;
    bool m_waitingForSocket = false; // made pieces wait until the socket's backlog drains
    bool m_pieceHeld = false;        // the next piece waits for the clock
    bool m_acceptsGzip = false;
};
