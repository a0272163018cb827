/*
 * Implements a Bluetooth LE central on QtBluetooth. QtBleCentral follows the local adapter's power
 * state and runs an LE discovery scan that lasts until stopped. The scan records every LE device
 * it sees and emits the ones that pass the keyword filter. It hands out one QtBleRemoteDevice per
 * device id, and each remote device makes a fresh link controller on every connect through the
 * central's factory; by default that is QtLowEnergyLink, which wraps QLowEnergyController and its
 * service objects. Device operations connect completers to controller signals, start the platform
 * call, then await the completer under a clock timeout inside the controller's WorkScope. Notify
 * and write work only on services whose details discoverServices has read, because only those are
 * kept in the link's service table.
 */
#include "features/device/services/jieli_rcsp/ble/qt_ble_central.h"

#include "shared/core/completer.h"
#include "shared/core/platform_modules.h"
#include "shared/services/clock.h"

#include <QBluetoothAddress>
#include <QBluetoothLocalDevice>
#include <QLowEnergyController>
#include <QLowEnergyService>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace {
// Gives the key used for every UUID in this file: no braces and lower case. The strings listed by
// services() are therefore the same keys that readDetails stores in m_services.
QString uuidText(const QBluetoothUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

// Only HostPoweredOff counts as off; every other host mode maps to on.
BleCentralAdapterState stateOf(QBluetoothLocalDevice::HostMode mode)
{
    return mode == QBluetoothLocalDevice::HostPoweredOff ? BleCentralAdapterState::off : BleCentralAdapterState::on;
}

// Refusal text shared by the link and the remote device for a missing service or controller.
const QString notConnectedError = QStringLiteral("设备未连接");
} // namespace

// QLowEnergyController and its service objects behind the central's link seam.
class QtLowEnergyLink final : public BleLinkController {
public:
    // The controller is created as a child of this link, so deleting the link deletes it. Its
    // signals are forwarded as the seam's signals; the error code is dropped and the controller
    // state is mapped to the seam's four states.
    QtLowEnergyLink(const QBluetoothDeviceInfo &info, QObject *parent)
        : BleLinkController(parent), m_controller(QLowEnergyController::createCentral(info, this))
    {
        QObject::connect(m_controller, &QLowEnergyController::connected, this, &BleLinkController::connected);
        QObject::connect(m_controller, &QLowEnergyController::disconnected, this, &BleLinkController::disconnected);
        QObject::connect(m_controller, &QLowEnergyController::errorOccurred, this,
                         [this] { Q_EMIT errorOccurred(); });
        QObject::connect(m_controller, &QLowEnergyController::stateChanged, this,
                         [this](QLowEnergyController::ControllerState state) { Q_EMIT stateChanged(stateOf(state)); });
        QObject::connect(m_controller, &QLowEnergyController::mtuChanged, this, &BleLinkController::mtuChanged);
        QObject::connect(m_controller, &QLowEnergyController::discoveryFinished, this,
                         &BleLinkController::discoveryFinished);
    }

    State state() const override { return stateOf(m_controller->state()); }
    QString errorString() const override { return m_controller->errorString(); }
    int mtu() const override { return m_controller->mtu(); }
    void connectToDevice() override { m_controller->connectToDevice(); }
    void disconnectFromDevice() override { m_controller->disconnectFromDevice(); }

    // The old service objects are deleted before a new discovery, so readDetails builds fresh ones
    // for the new listing and no stale object answers for a uuid.
    void discoverServices() override
    {
        qDeleteAll(m_services);
        m_services.clear();
        m_controller->discoverServices();
    }

    QStringList services() const override
    {
        QStringList uuids;
        for (const QBluetoothUuid &uuid : m_controller->services())
            uuids.append(uuidText(uuid));
        return uuids;
    }

    // Answers only through detailsRead. It reports false at once when the controller has no such
    // service and true at once when the details are already known; otherwise it reports true
    // later, when the service reaches RemoteServiceDiscovered. The service object is created once
    // per uuid and cached, and each of its signals is re-emitted tagged with that uuid so that
    // waiters can filter by service.
    void readDetails(const QString &uuid) override
    {
        QLowEnergyService *service = m_services.value(uuid);
        if (!service) {
            service = m_controller->createServiceObject(QBluetoothUuid(uuid), this);
            if (!service) {
                Q_EMIT detailsRead(uuid, false);
                return;
            }
            m_services.insert(uuid, service);
            QObject::connect(service, &QLowEnergyService::characteristicChanged, this,
                             [this, uuid](const QLowEnergyCharacteristic &c, const QByteArray &value) {
                                 Q_EMIT characteristicChanged(uuid, uuidText(c.uuid()), value);
                             });
            QObject::connect(service, &QLowEnergyService::descriptorWritten, this,
                             [this, uuid] { Q_EMIT descriptorWritten(uuid); });
            QObject::connect(service, &QLowEnergyService::characteristicWritten, this,
                             [this, uuid] { Q_EMIT characteristicWritten(uuid); });
            QObject::connect(service, &QLowEnergyService::errorOccurred, this,
                             [this, uuid](QLowEnergyService::ServiceError e) { Q_EMIT serviceError(uuid, int(e)); });
            QObject::connect(service, &QLowEnergyService::stateChanged, this,
                             [this, uuid](QLowEnergyService::ServiceState state) {
                                 // Only the discovered state is signalled here; a failed discovery
                                 // shows up through the errorOccurred forwarding above as
                                 // serviceError.
                                 if (state == QLowEnergyService::RemoteServiceDiscovered)
                                     Q_EMIT detailsRead(uuid, true);
                             });
        }
        if (service->state() == QLowEnergyService::RemoteServiceDiscovered) {
            Q_EMIT detailsRead(uuid, true);
            return;
        }
        // Lists characteristics and descriptors without reading their values.
        service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
    }

    // Empty for a uuid that readDetails never created. Otherwise there is one entry per
    // characteristic, with Qt's property flags split into the seam's booleans.
    QList<BleGattCharacteristic> characteristics(const QString &uuid) const override
    {
        QList<BleGattCharacteristic> out;
        const QLowEnergyService *service = m_services.value(uuid);
        if (!service)
            return out;
        for (const QLowEnergyCharacteristic &c : service->characteristics()) {
            const auto p = c.properties();
            out.append(BleGattCharacteristic{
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

    // Returns a refusal text, or nullopt once the descriptor write is queued; the result arrives
    // later as descriptorWritten or serviceError. A characteristic that supports Notify gets the
    // notification value even if it also supports Indicate, and indication is chosen only when
    // Notify is absent.
    std::optional<QString> writeNotify(const QString &serviceUuid, const QString &characteristicUuid,
                                       bool enabled) override
    {
        QLowEnergyService *service = m_services.value(serviceUuid);
        if (!service)
            return notConnectedError;
        const QLowEnergyCharacteristic c = service->characteristic(QBluetoothUuid(characteristicUuid));
        const QLowEnergyDescriptor cccd = c.clientCharacteristicConfiguration();
        // A characteristic without a client configuration descriptor cannot be subscribed, so both
        // must be valid.
        if (!c.isValid() || !cccd.isValid())
            return QStringLiteral("特征不支持通知: ") + characteristicUuid;
        const QByteArray value = !enabled ? QLowEnergyCharacteristic::CCCDDisable
            : (c.properties() & QLowEnergyCharacteristic::Notify) ? QLowEnergyCharacteristic::CCCDEnableNotification
                                                                   : QLowEnergyCharacteristic::CCCDEnableIndication;
        service->writeDescriptor(cccd, value);
        return std::nullopt;
    }

    // Refuses at once for an unknown service or characteristic. Otherwise it queues the write and
    // any answer comes later through characteristicWritten or serviceError.
    std::optional<QString> writeCharacteristic(const QString &serviceUuid, const QString &characteristicUuid,
                                               const QByteArray &value, bool withoutResponse) override
    {
        QLowEnergyService *service = m_services.value(serviceUuid);
        if (!service)
            return notConnectedError;
        const QLowEnergyCharacteristic c = service->characteristic(QBluetoothUuid(characteristicUuid));
        if (!c.isValid())
            return QStringLiteral("特征不存在: ") + characteristicUuid;
        service->writeCharacteristic(c, value,
                                     withoutResponse ? QLowEnergyService::WriteWithoutResponse
                                                     : QLowEnergyService::WriteWithResponse);
        return std::nullopt;
    }

private:
    // Every state not listed here counts as up, including the discovery states, so a link in the
    // middle of service discovery still reads as connected.
    static State stateOf(QLowEnergyController::ControllerState state)
    {
        switch (state) {
        case QLowEnergyController::UnconnectedState:
            return State::unconnected;
        case QLowEnergyController::ConnectingState:
            return State::connecting;
        case QLowEnergyController::ClosingState:
            return State::closing;
        default:
            return State::up;
        }
    }

    QLowEnergyController *m_controller;
    // Service objects keyed by uuidText and owned by this link; readDetails fills the table and
    // discoverServices empties it.
    QHash<QString, QLowEnergyService *> m_services;
};

// One remote device on a link controller; a new controller per connect. Everything a connect
// waits for on its controller waits within that controller's scope, which ends when a newer
// connect or a disconnect drops the controller: the wait ends at once and touches nothing of the
// newer controller.
class QtBleRemoteDevice final : public BleRemoteDevice {
public:
    QtBleRemoteDevice(QtBleCentral &central, QString id)
        : BleRemoteDevice(&central), m_central(central), m_id(std::move(id))
    {
    }
    // Dropping here ends any wait still pending in the link scope and lets go of the controller
    // before the device goes.
    ~QtBleRemoteDevice() override { dropController(); }

    QString id() const override { return m_id; }

    // Each call first drops the previous controller and its scope, so a connect still waiting on
    // the old one resumes with the cancelled text. Its completer is fed by connected or
    // errorOccurred. A timeout and an error both drop the controller, so only a successful connect
    // leaves m_controller set.
    QCoro::Task<BleResult> connectToDevice(std::chrono::milliseconds timeout) override
    {
        dropController();
        BleLinkController *controller = m_central.makeController(m_id, this);
        if (!controller)
            co_return BleResult::err(QStringLiteral("无法创建 BLE 连接"));
        m_controller = controller;
        // m_link and the local copy name the same scope; dropController ends it.
        const WorkScopePtr link = m_link = WorkScope::create(QStringLiteral("controller"));
        QObject::connect(controller, &BleLinkController::mtuChanged, this, &BleRemoteDevice::mtuChanged);
        // Connection state is emitted only when up changes; m_up filters out repeats, such as the
        // discovery states that all map to up.
        QObject::connect(controller, &BleLinkController::stateChanged, this,
                         [this](BleLinkController::State state) {
                             const bool up = state == BleLinkController::State::up;
                             if (up == m_up)
                                 return;
                             m_up = up;
                             Q_EMIT connectionStateChanged(up ? BleConnectionState::connected
                                                              : BleConnectionState::disconnected);
                         });
        QObject::connect(controller, &BleLinkController::characteristicChanged, this,
                         &BleRemoteDevice::valueReceived);

        auto done = Completer<BleResult>::create();
        // These two connections use the controller as their context, so they disappear together
        // with the controller.
        QObject::connect(controller, &BleLinkController::connected, controller,
                         [done] { done->complete(BleResult::ok({})); });
        QObject::connect(controller, &BleLinkController::errorOccurred, controller,
                         [done, controller] { done->complete(BleResult::err(controller->errorString())); });
        // Without an adapter the error comes from inside this call.
        controller->connectToDevice();
        // wait yields nullopt on timeout and within yields nullopt when the scope ended first. In
        // the result, an empty outer value means the controller was replaced or dropped, and an
        // empty inner value means the wait timed out.
        QCoro::Task<std::optional<BleResult>> waiting = done->wait(m_central.clock(), timeout);
        const std::optional<std::optional<BleResult>> result = co_await within(link, std::move(waiting));
        // A newer connect replaced the controller, or a disconnect dropped it: theirs to handle.
        if (!result)
            co_return BleResult::err(QStringLiteral("连接已取消"));
        if (!*result) {
            dropController();
            co_return BleResult::err(QStringLiteral("连接超时"));
        }
        // A failed connect is dropped here, so isConnected stays false after it.
        if ((*result)->isErr())
            dropController();
        co_return **result;
    }

    // Needs a controller and the last reported state being up; m_up changes only in the
    // stateChanged handler and in dropController.
    bool isConnected() const override { return m_controller && m_up; }

    QCoro::Task<BleServicesResult> discoverServices() override
    {
        // The controller and scope are copied before the first wait, so every later step uses the
        // controller this call started with even if a newer connect replaces m_controller.
        BleLinkController *controller = m_controller;
        const WorkScopePtr link = m_link;
        if (!isConnected())
            co_return BleServicesResult::err(notConnectedError);

        auto finished = Completer<bool>::create();
        // The guard is the connections' context: it is destroyed when the coroutine ends, which
        // cuts the connections so later signals reach nothing.
        QObject guard;
        QObject::connect(controller, &BleLinkController::discoveryFinished, &guard,
                         [finished] { finished->complete(true); });
        QObject::connect(controller, &BleLinkController::errorOccurred, &guard,
                         [finished] { finished->complete(false); });
        controller->discoverServices();
        // Allows at most discoveryTimeout (15 s) for the service listing itself.
        QCoro::Task<std::optional<bool>> listing = finished->wait(m_central.clock(), QtBleCentral::discoveryTimeout);
        const std::optional<std::optional<bool>> ok = co_await within(link, std::move(listing));
        if (!ok)
            co_return BleServicesResult::err(notConnectedError);
        if (!*ok)
            co_return BleServicesResult::err(QStringLiteral("服务发现超时"));
        // The completer got false from errorOccurred, so the controller's own error text is
        // returned.
        if (!**ok)
            co_return BleServicesResult::err(controller->errorString());

        QList<BleGattService> services;
        // Services are read one after another, each under its own discoveryTimeout. With three
        // services the reads can add up to 45 s on top of the listing.
        for (const QString &uuid : controller->services()) {
            // A service whose details cannot be read is listed without characteristics.
            if (!co_await within(link, readDetails(controller, uuid)))
                co_return BleServicesResult::err(notConnectedError);
            // characteristics() reports whatever the cached service object holds, which may be
            // nothing for a service whose read failed.
            services.append(BleGattService{uuid, controller->characteristics(uuid)});
        }
        co_return BleServicesResult::ok(services);
    }

    // Confirmed by descriptorWritten for this service; a service error fills its code into the
    // failure text.
    QCoro::Task<BleResult> setNotifyValue(QString serviceUuid, QString characteristicUuid, bool enabled) override
    {
        return confirmedWrite(&BleLinkController::descriptorWritten, serviceUuid, QStringLiteral("通知设置失败 (%1)"),
                              QStringLiteral("通知设置超时"), true,
                              [serviceUuid, characteristicUuid, enabled](BleLinkController &controller) {
                                  return controller.writeNotify(serviceUuid, characteristicUuid, enabled);
                              });
    }

    QCoro::Task<BleResult> write(QString serviceUuid, QString characteristicUuid, QByteArray value,
                                 bool withoutResponse) override
    {
        // A write without response is never confirmed; only an error reported at once counts.
        return confirmedWrite(&BleLinkController::characteristicWritten, serviceUuid, QStringLiteral("写入失败 (%1)"),
                              QStringLiteral("写入超时"), !withoutResponse,
                              [serviceUuid, characteristicUuid, value, withoutResponse](BleLinkController &controller) {
                                  return controller.writeCharacteristic(serviceUuid, characteristicUuid, value,
                                                                        withoutResponse);
                              });
    }

    // One write to the service `serviceUuid`: `start` sends it (a refusal text when it cannot);
    // `confirmed` or a service error answers it, within the link, unless it expects no answer.
    QCoro::Task<BleResult> confirmedWrite(void (BleLinkController::*confirmed)(const QString &), QString serviceUuid,
                                          QString failure, QString timeout, bool answered,
                                          std::function<std::optional<QString>(BleLinkController &)> start)
    {
        // The controller and scope are copied so the whole write stays on the controller that was
        // current when it began.
        BleLinkController *controller = m_controller;
        const WorkScopePtr link = m_link;
        if (!isConnected())
            co_return BleResult::err(notConnectedError);
        auto done = Completer<BleResult>::create();
        QObject guard;
        // Listening starts before start runs, so an answer emitted from inside it is not missed.
        // Answers for another service uuid are ignored.
        QObject::connect(controller, confirmed, &guard, [done, serviceUuid](const QString &s) {
            if (s == serviceUuid)
                done->complete(BleResult::ok({}));
        });
        QObject::connect(controller, &BleLinkController::serviceError, &guard,
                         [done, serviceUuid, failure](const QString &s, int e) {
                             if (s == serviceUuid)
                                 done->complete(BleResult::err(failure.arg(e)));
                         });
        if (const std::optional<QString> refused = start(*controller))
            co_return BleResult::err(*refused);
        if (!answered)
            co_return done->value().value_or(BleResult::ok({}));
        QCoro::Task<std::optional<BleResult>> writing = done->wait(m_central.clock(), QtBleCentral::operationTimeout);
        const std::optional<std::optional<BleResult>> result = co_await within(link, std::move(writing));
        if (!result)
            co_return BleResult::err(notConnectedError);
        // An empty inner value means operationTimeout (10 s) passed, and the caller's timeout text
        // is returned.
        co_return result->value_or(BleResult::err(timeout));
    }

    // An unconnected controller is dropped at once. Otherwise the call waits up to
    // operationTimeout for disconnected, and a timeout still drops the controller, because within
    // returns a value on timeout and is empty only when the scope ended.
    QCoro::Task<BleResult> disconnectFromDevice() override
    {
        BleLinkController *controller = m_controller;
        const WorkScopePtr link = m_link;
        if (!controller)
            co_return BleResult::ok({});
        if (controller->state() != BleLinkController::State::unconnected) {
            auto down = Completer<bool>::create();
            QObject guard;
            QObject::connect(controller, &BleLinkController::disconnected, &guard, [down] { down->complete(true); });
            controller->disconnectFromDevice();
            QCoro::Task<std::optional<bool>> closing = down->wait(m_central.clock(), QtBleCentral::operationTimeout);
            // A newer connect that replaced the controller meanwhile keeps its own.
            if (!co_await within(link, std::move(closing)))
                co_return BleResult::ok({});
        }
        dropController();
        co_return BleResult::ok({});
    }

    int mtu() const override
    {
        // Falls back to 23, the default ATT MTU, when there is no controller or the controller
        // reports zero or less.
        const int value = m_controller ? m_controller->mtu() : -1;
        return value > 0 ? value : 23;
    }

private:
    // Has no scope of its own; the caller wraps it in within. A service error for this uuid or a
    // discoveryTimeout expiry gives false, and the caller then still lists the service.
    QCoro::Task<bool> readDetails(BleLinkController *controller, QString uuid)
    {
        auto done = Completer<bool>::create();
        QObject guard;
        QObject::connect(controller, &BleLinkController::detailsRead, &guard, [done, uuid](const QString &s, bool ok) {
            if (s == uuid)
                done->complete(ok);
        });
        QObject::connect(controller, &BleLinkController::serviceError, &guard, [done, uuid](const QString &s, int) {
            if (s == uuid)
                done->complete(false);
        });
        controller->readDetails(uuid);
        const std::optional<bool> read = co_await done->wait(m_central.clock(), QtBleCentral::discoveryTimeout);
        co_return read.value_or(false);
    }

    // The order matters. The scope ends first, so pending waits resume with nothing before the
    // controller goes. The controller's connections to this device are then cut, so its late state
    // changes emit nothing here, and deleteLater defers the deletion past the signal being
    // delivered.
    void dropController()
    {
        if (m_link)
            std::exchange(m_link, nullptr)->end();
        if (m_controller) {
            BleLinkController *controller = std::exchange(m_controller, nullptr);
            controller->disconnect(this);
            if (controller->state() != BleLinkController::State::unconnected)
                controller->disconnectFromDevice();
            controller->deleteLater();
        }
        // m_up is reset without emitting a disconnected state.
        m_up = false;
    }

    QtBleCentral &m_central;
    QString m_id;
    BleLinkController *m_controller = nullptr;
    // The current controller's: ended when it is dropped.
    WorkScopePtr m_link;
    bool m_up = false;
};

// Without a factory, each connect wraps QLowEnergyController around what the last scan saw of the
// id. The adapter state is read once here and then followed through host-mode changes; an invalid
// local device starts as unavailable, and only a host-mode signal changes that.
QtBleCentral::QtBleCentral(Clock &clock, BleLinkControllerFactory controllers, QObject *parent)
    : BleCentral(parent), m_clock(clock), m_controllers(std::move(controllers))
{
    if (!m_controllers) {
        m_controllers = [this](const QString &id, QObject *owner) -> BleLinkController * {
            return new QtLowEnergyLink(deviceInfo(id), owner);
        };
    }
    m_localDevice = new QBluetoothLocalDevice(this);
    m_adapterState = m_localDevice->isValid() ? stateOf(m_localDevice->hostMode())
                                              : BleCentralAdapterState::unavailable;
    QObject::connect(m_localDevice, &QBluetoothLocalDevice::hostModeStateChanged, this,
                     [this](QBluetoothLocalDevice::HostMode mode) { setAdapterState(stateOf(mode)); });
}

QtBleCentral::~QtBleCentral() = default;

// Emits only on a real change, so repeated host-mode signals with the same meaning stay quiet.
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

// For an id never seen by a scan, builds a device info from the id read as an address, with an
// empty name and class 0, and marks it LE.
QBluetoothDeviceInfo QtBleCentral::deviceInfo(const QString &id) const
{
    const auto it = m_seen.constFind(id);
    if (it != m_seen.constEnd())
        return *it;
    QBluetoothDeviceInfo info(QBluetoothAddress(id), QString(), 0);
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    return info;
}

BleLinkController *QtBleCentral::makeController(const QString &id, QObject *parent)
{
    return m_controllers(id, parent);
}

// One handle per id for the central's lifetime. The reference into m_handles is filled in place,
// so later calls return the same object, which is a child of the central.
BleRemoteDevice *QtBleCentral::device(const QString &id)
{
    QtBleRemoteDevice *&handle = m_handles[id];
    if (!handle)
        handle = new QtBleRemoteDevice(*this, id);
    return handle;
}

// Emits scanningChanged only on a real change.
void QtBleCentral::setScanning(bool scanning)
{
    if (scanning == m_scanning)
        return;
    m_scanning = scanning;
    Q_EMIT scanningChanged(scanning);
}

// The keywords are replaced on every call, so calling again during a running scan only switches
// the filter. The agent is created once and reused afterwards.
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
        // Uses the agent's own error text when it has one, otherwise a generic text saying the
        // scan did not start.
        const QString error = m_agent->error() != QBluetoothDeviceDiscoveryAgent::NoError
            ? m_agent->errorString()
            : QStringLiteral("扫描未能启动");
        co_return BleResult::err(error);
    }
    setScanning(true);
    co_return BleResult::ok({});
}

// Reports not scanning even when no agent ran; the canceled signal that stop() may send is then a
// repeat and is ignored.
QCoro::Task<> QtBleCentral::stopScan()
{
    if (m_agent && m_agent->isActive())
        m_agent->stop();
    setScanning(false);
    co_return;
}

// While scanning, every agent error is reported, and the scanning flag drops only if the agent
// stopped along with it.
void QtBleCentral::onScanError()
{
    if (!m_scanning)
        return; // reported by startScan itself
    Q_EMIT scanError(m_agent->errorString());
    if (!m_agent->isActive())
        setScanning(false);
}

// Every LE sighting is recorded in m_seen before the keyword filter, so deviceInfo also knows
// devices the filter hid. With keywords set, a device passes only if its name is not empty and
// contains one of them, case-sensitive: with keywords ["AB"], "AB-1" passes and an unnamed device
// never does. Each sighting is emitted as a batch of one.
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
    // Copies the advertised manufacturer data, one entry per company id.
    for (const quint16 company : info.manufacturerIds())
        result.manufacturerData.insert(company, info.manufacturerData(company));
    Q_EMIT scanResults({result});
}

// Exported with C linkage so the central can be created by symbol name; the object is created
// without a parent.
extern "C" MIRAVO_MODULE_EXPORT BleCentral *miravoMakeBleCentral(Clock &clock)
{
    return new QtBleCentral(clock);
}

extern "C" MIRAVO_MODULE_EXPORT BleCentral *miravoMakeBleCentralWith(Clock &clock,
                                                                    const BleLinkControllerFactory &controllers)
{
    return new QtBleCentral(clock, controllers);
}
