#include "shared/services/secret_store.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<SecretStore::ReadResult> KeychainSecretStore::read(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    // Listen before starting: a job may finish at once when no store is running.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    switch (job->error()) {
    case QKeychain::NoError:
        co_return ReadResult{Status::Found, job->textData()};
    case QKeychain::EntryNotFound:
        co_return ReadResult{Status::NotFound, {}};
    default:
        co_return ReadResult{Status::Unavailable, {}};
    }
}

QCoro::Task<bool> KeychainSecretStore::write(const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(value);
    // Listen before starting: a job may finish at once when no store is running.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    co_return job->error() == QKeychain::NoError;
}

QCoro::Task<bool> KeychainSecretStore::remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    // Listen before starting: a job may finish at once when no store is running.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}
