#include "features/device/providers/device_connection.h"

#include "features/device/services/jieli_rcsp/ble/qt_ble_central.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"

DeviceConnection::DeviceConnection(BleCentral &central, Clock &clock, JieliRcspService::SecretsLoader secrets,
                                   QObject *parent)
    : QObject(parent), m_central(central), m_clock(clock), m_secrets(std::move(secrets))
{
}

JieliRcspService &DeviceConnection::shared()
{
    if (!m_shared)
        m_shared = std::make_unique<JieliRcspService>(m_central, m_clock, m_secrets);
    return *m_shared;
}

std::unique_ptr<JieliRcspService> DeviceConnection::create(QObject *parent) const
{
    return std::make_unique<JieliRcspService>(m_central, m_clock, m_secrets, parent);
}

const Provider<BleCentral> bleCentralProvider{"bleCentralProvider", [](ProviderContainer &c) {
                                                  return std::shared_ptr<BleCentral>(
                                                      std::make_shared<QtBleCentral>(c.read(clockProvider)));
                                              }};

const Provider<DeviceConnection> deviceConnectionProvider{
    "deviceConnectionProvider", [](ProviderContainer &c) {
        return std::make_shared<DeviceConnection>(c.read(bleCentralProvider), c.read(clockProvider));
    }};
