#pragma once

#include "shared/core/provider_container.h"
#include "shared/core/result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The failure a plugin answers a call with.
struct ChannelError {
    QString code;
    std::optional<QString> message;
    QVariant details; // null when there are none

    // "ChannelError(code, message, details)", a missing value written "null".
    QString toString() const;
};

// The native loudspeaker plugin as the client sees it: calls by method name with an optional
// argument map, and an event stream that runs while at least one listener holds on. Values are
// null, bool, int/qlonglong, double, QString, QVariantList or QVariantMap; integers and doubles
// stay apart. Overlapping calls are accepted.
class VendorPlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<Result<QVariant, ChannelError>> invoke(QString method, std::optional<QVariantMap> args) = 0;
    // Reference-counted: events flow from the first listen until the matching last cancel.
    virtual void listen() = 0;
    virtual void cancel() = 0;
    // False where no plugin exists at all: every call fails.
    virtual bool isAvailable() const { return true; }

Q_SIGNALS:
    void eventArrived(const QVariant &value);
};

// What every product build has: no vendor plugin on this platform. Every call fails at once with
// an honest error and no event ever comes.
class UnavailableVendorPlugin final : public VendorPlugin {
    Q_OBJECT
public:
    using VendorPlugin::VendorPlugin;

    QCoro::Task<Result<QVariant, ChannelError>> invoke(QString method, std::optional<QVariantMap> args) override;
    void listen() override {}
    void cancel() override {}
    bool isAvailable() const override { return false; }

    static ChannelError unavailableError();
};

extern const Provider<VendorPlugin> vendorPluginProvider;
