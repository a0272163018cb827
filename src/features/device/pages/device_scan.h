#pragma once

#include "features/device/models/ble_device_list_model.h"
#include "shared/core/work_scope.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>

class Clock;
class JieliRcspService;

// The scan of a device page (the send page's, the scan page's): the loudspeakers it finds go to
// the page's list as they come; a scan that finds none within `fallback` stops and shows as
// failed. One run belongs to the page's share of the loudspeaker line it was started in: a newer
// run or the end of that share ends it, its reactions with it, and nothing of it reaches the list
// or the flags afterwards.
class DeviceScan : public QObject {
    Q_OBJECT
public:
    static constexpr auto fallback = std::chrono::milliseconds(20000);

    explicit DeviceScan(BleDeviceListModel &devices, QObject *parent = nullptr);

    bool scanning() const { return m_scanning; }
    bool failed() const { return m_failed; }

    // Clears the list, stops the service's scan and starts one anew, within `line`.
    QCoro::Task<> run(JieliRcspService &service, WorkScopePtr line, Clock &clock);

Q_SIGNALS:
    void changed();

private:
    void setFlags(bool scanning, bool failed);

    BleDeviceListModel &m_devices;
    bool m_scanning = false;
    bool m_failed = false;
    WorkScopePtr m_run;
};
