/*
 * Tests Completer, a one-shot holder whose value coroutines can wait for. The first complete
 * stores the value and returns true. Later calls return false and leave it unchanged. Each waiter
 * gets the value whether it began before or after completion. A wait with a limit, timed by
 * ManualClock, ends with nullopt if the limit passes first. awaitTask drives each task to its end
 * so results can be compared.
 */
#include "shared/core/completer.h"
#include "support/await_task.h"
#include "support/manual_clock.h"

#include <QTest>

#include <vector>

class TestCompleter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every waiter receives the value, whether it waited before or after the completion, with or
    // without a limit, and the completer still holds it afterwards.
    void everyWaiterGetsTheValue_data()
    {
        QTest::addColumn<bool>("limited");
        QTest::addColumn<bool>("completedFirst");
        QTest::newRow("waiting") << false << false;
        QTest::newRow("waiting, completed before") << false << true;
        QTest::newRow("waiting with a limit") << true << false;
        QTest::newRow("waiting with a limit, completed before") << true << true;
    }
    void everyWaiterGetsTheValue()
    {
        QFETCH(bool, limited);
        QFETCH(bool, completedFirst);
        ManualClock clock;
        const auto completer = Completer<QString>::create();
        const QString value = QStringLiteral("a value long enough to live on the heap");
        if (completedFirst)
            QVERIFY(completer->complete(value));
        std::vector<QCoro::Task<std::optional<QString>>> waiters;
        for (int i = 0; i < 3; ++i) {
            if (limited) {
                waiters.push_back(completer->wait(clock, std::chrono::milliseconds(100)));
            } else {
                // The coroutine lambda takes the shared_ptr by value, so its frame keeps the
                // completer alive while the task is suspended.
                waiters.push_back([](std::shared_ptr<Completer<QString>> c) -> QCoro::Task<std::optional<QString>> {
                    co_return co_await c->wait();
                }(completer));
            }
        }
        if (!completedFirst)
            QVERIFY(completer->complete(value));
        for (auto &waiter : waiters)
            QCOMPARE(awaitTask(waiter), std::optional<QString>(value));
        QCOMPARE(completer->value(), std::optional<QString>(value));
        // A second complete returns false and does not replace the stored value.
        QVERIFY(!completer->complete(QStringLiteral("second")));
        QCOMPARE(completer->value(), std::optional<QString>(value));
    }

    void aLimitPassingFirstGivesNone()
    {
        ManualClock clock;
        const auto completer = Completer<int>::create();
        auto waiter = completer->wait(clock, std::chrono::milliseconds(100));
        // Advancing by exactly the limit, 100 ms, is enough to end the wait without a value.
        clock.advance(std::chrono::milliseconds(100));
        QCOMPARE(awaitTask(waiter), std::nullopt);
        // A timed-out waiter does not use up the completer: it can still be completed afterwards.
        QVERIFY(completer->complete(7));
        QCOMPARE(completer->value(), std::optional<int>(7));
    }
};

QTEST_GUILESS_MAIN(TestCompleter)
#include "test_completer.moc"
