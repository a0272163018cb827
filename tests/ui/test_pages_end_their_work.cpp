#include "features/auth/providers/auth_notifier.h"
#include "features/dubbing/providers/audio_player_notifier.h"
#include "shared/core/api_client.h"
#include "shared/core/router.h"
#include "shared/services/music_player.h"
#include "shared/services/toaster.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_toaster.h"
#include "support/manual_clock.h"
#include "ui/fast_animations.h"
#include "ui/root_view_harness.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {
constexpr int kHeldMs = 5000;

QList<quint64> keysOf(const QList<RoutePage> &stack)
{
    QList<quint64> keys;
    for (const RoutePage &page : stack)
        keys << page.key;
    return keys;
}
} // namespace

// Every page of the route table, left every way while the stand-in holds every answer, then the
// answers released: what the page started ends with it. No sound plays, nothing is said, nothing
// navigates, no request follows from a late answer, and the stack the user now sees stays as it is.
class TestPagesEndTheirWork : public QObject {
    Q_OBJECT

    ManualClock m_clock;
    RootViewHarness m_harness{&m_clock};
    FastAnimations m_animations{8};
    std::shared_ptr<FakeToaster> m_toaster = std::make_shared<FakeToaster>();

    Router &router() { return m_harness.router(); }
    bool requestOut() const { return apiRequestOut(*m_harness.container); }
    // Runs the view's posted work and lets what was sent reach the stand-in, without moving the
    // clock: until the stand-in has seen no new request for a few turns.
    void pump()
    {
        qsizetype seen = -1;
        for (int still = 0, turns = 0; still < 5 && turns < 500; ++turns) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            const qsizetype now = m_harness.service.requests().size();
            still = now == seen ? still + 1 : 0;
            seen = now;
        }
    }
    bool playing()
    {
        ProviderContainer &c = *m_harness.container;
        return c.read(musicPlayerProvider).state().isPlaying
            || c.read(audioPlayerProvider).state().status == PlayerStatus::playing;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_harness.addSampleRoutes();
        m_harness.beforeMount = [this](ProviderContainer &c) { c.overrideWith<Toaster>(toasterProvider, m_toaster); };
        QVERIFY(m_harness.start());
        m_animations.install();
        QVERIFY(m_harness.signIn());
    }

    void init()
    {
        m_harness.service.delayAll(0);
        if (!m_harness.container->read(authProvider).isAuthenticated())
            QVERIFY(m_harness.signIn());
        m_harness.go(QStringLiteral("/home"));
        settleWithEvents(m_clock, [this] { return !requestOut(); }, 30s, 100ms, [this] { return requestOut(); });
        m_toaster->texts.clear();
        m_toaster->snackBars.clear();
    }

    void pageWorkEndsWithThePage_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("way");
        QStringList ways{QStringLiteral("back"), QStringLiteral("popToFirst"), QStringLiteral("go to a tab"),
                         QStringLiteral("replaced"), QStringLiteral("sign-out"), QStringLiteral("lost session")};
        // ctest runs the ways side by side, one each as its part.
        const QString only = qEnvironmentVariable("MIRAVO_TEST_PART");
        if (!only.isEmpty())
            ways = QStringList{only};
        for (const RouteDefinition &route : m_harness.router().routes()) {
            // The splash is the boot's; the web page closes itself once the browser has its address.
            if (route.tab >= 0 || route.name == QLatin1String("splash") || route.name == QLatin1String("webView"))
                continue;
            for (const QString &way : ways)
                QTest::addRow("%s, %s", qPrintable(route.name), qPrintable(way)) << route.name << way;
        }
    }
    void pageWorkEndsWithThePage()
    {
        QFETCH(QString, route);
        QFETCH(QString, way);
        m_harness.service.delayAll(kHeldMs);
        m_harness.openSampleRoute(route);
        // The page is shown and has started what it starts.
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        pump();

        if (way == QLatin1String("back")) {
            router().handleBack();
        } else if (way == QLatin1String("popToFirst")) {
            router().popToFirst();
        } else if (way == QLatin1String("go to a tab")) {
            router().go(QStringLiteral("/works"));
        } else if (way == QLatin1String("replaced")) {
            [[maybe_unused]] auto replacing =
                router().pushReplacementNamed(router().rootStack().last().key, QStringLiteral("help"));
        } else if (way == QLatin1String("sign-out")) {
            QCoro::waitFor(m_harness.container->read(authProvider).logout());
        } else {
            Q_EMIT m_harness.container->read(apiClientProvider).sessionInvalid();
        }
        // The leave is done: what the page now on top starts of its own is in before the answers.
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        pump();
        const QList<quint64> stack = keysOf(router().rootStack());
        const QStringList said = m_toaster->texts + m_toaster->snackBars;
        const qsizetype requests = m_harness.service.requests().size();

        // Whatever was held comes now.
        m_harness.service.delayAll(0);
        settleWithEvents(m_clock, [] { return false; }, std::chrono::milliseconds(kHeldMs + 1000), 100ms,
                         [this] { return requestOut(); });
        pump();

        QList<quint64> now = keysOf(router().rootStack());
        // Signed out, a page that lists the account's things asks again, as nobody, and that asks
        // for a sign-in: the login is the new session's, not the ended one's.
        if (way == QLatin1String("sign-out") && router().location() == QLatin1String("/login"))
            now.removeLast();
        QCOMPARE(now, stack);
        QCOMPARE(m_toaster->texts + m_toaster->snackBars, said);
        QStringList later;
        const QList<FakeRequest> all = m_harness.service.requests();
        for (qsizetype i = requests; i < all.size(); ++i) {
            // Pictures are the views' own (the page now on top draws its cards); the sign-out's
            // call leaves without waiting and may reach the stand-in late.
            const QString request = QString::fromLatin1(all.at(i).method) + u' ' + all.at(i).path;
            if (all.at(i).path.startsWith(QLatin1String("/static/")) || request == QLatin1String("POST /api/v1/auth/logout"))
                continue;
            // Signed out, what asks again asks as nobody: nothing of the ended account goes out.
            if (way == QLatin1String("sign-out") && all.at(i).user.isEmpty())
                continue;
            later << request;
        }
        QVERIFY2(later.isEmpty(), qPrintable(later.join(u'\n')));
        QVERIFY(!playing());
    }
};

QTEST_MAIN(TestPagesEndTheirWork)
#include "test_pages_end_their_work.moc"
