#pragma once

#include "shared/core/api_error.h"
#include "shared/providers/paged_list_holder.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class ClockTimer;

// The timing of a keyword search that runs a while after the last keystroke, and the counter
// that tells the answers of the latest search from those of a superseded or cleared one.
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
    // Answers of every search started so far are dropped from now on.
    void supersede() { ++m_generation; }
    // A search starts now: the generation its answers must still match.
    quint64 begin() { return ++m_generation; }
    quint64 generation() const { return m_generation; }
    bool isCurrent(quint64 generation) const { return generation == m_generation; }
    QObject *owner() const { return m_owner; }

private:
    Clock &m_clock;
    QObject *m_owner;
    std::chrono::milliseconds m_delay;
    QPointer<ClockTimer> m_timer;
    quint64 m_generation = 0;
};

// The keyword search of a list page over a state with the fields `isSearching`, `searchKeyword`,
// `searchResults`, `searchNextCursor`, `isSearchLoading`, `isSearchLoadingMore` and, where the
// state has it, `searchHasMore` (without it, a further page exists while there is a cursor).
// `state` is the owner's state; `apply` replaces it (notifying when it changed). Only the answers
// of the latest search are applied: a newer keyword or clearing drops what an older one brings.
// A state with `searchError` keeps the text of a failed search there until the next search.
template<typename State, typename Item>
class DebouncedListSearch : public DebouncedSearch {
public:
    using Fetch = std::function<QCoro::Task<ApiResult<ListPage<Item>>>(QString keyword, std::optional<QString> cursor)>;

    DebouncedListSearch(Clock &clock, QObject *owner, std::chrono::milliseconds delay, State &state,
                        std::function<void(State)> apply, Fetch fetch)
        : DebouncedSearch(clock, owner, delay), m_state(state), m_apply(std::move(apply)), m_fetch(std::move(fetch))
    {
    }

    // An empty keyword clears at once; any other searches after the delay.
    void setKeyword(const QString &keyword)
    {
        cancelPending();
        if (keyword.isEmpty()) {
            clear();
            return;
        }
        State next = m_state;
        next.searchKeyword = keyword;
        setError(next, std::nullopt);
        m_apply(std::move(next));
        schedule([this, keyword] { search(keyword); });
    }

    QCoro::Task<> loadMore()
    {
        if (!m_state.isSearching || m_state.isSearchLoadingMore || !hasMore(m_state))
            co_return;
        const quint64 started = generation();
        State busy = m_state;
        busy.isSearchLoadingMore = true;
        m_apply(std::move(busy));
        QPointer<QObject> alive(owner());
        QCoro::Task<ApiResult<ListPage<Item>>> fetching = m_fetch(m_state.searchKeyword, m_state.searchNextCursor);
        const ApiResult<ListPage<Item>> page = co_await fetching;
        if (!alive)
            co_return;
        State done = m_state;
        done.isSearchLoadingMore = false;
        if (isCurrent(started) && page.isOk()) {
            // Lets the appended list own its rows instead of copying them all.
            m_state.searchResults = {};
            done.searchResults.append(page.value().items);
            setCursor(done, page.value().nextCursor);
        }
        m_apply(std::move(done));
    }

    void clear()
    {
        cancelPending();
        supersede();
        State next = m_state;
        next.isSearching = false;
        next.searchKeyword.clear();
        next.searchResults.clear();
        next.searchNextCursor.reset();
        next.isSearchLoading = false;
        next.isSearchLoadingMore = false;
        if constexpr (requires { next.searchHasMore; })
            next.searchHasMore = true;
        setError(next, std::nullopt);
        m_apply(std::move(next));
    }

private:
    static bool hasMore(const State &state)
    {
        if constexpr (requires { state.searchHasMore; })
            return state.searchHasMore;
        else
            return state.searchNextCursor.has_value();
    }

    static void setError(State &state, std::optional<QString> error)
    {
        if constexpr (requires { state.searchError; })
            state.searchError = std::move(error);
    }

    static void setCursor(State &state, const std::optional<QString> &cursor)
    {
        state.searchNextCursor = cursor;
        if constexpr (requires { state.searchHasMore; })
            state.searchHasMore = cursor.has_value();
    }

    QCoro::Task<> search(QString keyword)
    {
        if (keyword.isEmpty())
            co_return;
        const quint64 started = begin();
        State next = m_state;
        next.isSearching = true;
        next.isSearchLoading = true;
        next.searchResults.clear();
        setCursor(next, std::nullopt);
        if constexpr (requires { next.searchHasMore; })
            next.searchHasMore = true;
        setError(next, std::nullopt);
        m_apply(std::move(next));
        QPointer<QObject> alive(owner());
        QCoro::Task<ApiResult<ListPage<Item>>> fetching = m_fetch(keyword, std::nullopt);
        const ApiResult<ListPage<Item>> page = co_await fetching;
        if (!alive || !isCurrent(started))
            co_return;
        State done = m_state;
        done.isSearchLoading = false;
        if (page.isOk()) {
            done.searchResults = page.value().items;
            setCursor(done, page.value().nextCursor);
        } else {
            setError(done, page.error().text());
        }
        m_apply(std::move(done));
    }

    State &m_state;
    std::function<void(State)> m_apply;
    Fetch m_fetch;
};
