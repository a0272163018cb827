#pragma once

#include "features/device/models/device_binding_list_model.h"
#include "shared/pages/page_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

class Clock;
class DeviceBindingNotifier;
class JieliRcspService;
class ProviderContainer;
struct DeviceBindingResponse;

// The device tab: the account's bindings and the flows that start from them (add through the
// scan page, manage through the storage page, remark, unbind). Its flows run within the tab's
// scope (a tab page's, of the page base): a sign-out or the shell's end ends them silently, and they open a page
// only while the tab is on top.
class DeviceListPageState : public PageState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY stateChanged)
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool showRecommendation READ showRecommendation NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel *bindings READ bindingsModel CONSTANT)
    Q_PROPERTY(int bindingCount READ bindingCount NOTIFY stateChanged)
    // The row whose "管理" is connecting, from "正在连接..." until the outcome; -1 when none.
    Q_PROPERTY(int connectingRow READ connectingRow NOTIFY connectingChanged)
public:
    enum class Status { Loading, Error, Data };
    Q_ENUM(Status)

    static constexpr auto manageLimit = std::chrono::milliseconds(15000);
    static constexpr auto pauseAfterDisconnect = std::chrono::milliseconds(500);
    static constexpr auto pauseAfterScanPage = std::chrono::milliseconds(300);
    static constexpr auto storageRetryPause = std::chrono::milliseconds(600);
    static constexpr int storageTries = 3;
    static constexpr auto timeoutToastDuration = std::chrono::milliseconds(4000);

    explicit DeviceListPageState(QObject *parent = nullptr);
    ~DeviceListPageState() override;

    // Tests give the container (`setContainer`); in QML it is the engine's.
    // Follows the sign-in and, once signed in, loads the bindings.
    void start();

    bool signedIn() const;
    Status status() const;
    bool showRecommendation() const;
    QAbstractListModel *bindingsModel() { return &m_model; }
    DeviceBindingListModel &model() { return m_model; }
    int bindingCount() const { return int(m_model.rowCount()); }
    bool isAdding() const { return m_isAdding; }
    bool isConnecting() const { return m_isConnecting; }
    int connectingRow() const;

    // "重试" of the error view.
    Q_INVOKABLE void retry();
    // Pull-to-refresh; toasts "刷新失败" when the reload fails. Emits refreshFinished.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openRecommendation();
    Q_INVOKABLE void addDevice() { [[maybe_unused]] auto task = runAddDevice(); }
    Q_INVOKABLE void manageDevice(int row) { [[maybe_unused]] auto task = runManageDevice(row); }
    Q_INVOKABLE void remarkDevice(int row) { [[maybe_unused]] auto task = runRemarkDevice(row); }
    Q_INVOKABLE void unbindDevice(int row) { [[maybe_unused]] auto task = runUnbindDevice(row); }

    QCoro::Task<> runAddDevice();
    QCoro::Task<> runManageDevice(int row);
    QCoro::Task<> runRemarkDevice(int row);
    QCoro::Task<> runUnbindDevice(int row);
    QCoro::Task<bool> runRefresh();
    // The pull-to-refresh: runRefresh, then refreshFinished.
    QCoro::Task<> runPull();

    // Whether the bound loudspeaker is found, connected and (when the binding has a UUID)
    // reports the same UUID. Stops at once when `attempt` ends (its caller then ends the link).
    static QCoro::Task<bool> scanConnectVerify(JieliRcspService &service, DeviceBindingResponse binding,
                                               WorkScopePtr attempt);
    // Up to three storage reads with 600 ms after each that finds no storage; none once `flow` ended.
    static QCoro::Task<bool> ensureStorageReady(JieliRcspService &service, Clock &clock, WorkScopePtr flow);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void stateChanged();
    void refreshFinished();
    void connectingChanged();

private:
    void sync();
    void setConnectingId(const QString &id);
    std::optional<DeviceBindingResponse> bindingAt(int row) const;
    DeviceBindingNotifier *notifier() const;
    JieliRcspService &sharedConnection() const;
    DeviceBindingListModel m_model;
    bool m_started = false;
    bool m_watchingBindings = false;
    bool m_isAdding = false;
    bool m_isConnecting = false;
    // The binding being connected for "管理" (the row may move while it connects).
    QString m_connectingId;
};
