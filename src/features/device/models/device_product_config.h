#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A loudspeaker product as the device pages show it: name, picture (absent for the generic entry)
// and the colour of its icon tile.
struct DeviceProductConfig {
    QString name;
    QString imageAsset; // "" without a picture
    QColor color;

    // The listed product of vid/pid, else the generic entry "蓝牙设备".
    static DeviceProductConfig getByVidPid(qint64 vid, qint64 pid);
    static DeviceProductConfig generic();

    friend bool operator==(const DeviceProductConfig &, const DeviceProductConfig &) = default;
};

// The product table for QML (the product tile and the product name under a device name).
class DeviceProducts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString name(qint64 vid, qint64 pid) const { return DeviceProductConfig::getByVidPid(vid, pid).name; }
    // "qrc:/assets/..." or "" without a picture.
    Q_INVOKABLE QString image(qint64 vid, qint64 pid) const;
    Q_INVOKABLE QColor color(qint64 vid, qint64 pid) const { return DeviceProductConfig::getByVidPid(vid, pid).color; }
};
