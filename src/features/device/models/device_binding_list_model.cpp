/*
 * Brings the QML list of device bindings in line with a new list, matched by binding id, using
 * row-level signals. `setBindings` first removes the rows whose id is absent. It then walks the
 * new order: a matching row is updated if its value differs, a row with that id further down is
 * moved up, and otherwise a new row is inserted. Rows left past the new length are cut off at the
 * end. `data` reads each role straight from the binding, and the product name is looked up by vid
 * and pid.
 */
#include "features/device/models/device_binding_list_model.h"

#include "features/device/models/device_product_config.h"

QVariant DeviceBindingListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const DeviceBindingResponse &b = m_items.at(index.row());
    switch (role) {
    case IdRole: return b.id;
    case DisplayNameRole: return b.displayName();
    case DeviceNameRole: return b.deviceName;
    case ProductNameRole: return DeviceProductConfig::getByVidPid(b.vid, b.pid).name;
    case VidRole: return b.vid;
    case PidRole: return b.pid;
    case MacRole: return b.deviceMac;
    default: return {};
    }
}

QHash<int, QByteArray> DeviceBindingListModel::roleNames() const
{
    return {{IdRole, "bindingId"},   {DisplayNameRole, "displayName"}, {DeviceNameRole, "deviceName"},
            {ProductNameRole, "productName"}, {VidRole, "vid"},         {PidRole, "pid"},
            {MacRole, "deviceMac"}};
}

void DeviceBindingListModel::setBindings(const QList<DeviceBindingResponse> &bindings)
{
    auto idsOf = [](const QList<DeviceBindingResponse> &list) {
        QStringList ids;
        for (const DeviceBindingResponse &b : list)
            ids << b.id;
        return ids;
    };
    const QStringList wanted = idsOf(bindings);
    // Rows whose binding is gone, from the bottom up.
    for (int row = int(m_items.size()) - 1; row >= 0; --row) {
        // Going from the last row down, each removal only shifts rows that were already checked.
        if (!wanted.contains(m_items.at(row).id)) {
            beginRemoveRows({}, row, row);
            m_items.removeAt(row);
            endRemoveRows();
        }
    }
    // Then walk the wanted order: update, move up or insert.
    for (int row = 0; row < bindings.size(); ++row) {
        const DeviceBindingResponse &b = bindings.at(row);
        // For example, with current rows [A,B,C] and wanted [C,A], the first pass leaves [A,C].
        // Row 0 wants C, finds it at 1 and moves it up to give [C,A]. Row 1 then matches A as it
        // is.
        if (row < m_items.size() && m_items.at(row).id == b.id) {
            if (!(m_items.at(row) == b)) {
                m_items[row] = b;
                Q_EMIT dataChanged(index(row), index(row));
            }
            continue;
        }
        int found = -1;
        // The search starts below `row`, because the rows above it already hold their final
        // bindings.
        for (int i = row + 1; i < m_items.size(); ++i) {
            if (m_items.at(i).id == b.id) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            // `found` is always greater than `row` here, so this is a move upward. The destination
            // `row` is a valid target for beginMoveRows.
            beginMoveRows({}, found, found, {}, row);
            m_items.move(found, row);
            endMoveRows();
            if (!(m_items.at(row) == b)) {
                m_items[row] = b;
                Q_EMIT dataChanged(index(row), index(row));
            }
        } else {
            beginInsertRows({}, row, row);
            m_items.insert(row, b);
            endInsertRows();
        }
    }
    // Repeated ids (the service may leave them out) can leave rows over.
    if (m_items.size() > bindings.size()) {
        // For example, current [A,A,B] and wanted [A,B]: row 1 moves B up to give [A,B,A], and the
        // trailing A is cut off here.
        beginRemoveRows({}, int(bindings.size()), int(m_items.size()) - 1);
        m_items.resize(bindings.size());
        endRemoveRows();
    }
}
