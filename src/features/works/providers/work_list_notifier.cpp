#include "features/works/providers/work_list_notifier.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/works/services/work_api_service.h"

namespace {

WorkListStateLoaded freshWorkListState(const WorkListResponse &page)
{
    WorkListStateLoaded loaded;
    loaded.works = page.data;
    loaded.nextCursor = page.pagination.nextCursor;
    loaded.hasMore = page.pagination.nextCursor.has_value();
    return loaded;
}

} // namespace

WorkListNotifier::WorkListNotifier(ServiceSource service, AuthNotifier *auth, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_auth(auth)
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
    ++m_accountEpoch;
    ++m_generation;
    ++m_firstPageSerial;
    setState(WorkListStateInitial{});
}

bool WorkListNotifier::applyFirstPage(quint64 serial, quint64 generation, const ApiResult<WorkListResponse> &page,
                                      bool errorState)
{
    if (serial != m_firstPageSerial || generation != m_generation)
        return false;
    if (page.isErr()) {
        // A failed refresh keeps a list on screen; without one (it replaced a first load still
        // under way) the error shows, or the list would stay loading.
        if (errorState || !loaded())
            setState(WorkListStateError{page.error().text()});
        return false;
    }
    ++m_generation;
    setState(freshWorkListState(page.value()));
    return true;
}

QCoro::Task<> WorkListNotifier::load()
{
    QPointer<WorkListNotifier> self(this);
    const quint64 serial = ++m_firstPageSerial;
    const quint64 generation = m_generation;
    setState(WorkListStateLoading{});
    const std::optional<QString> cursor;
    const ApiResult<WorkListResponse> page = co_await fetchPage(m_service(), cursor);
    if (!self)
        co_return;
    applyFirstPage(serial, generation, page, true);
}

QCoro::Task<bool> WorkListNotifier::refresh()
{
    QPointer<WorkListNotifier> self(this);
    const quint64 serial = ++m_firstPageSerial;
    const quint64 generation = m_generation;
    const std::optional<QString> cursor;
    const ApiResult<WorkListResponse> page = co_await fetchPage(m_service(), cursor);
    if (!self)
        co_return false;
    co_return applyFirstPage(serial, generation, page, false);
}

QCoro::Task<> WorkListNotifier::loadMore()
{
    const WorkListStateLoaded *current = loaded();
    if (!current || !current->hasMore || current->isLoadingMore)
        co_return;
    const std::optional<QString> cursor = current->nextCursor;
    const quint64 generation = m_generation;
    WorkListStateLoaded busy = *current;
    busy.isLoadingMore = true;
    setState(busy);
    QPointer<WorkListNotifier> self(this);
    const ApiResult<WorkListResponse> page = co_await fetchPage(m_service(), cursor);
    // A list replaced meanwhile (refresh, reload, sign-out) is not extended by an old page.
    if (!self || generation != m_generation || !loaded())
        co_return;
    WorkListStateLoaded next = *loaded();
    if (page.isOk()) {
        next.works.append(page.value().data);
        next.nextCursor = page.value().pagination.nextCursor;
        next.hasMore = next.nextCursor.has_value();
    }
    next.isLoadingMore = false;
    setState(next);
}

void WorkListNotifier::toggleSelectMode(std::optional<QString> initialId)
{
    const WorkListStateLoaded *current = loaded();
    if (!current)
        return;
    WorkListStateLoaded next = *current;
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
    if (!next.selectedIds.removeOne(id))
        next.selectedIds.append(id);
    setState(next);
}

QCoro::Task<bool> WorkListNotifier::deleteSelected()
{
    const WorkListStateLoaded *current = loaded();
    if (!current || current->selectedIds.isEmpty())
        co_return false;
    const QStringList ids = current->selectedIds;
    const quint64 account = m_accountEpoch;
    QPointer<WorkListNotifier> self(this);
    const WorksDeletion deletion = co_await m_service().deleteWorksReporting(ids);
    if (!self)
        co_return false;
    // After a sign-out the answer belongs to nobody; a list refreshed meanwhile still loses
    // what went.
    if (account != m_accountEpoch || !loaded())
        co_return deletion.succeeded();
    WorkListStateLoaded next = *loaded();
    const QStringList &deleted = deletion.deleted;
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
