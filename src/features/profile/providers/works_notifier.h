#pragma once

#include "features/profile/models/work_list_state.h"
#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

class WorkApiService;

// The user's completed works, shared by every page that shows them (the works tab, the works
// picker of the loudspeaker pages). Lives for the whole run.
class WorksNotifier : public QObject {
    Q_OBJECT
public:
    using ServiceSource = std::function<WorkApiService &()>;

    explicit WorksNotifier(ServiceSource service, QObject *parent = nullptr);

    const WorkListState &state() const { return m_state; }
    const WorkListStateLoaded *loaded() const { return std::get_if<WorkListStateLoaded>(&m_state); }

    // Loading, then the first page or the error.
    QCoro::Task<> loadWorks();
    // The first page without passing through loading; false (and nothing changed) on failure.
    QCoro::Task<bool> refresh();
    // Appends the next page when there is one and none is being fetched.
    QCoro::Task<> loadMore();
    void toggleSelectMode(std::optional<QString> initialId = std::nullopt);
    void toggleSelection(const QString &id);
    // Deletes the selection on the service; true when every record went.
    QCoro::Task<bool> deleteSelected();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(WorkListState state);

    ServiceSource m_service;
    WorkListState m_state = WorkListStateInitial{};
};

extern const Provider<WorksNotifier> worksProvider;
