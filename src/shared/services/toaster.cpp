/*
 * Keeps the toasts on screen as a flat list model. Each added toast gets a fresh id, is appended,
 * and schedules its leave on the injected clock. Leaving marks it and schedules its removal after
 * the fade, so every toast goes shown, leaving, removed. Timers find toasts by id because rows
 * shift as earlier ones are removed.
 */
#include "shared/services/toaster.h"

#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "shared/services/toast_center.h"

std::chrono::milliseconds Toaster::defaultDuration(const QString &text)
{
    // Long enough to read: a sentence-long message gets the long time.
    constexpr int kLongText = 15;
    // Example: "Saved" (5 characters) gets 2000 ms, a 20-character text gets 3500 ms, and exactly
    // 15 characters still gets 2000 ms.
    return std::chrono::milliseconds(text.size() > kLongText ? 3500 : 2000);
}

const Provider<Toaster> toasterProvider{"toasterProvider", [](ProviderContainer &c) -> std::shared_ptr<Toaster> {
    return std::make_shared<ToastCenter>(c.handle(clockProvider));
}};

ToastCenter::ToastCenter(std::shared_ptr<Clock> clock, QObject *parent)
    : QAbstractListModel(parent)
    , m_clock(std::move(clock))
{
}

void ToastCenter::showFor(const QString &text, std::chrono::milliseconds duration)
{
    add(text, duration, false);
}

void ToastCenter::showSnackBar(const QString &text)
{
    // Overridden so that the entry carries the snack-bar flag the host reads through SnackBarRole.
    add(text, kSnackBarDuration, true);
}

void ToastCenter::add(const QString &text, std::chrono::milliseconds duration, bool snackBar)
{
    // Ids start at 1 and only grow, so a pending timer never finds a different toast under its id.
    const quint64 id = m_nextId++;
    beginInsertRows({}, int(m_toasts.size()), int(m_toasts.size()));
    m_toasts.append({id, text, false, snackBar});
    endInsertRows();
    m_clock->singleShot(duration, this, [this, id] { leave(id); });
}

int ToastCenter::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_toasts.size());
}

QVariant ToastCenter::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_toasts.size())
        return {};
    const Entry &entry = m_toasts.at(index.row());
    switch (role) {
    // DisplayRole and TextRole give the same text.
    case Qt::DisplayRole:
    case TextRole:
        return entry.text;
    case LeavingRole:
        return entry.leaving;
    case ToastIdRole:
        return entry.id;
    case SnackBarRole:
        return entry.snackBar;
    default:
        return {};
    }
}

QHash<int, QByteArray> ToastCenter::roleNames() const
{
    return {{TextRole, "text"}, {LeavingRole, "leaving"}, {ToastIdRole, "toastId"}, {SnackBarRole, "snackBar"}};
}

int ToastCenter::rowOf(quint64 id) const
{
    for (int i = 0; i < m_toasts.size(); ++i) {
        if (m_toasts.at(i).id == id)
            return i;
    }
    return -1;
}

void ToastCenter::leave(quint64 id)
{
    const int row = rowOf(id);
    // A toast that is already gone makes this a no-op; the same guard protects remove().
    if (row < 0)
        return;
    m_toasts[row].leaving = true;
    Q_EMIT dataChanged(index(row), index(row), {LeavingRole});
    m_clock->singleShot(kFadeDuration, this, [this, id] { remove(id); });
}

void ToastCenter::remove(quint64 id)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_toasts.removeAt(row);
    endRemoveRows();
}
