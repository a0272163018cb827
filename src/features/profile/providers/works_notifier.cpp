/*
 * Holds the user's works list as a state variant and pages through it with a cursor from the work
 * service. loadWorks shows loading, then the first page or an error; refresh replaces the list
 * only on success. loadMore appends the next page while the isLoadingMore flag is set. Select
 * mode, selection and deletion act only on the loaded state, building a copy and handing it to
 * setState, which emits stateChanged only when the state differs.
 */
#include "features/profile/providers/works_notifier.h"

#include "features/profile/services/work_api_service.h"

#include <QPointer>

const Provider<WorksNotifier> worksProvider{"worksProvider", [](ProviderContainer &c) {
    // The service is looked up through the container on each call, so the lambda captures only a
    // pointer to the container.
    ProviderContainer *container = &c;
    return std::make_shared<WorksNotifier>(
        [container]() -> WorkApiService & { return container->read(workApiServiceProvider); });
}};

namespace {

WorkListStateLoaded freshWorkList(const WorkListResponse &page)
{
    WorkListStateLoaded loaded;
    loaded.works = page.data;
    loaded.nextCursor = page.pagination.nextCursor;
    // A page without nextCursor ends the paging by setting hasMore false.
    loaded.hasMore = page.pagination.nextCursor.has_value();
    return loaded;
}

} // namespace

WorksNotifier::WorksNotifier(ServiceSource service, QObject *parent) : QObject(parent), m_service(std::move(service))
{
}

void WorksNotifier::setState(WorkListState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

QCoro::Task<> WorksNotifier::loadWorks()
{
    QPointer<WorksNotifier> self(this);
    setState(WorkListStateLoading{});
    const ApiResult<WorkListResponse> page = co_await m_service().getWorks();
    if (!self)
        co_return;
    if (page.isOk())
        setState(freshWorkList(page.value()));
    else
        setState(WorkListStateError{page.error().text()});
}

QCoro::Task<bool> WorksNotifier::refresh()
{
    QPointer<WorksNotifier> self(this);
    const ApiResult<WorkListResponse> page = co_await m_service().getWorks();
    if (!self || page.isErr())
        co_return false;
    setState(freshWorkList(page.value()));
    co_return true;
}

QCoro::Task<> WorksNotifier::loadMore()
{
    // Ignored unless the list is loaded, has more and no page is already coming, so two calls
    // never append the same page.
    const WorkListStateLoaded *current = loaded();
    if (!current || !current->hasMore || current->isLoadingMore)
        co_return;
    // A copy, because setState replaces the variant that current points into.
    const WorkListStateLoaded taken = *current;
    WorkListStateLoaded busy = taken;
    busy.isLoadingMore = true;
    setState(busy);
    QPointer<WorksNotifier> self(this);
    const ApiResult<WorkListResponse> page = co_await m_service().getWorks(taken.nextCursor);
    if (!self)
        co_return;
    // Built from the copy taken before the call: a failed page only clears the busy flag and keeps
    // the list and cursor for another try.
    WorkListStateLoaded next = taken;
    if (page.isOk()) {
        next.works.append(page.value().data);
        next.nextCursor = page.value().pagination.nextCursor;
        next.hasMore = next.nextCursor.has_value();
    }
    next.isLoadingMore = false;
    setState(next);
}

void WorksNotifier::toggleSelectMode(std::optional<QString> initialId)
{
    const WorkListStateLoaded *current = loaded();
    if (!current)
        return;
    WorkListStateLoaded next = *current;
    next.isSelectMode = !next.isSelectMode;
    // Entering and leaving select mode both start from an empty selection; initialId pre-selects
    // the work that was pressed.
    next.selectedIds.clear();
    if (initialId)
        next.selectedIds.append(*initialId);
    setState(next);
}

void WorksNotifier::toggleSelection(const QString &id)
{
    const WorkListStateLoaded *current = loaded();
    if (!current)
        return;
    WorkListStateLoaded next = *current;
    // An id already selected is removed; otherwise it is added, so each id appears at most once.
    if (!next.selectedIds.removeOne(id))
        next.selectedIds.append(id);
    setState(next);
}

QCoro::Task<bool> WorksNotifier::deleteSelected()
{
    const WorkListStateLoaded *current = loaded();
    if (!current || current->selectedIds.isEmpty())
        co_return false;
    const WorkListStateLoaded taken = *current;
    QPointer<WorksNotifier> self(this);
    const ApiResult<Unit> deleted = co_await m_service().deleteWorks(taken.selectedIds);
    if (!self || deleted.isErr())
        co_return false;
    WorkListStateLoaded next = taken;
    // After the service confirms, the works are removed from the snapshot locally, without
    // reloading the list.
    next.works.removeIf([&taken](const Work &work) { return taken.selectedIds.contains(work.id); });
    next.isSelectMode = false;
    next.selectedIds.clear();
    setState(next);
    co_return true;
}
