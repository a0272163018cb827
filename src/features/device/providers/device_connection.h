#pragma once

#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "shared/core/completer.h"
#include "shared/core/provider_container.h"
#include "shared/core/work_scope.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class BleCentral;
class Clock;

// Makes loudspeaker connections over the host's central. `shared` is the application-wide one
// (device list, storage and send pages), made on first use and kept for the run; `create` gives
// a page its own connection (scan-and-bind, diagnostics), which never shares a link with another.
// Every connection it makes gets the key and the one record of the authentication exchanges
// open under it, so a loudspeaker proves itself to each exchange apart from all the others.
class DeviceConnection : public QObject {
    Q_OBJECT
public:
    static constexpr auto exitCancelPause = std::chrono::milliseconds(300);
    static constexpr auto exitLimit = std::chrono::milliseconds(1000);

    DeviceConnection(BleCentral &central, Clock &clock,
                     JieliRcspService::SecretsLoader secrets = &RcspSecrets::load, QObject *parent = nullptr);
    // The flow holding the line ends with it, before the shared connection goes.
    ~DeviceConnection() override;

    JieliRcspService &shared();
    // The loudspeaker the shared connection's link is up to; none without a link.
    std::optional<BleDevice> linkedDevice() const;
    // This host has no Bluetooth adapter at all.
    bool isAdapterAbsent() const;
    std::unique_ptr<JieliRcspService> create(QObject *parent = nullptr) const;
    // The authentication exchanges open now, of every connection made here.
    const RcspExchangeRecord &exchanges() const { return *m_exchanges; }

    // The loudspeaker line (the host's central under every connection) has one flow at a time:
    // 管理, a send, a bind, a diagnostics page, the storage page. A flow takes it with a scope within
    // `owner` that ends when the next flow takes it, so the flow left resumes with nothing, says
    // nothing and navigates nowhere; the flow that took it makes of the link what it needs. A flow
    // that hands the line on (管理 to the storage page it opens) takes it anew for that. A connect
    // of the shared connection still under way (linking, discovering, authenticating) was the
    // ended flow's: it ends with it, its link dropped and its exchange stopped, before the new
    // flow's own exchange can begin.
    WorkScopePtr take(const WorkScopePtr &owner, const QString &name);
    // Whether no flow took the line since `flow` did (`flow` may have ended by its own owner).
    bool holds(const WorkScopePtr &flow) const { return flow && flow == m_holder; }
    // The one release of the line: a transfer of the shared connection is cancelled (the
    // loudspeaker removes the partial file at its next clean-up) and given `exitCancelPause` to
    // reach it; then, unless another flow took the line since `flow` did, the scan stops and the
    // link goes. Without a flow (the application's exit), whoever holds the line lets go. A flow
    // is released once: a second call for it waits for the first release to end.
    QCoro::Task<> letGo(WorkScopePtr flow = {});
    // `letGo(flow)` once `flow` ends, whatever ends it (its page went, a sign-out, a taker), on the
    // event loop's next turn. A page's late teardown thus never stops a newer flow's scan or link.
    void letGoAtEnd(const WorkScopePtr &flow);

    // Before the application quits: `letGo()`. `done` runs once, when that has finished or after
    // `limit`, whichever comes first, so a silent device never holds the exit up.
    void closeForExit(std::chrono::milliseconds limit, std::function<void()> done);

private:
    QCoro::Task<> release(WorkScopePtr flow);

    BleCentral &m_central;
    Clock &m_clock;
    JieliRcspService::SecretsLoader m_secrets;
    const RcspExchangeRecordPtr m_exchanges = std::make_shared<RcspExchangeRecord>();
    WorkScopePtr m_holder;
    // The releases begun, by flow; each ends once its release has.
    std::map<std::weak_ptr<WorkScope>, std::shared_ptr<Completer<bool>>, std::owner_less<>> m_releases;
    // The releases run within it: none goes on once the connection has gone.
    WorkScopePtr m_life = WorkScope::create(QStringLiteral("loudspeaker line"));
    // Made on first use. The last member, so it is destroyed before the others.
    std::unique_ptr<JieliRcspService> m_shared;
};

// The host's Bluetooth LE central: QtBleCentral in the application; tests override it.
extern const Provider<BleCentral> bleCentralProvider;
extern const Provider<DeviceConnection> deviceConnectionProvider;
