#pragma once

#include "features/orders/models/order_models.h"
#include "features/orders/providers/payment_notifier.h"
#include "features/orders/services/payment_service.h"
#include "features/profile/providers/profile_notifier.h"
#include "shared/core/router.h"
#include "shared/services/toaster.h"
#include "shared/services/wechat_sdk.h"
#include "support/app_fixture.h"
#include "support/fake_order_routes.h"
#include "support/fake_toaster.h"
#include "support/fake_wechat_sdk.h"

#include <QJsonArray>

using namespace std::chrono_literals;

// A signed-in application against the stand-in's order routes, with a WeChat that pays on the
// manual clock as scripted.
struct OrderFixture : AppFixture {
    static constexpr auto ordersPath = "/api/v1/orders";
    FakeOrderRoutes *orders = FakeOrderRoutes::install(service, &clock);
    std::shared_ptr<FakeWechatSdk> wechat = std::make_shared<FakeWechatSdk>();
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    QString user = QStringLiteral("u13800000000");

    OrderFixture()
    {
        wechat->clock = &clock;
        container.overrideWith<WechatSdk>(wechatSdkProvider, wechat);
        container.overrideWith<Toaster>(toasterProvider, toaster);
        signedIn();
        enableAdsTrack();
        router().go(QStringLiteral("/home"));
    }

    Router &router() { return container.read(routerProvider); }

    static DubbingPackageConfig offer(int index = 1)
    {
        return *DubbingPackageConfig::fromJson(FakeOrderRoutes::devOffers().at(index)).value;
    }

    // The WeChat answer to the next payment: `code` after `after` on the clock.
    void payAnswers(std::optional<int> code, std::chrono::milliseconds after = 0ms, std::optional<QString> text = {})
    {
        wechat->payScripts.append({WechatPayLaunch::launched, FakeWechatSdk::payResponse(code, std::move(text)), after});
    }

    // Status answers of the next queries (see FakeOrderRoutes::scriptStatuses).
    void statuses(const QStringList &words) { orders->scriptStatuses(words); }

    int statusQueries() const
    {
        int n = 0;
        for (const FakeRequest &request : service.requests("GET", QLatin1String(ordersPath)))
            n += request.hasQuery(QStringLiteral("trade_no")) ? 1 : 0;
        return n;
    }
    int ordersCreated() const { return service.count("POST", QLatin1String(ordersPath)); }

    // Moves the clock on while the purchase waits for it (the 2 s between status queries,
    // WeChat's answer or its limit), letting every request be answered in between.
    void drive(const std::function<bool()> &done, std::chrono::milliseconds wechatStep = 180s)
    {
        for (int i = 0; i < 200 && !done(); ++i) {
            spinUntil([&] {
                return done() || clock.pendingTimers(2s) > 0 || clock.pendingTimers(180s) > 0;
            });
            if (done())
                return;
            clock.advance(clock.pendingTimers(2s) > 0 ? 2000ms : wechatStep);
        }
    }
};
