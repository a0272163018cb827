#pragma once

#include "features/music/models/bgm_records.h"
#include "shared/core/api_error.h"
#include "shared/core/provider_container.h"
#include "shared/core/work_scope.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class ApiClient;
class WorkScope;
class Clock;

// The music catalogue of the service, the user's own tracks and their upload.
class BgmApiService {
public:
    static constexpr auto categoriesPath = "/api/v1/bgm/categories";
    static constexpr auto listPath = "/api/v1/bgm";
    static constexpr auto userListPath = "/api/v1/user-bgm";
    static constexpr auto signPath = "/api/v1/upload/sign";
    static constexpr int pageSize = 20;
    // The storage post: connecting, without upload progress, and waiting for the answer.
    static constexpr std::chrono::milliseconds storageConnectTimeout{10000};
    static constexpr std::chrono::milliseconds storageIdleTimeout{30000};

    BgmApiService(ApiClient &client, Clock &clock) : m_client(client), m_clock(clock) {}
    // The signed-in session the requests go out in: the account's own tracks belong to it.
    WorkScopePtr session() const;

    QCoro::Task<ApiResult<QList<BgmCategory>>> getCategories();
    QCoro::Task<ApiResult<FeaturedBgmListResponse>> getList(QString categoryId, std::optional<QString> nextCursor = {});
    // `keyword` is always sent, an empty one too.
    QCoro::Task<ApiResult<FeaturedBgmListResponse>> search(QString keyword, std::optional<QString> nextCursor = {});
    QCoro::Task<ApiResult<UserBgmListResponse>> getUserList(std::optional<QString> keyword = {},
                                                            std::optional<QString> nextCursor = {});
    // An id that could leave the path ("", ".", "..", or holding "/") is refused without a request.
    QCoro::Task<ApiResult<Unit>> deleteTrack(QString id);
    // Ticket, storage post of the file (streamed from disk), registration. `onProgress` gets 0.0,
    // 0.01, the share of the form sent, 0.99 and 1.0 in this order. The upload is the session's;
    // with an `owner` (the page that asked for it) it also stops where it stands when that ends.
    QCoro::Task<ApiResult<UserBgm>> upload(QString name, QString fileName, QString filePath,
                                           std::function<void(double)> onProgress,
                                           std::shared_ptr<WorkScope> owner = {});

    // The storage host must not be reached less safely than the service: https, or http only
    // while the service itself is spoken to over http (local builds and tests).
    static bool storageHostAllowed(const QUrl &host, const QUrl &serviceBase);
    // The text of the first <Message>…</Message> on one line of a storage answer, or "上传失败".
    static QString storageErrorMessage(const QByteArray &body);

private:
    QCoro::Task<ApiResult<UploadSignResponse>> getUploadSign(QString fileName, CancelToken cancel);
    QCoro::Task<ApiResult<Unit>> uploadToOss(UploadSignResponse ticket, QString filePath,
                                             std::function<void(double)> onProgress, std::shared_ptr<WorkScope> work);

    ApiClient &m_client;
    Clock &m_clock;
};

extern const Provider<BgmApiService> bgmApiServiceProvider;
