/*
 * Produces the log texts of the device capability and identity records, and the copy that adds the
 * UUID after the handshake.
 */
#include "features/device/services/jieli_rcsp/models/rcsp_device_info.h"

#include <QStringList>

namespace {
// An absent optional text is shown as the word null instead of being left empty.
QString orNull(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}
} // namespace

QString DeviceCapabilities::toString() const
{
    QStringList words;
    // Only usb and sd are shown; spare never appears.
    if (usb)
        words << QStringLiteral("USB");
    if (sd)
        words << QStringLiteral("SD");
    return QStringLiteral("Capabilities(") + words.join(QStringLiteral(", ")) + QLatin1Char(')');
}

RcspDeviceInfo RcspDeviceInfo::copyWith(const std::optional<QString> &uuid) const
{
    // Every other field is kept as it is; passing nullopt clears a UUID already set.
    RcspDeviceInfo copy = *this;
    copy.uuid = uuid;
    return copy;
}

QString RcspDeviceInfo::toString() const
{
    // The ids are printed in lower-case hex without padding. The addresses, the attribute fields
    // and the key bytes are left out of the log form.
    return QStringLiteral("DeviceInfo(vid=0x%1, pid=0x%2, uid=0x%3, protocol=%4, maxMtu=%5, "
                          "version=%6(%7), uuid=%8, capabilities=%9)")
        .arg(QString::number(vid, 16), QString::number(pid, 16), QString::number(uid, 16), orNull(protocol),
             QString::number(maxMtu), orNull(version), QString::number(versionCode), orNull(uuid),
             capabilities.toString());
}
