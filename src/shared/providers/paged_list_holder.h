#pragma once

#include "shared/core/api_error.h"
#include "shared/models/load_state.h"
#include "shared/providers/pager.h"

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

// Holds one cursor-paged list as a PagedLoadState on the shared Pager: only answers the pager
// still counts change the state. Publishes only changed states.
template<typename T>
class PagedListHolder : public ListHolderSignals {
public:
    using State = PagedLoadState<T>;
    using Fetch = typename Pager<T>::Fetch;

    explicit PagedListHolder(Fetch fetch, QObject *parent = nullptr)
        : ListHolderSignals(parent), m_fetch(std::move(fetch)), m_pager(this, hooks())
    {
    }

    const State &state() const { return m_state; }
    // Changes whenever the list is replaced (or starts being replaced); an appended page keeps it,
    // so a view can tell inserted rows from a new list.
    quint64 listVersion() const { return m_pager.listVersion(); }
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }

    // Loads the first page; the current state stays until the answer. A failure shows as the
    // error state, unless `keepLoaded` and a list is shown (then nothing changes).
    QCoro::Task<> loadFirst(bool keepLoaded)
    {
        QCoro::Task<PageOutcome> loading = m_pager.loadFirst(m_fetch, keepLoaded ? PageRequest::refresh : PageRequest::load);
        co_await loading;
    }

    // The next page, when the list has one and no page is being fetched.
    QCoro::Task<> loadMore()
    {
        QCoro::Task<PageOutcome> loading = m_pager.loadMore();
        co_await loading;
    }

    // Forgets what it shows (answers still on the way are dropped).
    void reset()
    {
        m_pager.reset();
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
    typename Pager<T>::Hooks hooks()
    {
        typename Pager<T>::Hooks h;
        h.started = [this](PageRequest) { syncFlags(); };
        h.replace = [this](QList<T> &&items) { setState(State::loaded(std::move(items), m_pager.cursor())); };
        h.append = [this](QList<T> &&page) {
            // The list is moved out first, so it is not shared and grows in place.
            QList<T> items = std::move(m_state.items);
            m_state.items = {};
            items.append(std::move(page));
            setState(State::loaded(std::move(items), m_pager.cursor()));
        };
        h.failed = [this](const ApiError &error, PageRequest kind) {
            if (kind != PageRequest::load && m_state.isLoaded()) {
                syncFlags();
                return;
            }
            m_pager.reset();
            setState(State::error(error.text()));
        };
        return h;
    }

    // The loaded state's paging fields as the pager has them.
    void syncFlags()
    {
        if (!m_state.isLoaded())
            return;
        State next = m_state;
        next.isLoadingMore = m_pager.isLoadingMore();
        next.nextCursor = m_pager.cursor();
        next.hasMore = next.nextCursor.has_value();
        setState(std::move(next));
    }

    Fetch m_fetch;
    State m_state;
    Pager<T> m_pager;
};
