// The diagnostic pages' log under a flood of lines. Part one: 10,000 lines through the RCSP page
// state as service log signals (goal: at most 10 µs per line, time and colour included), and the
// same through the native page's log. Part two: the log panel shown in an offscreen window
// (software renderer), 10,000 lines arriving in bursts of 50 per event-loop turn. Goals: all in
// within 1 s, the longest stall seen by a 10 ms probe timer at most 50 ms, never more than 100
// rows, resident memory after the run within 1 MB of before.

#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "features/device/providers/device_connection.h"
#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "features/diagnostics/pages/jieli_native_test_page_state.h"
#include "features/diagnostics/pages/jieli_rcsp_test_page_state.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "support/fake_platform.h"
#include "utils/logger.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

constexpr int kBenchLines = 10000;

double benchResidentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

QString benchLine(int i)
{
    static const char *kinds[] = {"进度: %1%", "✅ 上传完成 (%1 KB/s)", "❌ 上传失败: 设备未就绪 %1", "⚠️ 测试已取消 %1", "数据包 %1"};
    return QString::fromUtf8(kinds[i % 5]).arg(i);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    appLog().setConsoleSink([](const QString &) {});
    appLog().setSink([](const QString &) {});

    ProviderContainer container;
    container.overrideWith<KeyValueStore>(keyValueStoreProvider, std::make_shared<MemoryKeyValueStore>());
    auto central = std::make_shared<SimCentral>(container.read(clockProvider));
    container.overrideWith<BleCentral>(bleCentralProvider, central);
    container.overrideWith(deviceConnectionProvider, Provider<DeviceConnection>::Factory([](ProviderContainer &c) {
        return std::make_shared<DeviceConnection>(c.read(bleCentralProvider), c.read(clockProvider),
                                                  SimLoudspeaker::testSecretsLoader());
    }));

    // ---- part one: the model through the page states ----
    [[maybe_unused]] auto rcspRoute = container.read(routerProvider).pushNamed(QStringLiteral("rcspTest"));
    JieliRcspTestPageState rcsp;
    rcsp.setContainer(&container);
    rcsp.attach();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kBenchLines; ++i)
        Q_EMIT rcsp.service()->logMessage(benchLine(i));
    const double rcspUs = double(timer.nsecsElapsed()) / 1000.0 / kBenchLines;

    [[maybe_unused]] auto nativeRoute = container.read(routerProvider).pushNamed(QStringLiteral("bluetoothTest"));
    JieliNativeTestPageState native;
    native.setContainer(&container);
    native.attach();
    timer.restart();
    for (int i = 0; i < kBenchLines; ++i)
        native.addLog(benchLine(i));
    const double nativeUs = double(timer.nsecsElapsed()) / 1000.0 / kBenchLines;
    std::printf("model: RCSP page %.2f µs/line, native page %.2f µs/line (goal <= 10), rows %d / %d\n", rcspUs,
                nativeUs, rcsp.logs()->rowCount(), native.logs()->rowCount());

    // ---- part two: the panel shown ----
    const auto panelRun = [&](DiagLogModel *model, const char *name) {
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject *>(model))}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Miravo/features/diagnostics/widgets/DiagLogPanel.qml")));
        view.resize(800, 180);
        view.show();
        model->clear();
        // Warm-up: the first lines fill the glyph caches; memory is measured from a steady state.
        for (int i = 0; i < 100; ++i)
            model == rcsp.logs() ? Q_EMIT rcsp.service()->logMessage(benchLine(i)) : native.addLog(benchLine(i));
        QElapsedTimer warm;
        warm.start();
        while (warm.elapsed() < 100)
            QCoreApplication::processEvents();
        const double rssBefore = benchResidentMb();
        int maxRows = 0;
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [&] { maxRows = std::max(maxRows, model->rowCount()); });
        qint64 longestGap = 0;
        QElapsedTimer probeClock;
        probeClock.start();
        qint64 lastProbe = 0;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = probeClock.elapsed();
            longestGap = std::max(longestGap, now - lastProbe);
            lastProbe = now;
        });
        probe.start();
        int sent = 0;
        QElapsedTimer total;
        total.start();
        QEventLoop loop;
        QTimer burst;
        burst.setInterval(0);
        QObject::connect(&burst, &QTimer::timeout, [&] {
            for (int i = 0; i < 50 && sent < kBenchLines; ++i)
                model == rcsp.logs() ? Q_EMIT rcsp.service()->logMessage(benchLine(sent++)) : native.addLog(benchLine(sent++));
            if (sent >= kBenchLines) {
                burst.stop();
                loop.quit();
            }
        });
        burst.start();
        loop.exec();
        const qint64 elapsed = total.elapsed();
        // Let the last frame render before the memory figure.
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        const double rssAfter = benchResidentMb();
        std::printf("panel (%s): %d lines in %lld ms (goal <= 1000), longest stall %lld ms (goal <= 50), max rows %d "
                    "(goal <= 100), resident %+.2f MB (goal within 1)\n",
                    name, sent, elapsed, longestGap, maxRows, rssAfter - rssBefore);
        probe.stop();
    };
    panelRun(rcsp.logs(), "RCSP");
    panelRun(native.logs(), "native");
    return 0;
}
