#pragma once

#include "features/orders/models/dubbing_package.h"
#include "features/orders/models/order_models.h"
#include "shared/core/provider_container.h"
#include "shared/widgets/paged_list.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class AuthNotifier;

// The state of a cursor-paged quota list (orders, owned packages, consumption), read from its
// rows: initial before the first load, loading while a first page is on its way with nothing
// shown, error when that failed, loaded once a page came. A late answer (a load-more overtaken
// by a refresh or a reopening) is dropped by the rows' generation.
class QuotaListNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a quota list of the container")
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
    Q_PROPERTY(PagedListModel *rows READ rows CONSTANT)
public:
    enum class Status { Initial, Loading, Loaded, Error };
    Q_ENUM(Status)

    Status status() const;
    // The failure of the first load (error state only).
    QString errorMessage() const;
    bool hasMore() const { return rows()->hasMore(); }
    bool isLoadingMore() const { return rows()->isLoadingMore(); }
    bool isEmpty() const { return rows()->isEmpty(); }
    virtual PagedListModel *rows() const = 0;

    // The first page with the loading state (every opening).
    virtual QCoro::Task<> load() = 0;
    // The first page again without the loading state; a failure changes nothing.
    virtual QCoro::Task<PageOutcome> refresh() = 0;
    // The next page, when there is one and none is loading; a failure keeps the list and cursor.
    virtual QCoro::Task<> loadMore() = 0;

Q_SIGNALS:
    void stateChanged();

protected:
    using QObject::QObject;
    void follow(PagedListModel *model);
    // The list is the account's: a sign-out empties it, and an answer to a request made before
    // it is dropped (a pull answered late would otherwise fill it, and its reactions run, for
    // nobody).
    void followAccount(AuthNotifier &auth);
    virtual void clearRows() = 0;
    void markStarted() { m_started = true; }
    // A failure found before any request (the error state without a request).
    void failWithoutRequest(const QString &message);

private:
    bool m_started = false;
    std::optional<QString> m_refused;
};

template<typename Item>
class QuotaList : public QuotaListNotifier {
public:
    using Loader = typename PagedList<Item>::Loader;

    QuotaList(Loader loader, QHash<int, QByteArray> roles, typename PagedList<Item>::RoleData roleData,
              QObject *parent = nullptr)
        : QuotaListNotifier(parent), m_list(std::move(loader), std::move(roles), std::move(roleData), this)
    {
        follow(&m_list);
    }

    PagedListModel *rows() const override { return const_cast<PagedList<Item> *>(&m_list); }
    const QList<Item> &items() const { return m_list.items(); }

    QCoro::Task<> load() override
    {
        markStarted();
        co_await m_list.reload();
    }
    QCoro::Task<PageOutcome> refresh() override { co_return co_await m_list.refreshQuietly(); }
    QCoro::Task<> loadMore() override { co_await m_list.loadMore(); }

protected:
    PagedList<Item> &list() { return m_list; }
    void clearRows() override { m_list.clear(); }

private:
    PagedList<Item> m_list;
};

// The paid and completed orders ("消费记录"). Kept for the run; the page loads it on every opening.
class OrderRecordNotifier final : public QuotaList<OrderRecord> {
public:
    enum Role { DisplayNameRole = Qt::UserRole + 1, AmountTextRole, TradeNoRole, TimeTextRole, IconRole };
    explicit OrderRecordNotifier(ProviderContainer &container, QObject *parent = nullptr);
};

// The packages the user holds ("剩余条数"). Kept for the run; the page reopens it (and refreshes
// the profile, whose total its header shows, after a refresh that succeeded).
class UserDubbingPackageNotifier final : public QuotaList<UserDubbingPackage> {
public:
    enum Role { IdRole = Qt::UserRole + 1, DisplayNameRole, ExpireTextRole, RemainTextRole, StatusRole, StatusTextRole };
    explicit UserDubbingPackageNotifier(ProviderContainer &container, QObject *parent = nullptr);
    // The badge text of a status: the four known ones in words, any other as it comes.
    static QString statusText(const QString &status);
};

// The consumption of one package ("消耗记录"), one notifier per package id while watched. An
// empty id is refused without a request.
class DubbingConsumptionNotifier final : public QuotaList<DubbingConsumption> {
public:
    enum Role { TimeTextRole = Qt::UserRole + 1, DeductedTextRole };
    DubbingConsumptionNotifier(ProviderContainer &container, QString packageId, QObject *parent = nullptr);
    QString packageId() const { return m_packageId; }
    QCoro::Task<> load() override;
    QCoro::Task<PageOutcome> refresh() override;
    QCoro::Task<> loadMore() override;

private:
    QString m_packageId;
};

extern const Provider<OrderRecordNotifier> orderRecordProvider;
extern const Provider<UserDubbingPackageNotifier> userDubbingPackageProvider;
// Equal ids share one notifier; it goes when its last watcher lets go, and a new watch loads
// from the first page.
extern const AutoDisposeFamily<DubbingConsumptionNotifier, QString> dubbingConsumptionProvider;
