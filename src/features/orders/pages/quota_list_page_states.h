#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/orders/providers/quota_lists.h"
#include "shared/widgets/paging_source.h"

#include <QColor>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

// What the three quota list pages share: their list's notifier, loaded on every opening, and the
// Paginator's two gestures.
class QuotaListPageState : public RoutedPageState, public PagingSource {
    Q_OBJECT
    Q_INTERFACES(PagingSource)
    QML_ANONYMOUS
    Q_PROPERTY(QuotaListNotifier *list READ list NOTIFY listChanged)
    // False after a sign-out: the page then shows the sign-in prompt, and loads again once the
    // user has signed in.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
public:
    using RoutedPageState::RoutedPageState;

    virtual QuotaListNotifier *list() const = 0;
    bool signedIn() const;
    QCoro::Task<> refresh() override;
    QCoro::Task<> loadMore() override;
    // The first load again, with the loading view.
    Q_INVOKABLE virtual void reload();

Q_SIGNALS:
    void listChanged();
    void signedInChanged();

protected:
    void onAttached() override;
    // A pull-to-refresh ended: applied, failed, or overtaken by a newer load (no failure).
    virtual void onRefreshed(PageOutcome outcome) { Q_UNUSED(outcome) }

private:
    bool m_signedIn = false;
};

// "消费记录": the order records.
class OrderRecordPageState : public QuotaListPageState {
    Q_OBJECT
    QML_ELEMENT
public:
    using QuotaListPageState::QuotaListPageState;
    QuotaListNotifier *list() const override;

protected:
    void onRefreshed(PageOutcome outcome) override;
};

// "剩余条数": the owned packages under the account's remaining total.
class UserDubbingPackagePageState : public QuotaListPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 remainingTotal READ remainingTotal NOTIFY remainingChanged)
public:
    using QuotaListPageState::QuotaListPageState;
    QuotaListNotifier *list() const override;
    // The profile's available dubbings; 0 until the profile is loaded.
    qint64 remainingTotal() const;
    // Opens the consumption records of a package.
    Q_INVOKABLE void openPackage(const QString &packageId);
    // The badge colour of a status in the light or dark theme.
    Q_INVOKABLE static QColor statusColor(const QString &status, bool dark);

Q_SIGNALS:
    void remainingChanged();

protected:
    void onAttached() override;
    void onRefreshed(PageOutcome outcome) override;
};

// "消耗记录": the consumption of the package the route names.
class DubbingConsumptionPageState : public QuotaListPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY listChanged)
public:
    explicit DubbingConsumptionPageState(QObject *parent = nullptr);
    ~DubbingConsumptionPageState() override;
    QVariantMap args() const { return m_args; }
    void setArgs(const QVariantMap &args);
    QuotaListNotifier *list() const override;
    // The first one signed in watches the package's list, which loads it.
    void reload() override;

protected:
    void onLeft() override;

private:
    QVariantMap m_args;
    std::shared_ptr<DubbingConsumptionNotifier> m_notifier;
};
