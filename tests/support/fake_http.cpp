/*
 * Lookups on fake requests, builders for fake replies, and the `fakehttp` helpers those builders
 * and the fake service use. Every builder funnels into `raw`, which sets status, body and headers.
 * `apiError` takes its status from `statusOfErrorType`, and `file` answers byte-range requests.
 * The odd-shaped error builders give malformed error bodies on purpose. The helpers give reason
 * phrases, compact JSON (scalars too), gzip bytes made from `qCompress` output, and a parse of a
 * multipart body into parts.
 */
#include "support/fake_http.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <array>

// Compares names exactly, so `lowerName` must match the stored form. The first matching header
// wins, and an absent header gives empty bytes just as an empty value does; `hasHeader` tells the
// two apart.
QByteArray FakeRequest::header(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return {};
}

bool FakeRequest::hasHeader(const QByteArray &lowerName) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return h.first == lowerName; });
}

// The first pair with the key wins. A missing key and an empty value both give an empty string;
// `hasQuery` separates them.
QString FakeRequest::queryValue(const QString &key) const
{
    for (const auto &[k, v] : query) {
        if (k == key)
            return v;
    }
    return {};
}

bool FakeRequest::hasQuery(const QString &key) const
{
    return std::any_of(query.begin(), query.end(), [&](const auto &q) { return q.first == key; });
}

FakeReply FakeReply::json(int status, const QJsonValue &value)
{
    return raw(status, fakehttp::toJsonBytes(value), {{"Content-Type", "application/json"}});
}

// The body is {"error": {"type": ...}}, and "message" and "details" appear only when given, even
// when empty.
FakeReply FakeReply::error(int status, const QString &type, std::optional<QString> message,
                           std::optional<QJsonObject> details)
{
    QJsonObject error{{"type", type}};
    if (message)
        error.insert("message", *message);
    if (details)
        error.insert("details", *details);
    return json(status, QJsonObject{{"error", error}});
}

// For example "quota_exceeded" answers 422 and any type not in the table answers 500.
FakeReply FakeReply::apiError(const QString &type, std::optional<QString> message, std::optional<QJsonObject> details)
{
    return error(fakehttp::statusOfErrorType(type), type, std::move(message), std::move(details));
}

FakeReply FakeReply::raw(int status, QByteArray bytes, QList<std::pair<QByteArray, QByteArray>> headers)
{
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(bytes);
    reply.headers = std::move(headers);
    return reply;
}

// Serves the whole body, or one byte range when the request asks for it. With 10 bytes:
// "bytes=2-5" gives 206 with bytes 2 to 5 and "bytes 2-5/10"; "bytes=8-" gives bytes 8 to 9;
// "bytes=-3" gives bytes 7 to 9; "bytes=12-" gives 416.
FakeReply FakeReply::file(const FakeRequest &request, const QByteArray &bytes, const QByteArray &contentType)
{
    const qint64 size = bytes.size();
    FakeReply whole = raw(200, bytes, {{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}});
    const QByteArray range = request.header("range").trimmed();
    // Other units and multi-range lists get the plain 200 answer.
    if (!range.startsWith("bytes=") || range.contains(','))
        return whole;
    const QByteArray spec = range.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0)
        return whole;
    const QByteArray first = spec.left(dash).trimmed();
    const QByteArray last = spec.mid(dash + 1).trimmed();
    bool okFirst = true;
    bool okLast = true;
    qint64 from = 0;
    qint64 to = size - 1;
    if (first.isEmpty()) {
        // "bytes=-n": the last n bytes.
        const qint64 suffix = last.toLongLong(&okLast);
        // A suffix of zero, a negative one or an unreadable one falls back to the whole body.
        if (!okLast || suffix <= 0)
            okLast = false;
        // A suffix longer than the body starts at 0, so "-20" on 10 bytes serves all of them.
        from = std::max<qint64>(0, size - suffix);
    } else {
        from = first.toLongLong(&okFirst);
        if (!last.isEmpty())
            to = std::min(size - 1, last.toLongLong(&okLast));
    }
    if (!okFirst || !okLast || from < 0)
        return whole; // a header that cannot be read is ignored
    // An empty body answers 416 for any readable range, since `from` 0 is not below size 0. A
    // reversed range such as "5-3" answers 416 as well.
    if (from >= size || to < from) {
        return raw(416, {}, {{"Content-Type", contentType}, {"Content-Range", "bytes */" + QByteArray::number(size)}});
    }
    return raw(206, bytes.mid(from, to - from + 1),
               {{"Content-Type", contentType},
                {"Accept-Ranges", "bytes"},
                {"Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
                     + QByteArray::number(size)}});
}

FakeReply FakeReply::events(QList<Piece> pieces)
{
    // The body stays empty; the stream's content travels in `pieces`.
    FakeReply reply = raw(200, {}, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
    reply.pieces = std::move(pieces);
    return reply;
}

FakeReply FakeReply::errorWithoutType(int status, const QString &message)
{
    return json(status, QJsonObject{{"error", QJsonObject{{"message", message}}}});
}

FakeReply FakeReply::errorAsText(int status, const QString &text, QByteArray reason)
{
    // "error" is a bare string here instead of an object, and the status line carries `reason`.
    FakeReply reply = json(status, QJsonObject{{"error", text}});
    reply.reason = std::move(reason);
    return reply;
}

FakeReply FakeReply::errorTypeAsNumber(int status, double type)
{
    // The type is a JSON number, not the string the other error builders write.
    return json(status, QJsonObject{{"error", QJsonObject{{"type", type}}}});
}

FakeReply FakeReply::notJson(int status, QByteArray bytes)
{
    return raw(status, std::move(bytes), {{"Content-Type", "text/html"}});
}

FakeReply FakeReply::notUtf8(int status)
{
    // A lone continuation byte and an overlong form inside what claims to be JSON.
    return raw(status, QByteArray("{\"error\": {\"type\": \"\x80\xc0\xaf\"}}"), {{"Content-Type", "application/json"}});
}

FakeReply &FakeReply::withHeader(const QByteArray &name, const QByteArray &value)
{
    // Appends without replacing a header of the same name, and returns the reply so calls can
    // chain.
    headers.append({name, value});
    return *this;
}

QByteArray FakeReply::header(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : headers) {
        // Stored names are lowered before comparing, so `lowerName` must itself be lower case.
        if (name.toLower() == lowerName)
            return value;
    }
    return {};
}

namespace fakehttp {

QByteArray reasonPhrase(int status)
{
    static const QHash<int, QByteArray> phrases{
        {100, "Continue"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"},
        {206, "Partial Content"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
        {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {413, "Content Too Large"},
        {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {422, "Unprocessable Entity"},
        {429, "Too Many Requests"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
    };
    // Any status not listed gets "Unknown Status".
    return phrases.value(status, "Unknown Status");
}

int statusOfErrorType(const QString &type)
{
    static const QHash<QString, int> statuses{
        {"invalid_request_error", 400},
        {"authentication_error", 401},
        {"permission_error", 403},
        {"not_found_error", 404},
        {"rate_limit_error", 429},
        {"internal_server_error", 500},
        {"phone_binding_required", 422},
        {"insufficient_balance", 422},
        {"quota_exceeded", 422},
        {"conflict_error", 422},
        {"out_of_stock", 422},
        {"auth_verification_code_invalid", 422},
        {"auth_verification_code_expired", 422},
        {"auth_phone_not_registered", 422},
        {"auth_password_incorrect", 422},
        {"auth_phone_already_bound", 422},
        {"auth_wechat_already_bound", 422},
        {"auth_access_token_expired", 401},
        {"auth_access_token_invalid", 401},
        {"auth_refresh_token_expired", 401},
        {"auth_refresh_token_invalid", 401},
        {"auth_pending_token_expired", 422},
        {"auth_pending_token_invalid", 422},
        {"sms_send_cooldown", 429},
        {"sms_daily_limit_reached", 429},
        {"tts_cache_expired", 404},
        {"bgm_cache_expired", 404},
    };
    // Types not listed map to 500.
    return statuses.value(type, 500);
}

QByteArray toJsonBytes(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // QJsonDocument holds only objects and arrays: write a scalar inside an array and unwrap it.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

namespace {
quint32 crc32(const QByteArray &data)
{
    // The 256-entry CRC-32 table is built once, on the first call.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // The running value starts all ones and is inverted at the end, as CRC-32 requires.
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void appendLe32(QByteArray &out, quint32 v)
{
    // Writes the low byte first.
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}
} // namespace

QByteArray gzip(const QByteArray &data)
{
    // qCompress gives a 4-byte length, then a zlib stream: a 2-byte header, the raw deflate data and
    // a 4-byte Adler-32. gzip wants the same deflate data between its own header and trailer.
    const QByteArray z = qCompress(data, 6);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    // Skips 6 bytes (the 4-byte length and the 2-byte zlib header) and drops the 4-byte Adler-32
    // at the end, hence size − 10.
    out.append(z.mid(6, z.size() - 10));
    // The trailer holds the CRC-32 of the uncompressed input, then its size modulo 2³².
    appendLe32(out, crc32(data));
    appendLe32(out, quint32(data.size()));
    return out;
}

namespace {
// Parameter of a header value such as `form-data; name="file"; filename="a.mp3"`.
QByteArray headerParameter(const QByteArray &value, const QByteArray &name)
{
    // Matches only parameters after a ';', so the leading "form-data" is never taken as one. A
    // value is either quoted, with backslash escapes allowed, or runs up to the next ';' or
    // whitespace.
    static const QRegularExpression param(
        QStringLiteral(R"re(;\s*([A-Za-z0-9_\-*]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^;\s]*)))re"));
    const QString text = QString::fromUtf8(value);
    for (auto it = param.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Names compare whole and case-insensitively, so asking for "name" does not match
        // "filename". The first match wins.
        if (m.captured(1).compare(QString::fromLatin1(name), Qt::CaseInsensitive) == 0) {
            // A start of group 2 at 0 or beyond marks a quoted value, so "" yields an empty value
            // instead of falling through to group 3.
            QString v = m.capturedStart(2) >= 0 ? m.captured(2) : m.captured(3);
            // Only escaped quotes are unescaped; any other backslash stays as written.
            v.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            return v.toUtf8();
        }
    }
    return {};
}
} // namespace

QList<FakeRequest::Part> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    QList<FakeRequest::Part> parts;
    // A body that is not multipart, or has no boundary, gives no parts.
    if (!contentType.trimmed().toLower().startsWith("multipart/"))
        return parts;
    const QByteArray boundary = headerParameter(contentType, "boundary");
    if (boundary.isEmpty())
        return parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // A delimiter followed by "--" is the closing one and ends the walk.
        if (body.mid(pos, 2) == "--")
            break;
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        // A part without a blank line after its headers, or without a following delimiter, ends
        // the parse and keeps the parts found so far.
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            break;
        // The CRLF before the next delimiter belongs to the delimiter, not to the part's data.
        const qsizetype dataEnd = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (dataEnd < 0)
            break;
        FakeRequest::Part part;
        // Lines split on '\n'; `trimmed` drops the '\r' left at each end. Lines without a colon
        // are skipped.
        for (const QByteArray &line : body.mid(pos, headEnd - pos).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                // A missing parameter leaves `name` or `fileName` empty.
                part.name = QString::fromUtf8(headerParameter(value, "name"));
                part.fileName = QString::fromUtf8(headerParameter(value, "filename"));
            } else if (name == "content-type") {
                part.contentType = QString::fromUtf8(value);
            }
        }
        part.data = body.mid(headEnd + 4, dataEnd - headEnd - 4);
        part.size = part.data.size();
        parts.append(part);
        // Lands on the next delimiter, which the loop then steps over.
        pos = dataEnd + 2;
    }
    return parts;
}

} // namespace fakehttp
