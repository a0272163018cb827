/*
 * Defines the paged quota lists and their providers: order records, owned dubbing packages and one
 * package's consumptions, all built on the QuotaList template. Each constructor passes three
 * things: a page fetcher that takes an optional cursor, a table of role names for QML, and a
 * lambda that turns an item and role into a display value. quotaPageTask wraps each API answer as
 * a Page of items. The shared QuotaListNotifier folds the rows model's state, a started flag and a
 * refusal message into one Status. Through followAccount it also clears the rows on sign-out, so
 * the next account starts from Initial.
 */
#include "features/orders/providers/quota_lists.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/orders/services/order_api_service.h"
#include "features/profile/services/profile_api_service.h"

// One list per container, like the owned-packages list below.
const Provider<OrderRecordNotifier> orderRecordProvider{"orderRecordProvider", [](ProviderContainer &c) {
    return std::make_shared<OrderRecordNotifier>(c);
}};

const Provider<UserDubbingPackageNotifier> userDubbingPackageProvider{
    "userDubbingPackageProvider", [](ProviderContainer &c) { return std::make_shared<UserDubbingPackageNotifier>(c); }};

// Keyed by package id: each id gets its own notifier.
const AutoDisposeFamily<DubbingConsumptionNotifier, QString> dubbingConsumptionProvider{
    "dubbingConsumptionProvider", [](ProviderContainer &c, const QString &packageId) {
        auto notifier = std::make_shared<DubbingConsumptionNotifier>(c, packageId);
        // Building the notifier starts its first load.
        QMetaObject::invokeMethod(
            notifier.get(), [n = notifier.get()] { n->load(); }, Qt::QueuedConnection);
        return notifier;
    }};

QuotaListNotifier::Status QuotaListNotifier::status() const
{
    // A refusal from failWithoutRequest outranks every other state.
    if (m_refused)
        return Status::Error;
    if (!m_started)
        return Status::Initial;
    // Any page counts as loaded, even while more pages load or after a load-more failure. With no
    // page, the status is Loading unless the model holds error text.
    const PagedListModel *model = rows();
    if (model->hasPage())
        return Status::Loaded;
    if (model->isLoading())
        return Status::Loading;
    return model->errorText().isEmpty() ? Status::Loading : Status::Error;
}

QString QuotaListNotifier::errorMessage() const
{
    if (m_refused)
        return *m_refused;
    // Error text is reported only in the Error status. A load-more failure after a page has loaded
    // therefore shows as Loaded with an empty message.
    return status() == Status::Error ? rows()->errorText() : QString();
}

void QuotaListNotifier::follow(PagedListModel *model)
{
    // Re-emitting the model's changes keeps QML bindings on status and errorMessage current.
    connect(model, &PagedListModel::stateChanged, this, &QuotaListNotifier::stateChanged);
}

void QuotaListNotifier::followAccount(AuthNotifier &auth)
{
    connect(&auth, &AuthNotifier::stateChanged, this, [this, &auth] {
        // Only a sign-out acts. After it, status reads Initial and the rows are gone, so the next
        // account sees none of the previous account's records.
        if (!std::holds_alternative<AuthStateUnauthenticated>(auth.state()))
            return;
        m_started = false;
        clearRows();
    });
}

void QuotaListNotifier::failWithoutRequest(const QString &message)
{
    // Marks the list as started and refused; status() returns Error with this message without any
    // request being made.
    m_started = true;
    m_refused = message;
    Q_EMIT stateChanged();
}

namespace {
template<typename Response, typename Item>
Page<Item> quotaPageOf(const Response &response)
{
    // The Response type must have data and pagination fields.
    return Page<Item>{response.data, response.pagination};
}

// Turns a list answer into the rows' page (the answer's own records are the items).
template<typename Response, typename Item>
QCoro::Task<ApiResult<Page<Item>>> quotaPageTask(QCoro::Task<ApiResult<Response>> call)
{
    // An error passes through unchanged; only a success is rewrapped as a Page.
    ApiResult<Response> result = co_await std::move(call);
    if (result.isErr())
        co_return ApiErr<Page<Item>>(result.error());
    co_return ApiOk<Page<Item>>(quotaPageOf<Response, Item>(result.value()));
}
} // namespace

OrderRecordNotifier::OrderRecordNotifier(ProviderContainer &container, QObject *parent)
    : QuotaList<OrderRecord>(
          [api = container.handle(orderApiServiceProvider)](std::optional<QString> cursor) {
              // The fetcher owns its API handle and passes the cursor straight through to the
              // call.
              return quotaPageTask<OrderListResponse, OrderRecord>(api->getOrderRecords(cursor));
          },
          {{DisplayNameRole, "displayName"},
           {AmountTextRole, "amountText"},
           {TradeNoRole, "tradeNo"},
           {TimeTextRole, "timeText"},
           {IconRole, "iconSource"}},
          [](const OrderRecord &order, int role) -> QVariant {
              // Roles that are not in the table give an empty QVariant.
              switch (role) {
              case DisplayNameRole: return order.displayName();
              case AmountTextRole: return order.amountText();
              case TradeNoRole: return order.tradeNo;
              case TimeTextRole: return order.timeText();
              case IconRole: return order.iconSource();
              default: return {};
              }
          },
          parent)
{
    followAccount(container.read(authProvider));
}

UserDubbingPackageNotifier::UserDubbingPackageNotifier(ProviderContainer &container, QObject *parent)
    : QuotaList<UserDubbingPackage>(
          [api = container.handle(profileApiServiceProvider)](std::optional<QString> cursor) {
              return quotaPageTask<UserDubbingPackageListResponse, UserDubbingPackage>(
                  api->getUserDubbingPackages(cursor));
          },
          {{IdRole, "packageId"},
           {DisplayNameRole, "displayName"},
           {ExpireTextRole, "expireText"},
           {RemainTextRole, "remainText"},
           {StatusRole, "status"},
           {StatusTextRole, "statusText"}},
          [](const UserDubbingPackage &package, int role) -> QVariant {
              switch (role) {
              case IdRole: return package.id;
              case DisplayNameRole: return package.displayName();
              case ExpireTextRole: return QStringLiteral("过期时间：") + package.expireAtFormatted();
              // With remainCount 5, this reads "余5条".
              case RemainTextRole: return QStringLiteral("余%1条").arg(package.remainCount);
              case StatusRole: return package.status;
              case StatusTextRole: return statusText(package.status);
              default: return {};
              }
          },
          parent)
{
    followAccount(container.read(authProvider));
}

// An unknown status is shown as it stands; for example, "frozen" stays "frozen".
QString UserDubbingPackageNotifier::statusText(const QString &status)
{
    if (status == QLatin1String("pending"))
        return QStringLiteral("待使用");
    if (status == QLatin1String("active"))
        return QStringLiteral("使用中");
    if (status == QLatin1String("exhausted"))
        return QStringLiteral("已用完");
    if (status == QLatin1String("expired"))
        return QStringLiteral("已过期");
    return status;
}

DubbingConsumptionNotifier::DubbingConsumptionNotifier(ProviderContainer &container, QString packageId,
                                                       QObject *parent)
    : QuotaList<DubbingConsumption>(
          [api = container.handle(profileApiServiceProvider), packageId](std::optional<QString> cursor) {
              return quotaPageTask<DubbingConsumptionListResponse, DubbingConsumption>(
                  api->getConsumptions(packageId, cursor));
          },
          {{TimeTextRole, "timeText"}, {DeductedTextRole, "deductedText"}},
          [](const DubbingConsumption &record, int role) -> QVariant {
              switch (role) {
              case TimeTextRole: return QStringLiteral("时间：") + record.createdAtFormatted();
              case DeductedTextRole: return QStringLiteral("-%1条").arg(record.deductedCount);
              default: return {};
              }
          },
          parent),
      m_packageId(std::move(packageId))
{
    followAccount(container.read(authProvider));
}

QCoro::Task<> DubbingConsumptionNotifier::load()
{
    // With an empty id there is no request; the list shows the Error status with "配音包不存在".
    if (m_packageId.isEmpty()) {
        failWithoutRequest(QStringLiteral("配音包不存在"));
        co_return;
    }
    co_await QuotaList<DubbingConsumption>::load();
}

QCoro::Task<PageOutcome> DubbingConsumptionNotifier::refresh()
{
    // Reports failed at once instead of calling the API with no package.
    if (m_packageId.isEmpty())
        co_return PageOutcome::failed;
    co_return co_await QuotaList<DubbingConsumption>::refresh();
}

QCoro::Task<> DubbingConsumptionNotifier::loadMore()
{
    // With no package there is nothing more to load.
    if (m_packageId.isEmpty())
        co_return;
    co_await QuotaList<DubbingConsumption>::loadMore();
}
