/*
 * Picks the customer-service link, using the app setting's link or the build-time one when that is
 * empty. It opens a link through the URL launcher only after checking that it is a web address.
 */
#include "shared/services/customer_service.h"

#include "shared/core/provider_container.h"
#include "shared/providers/app_setting_provider.h"
#include "shared/services/url_launcher.h"
#include "utils/logger.h"

#include "build_config.h"

#include <QUrl>

QString defaultCustomerServiceLink()
{
    return QStringLiteral(MIRAVO_CUSTOMER_SERVICE_LINK);
}

QString customerServiceLink(ProviderContainer &container)
{
    const QString link = container.read(appSettingProvider).state().wechatCustomerServiceLink;
    // An empty setting, such as one the service never sent, falls back to the build-time link.
    return link.isEmpty() ? defaultCustomerServiceLink() : link;
}

QCoro::Task<bool> openCustomerServiceLink(ProviderContainer &container, QString link)
{
    // Refused links are logged without their text and never reach the launcher.
    if (!isValidWebUrl(link)) {
        appLog().w(QStringLiteral("[CustomerService] refused a link that is not a web address"));
        co_return false;
    }
    co_return container.read(urlLauncherProvider).openUrl(QUrl(link));
}
