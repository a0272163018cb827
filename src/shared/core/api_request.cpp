/*
 * Gives the request and answer records their header handling, which matches names without regard
 * to case, and turns raw answer bytes and header text into the forms that are read and sent
 * elsewhere.
 */
#include "shared/core/api_request.h"

#include "shared/core/json_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrl>

ApiRequest jsonApiRequest(QByteArray method, QString path, const OrderedJson &body)
{
    ApiRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    // The bytes come from OrderedJson, so the key order written there is the order sent.
    request.body = body.toJson();
    return request;
}

QByteArray ApiResponse::header(const QByteArray &name) const
{
    // The first header whose name matches without regard to case wins; none gives an empty array.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void ApiRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &[key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            // Replaces in place, keeping the header's position and its first spelling of the name;
            // only the first match changes.
            existing = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray ApiRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString transportKindName(TransportKind kind)
{
    switch (kind) {
    case TransportKind::none: return QStringLiteral("none");
    case TransportKind::connectionTimeout: return QStringLiteral("connectionTimeout");
    case TransportKind::sendTimeout: return QStringLiteral("sendTimeout");
    case TransportKind::receiveTimeout: return QStringLiteral("receiveTimeout");
    case TransportKind::badCertificate: return QStringLiteral("badCertificate");
    case TransportKind::badResponse: return QStringLiteral("badResponse");
    // The name for cancelled is "cancel", not the enum spelling.
    case TransportKind::cancelled: return QStringLiteral("cancel");
    case TransportKind::connectionError: return QStringLiteral("connectionError");
    case TransportKind::unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

void ensureResponseParsed(ApiResponse &response)
{
    // Runs once: a body already decoded, or no bytes at all, leaves the response as it is.
    if (!response.body.isUndefined() || response.rawBody.isEmpty())
        return;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(response.rawBody);
    // Invalid UTF-8 leaves body Undefined rather than decoding with replacement characters.
    if (utf8.hasError())
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError) {
        response.body = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        return;
    }
    // A document holds only objects and arrays; a scalar body (such as `null` for "nothing")
    // is read as the one element of an array around it.
    const QJsonDocument wrapped = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    // Example: rawBody "null" fails the first parse, "[null]" parses to one element, so body
    // becomes JSON null; "1,2" wraps to two elements and stays undecoded.
    if (error.error == QJsonParseError::NoError && wrapped.isArray() && wrapped.array().size() == 1)
        response.body = wrapped.array().at(0);
}

QByteArray safeHeaderValue(const QString &value)
{
    // An empty value is still sent (a null QByteArray would make Qt drop the header).
    if (value.isEmpty())
        return QByteArray("");
    for (const QChar c : value) {
        // Example: "Büro PC" holds ü, so the whole value becomes "B%C3%BCro%20PC"; "Office PC"
        // passes unchanged, space included.
        if (c.unicode() < 32 || c.unicode() > 126)
            return QUrl::toPercentEncoding(value, QByteArrayLiteral("!*'()"));
    }
    return value.toLatin1();
}
