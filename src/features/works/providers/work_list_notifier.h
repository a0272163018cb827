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
    // A record this app saved (the editor's 保存草稿): the list's row shows it as saved from now on.
    // A page asked for before the save (a refresh, a first load, a further page) brings no older
    // copy back: its row of the record shows the save, also when it lands after a first load.
    void recordSaved(const Work &saved);
    // The list's row of `id`.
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
    // The page asked as the `asked`-th, with the saves made since shown on its rows.
    QCoro::Task<ApiResult<ListPage<Work>>> pageAsked(quint64 asked, QCoro::Task<ApiResult<WorkListResponse>> call);
    // Once no page is out, no page is older than the saves kept for it.
    void forgetSavesWhenSettled();

    ServiceSource m_service;
    QPointer<AuthNotifier> m_auth;
    WorkListState m_state = WorkListStateInitial{};
    Pager<Work> m_pager;
    // A save made while pages were out, and how many pages had been asked by then: those pages
    // show it on its row.
    struct Saved {
        quint64 pagesBefore;
        Work work;
    };
    QList<Saved> m_saves;
    quint64 m_pagesAsked = 0;
};
