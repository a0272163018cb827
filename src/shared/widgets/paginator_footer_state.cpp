/*
 * Picks the footer's mode from two flags set from QML, notifying only on real changes.
 */
#include "shared/widgets/paginator_footer_state.h"

void PaginatorFooterState::setIsLoadingMore(bool loading)
{
    if (m_isLoadingMore == loading)
        return;
    m_isLoadingMore = loading;
    Q_EMIT stateChanged();
}

void PaginatorFooterState::setHasMore(bool hasMore)
{
    if (m_hasMore == hasMore)
        return;
    m_hasMore = hasMore;
    Q_EMIT stateChanged();
}

PaginatorFooterState::Mode PaginatorFooterState::mode() const
{
    if (m_isLoadingMore)
        return Mode::LoadingMore;
    // When not loading, pages still waiting show nothing and none left shows the end text.
    return m_hasMore ? Mode::Nothing : Mode::NoMore;
}
