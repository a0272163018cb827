#pragma once

#include "shared/core/api_error.h"
#include "shared/models/load_state.h"
#include "shared/providers/pager.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

// The base of the list holders: their signal (a class template cannot declare signals itself)
// and their one rule of use. A holder kept for the run keeps only an answer: a failure, a
// refusal or a cancel is shown until the next use, which asks again.
class ListHolderSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A use of the list (a page's opening that shows it): after a failed answer it asks again; a
    // list held or on its way stays.
    void use()
    {
        if (showsFailure())
            [[maybe_unused]] QCoro::Task<> asking = askAgain();
    }

Q_SIGNALS:
    void stateChanged();

protected:
    // The holder shows a failed answer.
    virtual bool showsFailure() const = 0;
    // Asks as the first read did.
    virtual QCoro::Task<> askAgain() = 0;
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
    bool showsFailure() const override { return m_state.isError(); }
    // Loading again, as a new list: the failure is not shown while the page is asked for.
    QCoro::Task<> askAgain() override
    {
        reset();
        return loadFirst(false);
    }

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
