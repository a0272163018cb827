/*
 * Each secret store operation runs in the same order: log it in `operations`, wait on the hold
 * gate, then apply or fail. Because logging comes before the wait, a test sees an operation as
 * begun while it is still held. Availability and `refused` are checked after the wait, so a test
 * may change them while an operation is held and the change decides the outcome.
 */
#include "support/fake_platform.h"

QCoro::Task<> FakeSecretStore::waitIfHeld()
{
    if (!hold)
        co_return;
    const auto gate = Completer<Unit>::create();
    held.push_back(gate);
    co_await gate->wait();
}

void FakeSecretStore::releaseHeld()
{
    // `held` is emptied before any gate completes, so a gate added while this loop runs goes into
    // the fresh list and waits for the next release.
    for (const auto &gate : std::exchange(held, {}))
        gate->complete(Unit{});
}

QCoro::Task<SecretStore::ReadResult> FakeSecretStore::read(const QString &key)
{
    operations << QStringLiteral("read:") + key;
    co_await waitIfHeld();
    if (!available)
        co_return ReadResult{Status::Unavailable, {}};
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        co_return ReadResult{Status::NotFound, {}};
    co_return ReadResult{Status::Found, *it};
}

QCoro::Task<bool> FakeSecretStore::write(const QString &key, const QString &value)
{
    const QString operation = QStringLiteral("write:") + key;
    operations << operation;
    co_await waitIfHeld();
    if (!available || refused.contains(operation))
        co_return false;
    values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> FakeSecretStore::remove(const QString &key)
{
    const QString operation = QStringLiteral("remove:") + key;
    operations << operation;
    co_await waitIfHeld();
    if (!available || refused.contains(operation))
        co_return false;
    values.remove(key);
    co_return true;
}
