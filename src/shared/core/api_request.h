#pragma once

#include "shared/core/cancel_token.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QHttpMultiPart;
class WorkScope;

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;
using QueryList = QList<std::pair<QString, QString>>;

// An answer of the service: status, headers and the body. A JSON body is decoded into `body`;
// `rawBody` keeps the bytes (empty for a streamed 2xx answer, whose bytes went to onChunk).
struct ApiResponse {
    int status = 0;
    QByteArray reasonPhrase;
    HeaderList headers;
    QByteArray rawBody;
    QJsonValue body = QJsonValue(QJsonValue::Undefined);

    QByteArray header(const QByteArray &name) const;
    bool isSuccess() const { return status >= 200 && status < 300; }
};

enum class ResponseMode {
    Json,   // buffer the body and decode it as JSON
    Stream, // hand the bytes of a 2xx answer to onChunk as they arrive
};

// Everything needed to send a request again: the token refresh repeats it as it was,
// stream mode and cancel token included.
struct ApiRequest {
    QByteArray method = "GET";
    QString path;           // below the base URL, e.g. "/api/v1/config/settings"
    // A whole address (a download link, a storage host): when valid, the base URL, `path` and
    // `query` are not used.
    QUrl url;
    QueryList query;        // ordered; repeated keys allowed
    std::optional<QByteArray> body; // JSON bytes
    // A multipart body streamed from its parts' devices instead of `body` (file uploads).
    std::shared_ptr<QHttpMultiPart> multipart;
    HeaderList headers;     // the request's own headers, then those the header hook adds
    ResponseMode mode = ResponseMode::Json;
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds sendTimeout{10000};
    std::chrono::milliseconds receiveTimeout{10000};
    std::optional<CancelToken> cancelToken;
    // Stream mode: called with the status and headers of a 2xx answer, then with each piece.
    std::function<void(const ApiResponse &)> onHeaders;
    std::function<void(const QByteArray &)> onChunk;
    // Called with the bytes sent so far and the body's size while the body uploads.
    std::function<void(qint64, qint64)> onUploadProgress;
    // Diagnostics that travel with the request; nothing reads them.
    QVariantMap extra;
    // The session it was made in (`TokenSource::session` when the header hook gave it its
    // bearer); none for a request that never passed the hook.
    std::shared_ptr<WorkScope> session;

    bool hasBody() const { return body.has_value() || multipart != nullptr; }
    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;
};

class OrderedJson;

// A request whose body is `body` as JSON, its keys in the order written.
ApiRequest jsonApiRequest(QByteArray method, QString path, const OrderedJson &body);

// Why a request did not end in a 2xx answer.
enum class TransportKind {
    none,
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse, // an answer outside 200..299
    cancelled,
    connectionError,
    unknown,
};

QString transportKindName(TransportKind kind);

struct HttpOutcome {
    TransportKind kind = TransportKind::none;
    std::optional<ApiResponse> response;
    QString message;

    bool ok() const { return kind == TransportKind::none; }
};

// Decodes a buffered body as strict UTF-8 JSON when that has not happened yet; a body that is
// not UTF-8 or not JSON stays undecoded.
void ensureResponseParsed(ApiResponse &response);

// Percent-encodes the whole value (as a URI component) when any UTF-16 unit lies outside
// printable ASCII 32..126; otherwise sends it unchanged.
QByteArray safeHeaderValue(const QString &value);
