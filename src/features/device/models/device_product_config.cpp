/*
 * Maps a vid/pid pair to the name, picture and tile colour the device pages show. Only one pair is
 * listed, and every other pair, zero included, gets the generic entry. DeviceProducts exposes the
 * three lookups to QML.
 */
#include "features/device/models/device_product_config.h"

DeviceProductConfig DeviceProductConfig::generic()
{
    return {QStringLiteral("蓝牙设备"), QString(), QColor::fromRgba(0xFF607D8B)};
}

DeviceProductConfig DeviceProductConfig::getByVidPid(qint64 vid, qint64 pid)
{
    if (vid == 0x05D6 && pid == 0x03E8)
        return {QStringLiteral("Tallibox（V1）"), QStringLiteral("assets/images/ic_product_tallibox.png"),
                QColor::fromRgba(0xFF2196F3)};
    return generic();
}

QString DeviceProducts::image(qint64 vid, qint64 pid) const
{
    const QString asset = DeviceProductConfig::getByVidPid(vid, pid).imageAsset;
    // A product without a picture stays empty rather than becoming the bare prefix "qrc:/".
    return asset.isEmpty() ? QString() : QStringLiteral("qrc:/") + asset;
}
