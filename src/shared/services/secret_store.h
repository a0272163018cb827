#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Credentials protected at rest by the operating system for the current user: the Secret
// Service on Linux, the credential store on Windows.
class SecretStore {
public:
    enum class Status { Found, NotFound, Unavailable };
    struct ReadResult {
        Status status = Status::NotFound;
        QString value;
    };

    virtual ~SecretStore() = default;
    virtual QCoro::Task<ReadResult> read(const QString &key) = 0;
    // false when the store could not keep the value.
    virtual QCoro::Task<bool> write(const QString &key, const QString &value) = 0;
    // Removing a key that is not there succeeds.
    virtual QCoro::Task<bool> remove(const QString &key) = 0;
};

// The real store through qtkeychain, one entry per key under the service "Miravo".
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Miravo"));
    QCoro::Task<ReadResult> read(const QString &key) override;
    QCoro::Task<bool> write(const QString &key, const QString &value) override;
    QCoro::Task<bool> remove(const QString &key) override;

private:
    QString m_service;
};
