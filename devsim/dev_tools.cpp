/*
 * Starts the development simulators from the command line. `entryHooks` returns two hooks that
 * share one `DevEntryState`. `prepare` parses the options and stores them there, and it overrides
 * providers. With simulated payment it swaps in a simulated WeChat SDK. With a simulated
 * loudspeaker it builds a simulated central and a `DevWorld` from a key file, then routes BLE,
 * device connection and the vendor plugin to them. `mounted` reads the stored options and waits
 * for the router to show a tab before opening the requested pages, so `prepare` must run first.
 */
#include "devsim/dev_tools.h"

#include "devsim/dev_world.h"
#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "devsim/sim_vendor_plugin.h"
#include "devsim/sim_wechat_pay.h"
#include "shared/services/wechat_sdk.h"
#include "features/device/providers/device_connection.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include <cstdio>

namespace {

// What the two hooks share.
struct DevEntryState {
    // Set by `devPrepare` and read by `devMounted`; if `mounted` ran before `prepare`, navigation
    // would see empty options and do nothing.
    DevOptions options;
};

void devPrint(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

int devPrepare(DevEntryState &state, ProviderContainer &container)
{
    auto parsed = DevTools::parseOptions(QCoreApplication::arguments());
    if (parsed.isErr()) {
        devPrint(parsed.error());
        // Returns 2 for bad options, as for an unusable key file; 0 otherwise.
        return 2;
    }
    state.options = parsed.value();
    if (state.options.simulatedPayment) {
        // The stand-in service moves the order on by itself; this only answers for WeChat.
        container.overrideWith(wechatSdkProvider, Provider<WechatSdk>::Factory([](ProviderContainer &c) {
            return std::shared_ptr<WechatSdk>(std::make_shared<SimulatedWechatPay>(c.read(clockProvider)));
        }));
        devPrint(QStringLiteral("[devsim] 开发环境：模拟支付 (--simulated-payment): 微信支付 2 秒后成功，订单由本地服务完成"));
    }
    if (!state.options.simulatedLoudspeaker)
        return 0;

    // An empty value never reaches here, since `parseOptions` rejects one; only a missing option
    // falls back to the default path.
    const QString keyFile = state.options.keyFile.isEmpty() ? DevKeyFile::defaultPath() : state.options.keyFile;
    const auto secrets = DevKeyFile::ensure(keyFile);
    if (secrets.isErr()) {
        // Never falls back to the real adapter.
        devPrint(QStringLiteral("[devsim] 模拟设备密钥文件不可用: %1").arg(secrets.error()));
        return 2;
    }
    auto central = std::make_shared<SimCentral>(container.read(clockProvider));
    auto *world = new DevWorld(*central, secrets.value());
    qApp->installEventFilter(world);
    container.overrideWith(bleCentralProvider, std::shared_ptr<BleCentral>(central));
    // The client reads the file on every connect, so editing it while the app runs makes the
    // next connect fail closed, as a mismatched device would.
    container.overrideWith(deviceConnectionProvider, Provider<DeviceConnection>::Factory([keyFile](ProviderContainer &c) {
        return std::make_shared<DeviceConnection>(c.read(bleCentralProvider), c.read(clockProvider),
                                                  [keyFile] { return RcspSecrets::loadFile(keyFile); });
    }));
    // The native test page's plugin works on the same loudspeakers.
    auto plugin = std::make_shared<SimulatedVendorPlugin>(*central, QList<SimLoudspeaker *>{&world->s1(), &world->s2()});
    // The plugin counts a loudspeaker as advertising only while the world says it answers a scan.
    plugin->isAdvertising = [world](const SimLoudspeaker &speaker) { return world->answersScan(speaker); };
    QObject::connect(world, &DevWorld::linkDropped, plugin.get(), &SimulatedVendorPlugin::linkDropped);
    container.overrideWith<VendorPlugin>(vendorPluginProvider, plugin);
    devPrint(DevWorld::consoleLine(keyFile));
    return 0;
}

void devNavigateOnce(const DevOptions &options, Router &router)
{
    // When both are given, the location is pushed first and the send page on top of it.
    if (!options.openLocation.isEmpty())
        [[maybe_unused]] auto page = router.push(options.openLocation);
    if (!options.sendFile.isEmpty()) {
        const QFileInfo file(options.sendFile);
        // Resolving the path here means a relative `--send` path is read against the working
        // directory at this moment.
        const QVariantMap extra{{QStringLiteral("filePath"), file.absoluteFilePath()},
                                {QStringLiteral("fileName"), file.fileName()}};
        [[maybe_unused]] auto page = router.pushNamed(QStringLiteral("deviceSend"), extra);
    }
}

void devMounted(const DevEntryState &state, QQmlApplicationEngine &engine, ProviderContainer &container)
{
    DevTools::navigateWhenShellShows(state.options, container.handle(routerProvider), &engine);
}

} // namespace

Result<DevOptions, QString> DevTools::parseOptions(const QStringList &arguments)
{
    using Parsed = Result<DevOptions, QString>;
    DevOptions options;
    // Matches `--open` and `--open=x`, but not `--openx`.
    auto valued = [](const QString &argument, const QString &name) {
        return argument == name || argument.startsWith(name + u'=');
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        QString *target = nullptr;
        QString name;
        if (argument == QLatin1String("--simulated-loudspeaker")) {
            options.simulatedLoudspeaker = true;
            continue;
        }
        if (argument == QLatin1String("--simulated-payment")) {
            options.simulatedPayment = true;
            continue;
        }
        for (auto [option, field] : {std::pair{QStringLiteral("--simulated-key-file"), &options.keyFile},
                                     std::pair{QStringLiteral("--open"), &options.openLocation},
                                     std::pair{QStringLiteral("--send"), &options.sendFile}}) {
            if (valued(argument, option)) {
                target = field;
                name = option;
                break;
            }
        }
        // Unknown arguments are skipped, not rejected.
        if (!target)
            continue;
        // For example, `--open=home` gives a name of 6 characters and `mid(7)` = "home", while
        // `--open home` consumes the next argument. A trailing `--open` with nothing after it
        // keeps the field's earlier value, and if that is empty it is an error.
        if (argument.size() > name.size()) {
            *target = argument.mid(name.size() + 1);
        } else if (i + 1 < arguments.size()) {
            *target = arguments.at(++i);
        }
        if (target->isEmpty())
            return Parsed::err(QStringLiteral("%1 needs a value").arg(name));
    }
    return Parsed::ok(options);
}

void DevTools::navigateWhenShellShows(const DevOptions &options, const std::shared_ptr<Router> &router, QObject *context)
{
    if (options.openLocation.isEmpty() && options.sendFile.isEmpty())
        return;
    // `watch` is a child of `context`, so the connection ends with it. The `disconnect` and
    // `deleteLater` make the check navigate at most once.
    auto *watch = new QObject(context);
    auto check = [watch, options, weak = std::weak_ptr<Router>(router)] {
        std::shared_ptr<Router> r = weak.lock();
        // A tab below zero means the shell is not shown yet, so the check waits for the next
        // location change.
        if (!r || r->currentTab() < 0)
            return;
        watch->deleteLater();
        QObject::disconnect(r.get(), nullptr, watch, nullptr);
        devNavigateOnce(options, *r);
    };
    // Queued, so navigation runs from the event loop after the location change has been delivered,
    // not inside its emission.
    QObject::connect(router.get(), &Router::locationChanged, watch, check, Qt::QueuedConnection);
}

EntryHooks DevTools::entryHooks()
{
    // Both hooks capture this one state, which keeps it alive as long as either hook exists.
    auto state = std::make_shared<DevEntryState>();
    EntryHooks hooks;
    hooks.prepare = [state](ProviderContainer &container) { return devPrepare(*state, container); };
    hooks.mounted = [state](QQmlApplicationEngine &engine, ProviderContainer &container) {
        devMounted(*state, engine, container);
    };
    return hooks;
}
