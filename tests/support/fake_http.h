#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// One request as the stand-in service read it off the wire.
struct FakeRequest {
    QByteArray method;                              // upper case, as sent
    QString path;                                   // percent-decoded, without the query
    QList<std::pair<QString, QString>> query;       // in order, repeated keys kept, decoded
    QList<std::pair<QByteArray, QByteArray>> headers; // in order, names lower-cased
    QByteArray body;                                // de-chunked, never decompressed
    QJsonValue json;                                // the body parsed as JSON; Undefined when it is not JSON

    struct Part {
        QString name;
        QString fileName;
        QString contentType;
        qint64 size = 0;
        QByteArray data;
    };
    QList<Part> parts;                              // multipart/form-data bodies only

    qint64 bodySize = 0; // bytes of the body as received; a bounded record keeps only the first of them
    int connection = 0; // which TCP connection carried it (1, 2, ... in accept order): shows keep-alive reuse
    QString user;       // owner of a valid bearer token, empty without one

    // First value of a header (names are compared lower-case); empty when absent.
    QByteArray header(const QByteArray &lowerName) const;
    bool hasHeader(const QByteArray &lowerName) const;
    // First value of a query key; empty when absent.
    QString queryValue(const QString &key) const;
    bool hasQuery(const QString &key) const;
};

// An answer of the stand-in service, including the ways it can misbehave on the wire.
struct FakeReply {
    int status = 200;
    QByteArray reason; // empty → the standard phrase of `status`
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    struct Piece {
        QByteArray bytes;
        int delayMs = 0; // waited (on the service's clock) after the previous piece went out
    };
    QList<Piece> pieces; // non-empty → sent with chunked encoding, piece by piece; `body` is ignored
    // Pieces made while the answer goes out, after `pieces`: asked again after each one is written
    // until it gives none (a long stream is never held whole). Set → chunked like `pieces`.
    std::function<std::optional<Piece>()> morePieces;

    qint64 cutAfter = -1;   // close the connection after this many body bytes (Content-Length stays the full size)
    bool stall = false;     // send the head and `stallAfter` body bytes, then nothing, keeping the connection open
    qint64 stallAfter = 0;
    int delayMs = 0;        // wait this long (on the service's clock) before the head goes out
    bool hang = false;      // read the request and never answer
    // Close the connection without any answer. QNetworkAccessManager silently resends an idempotent
    // request (GET, PUT, DELETE) after such a close, so a one-off drop is only visible on POST; use
    // FakeService::dropConnection(path) to make every attempt fail.
    bool drop = false;
    bool gzip = false;              // compress when the request accepts gzip (never streamed answers)
    bool omitContentLength = false; // no Content-Length; the connection closes after the body

    static FakeReply json(int status, const QJsonValue &value);
    // {"error": {"type", "message"?, "details"?}}; message and details are left out when not given.
    static FakeReply error(int status, const QString &type, std::optional<QString> message = {},
                           std::optional<QJsonObject> details = {});
    // The same, with the status the service uses for that kind (500 for a type it does not know).
    static FakeReply apiError(const QString &type, std::optional<QString> message = {},
                              std::optional<QJsonObject> details = {});
    static FakeReply raw(int status, QByteArray bytes, QList<std::pair<QByteArray, QByteArray>> headers = {});
    // text/event-stream, streamed piece by piece.
    static FakeReply events(QList<Piece> pieces);
    // A stored file with Content-Length and Accept-Ranges; a single "Range: bytes=…" gets 206 with
    // that part, an unsatisfiable one 416; several ranges get the whole file.
    static FakeReply file(const FakeRequest &request, const QByteArray &bytes, const QByteArray &contentType);

    // Malformed error bodies a client must survive.
    static FakeReply errorWithoutType(int status, const QString &message);      // {"error": {"message"}}
    static FakeReply errorAsText(int status, const QString &text, QByteArray reason); // {"error": "<text>"}, own phrase
    static FakeReply errorTypeAsNumber(int status, double type);                // {"error": {"type": 42}}
    static FakeReply notJson(int status, QByteArray bytes = "<html><body>Bad Gateway</body></html>");
    static FakeReply notUtf8(int status);                                       // application/json, invalid UTF-8

    FakeReply &withHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &lowerName) const;
};

namespace fakehttp {

// Standard reason phrase of a status ("Unknown Status" for one without).
QByteArray reasonPhrase(int status);
// Status of an error kind's wire string, 500 for an unknown one.
int statusOfErrorType(const QString &type);
QByteArray toJsonBytes(const QJsonValue &value);
// gzip member (RFC 1952) of `data`.
QByteArray gzip(const QByteArray &data);
// Parts of a multipart/form-data body; empty when `contentType` is not multipart or names no boundary.
QList<FakeRequest::Part> parseMultipart(const QByteArray &contentType, const QByteArray &body);

} // namespace fakehttp
