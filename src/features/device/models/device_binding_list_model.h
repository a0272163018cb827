#pragma once

#include "features/device/models/device_binding_response.h"

#include <QAbstractListModel>
#include <QList>

// The bindings as QML lists them. `setBindings` changes only what changed (rows removed,
// inserted or updated by binding id), so views keep their place.
class DeviceBindingListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        DisplayNameRole,
        DeviceNameRole,
        ProductNameRole,
        VidRole,
        PidRole,
        MacRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<DeviceBindingResponse> &bindings() const { return m_items; }
    void setBindings(const QList<DeviceBindingResponse> &bindings);

private:
    QList<DeviceBindingResponse> m_items;
};
