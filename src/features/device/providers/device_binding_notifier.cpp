#include "features/device/providers/device_binding_notifier.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/device/services/device_binding_api_service.h"
#include "shared/providers/global_providers.h"

const Provider<DeviceBindingNotifier> deviceBindingProvider{
    "deviceBindingProvider", [](ProviderContainer &c) {
        // The service is built over the current API client for every operation.
        ProviderContainer *container = &c;
        return std::make_shared<DeviceBindingNotifier>(c.read(authProvider), [container] {
            return DeviceBindingApiService(container->read(apiClientProvider));
        });
    }};

DeviceBindingNotifier::DeviceBindingNotifier(AuthNotifier &auth, ServiceSource service, QObject *parent)
    : QObject(parent), m_auth(&auth), m_service(std::move(service))
{
    beginLoads();
    connect(&auth, &AuthNotifier::stateChanged, this, &DeviceBindingNotifier::onAuthChanged);
}

void DeviceBindingNotifier::beginLoads()
{
    if (m_loads)
        m_loads->end();
    m_loads = m_auth ? m_auth->session()->child(QStringLiteral("device bindings"))
                     : WorkScope::create(QStringLiteral("device bindings"));
    // Every load from here on begins after them.
    m_confirmed.clear();
}

void DeviceBindingNotifier::onAuthChanged()
{
    if (!m_auth)
        return;
    if (std::holds_alternative<AuthStateUnauthenticated>(m_auth->state())) {
        const bool wasBuilt = m_built;
        beginLoads();
        m_first.forget();
        m_built = false;
        m_rebuildOnSignIn = m_rebuildOnSignIn || wasBuilt;
        setState(AsyncValue<DeviceBindingList>::loading());
    } else if (m_auth->isAuthenticated() && m_rebuildOnSignIn) {
        m_rebuildOnSignIn = false;
        build();
    }
}

DeviceBindingList DeviceBindingNotifier::bindings() const
{
    return m_state.hasValue() ? m_state.value() : DeviceBindingList{};
}

void DeviceBindingNotifier::build()
{
    [[maybe_unused]] auto task = firstLoad();
}

void DeviceBindingNotifier::invalidate()
{
    beginLoads();
    m_first.forget();
    m_built = false;
    setState(AsyncValue<DeviceBindingList>::loading());
    build();
}

QCoro::Task<std::optional<DeviceBindingList>> DeviceBindingNotifier::firstLoad()
{
    m_built = true;
    QCoro::Task<std::optional<DeviceBindingList>> loading = m_first.get([this] { return loadFirst(); });
    co_return co_await std::move(loading);
}

QCoro::Task<std::optional<DeviceBindingList>> DeviceBindingNotifier::loadFirst()
{
    QPointer<DeviceBindingNotifier> self(this);
    const PageOutcome outcome = co_await load(true);
    if (!self || outcome == PageOutcome::failed)
        co_return std::nullopt;
    // Overtaken by a newer answer: the list shown is the account's; by a sign-out: nothing.
    if (!m_state.hasValue())
        co_return std::nullopt;
    co_return m_state.value();
}

QCoro::Task<PageOutcome> DeviceBindingNotifier::load(bool first)
{
    const WorkScopePtr loads = m_loads;
    const quint64 number = ++m_nextLoad;
    QPointer<DeviceBindingNotifier> self(this);
    DeviceBindingApiService service = m_service();
    QCoro::Task<ApiResult<DeviceBindingList>> asking = service.listBindings();
    const std::optional<ApiResult<DeviceBindingList>> answer = co_await within(loads, std::move(asking));
    if (!self || !answer)
        co_return PageOutcome::overtaken;
    const ApiResult<DeviceBindingList> &result = *answer;
    // A newer answer is shown already, whatever became of this one.
    if (number < m_appliedLoad)
        co_return PageOutcome::overtaken;
    if (result.isErr()) {
        // A failed first load is the error state; a failed reload keeps what is shown.
        if (first && !m_state.hasValue())
            setState(AsyncValue<DeviceBindingList>::error(result.error().text()));
        co_return PageOutcome::failed;
    }
    m_appliedLoad = number;
    DeviceBindingList list = result.value();
    // The service answered as the list stood when this load began: what it confirmed since stays.
    for (const ConfirmedChange &change : std::as_const(m_confirmed)) {
        if (number <= change.lastLoadBefore)
            apply(list, change);
    }
    // Every answer applied from now on is of a load begun after these.
    m_confirmed.removeIf([number](const ConfirmedChange &change) { return change.lastLoadBefore < number; });
    setState(AsyncValue<DeviceBindingList>::data(list));
    // A reload that lands before the first load's answer also ends the wait for it.
    m_first.keep(list);
    co_return PageOutcome::applied;
}

void DeviceBindingNotifier::apply(DeviceBindingList &list, const ConfirmedChange &change)
{
    for (const DeviceBindingResponse &held : std::as_const(list)) {
        if (held.id == change.added.id)
            return;
    }
    list.append(change.added);
}

void DeviceBindingNotifier::confirm(ConfirmedChange change)
{
    // Loads numbered up to here began before the service confirmed it.
    change.lastLoadBefore = m_nextLoad;
    m_confirmed.append(change);
    // With no list held yet, the answer on its way gets it.
    if (!m_state.hasValue())
        return;
    DeviceBindingList list = m_state.value();
    apply(list, change);
    setState(AsyncValue<DeviceBindingList>::data(list));
    m_first.keep(list);
}

QCoro::Task<PageOutcome> DeviceBindingNotifier::refresh()
{
    m_built = true;
    co_return co_await load(false);
}

void DeviceBindingNotifier::startRefresh()
{
    [[maybe_unused]] auto task = refresh();
}

QCoro::Task<std::optional<DeviceBindingResponse>> DeviceBindingNotifier::createBinding(
    QString deviceMac, QString deviceName, QString deviceUuid, QString firmwareVersion, qint64 pid, qint64 uid,
    qint64 vid)
{
    QPointer<DeviceBindingNotifier> self(this);
    // The account's list takes it only while that account is signed in.
    const WorkScopePtr session = m_auth ? m_auth->session() : WorkScope::create(QStringLiteral("no account"));
    DeviceBindingApiService service = m_service();
    const ApiResult<DeviceBindingResponse> result =
        co_await service.createBinding(deviceMac, deviceName, deviceUuid, firmwareVersion, pid, uid, vid);
    if (result.isErr())
        co_return std::nullopt;
    if (self) {
        if (!session->isEnded())
            self->confirm(ConfirmedChange{0, result.value()});
        self->startRefresh();
    }
    co_return result.value();
}

QCoro::Task<bool> DeviceBindingNotifier::updateRemark(QString id, QString remark)
{
    QPointer<DeviceBindingNotifier> self(this);
    DeviceBindingApiService service = m_service();
    const ApiResult<Unit> result = co_await service.updateBinding(id, remark);
    if (result.isErr())
        co_return false;
    if (self)
        self->startRefresh();
    co_return true;
}

QCoro::Task<bool> DeviceBindingNotifier::deleteBinding(QString id)
{
    QPointer<DeviceBindingNotifier> self(this);
    DeviceBindingApiService service = m_service();
    const ApiResult<Unit> result = co_await service.deleteBinding(id);
    if (result.isErr())
        co_return false;
    if (self)
        self->startRefresh();
    co_return true;
}

std::optional<DeviceBindingResponse> DeviceBindingNotifier::findByMac(const QString &mac) const
{
    if (!m_state.hasValue())
        return std::nullopt;
    for (const DeviceBindingResponse &binding : m_state.value()) {
        if (binding.deviceMac == mac)
            return binding;
    }
    return std::nullopt;
}

void DeviceBindingNotifier::setState(AsyncValue<DeviceBindingList> state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}
