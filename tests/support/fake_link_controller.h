#pragma once

#include "devsim/sim_central.h"
#include "features/device/services/jieli_rcsp/ble/ble_link_controller.h"
#include "shared/core/work_scope.h"

#include <QList>
#include <QPointer>

#include <memory>

// A link controller of the Qt central that links through a simulated central's handle of its
// device, so the simulated loudspeaker answers behind the real QtBleRemoteDevice; whatever the
// simulated device is scripted to do (hang, fail, answer late) its controller does. Each connect
// gets a controller of its own: one that was dropped (deleted) does nothing more.
class FakeLinkController final : public BleLinkController {
    Q_OBJECT
public:
    FakeLinkController(BleRemoteDevice &sim, QObject *parent);
    ~FakeLinkController() override;

    State state() const override { return m_state; }
    QString errorString() const override { return m_error; }
    int mtu() const override;
    void connectToDevice() override;
    void disconnectFromDevice() override;
    void discoverServices() override;
    QStringList services() const override;
    void readDetails(const QString &service) override;
    QList<BleGattCharacteristic> characteristics(const QString &service) const override;
    std::optional<QString> writeNotify(const QString &service, const QString &characteristic, bool enabled) override;
    std::optional<QString> writeCharacteristic(const QString &service, const QString &characteristic,
                                               const QByteArray &value, bool withoutResponse) override;

    // The platform reports an error on this controller now (a connect that fails late).
    void failNow(const QString &error);

private:
    QCoro::Task<> runConnect();
    QCoro::Task<> runDisconnect();
    QCoro::Task<> runDiscovery();
    QCoro::Task<> runNotify(QString service, QString characteristic, bool enabled);
    QCoro::Task<> runWrite(QString service, QString characteristic, QByteArray value, bool withoutResponse);
    void setState(State state);
    void linkLost();

    BleRemoteDevice &m_sim;
    State m_state = State::unconnected;
    QString m_error;
    bool m_linked = false;
    QList<BleGattService> m_services;
    // Ends with the controller: what its platform calls return afterwards goes nowhere.
    WorkScopePtr m_life = WorkScope::create(QStringLiteral("fake controller"));
};

// Link controllers over `sim`'s devices, recording every controller made.
struct FakeLinkControllers {
    explicit FakeLinkControllers(SimCentral &sim) : sim(sim) {}
    BleLinkControllerFactory factory();

    SimCentral &sim;
    QList<QPointer<FakeLinkController>> made;
};

// The Qt central of the Bluetooth module with fake link controllers for the links, and the
// simulated central for the adapter and the scan, so the device pages run over QtBleRemoteDevice
// against the simulated loudspeakers.
class QtLinksOverSimCentral final : public BleCentral {
    Q_OBJECT
public:
    QtLinksOverSimCentral(std::shared_ptr<SimCentral> sim, Clock &clock);
    ~QtLinksOverSimCentral() override;

    bool isValid() const { return m_qt != nullptr; }
    FakeLinkControllers &controllers() { return m_controllers; }

    BleCentralAdapterState adapterState() const override { return m_sim->adapterState(); }
    QCoro::Task<BleResult> startScan(QStringList keywords) override { return m_sim->startScan(std::move(keywords)); }
    QCoro::Task<> stopScan() override { return m_sim->stopScan(); }
    bool isScanning() const override { return m_sim->isScanning(); }
    BleRemoteDevice *device(const QString &id) override { return m_qt->device(id); }

private:
    std::shared_ptr<SimCentral> m_sim;
    FakeLinkControllers m_controllers;
    std::unique_ptr<BleCentral> m_qt;
};
