#pragma once

#include "features/speaker/models/speaker.h"
#include "shared/core/api_error.h"
#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class ApiClient;

// The voice catalogue of the service.
class SpeakerApiService {
public:
    static constexpr auto speakersPath = "/api/v1/speakers";
    static constexpr auto categoriesPath = "/api/v1/speakers/categories";
    static constexpr int defaultPageSize = 20;

    explicit SpeakerApiService(ApiClient &client) : m_client(client) {}

    // One page of voices: of a category, or the given ids (sent as one "ids" key each).
    QCoro::Task<ApiResult<SpeakerListResponse>> getSpeakers(std::optional<QString> categoryId = {},
                                                            QList<int> ids = {},
                                                            std::optional<QString> nextCursor = {},
                                                            int pageSize = defaultPageSize);
    // In the service's order; a null answer is an empty list.
    QCoro::Task<ApiResult<QList<SpeakerCategory>>> getCategories();
    // One voice by id (a page of one); notFound "发音人不存在" when the service has none.
    QCoro::Task<ApiResult<Speaker>> getSpeakerDetail(int speakerId);

private:
    ApiClient &m_client;
};

extern const Provider<SpeakerApiService> speakerApiServiceProvider;
