#include "features/device/services/jieli_rcsp/ble/qt_ble_central.h"

#include "shared/core/completer.h"
#include "shared/core/platform_modules.h"
#include "shared/services/clock.h"

#include <QBluetoothAddress>
#include <QBluetoothLocalDevice>
#include <QLowEnergyController>
#include <QLowEnergyService>

#include <algorithm>

namespace {
QString uuidText(const QBluetoothUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

BleCentralAdapterState stateOf(QBluetoothLocalDevice::HostMode mode)
{
    return mode == QBluetoothLocalDevice::HostPoweredOff ? BleCentralAdapterState::off : BleCentralAdapterState::on;
}

const QString notConnectedError = QStringLiteral("设备未连接");
} // namespace

// One remote device on QLowEnergyController; a new controller per connection.
class QtBleRemoteDevice final : public BleRemoteDevice {
public:
    QtBleRemoteDevice(QtBleCentral &central, QString id)
        : BleRemoteDevice(&central), m_central(central), m_id(std::move(id))
    {
    }
    ~QtBleRemoteDevice() override { dropController(); }

    QString id() const override { return m_id; }

    QCoro::Task<BleResult> connectToDevice(std::chrono::milliseconds timeout) override
    {
        const QPointer<QtBleRemoteDevice> self(this);
        dropController();
        QLowEnergyController *controller = QLowEnergyController::createCentral(m_central.deviceInfo(m_id), this);
        if (!controller)
            co_return BleResult::err(QStringLiteral("无法创建 BLE 连接"));
        m_controller = controller;
        QObject::connect(controller, &QLowEnergyController::mtuChanged, this, &BleRemoteDevice::mtuChanged);
        QObject::connect(controller, &QLowEnergyController::stateChanged, this,
                         [this, controller](QLowEnergyController::ControllerState state) {
                             if (controller != m_controller)
                                 return;
                             const bool up = state != QLowEnergyController::UnconnectedState
                                 && state != QLowEnergyController::ConnectingState
                                 && state != QLowEnergyController::ClosingState;
                             if (up == m_up)
                                 return;
                             m_up = up;
                             Q_EMIT connectionStateChanged(up ? BleConnectionState::connected
                                                              : BleConnectionState::disconnected);
                         });

        auto done = Completer<BleResult>::create();
        QObject::connect(controller, &QLowEnergyController::connected, controller,
                         [done] { done->complete(BleResult::ok({})); });
        QObject::connect(controller, &QLowEnergyController::errorOccurred, controller,
                         [done, controller] { done->complete(BleResult::err(controller->errorString())); });
        // Without an adapter the error comes from inside this call.
        controller->connectToDevice();
        const std::optional<BleResult> result = co_await done->wait(m_central.clock(), timeout);
        if (!self)
            co_return BleResult::err(QStringLiteral("连接已取消"));
        if (!result) {
            dropController();
            co_return BleResult::err(QStringLiteral("连接超时"));
        }
        if (result->isErr())
            dropController();
        co_return *result;
    }

    bool isConnected() const override { return m_controller && m_up; }

    QCoro::Task<BleServicesResult> discoverServices() override
    {
        const QPointer<QtBleRemoteDevice> self(this);
        QPointer<QLowEnergyController> controller = m_controller;
        if (!isConnected())
            co_return BleServicesResult::err(notConnectedError);
        qDeleteAll(m_services);
        m_services.clear();

        auto finished = Completer<bool>::create();
        QObject guard;
        QObject::connect(controller, &QLowEnergyController::discoveryFinished, &guard,
                         [finished] { finished->complete(true); });
        QObject::connect(controller, &QLowEnergyController::errorOccurred, &guard,
                         [finished] { finished->complete(false); });
        controller->discoverServices();
        const std::optional<bool> ok = co_await finished->wait(m_central.clock(), QtBleCentral::discoveryTimeout);
        if (!self || !controller || controller != m_controller)
            co_return BleServicesResult::err(notConnectedError);
        if (!ok)
            co_return BleServicesResult::err(QStringLiteral("服务发现超时"));
        if (!*ok)
            co_return BleServicesResult::err(controller->errorString());

        QList<BleGattService> services;
        for (const QBluetoothUuid &uuid : controller->services()) {
            QLowEnergyService *service = controller->createServiceObject(uuid, this);
            if (!service)
                continue;
            const QString serviceUuid = uuidText(uuid);
            m_services.insert(serviceUuid, service);
            QObject::connect(service, &QLowEnergyService::characteristicChanged, this,
                             [this, serviceUuid](const QLowEnergyCharacteristic &c, const QByteArray &value) {
                                 Q_EMIT valueReceived(serviceUuid, uuidText(c.uuid()), value);
                             });
            co_await discoverDetails(service);
            if (!self || controller != m_controller)
                co_return BleServicesResult::err(notConnectedError);
            services.append(describe(serviceUuid, service));
        }
        co_return BleServicesResult::ok(services);
    }

    QCoro::Task<BleResult> setNotifyValue(QString serviceUuid, QString characteristicUuid, bool enabled) override
    {
        QLowEnergyService *service = m_services.value(serviceUuid);
        if (!isConnected() || !service)
            co_return BleResult::err(notConnectedError);
        const QLowEnergyCharacteristic c = service->characteristic(QBluetoothUuid(characteristicUuid));
        const QLowEnergyDescriptor cccd = c.clientCharacteristicConfiguration();
        if (!c.isValid() || !cccd.isValid())
            co_return BleResult::err(QStringLiteral("特征不支持通知: ") + characteristicUuid);
        const QByteArray value = !enabled ? QLowEnergyCharacteristic::CCCDDisable
            : (c.properties() & QLowEnergyCharacteristic::Notify) ? QLowEnergyCharacteristic::CCCDEnableNotification
                                                                   : QLowEnergyCharacteristic::CCCDEnableIndication;
        auto done = Completer<BleResult>::create();
        QObject guard;
        QObject::connect(service, &QLowEnergyService::descriptorWritten, &guard,
                         [done](const QLowEnergyDescriptor &) { done->complete(BleResult::ok({})); });
        QObject::connect(service, &QLowEnergyService::errorOccurred, &guard, [done](QLowEnergyService::ServiceError e) {
            done->complete(BleResult::err(QStringLiteral("通知设置失败 (%1)").arg(int(e))));
        });
        service->writeDescriptor(cccd, value);
        const auto result = co_await done->wait(m_central.clock(), QtBleCentral::operationTimeout);
        co_return result.value_or(BleResult::err(QStringLiteral("通知设置超时")));
    }

    QCoro::Task<BleResult> write(QString serviceUuid, QString characteristicUuid, QByteArray value,
                                 bool withoutResponse) override
    {
        QLowEnergyService *service = m_services.value(serviceUuid);
        if (!isConnected() || !service)
            co_return BleResult::err(notConnectedError);
        const QLowEnergyCharacteristic c = service->characteristic(QBluetoothUuid(characteristicUuid));
        if (!c.isValid())
            co_return BleResult::err(QStringLiteral("特征不存在: ") + characteristicUuid);

        auto done = Completer<BleResult>::create();
        QObject guard;
        QObject::connect(service, &QLowEnergyService::characteristicWritten, &guard,
                         [done](const QLowEnergyCharacteristic &, const QByteArray &) {
                             done->complete(BleResult::ok({}));
                         });
        QObject::connect(service, &QLowEnergyService::errorOccurred, &guard, [done](QLowEnergyService::ServiceError e) {
            done->complete(BleResult::err(QStringLiteral("写入失败 (%1)").arg(int(e))));
        });
        service->writeCharacteristic(c, value,
                                     withoutResponse ? QLowEnergyService::WriteWithoutResponse
                                                     : QLowEnergyService::WriteWithResponse);
        // A write without response is never confirmed; only an error reported at once counts.
        if (withoutResponse)
            co_return done->value().value_or(BleResult::ok({}));
        const auto result = co_await done->wait(m_central.clock(), QtBleCentral::operationTimeout);
        co_return result.value_or(BleResult::err(QStringLiteral("写入超时")));
    }

    QCoro::Task<BleResult> disconnectFromDevice() override
    {
        QPointer<QLowEnergyController> controller = m_controller;
        if (!controller)
            co_return BleResult::ok({});
        if (controller->state() != QLowEnergyController::UnconnectedState) {
            auto down = Completer<bool>::create();
            QObject guard;
            QObject::connect(controller, &QLowEnergyController::disconnected, &guard, [down] { down->complete(true); });
            controller->disconnectFromDevice();
            co_await down->wait(m_central.clock(), QtBleCentral::operationTimeout);
        }
        if (controller && controller == m_controller)
            dropController();
        co_return BleResult::ok({});
    }

    int mtu() const override
    {
        const int value = m_controller ? m_controller->mtu() : -1;
        return value > 0 ? value : 23;
    }

private:
    QCoro::Task<> discoverDetails(QLowEnergyService *service)
    {
        if (service->state() == QLowEnergyService::RemoteServiceDiscovered)
            co_return;
        auto done = Completer<bool>::create();
        QObject guard;
        QObject::connect(service, &QLowEnergyService::stateChanged, &guard, [done](QLowEnergyService::ServiceState s) {
            if (s == QLowEnergyService::RemoteServiceDiscovered)
                done->complete(true);
        });
        QObject::connect(service, &QLowEnergyService::errorOccurred, &guard, [done] { done->complete(false); });
        service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
        // A service whose details cannot be read is listed without characteristics.
        co_await done->wait(m_central.clock(), QtBleCentral::discoveryTimeout);
    }

    static BleGattService describe(const QString &serviceUuid, QLowEnergyService *service)
    {
        BleGattService out{serviceUuid, {}};
        for (const QLowEnergyCharacteristic &c : service->characteristics()) {
            const auto p = c.properties();
            out.characteristics.append(BleGattCharacteristic{
                uuidText(c.uuid()),
                BleCharacteristicProperties{
                    .read = bool(p & QLowEnergyCharacteristic::Read),
                    .write = bool(p & QLowEnergyCharacteristic::Write),
                    .writeWithoutResponse = bool(p & QLowEnergyCharacteristic::WriteNoResponse),
                    .notify = bool(p & QLowEnergyCharacteristic::Notify),
                    .indicate = bool(p & QLowEnergyCharacteristic::Indicate),
                }});
        }
        return out;
    }

    void dropController()
    {
        qDeleteAll(m_services);
        m_services.clear();
        if (m_controller) {
            QLowEnergyController *controller = m_controller;
            m_controller = nullptr;
            controller->disconnect(this);
            if (controller->state() != QLowEnergyController::UnconnectedState)
                controller->disconnectFromDevice();
            controller->deleteLater();
        }
        m_up = false;
    }

    QtBleCentral &m_central;
    QString m_id;
    QPointer<QLowEnergyController> m_controller;
    QHash<QString, QLowEnergyService *> m_services;
    bool m_up = false;
};

QtBleCentral::QtBleCentral(Clock &clock, QObject *parent)
    : BleCentral(parent), m_clock(clock)
{
    m_localDevice = new QBluetoothLocalDevice(this);
    m_adapterState = m_localDevice->isValid() ? stateOf(m_localDevice->hostMode())
                                              : BleCentralAdapterState::unavailable;
    QObject::connect(m_localDevice, &QBluetoothLocalDevice::hostModeStateChanged, this,
                     [this](QBluetoothLocalDevice::HostMode mode) { setAdapterState(stateOf(mode)); });
}

QtBleCentral::~QtBleCentral() = default;

void QtBleCentral::setAdapterState(BleCentralAdapterState state)
{
    if (state == m_adapterState)
        return;
    m_adapterState = state;
    Q_EMIT adapterStateChanged(state);
}

QString QtBleCentral::idOf(const QBluetoothDeviceInfo &info)
{
    // Apple hosts hide addresses behind a per-host UUID.
    return info.deviceUuid().isNull() ? info.address().toString() : info.deviceUuid().toString(QUuid::WithoutBraces);
}

QBluetoothDeviceInfo QtBleCentral::deviceInfo(const QString &id) const
{
    const auto it = m_seen.constFind(id);
    if (it != m_seen.constEnd())
        return *it;
    QBluetoothDeviceInfo info(QBluetoothAddress(id), QString(), 0);
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    return info;
}

BleRemoteDevice *QtBleCentral::device(const QString &id)
{
    QtBleRemoteDevice *&handle = m_handles[id];
    if (!handle)
        handle = new QtBleRemoteDevice(*this, id);
    return handle;
}

void QtBleCentral::setScanning(bool scanning)
{
    if (scanning == m_scanning)
        return;
    m_scanning = scanning;
    Q_EMIT scanningChanged(scanning);
}

QCoro::Task<BleResult> QtBleCentral::startScan(QStringList keywords)
{
    m_keywords = keywords;
    if (m_agent && m_agent->isActive()) {
        setScanning(true);
        co_return BleResult::ok({});
    }
    if (!m_agent) {
        m_agent = new QBluetoothDeviceDiscoveryAgent(this);
        m_agent->setLowEnergyDiscoveryTimeout(0); // until stopped
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this, &QtBleCentral::onDeviceSeen);
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
                         [this](const QBluetoothDeviceInfo &info) { onDeviceSeen(info); });
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this, &QtBleCentral::onScanError);
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::finished, this, [this] { setScanning(false); });
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::canceled, this, [this] { setScanning(false); });
    }
    m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    // Without an adapter the agent reports its error from inside start() and never finishes.
    if (!m_agent->isActive()) {
        const QString error = m_agent->error() != QBluetoothDeviceDiscoveryAgent::NoError
            ? m_agent->errorString()
            : QStringLiteral("扫描未能启动");
        co_return BleResult::err(error);
    }
    setScanning(true);
    co_return BleResult::ok({});
}

QCoro::Task<> QtBleCentral::stopScan()
{
    if (m_agent && m_agent->isActive())
        m_agent->stop();
    setScanning(false);
    co_return;
}

void QtBleCentral::onScanError()
{
    if (!m_scanning)
        return; // reported by startScan itself
    Q_EMIT scanError(m_agent->errorString());
    if (!m_agent->isActive())
        setScanning(false);
}

void QtBleCentral::onDeviceSeen(const QBluetoothDeviceInfo &info)
{
    if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
        return;
    const QString id = idOf(info);
    m_seen.insert(id, info);
    const QString name = info.name();
    if (!m_keywords.isEmpty()
        && std::none_of(m_keywords.begin(), m_keywords.end(),
                        [&](const QString &k) { return !name.isEmpty() && name.contains(k); }))
        return;
    BleScanResult result{id, name, {}, int(info.rssi())};
    for (const quint16 company : info.manufacturerIds())
        result.manufacturerData.insert(company, info.manufacturerData(company));
    Q_EMIT scanResults({result});
}

extern "C" MIRAVO_MODULE_EXPORT BleCentral *miravoMakeBleCentral(Clock &clock)
{
    return new QtBleCentral(clock);
}
