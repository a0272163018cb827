#include "support/fake_platform.h"

QCoro::Task<SecretStore::ReadResult> FakeSecretStore::read(const QString &key)
{
    operations << QStringLiteral("read:") + key;
    if (!available)
        co_return ReadResult{Status::Unavailable, {}};
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        co_return ReadResult{Status::NotFound, {}};
    co_return ReadResult{Status::Found, *it};
}

QCoro::Task<bool> FakeSecretStore::write(const QString &key, const QString &value)
{
    operations << QStringLiteral("write:") + key;
    if (!available || refused.contains(operations.last()))
        co_return false;
    values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> FakeSecretStore::remove(const QString &key)
{
    operations << QStringLiteral("remove:") + key;
    if (!available || refused.contains(operations.last()))
        co_return false;
    values.remove(key);
    co_return true;
}
