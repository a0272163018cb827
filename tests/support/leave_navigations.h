#pragma once

// Every navigation that may remove a page with something to lose (the editor, the send page), as a
// table its tests share: navigation × (leave, stay) × (a page above it or not). The page lies on
// the home tab's shell; "stay" leaves every stack as it was, "leave" makes the navigation once and
// at once (what leaving started still held), and a page opened after the answer is never closed
// by it. The window's close asks the same way and goes through once that work has ended.

#include "shared/core/router.h"

#include <QObject>
#include <QTest>

#include <functional>

namespace leavenav {

inline void addRows()
{
    QTest::addColumn<QString>("navigation");
    QTest::addColumn<bool>("leave");
    QTest::addColumn<bool>("pageAbove");
    for (const char *navigation : {"go", "tab push", "goNamed", "goBranch", "popToFirst", "replacement", "pop",
                                   "window close"}) {
        for (const bool pageAbove : {false, true}) {
            for (const bool leave : {true, false})
                QTest::addRow("%s, %s, %s", navigation, pageAbove ? "page above" : "on top", leave ? "leave" : "stay")
                    << QString::fromLatin1(navigation) << leave << pageAbove;
        }
    }
}

inline void run(Router &router, const QString &navigation)
{
    if (navigation == QLatin1String("go"))
        router.go(QStringLiteral("/works"));
    else if (navigation == QLatin1String("tab push"))
        [[maybe_unused]] auto tab = router.push(QStringLiteral("/profile"));
    else if (navigation == QLatin1String("goNamed"))
        router.goNamed(QStringLiteral("settings"));
    else if (navigation == QLatin1String("goBranch"))
        router.goBranch(2);
    else if (navigation == QLatin1String("popToFirst"))
        router.popToFirst();
    else if (navigation == QLatin1String("replacement"))
        [[maybe_unused]] auto replaced =
            router.pushReplacementNamed(router.rootStack().last().key, QStringLiteral("about"));
    else if (navigation == QLatin1String("pop"))
        router.pop();
    else
        router.interceptWindowClose();
}

// Where the navigation leads once the page let go.
inline QString after(const QString &navigation)
{
    if (navigation == QLatin1String("go"))
        return QStringLiteral("/works");
    if (navigation == QLatin1String("tab push"))
        return QStringLiteral("/profile");
    if (navigation == QLatin1String("goNamed"))
        return QStringLiteral("/settings");
    if (navigation == QLatin1String("goBranch"))
        return QStringLiteral("/device");
    if (navigation == QLatin1String("replacement"))
        return QStringLiteral("/about");
    return QStringLiteral("/home");
}

inline QList<quint64> keys(const QList<RoutePage> &stack)
{
    QList<quint64> out;
    for (const RoutePage &page : stack)
        out.append(page.key);
    return out;
}

// The page under test, on top of the root stack over the home shell, holding something.
struct Subject {
    Router *router = nullptr;
    QString routeAbove;                          // a page pushed over it
    std::function<void(bool leave)> scriptAnswer; // the next question's answer
    std::function<int()> questions;              // questions asked so far
    std::function<void()> holdWork;              // what leaving starts waits until released
    std::function<void()> releaseWork;           // once it has started
    std::function<bool()> workDone;              // what leaving started has ended
    std::function<bool(std::function<bool()>)> spin; // runs events until true
};

inline void check(Subject &s, const QString &navigation, bool leave, bool pageAbove)
{
    Router &router = *s.router;
    const quint64 page = router.rootStack().last().key;
    const QString pageLocation = router.location();
    if (pageAbove)
        [[maybe_unused]] auto above = router.pushNamed(s.routeAbove);
    const QList<quint64> before = keys(router.rootStack());
    const QString location = router.location();
    int closes = 0;
    QObject context;
    QObject::connect(&router, &Router::closeWindow, &context, [&] { ++closes; });
    const bool window = navigation == QLatin1String("window close");
    // A pop and a replacement act on the page on top: one above leaves the page where it is.
    const bool asks = !pageAbove || (navigation != QLatin1String("pop") && navigation != QLatin1String("replacement"));
    const int asked = s.questions();
    s.scriptAnswer(leave);
    s.holdWork();
    run(router, navigation);
    QVERIFY(s.spin([&] { return !router.isAsking(); }));
    QCOMPARE(s.questions() - asked, asks ? 1 : 0);
    if (!asks) {
        QVERIFY(router.hasPage(page));
        QCOMPARE(router.location(), navigation == QLatin1String("pop") ? pageLocation : after(navigation));
        QCOMPARE(router.rootStack().size(), before.size() - (navigation == QLatin1String("pop") ? 1 : 0));
        return;
    }
    if (!leave) {
        // Stay: nothing moved, not even the page above.
        QCOMPARE(keys(router.rootStack()), before);
        QCOMPARE(router.location(), location);
        QCOMPARE(closes, 0);
        QVERIFY(!router.isClosingWindow());
        return;
    }
    if (window) {
        // The pages stay while the window says it saves; it closes once that has ended.
        QCOMPARE(keys(router.rootStack()), before);
        if (!s.workDone()) {
            QVERIFY(router.isClosingWindow());
            QCOMPARE(closes, 0);
            QVERIFY(router.interceptWindowClose()); // a second close waits too, asking nothing
            QCOMPARE(s.questions() - asked, 1);
        }
        s.releaseWork();
        QVERIFY(s.spin([&] { return closes == 1; }));
        QVERIFY(s.workDone());
        QVERIFY(!router.isClosingWindow());
        QVERIFY(!router.interceptWindowClose()); // the close goes through
        return;
    }
    // At once, what leaving started still under way.
    QVERIFY(!router.hasPage(page));
    QCOMPARE(router.location(), after(navigation));
    // A page opened now is never closed by that navigation.
    [[maybe_unused]] auto about = router.pushNamed(QStringLiteral("about"));
    const QList<quint64> opened = keys(router.rootStack());
    s.releaseWork();
    QVERIFY(s.spin(s.workDone));
    QCOMPARE(keys(router.rootStack()), opened);
    QCOMPARE(closes, 0);
    QCOMPARE(s.questions() - asked, 1);
}

} // namespace leavenav
