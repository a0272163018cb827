#pragma once

#include "features/orders/models/order_models.h"
#include "shared/core/provider_container.h"

#include "shared/core/work_scope.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

#include <variant>

struct PurchaseDubbingPackageLoading {
    friend bool operator==(const PurchaseDubbingPackageLoading &, const PurchaseDubbingPackageLoading &) = default;
};
struct PurchaseDubbingPackageLoaded {
    QList<DubbingPackageConfig> packages;
    int selectedIndex = 0;
    friend bool operator==(const PurchaseDubbingPackageLoaded &, const PurchaseDubbingPackageLoaded &) = default;
};
struct PurchaseDubbingPackageError {
    QString message;
    friend bool operator==(const PurchaseDubbingPackageError &, const PurchaseDubbingPackageError &) = default;
};
using PurchaseDubbingPackageState =
    std::variant<PurchaseDubbingPackageLoading, PurchaseDubbingPackageLoaded, PurchaseDubbingPackageError>;

// The package offer of the purchase page and the selected package. Kept for the run; each opening
// of the page reopens it, so the selection returns to the default package.
class PurchaseDubbingPackageNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the offer of the container")
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QVariantList packages READ packages NOTIFY packagesChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY stateChanged)
public:
    enum class Status { Loading, Loaded, Error };
    Q_ENUM(Status)

    explicit PurchaseDubbingPackageNotifier(ProviderContainer &container, QObject *parent = nullptr);
    ~PurchaseDubbingPackageNotifier() override;

    const PurchaseDubbingPackageState &state() const { return m_state; }
    Status status() const { return static_cast<Status>(m_state.index()); }
    QString errorMessage() const;
    // The offer for QML, one map per package with its display texts; rebuilt only on a load.
    QVariantList packages() const { return m_packageMaps; }
    // -1 unless loaded with packages.
    int selectedIndex() const;
    // The selected package, if any.
    const DubbingPackageConfig *selectedPackage() const;

    // The first package marked default, else 0.
    static int defaultIndex(const QList<DubbingPackageConfig> &packages);

    // Loading, then the offer.
    QCoro::Task<> load();
    // A fresh opening: loading, a load, the default selection (the package being paid while a
    // purchase runs).
    void reopen();
    // Only in loaded and inside the list, and never while a purchase runs.
    Q_INVOKABLE void selectPackage(int index);

Q_SIGNALS:
    void stateChanged();
    void packagesChanged();

private:
    void setState(PurchaseDubbingPackageState state);

    QPointer<ProviderContainer> m_container;
    PurchaseDubbingPackageState m_state = PurchaseDubbingPackageLoading{};
    QVariantList m_packageMaps;
    WorkScopePtr m_load; // the pricing load under way; ends with the notifier
};

extern const Provider<PurchaseDubbingPackageNotifier> purchaseDubbingPackageProvider;
