#include "features/device/providers/device_connection.h"

#include "features/device/services/jieli_rcsp/ble/qt_ble_central.h"
#include "shared/core/completer.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "utils/logger.h"

#include <QPointer>

namespace {

// Completes `closed` with true once the link is let go; stops early when the limit has
// completed it first.
QCoro::Task<> closeSharedForExit(QPointer<JieliRcspService> service, Clock *clock, std::shared_ptr<Completer<bool>> closed)
{
    if (service && service->isFileTransferring()) {
        appLog().i(QStringLiteral("[DeviceConnection] 退出时取消文件传输"));
        QCoro::Task<> cancelling = service->cancelFileTransfer();
        co_await cancelling;
        if (closed->isCompleted())
            co_return;
        QCoro::Task<> pause = clock->sleep(DeviceConnection::exitCancelPause);
        co_await pause;
    }
    if (service && !closed->isCompleted()) {
        QCoro::Task<> disconnecting = service->disconnect();
        co_await disconnecting;
    }
    closed->complete(true);
}

QCoro::Task<> reportExitClose(std::shared_ptr<Completer<bool>> closed, Clock *clock, std::chrono::milliseconds limit,
                              std::function<void()> done)
{
    QCoro::Task<std::optional<bool>> waiting = closed->wait(*clock, limit);
    if (!co_await waiting) {
        appLog().w(QStringLiteral("[DeviceConnection] 退出时断开设备超时"));
        closed->complete(false);
    }
    if (done)
        done();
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
    if (!m_shared || m_shared->connectionState() == UdiskConnectionState::disconnected) {
        if (done)
            done();
        return;
    }
    const auto closed = Completer<bool>::create();
    [[maybe_unused]] auto closing = closeSharedForExit(m_shared.get(), &m_clock, closed);
    [[maybe_unused]] auto reporting = reportExitClose(closed, &m_clock, limit, std::move(done));
}

const Provider<BleCentral> bleCentralProvider{"bleCentralProvider", [](ProviderContainer &c) {
                                                  return std::shared_ptr<BleCentral>(
                                                      std::make_shared<QtBleCentral>(c.read(clockProvider)));
                                              }};

const Provider<DeviceConnection> deviceConnectionProvider{
    "deviceConnectionProvider", [](ProviderContainer &c) {
        return std::make_shared<DeviceConnection>(c.read(bleCentralProvider), c.read(clockProvider));
    }};
