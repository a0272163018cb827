#include "shared/core/work_scope.h"
#include "support/await_task.h"

#include <QTest>

namespace {
// A task that ends only when `gate` completes, like an answer that may never come.
QCoro::Task<int> answerOf(std::shared_ptr<Completer<int>> gate)
{
    co_return co_await gate->wait();
}

QCoro::Task<> waitFor(std::shared_ptr<Completer<int>> gate)
{
    co_await gate->wait();
}
} // namespace

class TestWorkScope : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A wait through a scope gives the task's value while the scope lives; once the scope ends it
    // resumes at once with nothing, and what the task returns later reaches nobody. Ending the
    // parent, the scope itself or destroying its last holder are the same end.
    void aWaitEndsWithItsScope_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("answered") << QString();
        QTest::newRow("ended") << QStringLiteral("end");
        QTest::newRow("parent ended") << QStringLiteral("parent");
        QTest::newRow("ended before the wait") << QStringLiteral("before");
    }
    void aWaitEndsWithItsScope()
    {
        QFETCH(QString, end);
        const WorkScopePtr parent = WorkScope::create(QStringLiteral("session"));
        const WorkScopePtr scope = parent->child(QStringLiteral("page"));
        if (end == QLatin1String("before"))
            scope->end();
        const auto gate = Completer<int>::create();
        const auto gateVoid = Completer<int>::create();
        bool tokenCancelled = scope->token().isCancelled();
        QObject::connect(scope->token().state(), &CancelTokenState::cancelled, this, [&] { tokenCancelled = true; });
        int stops = 0;
        QObject context;
        scope->onEnd(&context, [&] { ++stops; });

        auto value = within(scope, answerOf(gate));
        auto ran = within(scope, waitFor(gateVoid));
        if (end == QLatin1String("end"))
            scope->end();
        else if (end == QLatin1String("parent"))
            parent->end();
        if (end.isEmpty()) {
            gate->complete(7);
            gateVoid->complete(0);
            QCOMPARE(awaitTask(value), std::optional<int>(7));
            QCOMPARE(awaitTask(ran), true);
            QVERIFY(!tokenCancelled);
            QCOMPARE(stops, 0);
            return;
        }
        // Never answered: the wait must not need the answer to end.
        QCOMPARE(awaitTask(value), std::nullopt);
        QCOMPARE(awaitTask(ran), false);
        QVERIFY(tokenCancelled);
        QCoreApplication::processEvents();
        QCOMPARE(stops, 1);
        scope->end();
        QCOMPARE(stops, 1); // once only
        gate->complete(7);  // a late answer goes nowhere
    }

    // An answer that arrived just before the end but whose waiter resumes after it is dropped too:
    // a coroutine never resumes into an ended scope with a result.
    void anAnswerOvertakenByTheEndIsDropped()
    {
        const WorkScopePtr scope = WorkScope::create(QStringLiteral("page"));
        const auto gate = Completer<int>::create();
        auto value = within(scope, answerOf(gate));
        gate->complete(7);
        scope->end();
        QCOMPARE(awaitTask(value), std::nullopt);
    }

    // The last holder letting go ends the scope; a child nobody holds does not keep anything.
    void theLastHolderEndsIt()
    {
        bool ended = false;
        WorkScopePtr scope = WorkScope::create(QStringLiteral("connect"));
        const CancelToken token = scope->token();
        QObject::connect(scope.get(), &WorkScope::ended, this, [&] { ended = true; });
        scope.reset();
        QVERIFY(ended);
        QVERIFY(token.isCancelled());
    }
};

QTEST_GUILESS_MAIN(TestWorkScope)
#include "test_work_scope.moc"
