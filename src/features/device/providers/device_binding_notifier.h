#pragma once

#include "features/device/models/device_binding_response.h"
#include "shared/core/kept_answer.h"
#include "shared/core/provider_container.h"
#include "shared/core/work_scope.h"
#include "shared/models/async_value.h"
#include "shared/providers/pager.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AuthNotifier;
class DeviceBindingApiService;

using DeviceBindingList = QList<DeviceBindingResponse>;

// The account's loudspeaker bindings for the whole run. The first load (`build`) ends in the list
// or, when it fails, in the error state; a failed first load is not kept: the next reader (`build`,
// `firstLoad`) loads again. Later reloads keep the list shown when they fail. The reload started
// last wins: an older answer arriving after it is dropped. A sign-out resets the list to loading
// and drops answers still in flight; the next sign-in loads again once the list has been asked
// for. Changes go to the service and show through a reload; a binding the service confirmed is
// in the list at once, and an answer of a load begun before it never undoes it: neither a reload
// that fails nor an older one that answers last takes it out again (the next send would bind the
// same loudspeaker a second time). An unbinding shows through its reload only.
class DeviceBindingNotifier : public QObject {
    Q_OBJECT
public:
    using ServiceSource = std::function<DeviceBindingApiService()>;

    DeviceBindingNotifier(AuthNotifier &auth, ServiceSource service, QObject *parent = nullptr);

    const AsyncValue<DeviceBindingList> &state() const { return m_state; }
    // The list held now; empty while loading or after a failed first load.
    DeviceBindingList bindings() const;

    // Starts the first load unless it has answered or is on its way (also after an invalidation);
    // after a failed first load it loads again.
    void build();
    // Back to loading and a fresh first load (the list page's retry).
    void invalidate();
    // Completes once the current account's first load has ended: the list, or none when it
    // failed or the account signed out meanwhile. Starts the load when it has not started or
    // when the last one failed.
    QCoro::Task<std::optional<DeviceBindingList>> firstLoad();

    // Reloads without passing through loading. Failed, the list stays as it was; overtaken, a
    // newer reload was applied first or the account changed (nothing went wrong).
    QCoro::Task<PageOutcome> refresh();
    // The created binding, or none on failure. A success adds it to the list and starts a reload.
    QCoro::Task<std::optional<DeviceBindingResponse>> createBinding(QString deviceMac, QString deviceName,
                                                                    QString deviceUuid, QString firmwareVersion,
                                                                    qint64 pid, qint64 uid, qint64 vid);
    QCoro::Task<bool> updateRemark(QString id, QString remark);
    QCoro::Task<bool> deleteBinding(QString id);

    // The first binding whose MAC equals `mac` exactly (case-sensitive), from the list held now.
    std::optional<DeviceBindingResponse> findByMac(const QString &mac) const;

Q_SIGNALS:
    void stateChanged();

private:
    void onAuthChanged();
    // Ends the loads of the list as it stood and begins the next.
    void beginLoads();
    void setState(AsyncValue<DeviceBindingList> state);
    QCoro::Task<PageOutcome> load(bool first);
    QCoro::Task<std::optional<DeviceBindingList>> loadFirst();
    void startRefresh();

    // A binding the service created.
    struct ConfirmedChange {
        // The loads numbered up to this one began before the service confirmed it.
        quint64 lastLoadBefore = 0;
        DeviceBindingResponse added;
    };
    static void apply(DeviceBindingList &list, const ConfirmedChange &change);
    // The change joins the list held now and every answer of a load begun before it.
    void confirm(ConfirmedChange change);

    QPointer<AuthNotifier> m_auth;
    ServiceSource m_service;
    AsyncValue<DeviceBindingList> m_state = AsyncValue<DeviceBindingList>::loading();
    bool m_built = false;
    // The list had been asked for when the account signed out: the next sign-in loads it again.
    bool m_rebuildOnSignIn = false;
    // The loads of the list as it stands, within the signed-in session: a sign-out or an
    // invalidation ends them (their answers still on the way are dropped) and begins the next.
    WorkScopePtr m_loads;
    // Every load takes the next number; an answer older than the last applied one is dropped.
    quint64 m_nextLoad = 0;
    quint64 m_appliedLoad = 0;
    // Changes the service confirmed that a load still out may not have seen; kept until an answer
    // of a load begun after them is applied.
    QList<ConfirmedChange> m_confirmed;
    // The current account's list once a load answered; a failed first load keeps nothing.
    KeptAnswer<DeviceBindingList> m_first;
};

extern const Provider<DeviceBindingNotifier> deviceBindingProvider;
