#pragma once

#include "shared/core/api_error.h"
#include "shared/core/api_request.h"
#include "shared/core/json_reader.h"

#include <QCoro/QCoroTask>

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
