#include "features/device/providers/device_connection.h"

#include "features/device/services/jieli_rcsp/ble/qt_ble_central.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "utils/logger.h"

#include <QPointer>

namespace {

struct DeviceExitClose {
    bool finished = false;
    std::function<void()> done;
    void finish()
    {
        if (finished)
            return;
        finished = true;
        if (done)
            done();
    }
};

QCoro::Task<> closeSharedForExit(QPointer<JieliRcspService> service, Clock *clock, std::shared_ptr<DeviceExitClose> state)
{
    if (service && service->isFileTransferring()) {
        appLog().i(QStringLiteral("[DeviceConnection] 退出时取消文件传输"));
        QCoro::Task<> cancelling = service->cancelFileTransfer();
        co_await cancelling;
        if (state->finished)
            co_return;
        QCoro::Task<> pause = clock->sleep(DeviceConnection::exitCancelPause);
        co_await pause;
    }
    if (service && !state->finished) {
        QCoro::Task<> disconnecting = service->disconnect();
        co_await disconnecting;
    }
    state->finish();
}

} // namespace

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

void DeviceConnection::closeForExit(std::chrono::milliseconds limit, std::function<void()> done)
{
    auto state = std::make_shared<DeviceExitClose>();
    state->done = std::move(done);
    if (!m_shared || m_shared->connectionState() == UdiskConnectionState::disconnected) {
        state->finish();
        return;
    }
    m_clock.singleShot(limit, this, [state] {
        if (!state->finished)
            appLog().w(QStringLiteral("[DeviceConnection] 退出时断开设备超时"));
        state->finish();
    });
    [[maybe_unused]] auto task = closeSharedForExit(m_shared.get(), &m_clock, state);
}

const Provider<BleCentral> bleCentralProvider{"bleCentralProvider", [](ProviderContainer &c) {
                                                  return std::shared_ptr<BleCentral>(
                                                      std::make_shared<QtBleCentral>(c.read(clockProvider)));
                                              }};

const Provider<DeviceConnection> deviceConnectionProvider{
    "deviceConnectionProvider", [](ProviderContainer &c) {
        return std::make_shared<DeviceConnection>(c.read(bleCentralProvider), c.read(clockProvider));
    }};
