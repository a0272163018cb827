#pragma once

#include "shared/core/api_error.h"
#include "shared/providers/pager.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class ClockTimer;

// The timing of a keyword search that runs a while after the last keystroke.
class DebouncedSearch {
public:
    DebouncedSearch(Clock &clock, QObject *owner, std::chrono::milliseconds delay);
    ~DebouncedSearch();
    DebouncedSearch(const DebouncedSearch &) = delete;
    DebouncedSearch &operator=(const DebouncedSearch &) = delete;

    // Replaces the pending search by `run`, called once after the delay.
    void schedule(std::function<void()> run);
    // Drops the pending search, if any; searches on the way are untouched.
    void cancelPending();
    QObject *owner() const { return m_owner; }

private:
    Clock &m_clock;
    QObject *m_owner;
    std::chrono::milliseconds m_delay;
    QPointer<ClockTimer> m_timer;
};

// What a keyword search over a paged list shows. `isSearching` holds from the first search after
// the delay until the search is cleared; the paging fields are the pager's.
template<typename T>
struct PagedSearchState {
    bool isSearching = false;
    QString keyword;
    QList<T> results;
    bool isLoading = false;
    bool isLoadingMore = false;
    bool hasMore = false;
    std::optional<QString> nextCursor;
    // The text of the latest search's failure (its first page); none while it runs or after it
    // answered, so a failed search is not taken for one that found nothing.
    std::optional<QString> error;

    friend bool operator==(const PagedSearchState &, const PagedSearchState &) = default;
};

// The keyword search of a list page: the delay of DebouncedSearch and the paging of the shared
// Pager, over the owner's `state` (a part of the owner's own state). `changed` is called after
// the state changed. A newer keyword or clearing forgets every request of the older search, so
// what it still brings changes nothing.
template<typename T>
class PagedSearch : public DebouncedSearch {
public:
    using Fetch = std::function<QCoro::Task<ApiResult<ListPage<T>>>(QString keyword, std::optional<QString> cursor)>;

    PagedSearch(Clock &clock, QObject *owner, std::chrono::milliseconds delay, PagedSearchState<T> &state,
                std::function<void()> changed, Fetch fetch)
        : DebouncedSearch(clock, owner, delay), m_state(state), m_changed(std::move(changed)),
          m_fetch(std::move(fetch)), m_pager(owner, hooks())
    {
    }

    // Changes whenever the results are replaced; a further page keeps it.
    quint64 listVersion() const { return m_pager.listVersion(); }

    // An empty keyword clears at once; any other searches after the delay.
    void setKeyword(const QString &keyword)
    {
        cancelPending();
        if (keyword.isEmpty()) {
            clear();
            return;
        }
        PagedSearchState<T> next = m_state;
        next.keyword = keyword;
        next.error.reset();
        setState(std::move(next));
        schedule([this, keyword] { search(keyword); });
    }

    QCoro::Task<> loadMore()
    {
        if (!m_state.isSearching)
            co_return;
        QCoro::Task<PageOutcome> loading = m_pager.loadMore();
        co_await loading;
    }

    // Ends the search: no keyword, no results, nothing on its way counts.
    void clear()
    {
        cancelPending();
        endShown();
    }

    // Ends the search on screen as `clear` does, but a keyword still in its typing pause is
    // searched when the pause ends.
    void endShown()
    {
        m_pager.reset();
        setState(PagedSearchState<T>{});
    }

private:
    typename Pager<T>::Fetch fetchFor(QString keyword) const
    {
        return [fetch = m_fetch, keyword](std::optional<QString> cursor) { return fetch(keyword, std::move(cursor)); };
    }

    QCoro::Task<> search(QString keyword)
    {
        if (keyword.isEmpty())
            co_return;
        m_pager.reset();
        PagedSearchState<T> next;
        next.isSearching = true;
        next.keyword = keyword;
        m_state = std::move(next); // published with the loading flag as the request goes out
        QCoro::Task<PageOutcome> loading = m_pager.loadFirst(fetchFor(keyword), PageRequest::load);
        co_await loading;
    }

    typename Pager<T>::Hooks hooks()
    {
        typename Pager<T>::Hooks h;
        h.started = [this](PageRequest) { syncFlags(); };
        h.replace = [this](QList<T> &&items) {
            PagedSearchState<T> next = m_state;
            next.results = std::move(items);
            setState(withFlags(std::move(next)));
        };
        h.append = [this](QList<T> &&page) {
            // The results are moved out first, so they are not shared and grow in place.
            PagedSearchState<T> next = std::move(m_state);
            m_state.results = {};
            next.results.append(std::move(page));
            setState(withFlags(std::move(next)));
        };
        h.failed = [this](const ApiError &error, PageRequest kind) {
            PagedSearchState<T> next = withFlags(m_state);
            if (kind != PageRequest::more)
                next.error = error.text();
            setState(std::move(next));
        };
        return h;
    }

    PagedSearchState<T> withFlags(PagedSearchState<T> next) const
    {
        next.isLoading = m_pager.isLoading();
        next.isLoadingMore = m_pager.isLoadingMore();
        next.nextCursor = m_pager.cursor();
        next.hasMore = next.nextCursor.has_value();
        return next;
    }

    void syncFlags() { setState(withFlags(m_state)); }

    void setState(PagedSearchState<T> next)
    {
        if (next == m_state)
            return;
        m_state = std::move(next);
        m_changed();
    }

    PagedSearchState<T> &m_state;
    std::function<void()> m_changed;
    Fetch m_fetch;
    Pager<T> m_pager;
};
