/*
 * Shows a holder's template list as Qt model rows without copying it. sync re-reads the Source's
 * View and either inserts rows, resets the model or only takes the new flags, then emits
 * stateChanged. at and data index the held list up to the announced count. refresh and loadMore
 * forward to the Source's functions and end at once when those are empty.
 */
#include "features/template/models/template_list_model.h"

TemplateListModel::TemplateListModel(Source source, QObject *parent)
    : QAbstractListModel(parent), m_source(std::move(source))
{
}

void TemplateListModel::sync()
{
    const View next = m_source.read();
    const int count = next.items ? int(next.items->size()) : 0;
    // The version stays the same across an appended page, so the same version with more items is
    // an insert. For example, 20 announced rows and 40 read gives rows 20 to 39.
    const bool sameList = m_synced && next.version == m_view.version;
    const bool flagsChanged = !m_synced || next.status != m_view.status || next.isLoadingMore != m_view.isLoadingMore
        || next.hasMore != m_view.hasMore || next.errorText != m_view.errorText;
    const int before = m_count;
    if (sameList && count > before) {
        beginInsertRows({}, before, count - 1);
        m_view = next;
        m_count = count;
        endInsertRows();
    } else if (!sameList || count != before) {
        beginResetModel();
        m_view = next;
        m_count = count;
        endResetModel();
    } else {
        m_view = next;
    }
    m_synced = true;
    if (flagsChanged || before != m_count)
        Q_EMIT stateChanged();
}

std::optional<Template> TemplateListModel::at(int row) const
{
    // Checks both the announced count and the list's current size, because the holder's list can
    // change before the next sync.
    if (row < 0 || row >= m_count || !m_view.items || row >= m_view.items->size())
        return std::nullopt;
    return m_view.items->at(row);
}

int TemplateListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant TemplateListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const std::optional<Template> item = at(index.row());
    if (!item)
        return {};
    switch (role) {
    case TemplateRole: return QVariant::fromValue(*item);
    case TemplateIdRole: return item->id;
    default: return {};
    }
}

QHash<int, QByteArray> TemplateListModel::roleNames() const
{
    return {{TemplateRole, "templateValue"}, {TemplateIdRole, "templateId"}};
}

QCoro::Task<> TemplateListModel::refresh()
{
    // An empty refresh function means no pull-to-refresh, and the task ends without work.
    if (!m_source.refresh)
        co_return;
    QCoro::Task<> running = m_source.refresh();
    co_await running;
}

QCoro::Task<> TemplateListModel::loadMore()
{
    if (!m_source.loadMore)
        co_return;
    QCoro::Task<> running = m_source.loadMore();
    co_await running;
}
