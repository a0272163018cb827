/*
 * Declares the account service: its endpoint paths and page size as class constants, plus one
 * coroutine per endpoint over a borrowed ApiClient. Other code reaches it through
 * profileApiServiceProvider.
 */
#pragma once

#include "features/orders/models/dubbing_package.h"
#include "features/profile/models/user_profile.h"
#include "shared/core/api_error.h"
#include "shared/core/cancel_token.h"
#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ApiClient;

// The account endpoints: profile, identities, feedback, and the two quota lists.
class ProfileApiService {
public:
    static constexpr auto profilePath = "/api/v1/users/profile";
    static constexpr auto identitiesPath = "/api/v1/user/identities";
    static constexpr auto feedbackPath = "/api/v1/users/feedback";
    static constexpr auto packagesPath = "/api/v1/dubbing-packages";
    static constexpr auto consumptionsPath = "/api/v1/dubbing-packages/consumptions";
    // Items asked for per page by both the package list and the consumption list.
    static constexpr int pageSize = 20;

    // Only a reference is kept; the client is not owned and must stay alive as long as the
    // service.
    explicit ProfileApiService(ApiClient &client) : m_client(client) {}

    QCoro::Task<ApiResult<UserProfile>> getProfile();
    // One `provider` key per name; no key at all for an empty list (all identities).
    QCoro::Task<ApiResult<QList<Identity>>> getIdentities(QStringList providers);
    QCoro::Task<ApiResult<Unit>> submitFeedback(QString content, std::optional<CancelToken> cancel = {});
    QCoro::Task<ApiResult<UserDubbingPackageListResponse>> getUserDubbingPackages(
        std::optional<QString> nextCursor = {});
    // An empty cursor is sent as no cursor, which asks for the first page.
    QCoro::Task<ApiResult<DubbingConsumptionListResponse>> getConsumptions(QString userPackageId,
                                                                           std::optional<QString> nextCursor = {});

private:
    ApiClient &m_client;
};

extern const Provider<ProfileApiService> profileApiServiceProvider;
