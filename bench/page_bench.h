#pragma once

// What the page benches share: clocks (this thread's CPU time, the monotonic clock), the peak
// resident memory, a spin of the event loop with a limit, the median, the live delegates of a
// list, and the root view signed in against the in-process stand-in.

#include "features/auth/providers/auth_notifier.h"
#include "support/fake_auth_routes.h"
#include "ui/root_view_harness.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

inline qint64 benchThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline qint64 benchMonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// VmHWM (peak) or VmRSS (now) of this process in kB.
inline qint64 benchResidentKb(const char *field = "VmHWM:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Brings the peak down to what is resident now, so the next peak belongs to the next step.
inline bool benchResetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Runs the event loop until `done` or `limitMs` passed; false on the limit.
inline bool benchSpinFor(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline int benchLiveDelegates(QQuickItem *list)
{
    auto *content = list->property("contentItem").value<QQuickItem *>();
    int live = 0;
    for (QQuickItem *child : content->childItems())
        live += child->isVisible() ? 1 : 0;
    return live;
}

inline double benchMedian(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double benchMax(const std::vector<double> &values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// The first object under `root` (itself included) whose class is `className`.
inline QObject *benchFindByClass(QObject *root, const char *className)
{
    if (!root)
        return nullptr;
    if (root->inherits(className))
        return root;
    for (QObject *child : root->children()) {
        if (QObject *found = benchFindByClass(child, className))
            return found;
    }
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = benchFindByClass(child, className))
                return found;
        }
    }
    return nullptr;
}

// The root view in a 1280×800 window, signed in with the stand-in's phone and code. `install`
// adds the routes the bench needs before the view starts (the sign-in routes are always there).
inline bool benchStartSignedIn(RootViewHarness &harness, const std::function<void(FakeService &)> &install = {})
{
    FakeAuthRoutes::install(harness.service);
    if (install)
        install(harness.service);
    if (!harness.start(QStringLiteral("light")))
        return false;
    harness.window->resize(1280, 800);
    harness.window->show();
    AuthNotifier &auth = harness.container->read(authProvider);
    QCoro::waitFor(auth.initialized());
    QCoro::waitFor(auth.loginWithPhoneCode(QStringLiteral("13800138000"), QLatin1String(FakeAuthRoutes::devCode)));
    return auth.isAuthenticated();
}

// Main-thread CPU time from the model's change to the end of the next frame, one sample a change.
class BenchChangeToFrame {
public:
    BenchChangeToFrame(QAbstractItemModel *model, QQuickWindow *window)
    {
        auto begin = [this] {
            if (m_start < 0)
                m_start = benchThreadCpuNs();
            framed = false;
        };
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, model, begin);
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, model, begin);
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, model, begin);
        QObject::connect(window, &QQuickWindow::afterRendering, window, [this] {
            if (m_start < 0)
                return;
            samples.push_back((benchThreadCpuNs() - m_start) / 1e6);
            m_start = -1;
            framed = true;
        }, Qt::DirectConnection);
    }

    std::vector<double> samples;
    bool framed = false; // a frame ended since the last change

private:
    qint64 m_start = -1;
};
