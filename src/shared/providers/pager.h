#pragma once

#include "shared/core/api_error.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// One page of a cursor-paged list: its items and the cursor of the next page (none: the last).
template<typename T>
struct ListPage {
    QList<T> items;
    std::optional<QString> nextCursor;
};

// Turns a list answer (its `data` and `pagination.nextCursor`) into the pager's page.
template<typename Response, typename T = typename decltype(Response::data)::value_type>
QCoro::Task<ApiResult<ListPage<T>>> dataPageOf(QCoro::Task<ApiResult<Response>> call)
{
    const ApiResult<Response> page = co_await std::move(call);
    if (page.isErr())
        co_return ApiErr<ListPage<T>>(page.error());
    co_return ApiOk(ListPage<T>{page.value().data, page.value().pagination.nextCursor});
}

// What became of a page request: its page was applied, it failed, or it no longer counted when
// its answer came (a newer first page, a reset, the holder gone): nothing went wrong then.
enum class PageOutcome { applied, failed, overtaken };

// The kinds of request a paged list sends: a first page that shows the loading flag (a fresh
// list, a new search), a first page over what is shown (a pull, a retry), a further page.
enum class PageRequest { load, refresh, more };

// The paging of one cursor-paged list: which requests are out, and the cursor. Every request
// gets a ticket of its own and only a ticket the book still holds counts when its answer comes.
// A first page takes the place of a further page in flight, and no further page is asked for
// while a first page is out (its cursor is about to be replaced), so at most one of each is out
// and the flags are exactly the requests still out. `reset` forgets every ticket, so nothing
// asked before it changes anything: no rows, no flag, no cursor.
class PagingBook {
public:
    // A first page that shows the loading flag is out.
    bool isLoading() const { return m_first != 0 && m_firstKind == PageRequest::load; }
    // Any first page is out.
    bool isLoadingFirst() const { return m_first != 0; }
    bool isLoadingMore() const { return m_more != 0; }
    bool hasMore() const { return m_cursor.has_value(); }
    const std::optional<QString> &cursor() const { return m_cursor; }
    // A first page arrived since the last reset.
    bool hasPage() const { return m_hasPage; }
    // Moves whenever the list is replaced or starts being replaced; an appended page keeps it, so a
    // view can tell inserted rows from a new list.
    quint64 listVersion() const { return m_listVersion; }

    // A first page goes out; a further page in flight no longer counts. A refresh that replaces a
    // first load still out counts as a load.
    quint64 startFirst(PageRequest kind);
    PageRequest firstKind() const { return m_firstKind; }
    // A further page goes out: none while any page is out or when there is no further page.
    std::optional<quint64> startMore();
    bool isCurrent(quint64 ticket) const { return ticket != 0 && (ticket == m_first || ticket == m_more); }
    // The answer of a current ticket: the request is no longer out. A page sets the cursor it
    // brings; a failure keeps the cursor (a holder that shows no list after it resets).
    void arrived(quint64 ticket, const std::optional<QString> &nextCursor);
    void failed(quint64 ticket);
    // Forgets the list: nothing out counts any more, no cursor, no page.
    void reset();

private:
    quint64 m_serial = 0;
    quint64 m_first = 0;
    PageRequest m_firstKind = PageRequest::load;
    quint64 m_more = 0;
    std::optional<QString> m_cursor;
    bool m_hasPage = false;
    quint64 m_listVersion = 0;
};

// The one paging mechanism of the holders: a PagingBook that sends the requests and hands only
// the answers that still count to the holder, after the book took them in. The holder keeps the
// rows (its own state, or a list model) and is told through `Hooks`; the pager lives inside its
// holder (`owner`), and nothing is touched after an answer when the holder is gone. A further
// page is asked with the fetch of the first page on screen, so it always carries the query
// (keyword, category) of the list it extends, whatever the holder's query has become meanwhile.
template<typename T>
class Pager : public PagingBook {
public:
    using Fetch = std::function<QCoro::Task<ApiResult<ListPage<T>>>(std::optional<QString> cursor)>;

    struct Hooks {
        // A request went out: the flags changed.
        std::function<void(PageRequest kind)> started;
        // A first page replaces the rows.
        std::function<void(QList<T> &&items)> replace;
        // A further page extends them.
        std::function<void(QList<T> &&items)> append;
        // A request failed; the rows stay.
        std::function<void(const ApiError &error, PageRequest kind)> failed;
    };

    Pager(QObject *owner, Hooks hooks) : m_owner(owner), m_hooks(std::move(hooks)) {}

    // The first page of the list `fetch` asks for.
    QCoro::Task<PageOutcome> loadFirst(Fetch fetch, PageRequest kind = PageRequest::load)
    {
        const quint64 ticket = startFirst(kind);
        const PageRequest effective = firstKind();
        if (m_hooks.started)
            m_hooks.started(effective);
        co_return co_await receive(std::move(fetch), ticket, std::nullopt, effective);
    }

    // The next page of the list on screen when there is one and no page is out; `overtaken` when
    // nothing was asked.
    QCoro::Task<PageOutcome> loadMore()
    {
        if (!m_listFetch)
            co_return PageOutcome::overtaken;
        const std::optional<quint64> ticket = startMore();
        if (!ticket)
            co_return PageOutcome::overtaken;
        if (m_hooks.started)
            m_hooks.started(PageRequest::more);
        co_return co_await receive(m_listFetch, *ticket, cursor(), PageRequest::more);
    }

private:
    QCoro::Task<PageOutcome> receive(Fetch fetch, quint64 ticket, std::optional<QString> cursor, PageRequest kind)
    {
        QPointer<QObject> alive(m_owner);
        QCoro::Task<ApiResult<ListPage<T>>> fetching = fetch(std::move(cursor));
        ApiResult<ListPage<T>> page = co_await fetching;
        if (!alive || !isCurrent(ticket))
            co_return PageOutcome::overtaken;
        if (page.isErr()) {
            failed(ticket);
            if (m_hooks.failed)
                m_hooks.failed(page.error(), kind);
            co_return PageOutcome::failed;
        }
        arrived(ticket, page.value().nextCursor);
        QList<T> items = std::move(page.value().items);
        if (kind == PageRequest::more) {
            m_hooks.append(std::move(items));
        } else {
            // The cursor just taken in belongs to this query.
            m_listFetch = std::move(fetch);
            m_hooks.replace(std::move(items));
        }
        co_return PageOutcome::applied;
    }

    QObject *m_owner;
    Hooks m_hooks;
    // The fetch of the first page on screen.
    Fetch m_listFetch;
};
