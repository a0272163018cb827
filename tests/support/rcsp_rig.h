#pragma once

#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "support/manual_clock.h"
#include "devsim/sim_central.h"
#include "support/clock_pump.h"
#include "devsim/sim_loudspeaker.h"
#include "utils/logger.h"

#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <memory>

// A client service and one simulated loudspeaker (no storage yet) on a manual clock, with the
// service's log lines and the console output recorded. Set RCSP_TRACE to print the console.
struct RcspRig {
    static inline const QString speakerId = QStringLiteral("C4:AC:05:00:00:01");

    explicit RcspRig(JieliRcspService::SecretsLoader secrets = SimLoudspeaker::testSecretsLoader())
        : speaker(SimLoudspeaker::create(central, speakerId)),
          service(std::make_unique<JieliRcspService>(central, clock, std::move(secrets)))
    {
        appLog().setConsoleSink([this](const QString &line) {
            console.append(line);
            if (qEnvironmentVariableIsSet("RCSP_TRACE"))
                qInfo("%s", qPrintable(line));
        });
        QObject::connect(service.get(), &JieliRcspService::logMessage, service.get(),
                         [this](const QString &line) { logs.append(line); });
    }
    ~RcspRig()
    {
        service.reset();
        appLog().setConsoleSink(nullptr);
    }
    RcspRig(const RcspRig &) = delete;
    RcspRig &operator=(const RcspRig &) = delete;

    udisk::Result<Unit> connect(bool secondaryAuth = false)
    {
        return run(service->connect(speaker->bleDevice(), secondaryAuth));
    }

    // Drives `task` on the clock; an operation that never ends stops the test run.
    template<typename T>
    T run(QCoro::Task<T> &task, std::chrono::milliseconds limit = std::chrono::seconds(120))
    {
        auto value = runOnClock(clock, task, limit);
        if (!value)
            qFatal("operation did not finish");
        return std::move(*value);
    }

    template<typename T>
    T run(QCoro::Task<T> &&task, std::chrono::milliseconds limit = std::chrono::seconds(120))
    {
        QCoro::Task<T> local = std::move(task);
        return run(local, limit);
    }

    ManualClock clock;
    SimCentral central{clock};
    SimLoudspeaker *speaker;
    std::unique_ptr<JieliRcspService> service;
    QStringList logs;
    QStringList console;
};
