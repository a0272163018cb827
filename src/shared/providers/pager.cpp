#include "shared/providers/pager.h"

quint64 PagingBook::startFirst(PageRequest kind)
{
    // A refresh that takes the place of a first load keeps its loading flag: the load's flag
    // must end with an answer.
    const bool loading = isLoading();
    m_first = ++m_serial;
    m_firstKind = loading || kind == PageRequest::load ? PageRequest::load : PageRequest::refresh;
    m_more = 0;
    ++m_listVersion;
    return m_first;
}

std::optional<quint64> PagingBook::startMore()
{
    if (m_first != 0 || m_more != 0 || !m_cursor)
        return std::nullopt;
    m_more = ++m_serial;
    return m_more;
}

void PagingBook::arrived(quint64 ticket, const std::optional<QString> &nextCursor)
{
    if (ticket == m_first) {
        m_first = 0;
        m_hasPage = true;
        ++m_listVersion;
    } else if (ticket == m_more) {
        m_more = 0;
    } else {
        return;
    }
    m_cursor = nextCursor;
}

void PagingBook::failed(quint64 ticket)
{
    if (ticket == m_first) {
        m_first = 0;
    } else if (ticket == m_more) {
        m_more = 0;
    }
}

void PagingBook::reset()
{
    m_first = 0;
    m_more = 0;
    m_cursor.reset();
    m_hasPage = false;
    ++m_listVersion;
}
