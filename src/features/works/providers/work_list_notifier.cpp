/*
 * Keeps a work list's state as one of initial, loading, loaded or error, fed by a Pager whose
 * hooks turn page events into new states. Every fetch goes through pageAsked, which numbers the
 * request and applies saves recorded while pages were in flight, so an older answer cannot undo a
 * newer save. Selection, deletion and saves change a copy of the loaded state and publish it
 * through setState, which emits only on a real change. A sign-out resets the pager, the saves and
 * the state.
 */
#include "features/works/providers/work_list_notifier.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/works/services/work_api_service.h"

WorkListNotifier::WorkListNotifier(ServiceSource service, AuthNotifier *auth, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_auth(auth), m_pager(this, hooks())
{
    if (auth)
        connect(auth, &AuthNotifier::stateChanged, this, &WorkListNotifier::onAuthChanged);
}

void WorkListNotifier::setState(WorkListState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void WorkListNotifier::onAuthChanged()
{
    // One account's works never show under the next: everything in flight is dropped.
    if (!m_auth || !std::holds_alternative<AuthStateUnauthenticated>(m_auth->state()))
        return;
    m_pager.reset();
    m_saves.clear();
    setState(WorkListStateInitial{});
}

Pager<Work>::Fetch WorkListNotifier::fetch()
{
    return [this](std::optional<QString> cursor) {
        // Each request takes the next number from the counter, so the third page asked gets 3.
        return pageAsked(++m_pagesAsked, fetchPage(m_service(), std::move(cursor)));
    };
}

QCoro::Task<ApiResult<ListPage<Work>>> WorkListNotifier::pageAsked(quint64 asked,
                                                                    QCoro::Task<ApiResult<WorkListResponse>> call)
{
    QPointer<WorkListNotifier> self(this);
    QCoro::Task<ApiResult<ListPage<Work>>> answering = dataPageOf(std::move(call));
    ApiResult<ListPage<Work>> page = co_await std::move(answering);
    // If the notifier was destroyed during the await, m_saves is left alone.
    if (!self || page.isErr())
        co_return page;
    // The service answered as it was when the page was asked: a save made since is newer.
    for (const Saved &save : std::as_const(m_saves)) {
        // A save recorded when the counter stood at N applies only to pages numbered N or lower.
        // With a save at 3, page 3 gets the overlay, and page 4, asked after the save, does not.
        if (save.pagesBefore < asked)
            continue;
        for (Work &row : page.value().items) {
            if (row.id == save.work.id) {
                row.status = save.work.status;
                row.param = save.work.param;
            }
        }
    }
    co_return page;
}

void WorkListNotifier::forgetSavesWhenSettled()
{
    // Saves are dropped only once no page is outstanding, since any pending page may still need
    // them.
    if (!m_pager.isLoadingFirst() && !m_pager.isLoadingMore())
        m_saves.clear();
}

Pager<Work>::Hooks WorkListNotifier::hooks()
{
    Pager<Work>::Hooks h;
    // A started request only refreshes the flags of an already loaded list.
    h.started = [this](PageRequest) { syncFlags(); };
    h.replace = [this](QList<Work> &&works) {
        forgetSavesWhenSettled();
        WorkListStateLoaded fresh;
        fresh.works = std::move(works);
        fresh.nextCursor = m_pager.cursor();
        fresh.hasMore = fresh.nextCursor.has_value();
        setState(std::move(fresh));
    };
    h.append = [this](QList<Work> &&page) {
        forgetSavesWhenSettled();
        // A page that lands when no list is loaded, for example after a reset, is dropped.
        if (!loaded())
            return;
        // Moved out first, so the list is not shared and grows in place.
        WorkListStateLoaded next = std::move(std::get<WorkListStateLoaded>(m_state));
        // The moved-from state is replaced, so setState compares against loading and emits.
        m_state = WorkListStateLoading{};
        next.works.append(std::move(page));
        next.nextCursor = m_pager.cursor();
        next.hasMore = next.nextCursor.has_value();
        next.isLoadingMore = m_pager.isLoadingMore();
        setState(std::move(next));
    };
    h.failed = [this](const ApiError &error, PageRequest kind) {
        // A failed refresh or further page keeps a list on screen; without one (a refresh that
        // replaced a first load still under way) the error shows, or the list would stay loading.
        forgetSavesWhenSettled();
        // A failed refresh or further page with a list on screen keeps the list and only updates
        // the flags.
        if (kind != PageRequest::load && loaded()) {
            syncFlags();
            return;
        }
        m_pager.reset();
        setState(WorkListStateError{error.text()});
    };
    return h;
}

void WorkListNotifier::syncFlags()
{
    const WorkListStateLoaded *current = loaded();
    if (!current)
        return;
    // The flags are copied from the pager, so hasMore follows whether it holds a cursor.
    WorkListStateLoaded next = *current;
    next.isLoadingMore = m_pager.isLoadingMore();
    next.nextCursor = m_pager.cursor();
    next.hasMore = next.nextCursor.has_value();
    setState(std::move(next));
}

QCoro::Task<> WorkListNotifier::load()
{
    // A full load starts from scratch and shows loading until the first page lands.
    m_pager.reset();
    setState(WorkListStateLoading{});
    QCoro::Task<PageOutcome> loading = m_pager.loadFirst(fetch(), PageRequest::load);
    co_await loading;
}

QCoro::Task<PageOutcome> WorkListNotifier::refresh()
{
    // A refresh leaves the current state on screen and returns the outcome to its caller.
    QCoro::Task<PageOutcome> loading = m_pager.loadFirst(fetch(), PageRequest::refresh);
    co_return co_await loading;
}

QCoro::Task<> WorkListNotifier::loadMore()
{
    // Further pages are asked only for a loaded list.
    if (!loaded())
        co_return;
    QCoro::Task<PageOutcome> loading = m_pager.loadMore();
    co_await loading;
}

void WorkListNotifier::toggleSelectMode(std::optional<QString> initialId)
{
    const WorkListStateLoaded *current = loaded();
    if (!current)
        return;
    WorkListStateLoaded next = *current;
    // Each toggle clears the selection. The optional id is then selected, so a long press enters
    // select mode with its card.
    next.isSelectMode = !next.isSelectMode;
    next.selectedIds.clear();
    if (initialId)
        next.selectedIds.append(*initialId);
    setState(next);
}

void WorkListNotifier::toggleSelection(const QString &id)
{
    const WorkListStateLoaded *current = loaded();
    if (!current)
        return;
    WorkListStateLoaded next = *current;
    // removeOne returns false when the id was not selected, so the id is added instead.
    if (!next.selectedIds.removeOne(id))
        next.selectedIds.append(id);
    setState(next);
}

QCoro::Task<bool> WorkListNotifier::deleteSelected()
{
    const WorkListStateLoaded *current = loaded();
    if (!current || current->selectedIds.isEmpty())
        co_return false;
    // The ids and the session are captured before the await, since the state may change or the
    // user may sign out meanwhile.
    const QStringList ids = current->selectedIds;
    const WorkScopePtr session = m_auth ? m_auth->session() : nullptr;
    QPointer<WorkListNotifier> self(this);
    const WorksDeletion deletion = co_await m_service().deleteWorksReporting(ids);
    if (!self)
        co_return false;
    // After a sign-out the answer belongs to nobody; a list refreshed meanwhile still loses
    // what went.
    if ((session && session->isEnded()) || !loaded())
        co_return deletion.succeeded();
    // The result is applied to the state as it is when the answer arrives, not as it was when the
    // delete started.
    WorkListStateLoaded next = *loaded();
    const QStringList &deleted = deletion.deleted;
    // Only the rows actually deleted are removed. If a, b and c are selected and b fails, b stays
    // selected and select mode stays on.
    next.works.removeIf([&deleted](const Work &work) { return deleted.contains(work.id); });
    if (deletion.succeeded()) {
        next.isSelectMode = false;
        next.selectedIds.clear();
    } else {
        next.selectedIds.removeIf([&deleted](const QString &id) { return deleted.contains(id); });
    }
    setState(next);
    co_return deletion.succeeded();
}

void WorkListNotifier::recordSaved(const Work &saved)
{
    // Pages still out were asked before the save: they show it when they land.
    if (m_pager.isLoadingFirst() || m_pager.isLoadingMore())
        m_saves.append({m_pagesAsked, saved});
    const WorkListStateLoaded *current = loaded();
    if (!current)
        return;
    WorkListStateLoaded next = *current;
    const auto row = std::find_if(next.works.begin(), next.works.end(), [&saved](const Work &w) { return w.id == saved.id; });
    if (row == next.works.end())
        return; // a new record shows with the list's next load
    row->status = saved.status;
    row->param = saved.param;
    setState(std::move(next));
}

std::optional<Work> WorkListNotifier::find(const QString &id) const
{
    // A linear search by id, which returns nothing when no list is loaded.
    if (const WorkListStateLoaded *current = loaded()) {
        for (const Work &work : current->works) {
            if (work.id == id)
                return work;
        }
    }
    return std::nullopt;
}
