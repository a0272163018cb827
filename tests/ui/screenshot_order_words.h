/*
 * Signs a fixed user in against fake order routes and opens the quota pages in the states the
 * screenshot words name. The constructor installs the order routes and replaces the WeChat SDK
 * provider before any page reads it. Each open first resets the shared account and its order
 * records for that location, queues any packages fault or empty answer ahead of the push, then
 * pushes the page. The paying and selected states act through the providers only after `settle`,
 * once the page is showing.
 */
#pragma once

// The quota pages for the screenshot tool: signed in against the stand-in's order routes, with
// words for the states a route alone does not reach.
//   /purchase-package, purchase-agency, purchase-error, purchase-empty, purchase-paying,
//   purchase-selected (the ¥98 package chosen: the benefits row scrolled),
//   /order-record, order-record-empty, /my-package, /dubbing-consumption (a package with
//   records), consumption-missing (no package id).

#include "features/orders/providers/payment_notifier.h"
#include "features/orders/providers/purchase_package_notifier.h"
#include "features/profile/providers/profile_notifier.h"
#include "shared/core/router.h"
#include "shared/services/wechat_sdk.h"
#include "support/fake_auth_routes.h"
#include "support/fake_order_routes.h"
#include "support/fake_service.h"
#include "support/fake_wechat_sdk.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>

#include <functional>

class ScreenshotOrderWords {
public:
    // One account name keys the auth account, the order records and the consumption page's package
    // id.
    static constexpr auto user = "u13800138000";

    ScreenshotOrderWords(FakeService &service, ProviderContainer &container) : m_service(service), m_container(container)
    {
        m_routes = FakeOrderRoutes::install(service);
        // WeChat is there but never answers, so a purchase stays on its spinner.
        auto wechat = std::make_shared<FakeWechatSdk>();
        wechat->payScripts = QList<FakeWechatSdk::PayScript>(8, FakeWechatSdk::PayScript{});
        container.overrideWith<WechatSdk>(wechatSdkProvider, wechat);
    }

    static bool handles(const QString &location)
    {
        static const QStringList words{"/purchase-package", "purchase-agency",   "purchase-error",
                                       "purchase-empty",    "purchase-paying",   "purchase-selected", "/order-record",
                                       "order-record-empty", "/my-package",      "/dubbing-consumption",
                                       "consumption-missing"};
        return words.contains(location);
    }

    // Opens the location's page of a signed-in user; `settle` waits for the page to show.
    void open(const QString &location, Router &router, const std::function<void()> &settle)
    {
        const QString name = QLatin1String(user);
        FakeAuthRoutes::Account &account = FakeAuthRoutes::install(m_service)->account(name);
        // Set on every open, so an earlier purchase-agency leaves no agency flag on the pages
        // after it.
        account.agency = location == QLatin1String("purchase-agency");
        // Refreshed so the pushed page sees this location's agency flag.
        QCoro::waitFor(m_container.read(profileProvider).refreshProfile());
        // Queued before the push so that the page's own packages request meets the failure or the
        // empty list.
        if (location == QLatin1String("purchase-error"))
            m_service.failNext("GET", QStringLiteral("/api/v1/config/pricing/packages"), 503, QStringLiteral("service_unavailable"));
        if (location == QLatin1String("purchase-empty"))
            m_service.enqueue("GET", QStringLiteral("/api/v1/config/pricing/packages"), FakeReply::json(200, QJsonArray{}));
        // Records are seeded only when absent, so an order-record-empty run is undone by the next
        // location that needs them, and existing records are kept.
        if (location == QLatin1String("order-record-empty"))
            m_routes->records.remove(name);
        else if (!m_routes->records.contains(name))
            m_routes->seedAccount(name);

        // "/purchase-package" starts with '/', not "purchase", so it needs its own test.
        if (location.startsWith(QLatin1String("purchase")) || location == QLatin1String("/purchase-package")) {
            [[maybe_unused]] auto page = router.push(QStringLiteral("/purchase-package"));
            if (location == QLatin1String("purchase-paying")) {
                settle();
                // With no package selected, no payment starts and the page stays as it opened.
                if (const DubbingPackageConfig *selected = m_container.read(purchaseDubbingPackageProvider).selectedPackage())
                    [[maybe_unused]] auto paying = m_container.read(paymentStateProvider).purchaseDubbingPackage(*selected);
            }
            if (location == QLatin1String("purchase-selected")) {
                settle();
                m_container.read(purchaseDubbingPackageProvider).selectPackage(2);
            }
        } else if (location.startsWith(QLatin1String("order-record")) || location == QLatin1String("/order-record")) {
            [[maybe_unused]] auto page = router.push(QStringLiteral("/order-record"));
        } else if (location == QLatin1String("/my-package")) {
            [[maybe_unused]] auto page = router.push(QStringLiteral("/my-package"));
        } else if (location == QLatin1String("/dubbing-consumption")) {
            // The id is "up-u13800138000-1"; consumption-missing pushes the same route with no id.
            [[maybe_unused]] auto page = router.pushNamed(QStringLiteral("dubbingConsumption"),
                                                          QStringLiteral("up-%1-1").arg(name));
        } else if (location == QLatin1String("consumption-missing")) {
            [[maybe_unused]] auto page = router.pushNamed(QStringLiteral("dubbingConsumption"));
        }
    }

private:
    FakeService &m_service;
    ProviderContainer &m_container;
    FakeOrderRoutes *m_routes = nullptr;
};
