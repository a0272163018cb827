/*
 * Runs one loudspeaker scan in a child scope of the given line, feeding found devices to the
 * page's list and driving the scanning and failed flags. A new run ends the previous one. Every
 * reaction is tied to the run's context, so it stops when the run ends. A timer started after the
 * old scan stops marks the run failed if nothing is found within `fallback`.
 */
#include "features/device/pages/device_scan.h"

#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "shared/services/clock.h"
#include "utils/logger.h"

DeviceScan::DeviceScan(BleDeviceListModel &devices, QObject *parent) : QObject(parent), m_devices(devices) {}

void DeviceScan::setFlags(bool scanning, bool failed)
{
    // Notifies only on a real change.
    if (scanning == m_scanning && failed == m_failed)
        return;
    m_scanning = scanning;
    m_failed = failed;
    Q_EMIT changed();
}

QCoro::Task<> DeviceScan::run(JieliRcspService &service, WorkScopePtr line, Clock &clock)
{
    // Ending the old run first drops its reactions before the list is cleared.
    if (m_run)
        m_run->end();
    const WorkScopePtr run = m_run = line->child(QStringLiteral("device scan"));
    // A run that ends before its scan does (another flow took the line, the page left) scans no more.
    run->onEnd(this, [this, ended = run.get()] {
        // Only the current run may clear the flag; an older run ending later must not.
        if (m_run.get() == ended)
            setFlags(false, m_failed);
    });
    m_devices.clear();
    setFlags(true, false);
    Q_EMIT changed();
    if (!co_await within(run, service.stopScan()))
        co_return;

    QObject *reactions = run->context();
    ClockTimer *nothingFound = clock.startTimer(fallback, false, reactions);
    QObject::connect(nothingFound, &ClockTimer::timeout, reactions, [this, &service] {
        // A scan already over, or one that found a device, keeps its flags.
        if (!m_scanning || m_devices.rowCount() > 0)
            return;
        setFlags(false, true);
        [[maybe_unused]] auto stop = service.stopScan();
    });
    BleScanStreamPtr stream = service.startScan();
    QObject::connect(stream.get(), &BleScanStream::deviceFound, reactions,
                     [this, nothingFound](const BleDevice &device) {
                         // Only an entry the list accepts stops the timer and notifies.
                         if (m_devices.append(device)) {
                             nothingFound->stop();
                             Q_EMIT changed();
                         }
                     });
    QObject::connect(stream.get(), &BleScanStream::failed, reactions,
                     [](const QString &error) { appLog().d(QStringLiteral("扫描错误: ") + error); });
    QObject::connect(stream.get(), &BleScanStream::finished, reactions, [this, stream, nothingFound] {
        nothingFound->stop();
        setFlags(false, m_failed);
    });
}
