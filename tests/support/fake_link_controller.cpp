/*
 * Drives a simulated remote device through the link-controller interface that the Qt central
 * expects. Each platform request starts a coroutine that awaits the simulated device and turns its
 * result into this controller's state changes and signals. Connect moves unconnected → connecting
 * → up, and the device's value, MTU and disconnect signals are relayed only while linked.
 * Disconnect goes through closing back to unconnected. Every coroutine runs under m_life, which
 * the destructor ends, so answers that arrive after deletion are dropped. The factory struct
 * records each controller it makes, and the central wrapper sends links through them while adapter
 * and scan go straight to the simulated central.
 */
#include "support/fake_link_controller.h"

#include "shared/core/platform_modules.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {
// The platform's own connect never gives up before the central's limit does.
constexpr auto kFakePlatformConnectLimit = std::chrono::milliseconds(3600 * 1000);
} // namespace

// Only a reference to the simulated device is kept, so that device must outlive the controller.
FakeLinkController::FakeLinkController(BleRemoteDevice &sim, QObject *parent) : BleLinkController(parent), m_sim(sim)
{
}

FakeLinkController::~FakeLinkController()
{
    // Ending the scope makes every pending within() in the run coroutines come back empty, so they
    // stop at their check instead of touching this object.
    m_life->end();
}

int FakeLinkController::mtu() const
{
    // Reports -1 until a connect has succeeded, and again after the link is lost.
    return m_linked ? m_sim.mtu() : -1;
}

void FakeLinkController::setState(State state)
{
    // Unchanged states emit nothing, so failNow after linkLost gives a single
    // stateChanged(unconnected).
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void FakeLinkController::connectToDevice()
{
    // Returns at once. The discarded task runs on by itself and reports only through signals.
    setState(State::connecting);
    [[maybe_unused]] auto connecting = runConnect();
}

QCoro::Task<> FakeLinkController::runConnect()
{
    // A local copy of the scope, since `this` may already be deleted when the await returns.
    const WorkScopePtr life = m_life;
    const std::optional<BleResult> linked = co_await within(life, m_sim.connectToDevice(kFakePlatformConnectLimit));
    // An empty result means the controller was deleted. A state other than connecting means
    // disconnectFromDevice or failNow ran meanwhile, so a late success is ignored.
    if (!linked || m_state != State::connecting)
        co_return;
    if (linked->isErr()) {
        failNow(linked->error());
        co_return;
    }
    // The simulated device can report success and still be disconnected by then, so that counts as
    // a failure.
    if (!m_sim.isConnected()) {
        failNow(QStringLiteral("连接后设备已断开"));
        co_return;
    }
    m_linked = true;
    // Relaying starts only once linked. linkLost and runDisconnect cut all of these connections
    // with a single disconnect.
    QObject::connect(&m_sim, &BleRemoteDevice::valueReceived, this, &BleLinkController::characteristicChanged);
    QObject::connect(&m_sim, &BleRemoteDevice::mtuChanged, this, &BleLinkController::mtuChanged);
    QObject::connect(&m_sim, &BleRemoteDevice::connectionStateChanged, this, [this](BleConnectionState state) {
        if (state == BleConnectionState::disconnected)
            linkLost();
    });
    setState(State::up);
    Q_EMIT connected();
}

void FakeLinkController::failNow(const QString &error)
{
    // The error is stored before any signal, so errorString() already holds it when errorOccurred
    // is handled. A linked controller emits disconnected first, then errorOccurred.
    m_error = error;
    if (m_linked)
        linkLost();
    setState(State::unconnected);
    Q_EMIT errorOccurred();
}

void FakeLinkController::linkLost()
{
    // This guard turns a second loss into a no-op, for example a device signal arriving after
    // failNow.
    if (!m_linked)
        return;
    m_linked = false;
    QObject::disconnect(&m_sim, nullptr, this, nullptr);
    setState(State::unconnected);
    Q_EMIT disconnected();
}

void FakeLinkController::disconnectFromDevice()
{
    // With no link there is nothing to close, so both signals go out at once. A connect still in
    // flight is then ignored by runConnect, because the state is no longer connecting.
    if (!m_linked) {
        setState(State::unconnected);
        Q_EMIT disconnected();
        return;
    }
    setState(State::closing);
    [[maybe_unused]] auto closing = runDisconnect();
}

QCoro::Task<> FakeLinkController::runDisconnect()
{
    const WorkScopePtr life = m_life;
    // Relaying stops before the device goes down, so the device's own disconnected signal cannot
    // reach linkLost and emit disconnected a second time.
    QObject::disconnect(&m_sim, nullptr, this, nullptr);
    // Only this controller's own link: a controller that never linked drops nothing.
    if (!co_await within(life, m_sim.disconnectFromDevice()))
        co_return;
    m_linked = false;
    setState(State::unconnected);
    Q_EMIT disconnected();
}

void FakeLinkController::discoverServices()
{
    [[maybe_unused]] auto discovering = runDiscovery();
}

QCoro::Task<> FakeLinkController::runDiscovery()
{
    const WorkScopePtr life = m_life;
    const std::optional<BleServicesResult> found = co_await within(life, m_sim.discoverServices());
    if (!found)
        co_return;
    // A failed discovery leaves the previous services list as it was.
    if (found->isErr()) {
        m_error = found->error();
        Q_EMIT errorOccurred();
        co_return;
    }
    m_services = found->value();
    Q_EMIT discoveryFinished();
}

QStringList FakeLinkController::services() const
{
    QStringList uuids;
    for (const BleGattService &service : m_services)
        uuids.append(service.uuid);
    return uuids;
}

void FakeLinkController::readDetails(const QString &service)
{
    // Details always count as read and successful. The characteristics come from the last
    // discovery.
    Q_EMIT detailsRead(service, true);
}

// Gives an empty list before discovery finishes and for an unknown service.
QList<BleGattCharacteristic> FakeLinkController::characteristics(const QString &service) const
{
    for (const BleGattService &s : m_services) {
        if (s.uuid == service)
            return s.characteristics;
    }
    return {};
}

std::optional<QString> FakeLinkController::writeNotify(const QString &service, const QString &characteristic,
                                                       bool enabled)
{
    const QList<BleGattCharacteristic> known = characteristics(service);
    const auto c = std::find_if(known.begin(), known.end(),
                                [&](const BleGattCharacteristic &k) { return k.uuid == characteristic; });
    // An unknown characteristic, or one that neither notifies nor indicates, is rejected
    // synchronously with an error text, and no task starts.
    if (c == known.end() || (!c->properties.notify && !c->properties.indicate))
        return QStringLiteral("特征不支持通知: ") + characteristic;
    [[maybe_unused]] auto writing = runNotify(service, characteristic, enabled);
    return std::nullopt;
}

QCoro::Task<> FakeLinkController::runNotify(QString service, QString characteristic, bool enabled)
{
    const WorkScopePtr life = m_life;
    const std::optional<BleResult> written =
        co_await within(life, m_sim.setNotifyValue(service, characteristic, enabled));
    if (!written)
        co_return;
    if (written->isErr())
        Q_EMIT serviceError(service, 1);
    else
        Q_EMIT descriptorWritten(service);
}

std::optional<QString> FakeLinkController::writeCharacteristic(const QString &service, const QString &characteristic,
                                                               const QByteArray &value, bool withoutResponse)
{
    const QList<BleGattCharacteristic> known = characteristics(service);
    if (std::none_of(known.begin(), known.end(), [&](const BleGattCharacteristic &k) { return k.uuid == characteristic; }))
        return QStringLiteral("特征不存在: ") + characteristic;
    [[maybe_unused]] auto writing = runWrite(service, characteristic, value, withoutResponse);
    return std::nullopt;
}

QCoro::Task<> FakeLinkController::runWrite(QString service, QString characteristic, QByteArray value,
                                           bool withoutResponse)
{
    const WorkScopePtr life = m_life;
    const std::optional<BleResult> written =
        co_await within(life, m_sim.write(service, characteristic, value, withoutResponse));
    if (!written)
        co_return;
    // A write without response reports only failures, never characteristicWritten.
    if (written->isErr())
        Q_EMIT serviceError(service, 2);
    else if (!withoutResponse)
        Q_EMIT characteristicWritten(service);
}

BleLinkControllerFactory FakeLinkControllers::factory()
{
    // The device is looked up by id on each call. The controller is parented to the caller's
    // object, so entries in `made` become null when that parent deletes it.
    return [this](const QString &id, QObject *parent) -> BleLinkController * {
        auto *controller = new FakeLinkController(*sim.device(id), parent);
        made.append(controller);
        return controller;
    };
}

// Member order matters here. m_sim is built first so m_controllers can bind to it, and m_qt last
// because it is given m_controllers' factory.
QtLinksOverSimCentral::QtLinksOverSimCentral(std::shared_ptr<SimCentral> sim, Clock &clock)
    : m_sim(std::move(sim)), m_controllers(*m_sim)
{
    // Without the module's factory function m_qt stays null and isValid() is false. device()
    // dereferences m_qt, so it needs a valid central.
    if (auto *make = MIRAVO_PLATFORM_FUNCTION(miravo_bluetooth, miravoMakeBleCentralWith, nullptr))
        m_qt.reset(make(clock, m_controllers.factory()));
    // Adapter and scan signals come from the simulated central unchanged; only the links pass
    // through the Qt central.
    QObject::connect(m_sim.get(), &BleCentral::adapterStateChanged, this, &BleCentral::adapterStateChanged);
    QObject::connect(m_sim.get(), &BleCentral::scanningChanged, this, &BleCentral::scanningChanged);
    QObject::connect(m_sim.get(), &BleCentral::scanResults, this, &BleCentral::scanResults);
    QObject::connect(m_sim.get(), &BleCentral::scanError, this, &BleCentral::scanError);
}

// Members are destroyed in reverse order: the Qt central goes first, while the controllers' record
// and the simulated central still exist.
QtLinksOverSimCentral::~QtLinksOverSimCentral() = default;
