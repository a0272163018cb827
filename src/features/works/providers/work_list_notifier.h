#pragma once

#include "features/works/models/work_list_state.h"
#include "shared/core/api_error.h"
#include "shared/providers/pager.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class AuthNotifier;
class WorkApiService;

// One shared list of the user's works or drafts: the first page, refresh, further pages,
// select mode and batch delete. Lives for the whole run.
//
// Paging is the shared Pager's: only answers it still counts change the list, and a sign-out
// forgets every request on its way. Final states are built from the state current when the
// answer arrives, so a toggle made during a fetch survives it.
class WorkListNotifier : public QObject {
    Q_OBJECT
public:
    using ServiceSource = std::function<WorkApiService &()>;

    // With `auth`, a sign-out returns the list to its initial state.
    WorkListNotifier(ServiceSource service, AuthNotifier *auth, QObject *parent = nullptr);

    const WorkListState &state() const { return m_state; }
    const WorkListStateLoaded *loaded() const { return std::get_if<WorkListStateLoaded>(&m_state); }

    // Loading, then the first page or the error.
    QCoro::Task<> load();
    // The first page without passing through loading; on failure nothing changes.
    QCoro::Task<PageOutcome> refresh();
    // Appends the next page when there is one and none is being fetched.
    QCoro::Task<> loadMore();
    void toggleSelectMode(std::optional<QString> initialId = std::nullopt);
    void toggleSelection(const QString &id);
    // Deletes the selection on the service; true when every record went. After a failure the
    // records already deleted leave the list and the rest stay selected.
    QCoro::Task<bool> deleteSelected();
    // A record this app saved (the editor's 保存草稿): the list shows it as saved from now on (a new
    // one in front), and the answer to a request that went out before the save brings the save,
    // not the copy it replaced. Forgotten at a sign-out.
    void recordSaved(const Work &saved);
    // The record of `id` as last known: the list's row, else this session's save of it.
    std::optional<Work> find(const QString &id) const;

Q_SIGNALS:
    void stateChanged();

protected:
    virtual QCoro::Task<ApiResult<WorkListResponse>> fetchPage(WorkApiService &service,
                                                               std::optional<QString> cursor) = 0;

private:
    void setState(WorkListState state);
    void onAuthChanged();
    Pager<Work>::Hooks hooks();
    Pager<Work>::Fetch fetch();
    // The loaded list's paging fields as the pager has them.
    void syncFlags();
    // A page as the list shows it: a record saved here after its request went out (the save's
    // serial above `since`) is listed as saved.
    QCoro::Task<ApiResult<ListPage<Work>>> withSaves(QCoro::Task<ApiResult<ListPage<Work>>> page, quint64 since);
    struct Saved {
        quint64 serial = 0;
        Work work;
    };

    ServiceSource m_service;
    QPointer<AuthNotifier> m_auth;
    WorkListState m_state = WorkListStateInitial{};
    Pager<Work> m_pager;
    QList<Saved> m_saves; // this session's saves, one per record, the latest last
    quint64 m_saveSerial = 0;
};
