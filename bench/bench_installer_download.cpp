// The verified update download: a 200 MiB installer from the stand-in on the loopback (served
// from a thread of its own, as a remote host would be) through VerifiedUpdateInstaller on the
// main thread, hashing while the bytes arrive. Prints the transfer rate, the longest main-thread
// stall during the transfer (a 1 ms timer's largest gap), and the cost of starting the installer
// right after the download (no second read of the file) against a later "安装" that reads it again.
//
//   build/release/bench/bench_installer_download [MiB]

#include "shared/core/cancel_token.h"
#include "shared/services/clock.h"
#include "shared/upgrade/update_installer.h"
#include "shared/upgrade/upgrade_info.h"
#include "support/fake_launchers.h"
#include "support/fake_profile_routes.h"
#include "support/fake_service.h"
#include "utils/logger.h"
#include "utils/storage_manager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    appLog().setSink([](const QString &) {});
    const qint64 mebibytes = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 200;
    const qint64 size = mebibytes * 1024 * 1024;
    QTemporaryDir temp;
    StorageManager::setTemporaryDirectory(temp.path());

    // The stand-in lives on its own thread.
    QThread serverThread;
    serverThread.start();
    FakeService *service = nullptr;
    QJsonObject answer;
    QObject anchor;
    anchor.moveToThread(&serverThread);
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            service = new FakeService();
            if (!service->start())
                qFatal("stand-in service did not start");
            answer = FakeProfileRoutes::install(*service)->installerUpgrade(QStringLiteral("miravo"), false, size);
        },
        Qt::BlockingQueuedConnection);
    const UpgradeInfo info = *UpgradeInfo::fromJson(answer).value;

    SystemClock clock;
    FakeProcessLauncher launcher;
    VerifiedUpdateInstaller installer(clock, launcher, true);

    // The main thread's longest gap between two ticks of a 1 ms timer.
    qint64 longestStallUs = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStallUs = std::max(longestStallUs, sinceTick.nsecsElapsed() / 1000);
        sinceTick.restart();
    });

    qint64 progressReports = 0;
    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    ticker.start();
    const InstallerDownload result = QCoro::waitFor(
        installer.download(info, CancelToken(), [&](qint64, qint64) { ++progressReports; }));
    ticker.stop();
    const qint64 transferMs = wall.elapsed();
    if (result.outcome != InstallerDownload::Outcome::ok) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(result.error));
        return 1;
    }

    QElapsedTimer startTimer;
    startTimer.start();
    QString error;
    installer.start(result.path, info, false, &error);
    const qint64 startUs = startTimer.nsecsElapsed() / 1000;
    startTimer.restart();
    installer.start(result.path, info, true, &error);
    const qint64 recheckUs = startTimer.nsecsElapsed() / 1000;

    std::printf("installer: %lld MiB in %lld ms (%.1f MiB/s), %lld progress reports\n", mebibytes, transferMs,
                transferMs > 0 ? double(mebibytes) * 1000.0 / double(transferMs) : 0.0, progressReports);
    std::printf("longest main-thread stall during the transfer: %.2f ms\n", double(longestStallUs) / 1000.0);
    std::printf("start right after the download (no second read): %.2f ms; a later 安装 (reads and hashes "
                "again): %.1f ms\n",
                double(startUs) / 1000.0, double(recheckUs) / 1000.0);

    QMetaObject::invokeMethod(&anchor, [&] { delete service; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
