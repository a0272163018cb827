#pragma once

#include "shared/core/api_error.h"
#include "shared/core/api_request.h"
#include "shared/core/json_reader.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QList>

// Runs one call and decodes its answer. A failed call keeps its ApiError; an answer that
// cannot be decoded becomes internalServer with the reason as its message. Never throws.
// `decode` takes the ApiResponse and gives a JsonRead<T>.
template<typename T, typename Decode>
QCoro::Task<ApiResult<T>> tryApiCall(QCoro::Task<ApiResult<ApiResponse>> call, Decode decode)
{
    ApiResult<ApiResponse> result = co_await std::move(call);
    if (result.isErr())
        co_return ApiErr<T>(result.error());
    JsonRead<T> read = decode(result.value());
    if (!read)
        co_return ApiErr<T>(ApiError(ApiErrorType::internalServer, read.error));
    co_return ApiOk<T>(std::move(*read.value));
}

// Decodes the body as a JSON object with `fromJson`.
template<typename T>
auto objectBody(JsonRead<T> (*fromJson)(const QJsonObject &))
{
    return [fromJson](const ApiResponse &response) -> JsonRead<T> {
        if (!response.body.isObject())
            return {std::nullopt, QStringLiteral("the answer is not a JSON object")};
        return fromJson(response.body.toObject());
    };
}

// Decodes the body as a JSON array of objects, each read with `fromJson` in order; a null or
// empty body is an empty list. The first element that does not read fails the whole answer.
template<typename T>
auto arrayBody(JsonRead<T> (*fromJson)(const QJsonObject &))
{
    return [fromJson](const ApiResponse &response) -> JsonRead<QList<T>> {
        if (!response.body.isArray()) {
            const QByteArray raw = response.rawBody.trimmed();
            if (raw.isEmpty() || raw == "null")
                return {QList<T>(), {}};
            return {std::nullopt, QStringLiteral("the answer is not a list")};
        }
        QList<T> items;
        const QJsonArray array = response.body.toArray();
        items.reserve(array.size());
        for (const QJsonValue &element : array) {
            if (!element.isObject())
                return {std::nullopt, QStringLiteral("an element of the list is not an object")};
            JsonRead<T> read = fromJson(element.toObject());
            if (!read)
                return {std::nullopt, read.error};
            items.append(std::move(*read.value));
        }
        return {std::move(items), {}};
    };
}
