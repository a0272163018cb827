#pragma once

// What the loudspeaker benches share: the process's CPU time, and a peripheral that forwards to the
// simulated loudspeaker and adds up the time spent inside it (its reassembly, storing and CRC
// checks), so the client's share can be told apart from the simulator's.

#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"

#include <algorithm>
#include <chrono>
#include <ctime>

inline double benchProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

struct TimedPeripheral final : SimPeripheral {
    SimLoudspeaker *inner = nullptr;
    double spentMs = 0;
    double longestMs = 0; // the longest single write handled
    void onConnected(SimDevice &device) override { inner->onConnected(device); }
    void onWrite(SimDevice &device, const QByteArray &bytes) override
    {
        // Steady clock here: the process CPU clock is a system call, too dear per write; the
        // simulator's work is busy single-threaded code, so its wall time is its CPU time.
        const auto start = std::chrono::steady_clock::now();
        inner->onWrite(device, bytes);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        spentMs += ms;
        longestMs = std::max(longestMs, ms);
    }
    void onDisconnected(SimDevice &device) override { inner->onDisconnected(device); }
};
