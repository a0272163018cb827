#pragma once

#include "shared/core/api_request.h"

struct DeviceInfo;
class TokenSource;

// Adds the bearer token and the description of this computer to every request. Reads the
// shared DeviceInfo and the stored token at the moment the request leaves, so values the
// boot sequence fills later reach later requests.
class ApiHeaderInterceptor {
public:
    ApiHeaderInterceptor(const DeviceInfo &deviceInfo, const TokenSource &tokens)
        : m_deviceInfo(deviceInfo), m_tokens(tokens)
    {
    }

    void onRequest(ApiRequest &request) const;

private:
    const DeviceInfo &m_deviceInfo;
    const TokenSource &m_tokens;
};
