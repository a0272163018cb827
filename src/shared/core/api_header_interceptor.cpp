/*
 * Stamps each outgoing request with its session, the bearer token when one is stored, and the
 * headers describing this computer, reading both sources at call time. setHeader replaces a header
 * of the same name whatever its case, so these values override any the request set itself.
 */
#include "shared/core/api_header_interceptor.h"

#include "shared/core/token_source.h"
#include "shared/models/device_info.h"

namespace {
QByteArray headerBoolText(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}
} // namespace

void ApiHeaderInterceptor::onRequest(ApiRequest &request) const
{
    // Work of several requests gives each the session it began in; a request of an ended session
    // never goes out.
    if (!request.session)
        request.session = m_tokens.session();
    const QString access = m_tokens.accessToken();
    // With no access token the Authorization header is left as the request had it, not removed.
    if (!access.isEmpty())
        request.setHeader("Authorization", "Bearer " + access.toLatin1());
    const DeviceInfo &d = m_deviceInfo;
    request.setHeader("X-Platform", safeHeaderValue(QStringLiteral("windows")));
    request.setHeader("X-App-Version", safeHeaderValue(d.appVersion));
    request.setHeader("X-App-Channel", safeHeaderValue(QStringLiteral("corvane")));
    request.setHeader("X-Device-Model", safeHeaderValue(d.model));
    request.setHeader("X-Device-Manufacturer", QByteArray(""));
    request.setHeader("X-Device-Os-Version", safeHeaderValue(d.osVersion));
    request.setHeader("X-Device-Is-Emulator", headerBoolText(false));
    request.setHeader("X-Device-Is-Rooted", headerBoolText(false));
    request.setHeader("X-Device-Has-Proxy", headerBoolText(d.hasProxy));
    request.setHeader("X-Device-Name", safeHeaderValue(d.deviceName));
    request.setHeader("X-Device-Product-Name", safeHeaderValue(d.productName));
}
