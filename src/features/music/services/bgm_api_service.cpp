/*
 * Calls the music backend. It lists categories, featured tracks by category or keyword, and the
 * user's own tracks, all paged by a next_cursor query value; it also deletes a user track and
 * uploads a file. An upload runs in three steps under one child WorkScope of the API session.
 * First it asks for an upload ticket, then posts the file as a multipart form to the storage host
 * named in the ticket through a separate HttpSender, and finally registers the ticket's key in the
 * user's list. Progress is reported as 0 at the start, 0.01 after signing, 0.01 to 0.99 while
 * sending, 0.99 once stored and 1.0 after registration. Ending the session, or the owner scope,
 * cancels whichever step is running.
 */
#include "features/music/services/bgm_api_service.h"

#include "shared/core/api_client.h"
#include "shared/core/http_sender.h"
#include "shared/core/try_api_call.h"
#include "shared/core/work_scope.h"
#include "shared/providers/global_providers.h"
#include "utils/logger.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QRegularExpression>

const Provider<BgmApiService> bgmApiServiceProvider{"bgmApiServiceProvider", [](ProviderContainer &c) {
    return std::make_shared<BgmApiService>(c.read(apiClientProvider), c.read(clockProvider));
}};

namespace {
// The single message used when an upload is refused before sending, and when a storage failure
// body has no <Message> element.
const QString kUploadFailed = QStringLiteral("上传失败");

ApiError uploadError(const QString &message)
{
    // Upload failures are typed as internalServer, never as an authentication error.
    return ApiError(ApiErrorType::internalServer, message);
}

void appendBgmCursor(QueryList &query, const std::optional<QString> &cursor)
{
    // A cursor that is absent or empty adds nothing, so the first page is requested without
    // next_cursor.
    if (cursor && !cursor->isEmpty())
        query.append({QStringLiteral("next_cursor"), *cursor});
}

// A name inside a part header: quoted, with '"' and '\' escaped. Line breaks are refused by the
// caller (they would end the header).
QByteArray quotedPartName(const QString &name)
{
    QByteArray out = name.toUtf8();
    // Backslashes are escaped before quotes; in the other order, the backslashes added for quotes
    // would be doubled. For example, my "song" becomes "my \"song\"".
    out.replace('\\', "\\\\");
    out.replace('"', "\\\"");
    return '"' + out + '"';
}

bool holdsLineBreak(const QString &text)
{
    // Keys and field names containing CR or LF are refused, because those characters would end a
    // part header early.
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

QHttpPart textPart(const QString &name, const QString &value)
{
    QHttpPart part;
    // The value is sent as UTF-8 body bytes and needs no escaping; only the name goes into the
    // header.
    part.setRawHeader("Content-Disposition", "form-data; name=" + quotedPartName(name));
    part.setBody(value.toUtf8());
    return part;
}

} // namespace

bool BgmApiService::storageHostAllowed(const QUrl &host, const QUrl &serviceBase)
{
    // A URL without a host is refused. https is always accepted, and plain http only when the API
    // base is also http. For example, an http host with an https base gives false, while both http
    // gives true.
    if (!host.isValid() || host.host().isEmpty())
        return false;
    if (host.scheme() == QLatin1String("https"))
        return true;
    return host.scheme() == QLatin1String("http") && serviceBase.scheme() == QLatin1String("http");
}

QCoro::Task<ApiResult<QList<BgmCategory>>> BgmApiService::getCategories()
{
    // arrayBody parses each element of the JSON array with BgmCategory::fromJson.
    co_return co_await tryApiCall<QList<BgmCategory>>(m_client.get(QLatin1String(categoriesPath)),
                                                      arrayBody(&BgmCategory::fromJson));
}

QCoro::Task<ApiResult<FeaturedBgmListResponse>> BgmApiService::getList(QString categoryId,
                                                                       std::optional<QString> nextCursor)
{
    // category_id and page_size are always sent; the cursor is added only for later pages.
    QueryList query{{QStringLiteral("category_id"), categoryId},
                    {QStringLiteral("page_size"), QString::number(pageSize)}};
    appendBgmCursor(query, nextCursor);
    co_return co_await tryApiCall<FeaturedBgmListResponse>(m_client.get(QLatin1String(listPath), query),
                                                           objectBody(&FeaturedBgmListResponse::fromJson));
}

QCoro::Task<ApiResult<FeaturedBgmListResponse>> BgmApiService::search(QString keyword,
                                                                      std::optional<QString> nextCursor)
{
    // Uses the same path as getList, with keyword in place of category_id.
    QueryList query{{QStringLiteral("keyword"), keyword}, {QStringLiteral("page_size"), QString::number(pageSize)}};
    appendBgmCursor(query, nextCursor);
    co_return co_await tryApiCall<FeaturedBgmListResponse>(m_client.get(QLatin1String(listPath), query),
                                                           objectBody(&FeaturedBgmListResponse::fromJson));
}

QCoro::Task<ApiResult<UserBgmListResponse>> BgmApiService::getUserList(std::optional<QString> keyword,
                                                                       std::optional<QString> nextCursor)
{
    QueryList query{{QStringLiteral("page_size"), QString::number(pageSize)}};
    // An empty keyword is left out, so the server lists all of the user's tracks.
    if (keyword && !keyword->isEmpty())
        query.append({QStringLiteral("keyword"), *keyword});
    appendBgmCursor(query, nextCursor);
    co_return co_await tryApiCall<UserBgmListResponse>(m_client.get(QLatin1String(userListPath), query),
                                                       objectBody(&UserBgmListResponse::fromJson));
}

QCoro::Task<ApiResult<Unit>> BgmApiService::deleteTrack(QString id)
{
    // The request layer encodes every other character; a slash or a dot segment would address
    // another resource.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/')))
        co_return ApiErr<Unit>(ApiError(ApiErrorType::invalidRequest,
                                        QStringLiteral("track id '%1' is not a path segment").arg(id)));
    // The check above guarantees that id forms exactly one segment under userListPath.
    const QString path = QLatin1String(userListPath) + QLatin1Char('/') + id;
    const ApiResult<ApiResponse> answer = co_await m_client.del(path);
    // The body of a successful delete is ignored; only success or the error matters.
    if (answer.isErr())
        co_return ApiErr<Unit>(answer.error());
    co_return ApiOk(Unit{});
}

QString BgmApiService::storageErrorMessage(const QByteArray &body)
{
    // The pattern is lazy and, without DotMatchesEverything, does not cross line breaks. The body
    // <Error><Message>Access denied</Message></Error> gives "Access denied", while any other body
    // gives kUploadFailed.
    static const QRegularExpression message(QStringLiteral("<Message>(.*?)</Message>"));
    const QRegularExpressionMatch match = message.match(QString::fromUtf8(body));
    return match.hasMatch() ? match.captured(1) : kUploadFailed;
}

QCoro::Task<ApiResult<UploadSignResponse>> BgmApiService::getUploadSign(QString fileName, CancelToken cancel)
{
    const QJsonObject body{{QStringLiteral("type"), QStringLiteral("user-bgm")}, {QStringLiteral("filename"), fileName}};
    co_return co_await tryApiCall<UploadSignResponse>(
        m_client.post(QLatin1String(signPath), body, cancel),
        [](const ApiResponse &response) -> JsonRead<UploadSignResponse> {
            if (!response.body.isObject())
                return {std::nullopt, QStringLiteral("the answer is not a JSON object")};
            // The parser receives both the JSON object and the raw body.
            return UploadSignResponse::fromJson(response.body.toObject(), response.rawBody);
        });
}

QCoro::Task<ApiResult<Unit>> BgmApiService::uploadToOss(UploadSignResponse ticket, QString filePath,
                                                        std::function<void(double)> onProgress, WorkScopePtr work)
{
    const QUrl host(ticket.host);
    // These refusals happen before the file is opened. A refused host, or a line break in the key
    // or in any field name, ends the upload with kUploadFailed.
    if (!storageHostAllowed(host, m_client.baseUrl())) {
        appLog().w(QStringLiteral("[Upload] refused a storage host that is not https"));
        co_return ApiErr<Unit>(uploadError(kUploadFailed));
    }
    if (holdsLineBreak(ticket.key)) {
        co_return ApiErr<Unit>(uploadError(kUploadFailed));
    }
    for (const auto &[name, value] : std::as_const(ticket.formFields)) {
        if (holdsLineBreak(name))
            co_return ApiErr<Unit>(uploadError(kUploadFailed));
    }

    auto file = std::make_unique<QFile>(filePath);
    // An unreadable file reports QFile's error string as the message.
    if (!file->open(QIODevice::ReadOnly))
        co_return ApiErr<Unit>(uploadError(file->errorString()));

    // key first; a form field named "key" replaces its value in place; the file last.
    QList<std::pair<QString, QString>> fields{{QStringLiteral("key"), ticket.key}};
    for (const auto &[name, value] : std::as_const(ticket.formFields)) {
        // For example, ticket key k1 with fields policy=p and key=k2 gives key=k2 followed by
        // policy=p.
        if (name == QLatin1String("key"))
            fields.first().second = value;
        else
            fields.append({name, value});
    }
    const qsizetype slash = ticket.key.lastIndexOf(QLatin1Char('/'));
    // The part's filename is the key's last segment, so user/a/song.mp3 gives song.mp3. The MIME
    // type is taken from the extension alone and falls back to application/octet-stream when it is
    // unknown or the name is empty.
    const QString partFileName = slash < 0 ? ticket.key : ticket.key.mid(slash + 1);
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(partFileName, QMimeDatabase::MatchExtension);
    const QByteArray contentType = mime.isValid() && !mime.isDefault() && !partFileName.isEmpty()
        ? mime.name().toUtf8()
        : QByteArrayLiteral("application/octet-stream");

    auto form = std::make_shared<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : std::as_const(fields))
        form->append(textPart(name, value));
    QHttpPart filePart;
    filePart.setRawHeader("Content-Disposition",
                          "form-data; name=\"file\"; filename=" + quotedPartName(partFileName));
    filePart.setRawHeader("Content-Type", contentType);
    // Content-Length is the file's size at the moment the form is built.
    filePart.setRawHeader("Content-Length", QByteArray::number(file->size()));
    filePart.setBodyDevice(file.get());
    file->setParent(form.get()); // the form owns the file and streams it
    // The pointer is released only after setParent has handed the file to the form. The form is
    // shared with the request, so it outlives this scope for as long as the send runs.
    file.release();
    form->append(filePart);

    ApiRequest request;
    request.method = "POST";
    request.url = host;
    request.multipart = form;
    request.connectTimeout = storageConnectTimeout;
    request.sendTimeout = storageIdleTimeout;
    request.receiveTimeout = storageIdleTimeout;
    // The post bypasses the header hook, so the session (or the page) it belongs to stops it here.
    request.cancelToken = work->token();
    // Maps bytes sent into the range 0.01 to 0.99; for example, 5 of 10 MB gives 0.01 + 0.98 × 0.5
    // = 0.5. When the total is zero, nothing is reported.
    request.onUploadProgress = [onProgress](qint64 sent, qint64 total) {
        if (total > 0)
            onProgress(0.01 + 0.98 * double(sent) / double(total));
    };
    // A client of its own: neither the bearer token nor the device headers go to the storage host.
    HttpSender storage(QUrl(), m_clock);
    QCoro::Task<HttpOutcome> sent = storage.send(std::move(request));
    const HttpOutcome outcome = co_await sent;
    // If the scope ended during the send, the result is a cancellation whatever the outcome, so a
    // late success is not reported.
    if (work->isEnded())
        co_return ApiErr<Unit>(ApiError(ApiErrorType::requestCancelled));
    if (outcome.ok())
        co_return ApiOk(Unit{});
    appLog().w(QStringLiteral("[Upload] storage post failed: %1").arg(transportKindName(outcome.kind)));
    // When there is no response, the body is empty and the message falls back to kUploadFailed.
    const QByteArray body = outcome.response ? outcome.response->rawBody : QByteArray();
    co_return ApiErr<Unit>(uploadError(storageErrorMessage(body)));
}

WorkScopePtr BgmApiService::session() const
{
    return m_client.session();
}

QCoro::Task<ApiResult<UserBgm>> BgmApiService::upload(QString name, QString fileName, QString filePath,
                                                      std::function<void(double)> onProgress, WorkScopePtr owner)
{
    // onProgress is called here without a check, so it must hold a target.
    onProgress(0.0);
    // One account's upload: the file it stored is never registered under the next one.
    const WorkScopePtr session = m_client.session();
    // The child scope ends with the session, and endWith also ties it to the owner, so either
    // ending cancels the current step through work's token.
    const WorkScopePtr work = session->child(QStringLiteral("upload"));
    if (owner)
        work->endWith(owner);
    QCoro::Task<ApiResult<UploadSignResponse>> signing = getUploadSign(fileName, work->token());
    const ApiResult<UploadSignResponse> ticket = co_await signing;
    if (ticket.isErr())
        co_return ApiErr<UserBgm>(ticket.error());
    onProgress(0.01);

    QCoro::Task<ApiResult<Unit>> storing = uploadToOss(ticket.value(), filePath, onProgress, work);
    const ApiResult<Unit> stored = co_await storing;
    if (stored.isErr())
        co_return ApiErr<UserBgm>(stored.error());
    onProgress(0.99);

    // The registration names the stored object by the key it was posted under.
    const QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("audio_key"), ticket.value().key}};
    ApiRequest registration;
    registration.method = "POST";
    registration.path = QLatin1String(userListPath);
    registration.body = ApiClient::encodeJson(body);
    registration.session = session;
    registration.cancelToken = work->token();
    QCoro::Task<ApiResult<ApiResponse>> registering = m_client.send(std::move(registration));
    const ApiResult<ApiResponse> registered = co_await registering;
    if (registered.isErr())
        co_return ApiErr<UserBgm>(registered.error());
    onProgress(1.0);
    // A malformed registration answer becomes an internalServer error, even though the file has
    // already been stored.
    const JsonRead<UserBgm> track = objectBody(&UserBgm::fromJson)(registered.value());
    if (!track)
        co_return ApiErr<UserBgm>(ApiError(ApiErrorType::internalServer, track.error));
    co_return ApiOk(*track.value);
}
