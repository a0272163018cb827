#pragma once

#include "shared/core/api_error.h"
#include "shared/models/load_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

// The signal of the list holders (a class template cannot declare signals itself).
class ListHolderSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void stateChanged();
};

// One page of a cursor-paged list: its items and the cursor of the next page (none: the last).
template<typename T>
struct ListPage {
    QList<T> items;
    std::optional<QString> nextCursor;
};

// Holds one cursor-paged list. Only the answer of the latest first-page request is applied; a
// further page whose list was replaced (or is being replaced) meanwhile is dropped, neither
// appended nor allowed to restore the state it remembered. Publishes only changed states.
template<typename T>
class PagedListHolder : public ListHolderSignals {
public:
    using State = PagedLoadState<T>;
    using Fetch = std::function<QCoro::Task<ApiResult<ListPage<T>>>(std::optional<QString> cursor)>;

    explicit PagedListHolder(Fetch fetch, QObject *parent = nullptr)
        : ListHolderSignals(parent), m_fetch(std::move(fetch))
    {
    }

    const State &state() const { return m_state; }
    // Changes whenever the list is replaced (or starts being replaced); an appended page keeps it,
    // so a view can tell inserted rows from a new list.
    quint64 listVersion() const { return m_listVersion; }
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }

    // Loads the first page; the current state stays until the answer. A failure shows as the
    // error state, unless `keepLoaded` and a list is shown (then nothing changes).
    QCoro::Task<> loadFirst(bool keepLoaded)
    {
        const quint64 request = ++m_firstPageRequest;
        ++m_listVersion;
        ++m_pendingFirstPages;
        QPointer<ListHolderSignals> self(this);
        QCoro::Task<ApiResult<ListPage<T>>> fetching = m_fetch(std::nullopt);
        const ApiResult<ListPage<T>> page = co_await fetching;
        if (!self)
            co_return;
        --m_pendingFirstPages;
        if (request != m_firstPageRequest)
            co_return;
        ++m_listVersion;
        if (page.isOk()) {
            setState(State::loaded(page.value().items, page.value().nextCursor));
        } else if (keepLoaded && m_state.isLoaded()) {
            if (m_state.isLoadingMore) {
                State next = m_state;
                next.isLoadingMore = false;
                setState(std::move(next));
            }
        } else {
            setState(State::error(page.error().text()));
        }
    }

    // The next page, when the list is loaded, has one and none is being fetched.
    QCoro::Task<> loadMore()
    {
        if (!m_state.isLoaded() || m_state.isLoadingMore || !m_state.hasMore)
            co_return;
        const quint64 version = m_listVersion;
        std::optional<State> remembered = m_state;
        State busy = m_state;
        busy.isLoadingMore = true;
        setState(std::move(busy));
        QPointer<ListHolderSignals> self(this);
        QCoro::Task<ApiResult<ListPage<T>>> fetching = m_fetch(remembered->nextCursor);
        const ApiResult<ListPage<T>> page = co_await fetching;
        if (!self)
            co_return;
        if (version != m_listVersion) {
            if (m_state.isLoaded() && m_state.isLoadingMore && m_pendingFirstPages == 0) {
                State next = m_state;
                next.isLoadingMore = false;
                setState(std::move(next));
            }
            co_return;
        }
        if (page.isErr()) {
            setState(std::move(*remembered));
            co_return;
        }
        // The remembered copy goes first, so the list is not shared and grows in place.
        remembered.reset();
        QList<T> items = std::move(m_state.items);
        m_state.items = {};
        items.append(page.value().items);
        setState(State::loaded(std::move(items), page.value().nextCursor));
    }

    // Forgets what it shows (answers still on the way are dropped).
    void reset()
    {
        ++m_firstPageRequest;
        ++m_listVersion;
        setState(State::loading());
    }

protected:
    void setState(State next)
    {
        if (next == m_state)
            return;
        m_state = std::move(next);
        Q_EMIT stateChanged();
    }

private:
    Fetch m_fetch;
    State m_state;
    quint64 m_firstPageRequest = 0;
    quint64 m_listVersion = 0;
    // A dropped further page clears its flag only when no first page is on the way (that answer
    // clears it itself).
    int m_pendingFirstPages = 0;
};
