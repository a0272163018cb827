#include "shared/widgets/paged_list.h"

quint64 PagedListModel::beginRefresh()
{
    ++m_generation;
    m_isLoading = true;
    m_isLoadingMore = false;
    Q_EMIT stateChanged();
    return m_generation;
}

quint64 PagedListModel::beginQuietRefresh()
{
    ++m_generation;
    if (m_isLoadingMore) {
        m_isLoadingMore = false;
        Q_EMIT stateChanged();
    }
    return m_generation;
}

void PagedListModel::forgetPage()
{
    m_hasPage = false;
    m_cursor.reset();
    m_errorText.clear();
}

bool PagedListModel::beginLoadMore(quint64 *generation)
{
    // The cursor of a list being reloaded is about to be replaced: asking with it now would
    // append a page of the old list.
    if (m_isLoading || m_isLoadingMore || !m_cursor)
        return false;
    m_isLoadingMore = true;
    Q_EMIT stateChanged();
    *generation = m_generation;
    return true;
}

void PagedListModel::finishPage(const CursorPagination &pagination)
{
    m_isLoading = false;
    m_isLoadingMore = false;
    m_cursor = pagination.nextCursor;
    m_errorText.clear();
    m_hasPage = true;
    Q_EMIT stateChanged();
}

void PagedListModel::finishWithError(const ApiError &error)
{
    m_isLoading = false;
    m_isLoadingMore = false;
    m_errorText = error.text();
    Q_EMIT stateChanged();
}
