#pragma once

#include "features/auth/providers/auth_notifier.h"
#include "features/auth/providers/session_providers.h"
#include "features/auth/services/token_storage.h"
#include "shared/core/api_client.h"
#include "shared/core/provider_container.h"
#include "shared/models/device_info.h"
#include "shared/providers/global_providers.h"
#include "shared/services/ads_api_service.h"
#include "shared/services/ocean_engine_sdk_service.h"
#include "shared/services/ocean_engine_tracker.h"
#include "support/await_task.h"
#include "support/fake_auth_routes.h"
#include "support/fake_ocean_engine_channel.h"
#include "support/fake_platform.h"
#include "support/fake_service.h"
#include "support/manual_clock.h"
#include "utils/logger.h"

#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QTest>

#include <algorithm>

// Whether a request of the container's client (its own and its token renewal's) is still out.
// Every request holds a time-out on the clock while it is.
inline bool apiRequestOut(const ProviderContainer &container)
{
    const std::shared_ptr<ApiClient> api = container.existing(apiClientProvider);
    if (!api)
        return false;
    const QList<QNetworkReply *> replies = api->findChildren<QNetworkReply *>();
    return std::any_of(replies.cbegin(), replies.cend(), [](QNetworkReply *reply) { return !reply->isFinished(); });
}

// A provider container wired as the entry wires it, against the in-process stand-in service with
// its sign-in and account routes, a manual clock, in-memory stores and a fake attribution channel.
// The log sinks are silenced for the fixture's life.
struct AppFixture {
    ManualClock clock;
    FakeService service{&clock};
    FakeAuthRoutes *routes = FakeAuthRoutes::install(service);
    std::shared_ptr<MemoryKeyValueStore> prefs = std::make_shared<MemoryKeyValueStore>();
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    std::shared_ptr<FakeOceanEngineChannel> channel = std::make_shared<FakeOceanEngineChannel>();
    QStringList logLines;
    ProviderContainer container; // last: goes first

    AppFixture()
    {
        if (!service.start())
            qFatal("stand-in service did not start");
        appLog().setSink([this](const QString &line) { logLines << line; });
        appLog().setConsoleSink([](const QString &) {});
        container.overrideWith<KeyValueStore>(keyValueStoreProvider, prefs);
        container.overrideWith<SecretStore>(secretStoreProvider, secrets);
        container.overrideWith<Clock>(clockProvider, std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &clock));
        container.overrideWith(deviceInfoProvider, std::make_shared<DeviceInfo>());
        container.overrideWith<OceanEngineChannel>(oceanEngineChannelProvider, channel);
        const QUrl base = service.baseUrl();
        container.overrideWith(apiClientProvider, Provider<ApiClient>::Factory([base](ProviderContainer &c) {
            return std::make_shared<ApiClient>(c.handle(deviceInfoProvider), c.read(tokenSourceProvider),
                                               c.read(clockProvider), base);
        }));
    }
    ~AppFixture()
    {
        appLog().setSink(nullptr);
        appLog().setConsoleSink(nullptr);
    }

    TokenStorage &tokens() { return container.read(tokenStorageProvider); }
    ApiClient &api() { return container.read(apiClientProvider); }
    // Whether a request of the app's client is still out (its reply unfinished).
    bool requestOut() const { return apiRequestOut(container); }
    // Built on first call, which starts the start-up check.
    AuthNotifier &auth() { return container.read(authProvider); }

    // The boot sequence's step: the service track of the attribution events.
    void enableAdsTrack()
    {
        container.read(oceanEngineTrackerProvider).setAdsApi(std::make_shared<AdsApiService>(api()));
    }

    // A pair from the service, stored as an earlier run left it (before the notifier is built).
    TokenPair storeIssuedPair(const QString &user = QStringLiteral("u1"))
    {
        const auto [access, refresh] = service.issueTokenPair(user);
        storePair({access, refresh});
        return {access, refresh};
    }
    void storePair(const TokenPair &pair)
    {
        secrets->values.insert(QLatin1String(TokenStorage::kAccessToken), pair.accessToken);
        secrets->values.insert(QLatin1String(TokenStorage::kRefreshToken), pair.refreshToken);
        secrets->values.insert(QLatin1String(TokenStorage::kUserToken), pair.accessToken);
    }

    // Builds the notifier and waits for its start-up check.
    AuthNotifier &startedAuth()
    {
        AuthNotifier &notifier = auth();
        QCoro::waitFor(notifier.initialized());
        return notifier;
    }

    // Signs in by phone code through the notifier.
    AuthNotifier &signedIn(const QString &phone = QStringLiteral("13800000000"))
    {
        AuthNotifier &notifier = startedAuth();
        QCoro::waitFor(notifier.loginWithPhoneCode(phone, QLatin1String(FakeAuthRoutes::devCode)));
        if (!notifier.isAuthenticated())
            qFatal("sign-in by phone code failed");
        return notifier;
    }
};
