#pragma once

#include "shared/core/completer.h"
#include "shared/core/result.h"
#include "shared/services/key_value_store.h"
#include "shared/services/secret_store.h"
#include "shared/services/system_description.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>

#include <memory>
#include <vector>

// Preferences in memory, with the types as stored (tests may plant values of the wrong kind).
class MemoryKeyValueStore final : public KeyValueStore {
public:
    QVariant value(const QString &key) const override { return values.value(key); }
    bool contains(const QString &key) const override { return values.contains(key); }
    void setValue(const QString &key, const QVariant &value) override { values.insert(key, value); }
    void remove(const QString &key) override { values.remove(key); }
    void sync() override { ++syncs; }

    QMap<QString, QVariant> values;
    int syncs = 0;
};

// A secret store in memory. `available = false` behaves like a machine without a Secret
// Service: every operation fails at once. Each operation is logged ("write:_ACCESS_TOKEN").
class FakeSecretStore final : public SecretStore {
public:
    QCoro::Task<ReadResult> read(const QString &key) override;
    QCoro::Task<bool> write(const QString &key, const QString &value) override;
    QCoro::Task<bool> remove(const QString &key) override;

    // Lets the held operations finish, in the order they began.
    void releaseHeld();

    QHash<QString, QString> values;
    bool available = true;
    QStringList operations;
    // Operations that fail without effect, in the form of `operations` ("remove:_REFRESH_TOKEN").
    QStringList refused;
    // While set, an operation that begins waits for `releaseHeld` before it takes effect, as a
    // locked keyring waits on its unlock prompt.
    bool hold = false;
    int heldCount() const { return int(held.size()); }

private:
    QCoro::Task<> waitIfHeld();
    std::vector<std::shared_ptr<Completer<Unit>>> held;
};

class FakeSystemDescription final : public SystemDescription {
public:
    QString computerName() const override { return name; }
    QString productName() const override { return product; }
    QString displayVersion() const override { return version; }
    std::optional<QString> environment(const char *variable) const override
    {
        const auto it = env.constFind(QString::fromLatin1(variable));
        if (it == env.constEnd())
            return std::nullopt;
        return *it;
    }

    QString name = QStringLiteral("DESKTOP-1");
    QString product = QStringLiteral("Windows 11 Pro");
    QString version = QStringLiteral("23H2");
    QHash<QString, QString> env;
};
