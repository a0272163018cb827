#pragma once

#include "features/device/services/jieli_rcsp/ble/ble_types.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

// Loudspeakers found by a scan, in the order found, one per device id. Rows are appended as
// devices come and removed all at once when a new scan starts.
class BleDeviceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        ProductNameRole,
        VidRole,
        PidRole,
        BoundRole,
        SelectedRole,
        RssiRole,
    };

    using QAbstractListModel::QAbstractListModel;

    // What a row shows: the name (a binding's remark, say) and the product ids to use.
    struct Look {
        QString name;
        qint64 vid = 0;
        qint64 pid = 0;
        bool bound = false;
    };
    void setLook(std::function<Look(const BleDevice &)> look) { m_look = std::move(look); }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_devices.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<BleDevice> &devices() const { return m_devices; }
    // False (and nothing added) when a device of that id is listed already.
    bool append(const BleDevice &device);
    void clear();
    void setSelectedId(const QString &id);
    // Every row's look may have changed (the bindings were reloaded).
    void refreshLooks();

private:
    QList<BleDevice> m_devices;
    QString m_selectedId;
    std::function<Look(const BleDevice &)> m_look;
};
