/*
 * Builds the catalogue's HTTP requests and turns the answers into typed results through
 * tryApiCall. getSpeakers is the one query for voices, by category, cursor or id list.
 * getSpeakerDetail reuses it with a single id, and getCategories reads a bare JSON array.
 */
#include "features/speaker/services/speaker_api_service.h"

#include "shared/core/api_client.h"
#include "shared/core/try_api_call.h"
#include "shared/providers/global_providers.h"

// The service is built on the ApiClient the container holds for apiClientProvider.
const Provider<SpeakerApiService> speakerApiServiceProvider{"speakerApiServiceProvider", [](ProviderContainer &c) {
    return std::make_shared<SpeakerApiService>(c.read(apiClientProvider));
}};

QCoro::Task<ApiResult<SpeakerListResponse>> SpeakerApiService::getSpeakers(std::optional<QString> categoryId,
                                                                           QList<int> ids,
                                                                           std::optional<QString> nextCursor,
                                                                           int pageSize)
{
    // page_size is always sent, then one "ids" pair per id in list order; e.g. ids [4, 9] with
    // size 2 give the pairs page_size 2, ids 4, ids 9.
    QueryList query{{QStringLiteral("page_size"), QString::number(pageSize)}};
    for (const int id : ids)
        query.append({QStringLiteral("ids"), QString::number(id)});
    // An empty category id or cursor is left out, just like an absent one.
    if (categoryId && !categoryId->isEmpty())
        query.append({QStringLiteral("category_id"), *categoryId});
    if (nextCursor && !nextCursor->isEmpty())
        query.append({QStringLiteral("next_cursor"), *nextCursor});
    co_return co_await tryApiCall<SpeakerListResponse>(m_client.get(QLatin1String(speakersPath), query),
                                                       objectBody(&SpeakerListResponse::fromJson));
}

QCoro::Task<ApiResult<QList<SpeakerCategory>>> SpeakerApiService::getCategories()
{
    co_return co_await tryApiCall<QList<SpeakerCategory>>(
        m_client.get(QLatin1String(categoriesPath)), [](const ApiResponse &response) -> JsonRead<QList<SpeakerCategory>> {
            // One item that is not an object or fails to read rejects the whole list with that
            // reason.
            if (response.body.isArray()) {
                QList<SpeakerCategory> categories;
                for (const QJsonValue &item : response.body.toArray()) {
                    if (!item.isObject())
                        return {std::nullopt, QStringLiteral("a category is not an object")};
                    JsonRead<SpeakerCategory> read = SpeakerCategory::fromJson(item.toObject());
                    if (!read)
                        return {std::nullopt, read.error};
                    categories.append(*read.value);
                }
                return {categories, {}};
            }
            // A body that is not an array but is empty or the literal null reads as no categories
            // rather than an error; any other body is a read error.
            const QByteArray raw = response.rawBody.trimmed();
            if (raw.isEmpty() || raw == "null")
                return {QList<SpeakerCategory>(), {}};
            return {std::nullopt, QStringLiteral("the answer is not a list of categories")};
        });
}

namespace {
ApiError speakerNotFound()
{
    return ApiError(ApiErrorType::notFound, QStringLiteral("发音人不存在"));
}
} // namespace

QCoro::Task<ApiResult<Speaker>> SpeakerApiService::getSpeakerDetail(int speakerId)
{
    // Not a braced list inside the co_await: g++ 12 cannot keep its array in the coroutine frame.
    QList<int> ids;
    ids.append(speakerId);
    // Asks for a page of size 1 holding only this id.
    const ApiResult<SpeakerListResponse> page = co_await getSpeakers(std::nullopt, ids, std::nullopt, 1);
    if (page.isErr())
        co_return ApiErr<Speaker>(page.error());
    // A successful but empty page becomes the notFound error, so callers get an error for an
    // unknown id instead of an empty page.
    if (page.value().data.isEmpty())
        co_return ApiErr<Speaker>(speakerNotFound());
    co_return ApiOk(page.value().data.first());
}
