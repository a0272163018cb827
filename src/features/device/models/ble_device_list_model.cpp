/*
 * Lists scanned BLE devices for QML, one row per device id. A row's name, product ids and bound
 * flag come from the optional look callback. Without one, they come from the device itself, with
 * missing ids read as 0 and the bound flag false. `append` turns away duplicate ids, and `clear`
 * removes all rows in one step. Selection and look changes signal `dataChanged` over every row
 * instead of resetting the model.
 */
#include "features/device/models/ble_device_list_model.h"

#include "features/device/models/device_product_config.h"

QVariant BleDeviceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_devices.size())
        return {};
    const BleDevice &device = m_devices.at(index.row());
    // For example, with no look set, a device without a vid shows vid 0 and is never bound.
    const Look look = m_look ? m_look(device) : Look{device.name, device.vid.value_or(0), device.pid.value_or(0), false};
    switch (role) {
    case IdRole: return device.id;
    case NameRole: return look.name;
    // The product name is looked up from the look's ids, so a look that replaces the ids also
    // changes this name.
    case ProductNameRole: return DeviceProductConfig::getByVidPid(look.vid, look.pid).name;
    case VidRole: return look.vid;
    case PidRole: return look.pid;
    case BoundRole: return look.bound;
    // An empty selected id selects no row, even a device whose id is empty.
    case SelectedRole: return !m_selectedId.isEmpty() && device.id == m_selectedId;
    case RssiRole: return device.rssi;
    default: return {};
    }
}

QHash<int, QByteArray> BleDeviceListModel::roleNames() const
{
    return {{IdRole, "deviceId"}, {NameRole, "name"}, {ProductNameRole, "productName"}, {VidRole, "vid"},
            {PidRole, "pid"},     {BoundRole, "bound"}, {SelectedRole, "selected"}, {RssiRole, "rssi"}};
}

bool BleDeviceListModel::append(const BleDevice &device)
{
    // This is a linear scan over every listed device, so each append costs one pass over the list.
    for (const BleDevice &listed : std::as_const(m_devices)) {
        if (listed.id == device.id)
            return false;
    }
    const int row = int(m_devices.size());
    beginInsertRows({}, row, row);
    m_devices.append(device);
    endInsertRows();
    return true;
}

void BleDeviceListModel::clear()
{
    if (m_devices.isEmpty())
        return;
    beginRemoveRows({}, 0, int(m_devices.size()) - 1);
    m_devices.clear();
    endRemoveRows();
}

void BleDeviceListModel::setSelectedId(const QString &id)
{
    if (id == m_selectedId)
        return;
    m_selectedId = id;
    if (!m_devices.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_devices.size()) - 1), {SelectedRole});
}

void BleDeviceListModel::refreshLooks()
{
    // No roles are given, so every role of every row counts as changed.
    if (!m_devices.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_devices.size()) - 1));
}
