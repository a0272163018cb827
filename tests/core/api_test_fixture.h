#pragma once

#include "features/auth/services/token_storage.h"
#include "shared/core/api_client.h"
#include "shared/models/device_info.h"
#include "support/fake_platform.h"
#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/manual_clock.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>

// An ApiClient wired to an in-process stand-in service, with a manual clock and fake stores.
struct ApiFixture {
    ManualClock clock;
    FakeService service{&clock};
    MemoryKeyValueStore prefs;
    FakeSecretStore secrets;
    TokenStorage tokens{prefs, secrets};
    std::shared_ptr<DeviceInfo> deviceInfo = std::make_shared<DeviceInfo>();
    std::unique_ptr<ApiClient> client;

    ApiFixture()
    {
        if (!service.start())
            qFatal("stand-in service did not start");
    }

    ApiClient &api()
    {
        if (!client)
            client = std::make_unique<ApiClient>(deviceInfo, tokens, clock, service.baseUrl());
        return *client;
    }

    // Signs in with a fresh pair from the service.
    void signIn(const QString &user = QStringLiteral("u1"))
    {
        const auto [access, refresh] = service.issueTokenPair(user);
        QCoro::waitFor(tokens.saveTokens({access, refresh}));
    }
};
