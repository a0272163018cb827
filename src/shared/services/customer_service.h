#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class ProviderContainer;

// The built-in customer-service chat, used when the service's settings give no link.
QString defaultCustomerServiceLink();
// The settings' `wechat_customer_service_link`, else the built-in one.
QString customerServiceLink(ProviderContainer &container);

// Opens the customer-service chat `link` with the system's handler. Only an http or https
// address with a host is handed over; false for anything else, an empty link or a refusal of
// the system. The one place that opens such links, so the profile page, the settings page and
// the popups behave alike.
QCoro::Task<bool> openCustomerServiceLink(ProviderContainer &container, QString link);
