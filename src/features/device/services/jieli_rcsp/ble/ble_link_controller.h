#pragma once

#include "features/device/services/jieli_rcsp/ble/ble_central.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One platform link of the Qt central to a remote device: what QLowEnergyController and its
// service objects give, reduced to what the central uses, with UUIDs in the lower-case text form.
// The central makes one per connect and deletes it when the link ends or a newer connect replaces
// it; QLowEnergyController is behind it by default, tests put a fake there.
class BleLinkController : public QObject {
    Q_OBJECT
public:
    enum class State { unconnected, connecting, up, closing };

    using QObject::QObject;

    virtual State state() const = 0;
    virtual QString errorString() const = 0;
    // The ATT MTU, or -1 before the platform knows it.
    virtual int mtu() const = 0;
    virtual void connectToDevice() = 0;
    virtual void disconnectFromDevice() = 0;

    // Lists the services (`discoveryFinished`), then reads each one's details (`detailsRead`).
    virtual void discoverServices() = 0;
    virtual QStringList services() const = 0;
    virtual void readDetails(const QString &service) = 0;
    virtual QList<BleGattCharacteristic> characteristics(const QString &service) const = 0;

    // Writes the characteristic's client configuration (`descriptorWritten`); an error text at once
    // when the characteristic notifies by no way.
    virtual std::optional<QString> writeNotify(const QString &service, const QString &characteristic,
                                               bool enabled) = 0;
    // `characteristicWritten` follows a write with response; an error text at once when the
    // characteristic is unknown.
    virtual std::optional<QString> writeCharacteristic(const QString &service, const QString &characteristic,
                                                       const QByteArray &value, bool withoutResponse) = 0;

Q_SIGNALS:
    void connected();
    void disconnected();
    void errorOccurred();
    void stateChanged(BleLinkController::State state);
    void mtuChanged(int mtu);
    void discoveryFinished();
    // False when the service's details could not be read.
    void detailsRead(const QString &service, bool ok);
    void descriptorWritten(const QString &service);
    void characteristicWritten(const QString &service);
    void serviceError(const QString &service, int error);
    void characteristicChanged(const QString &service, const QString &characteristic, const QByteArray &value);
};

// Makes the link controller of one connect to the device `id`, owned by `parent`.
using BleLinkControllerFactory = std::function<BleLinkController *(const QString &id, QObject *parent)>;

class Clock;
// The Qt central with `controllers` behind it (the Bluetooth module's; tests put fakes there).
extern "C" BleCentral *miravoMakeBleCentralWith(Clock &clock, const BleLinkControllerFactory &controllers);
