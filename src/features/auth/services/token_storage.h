#pragma once

#include "shared/core/token_source.h"
#include "shared/models/token_pair.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class KeyValueStore;
class SecretStore;

// The one place where the token pair lives between runs. Values are kept in the operating
// system's secret store; the synchronous readers answer from a copy in memory that `load`
// fills before the sign-in check starts and that save/clear update at once.
//
// When no secret store is available the pair lives in memory for this run only: a token is
// never written to disk in the clear. Values that an earlier installation kept in the plain
// preferences are moved into the secret store by `load` and removed from the preferences.
class TokenStorage : public TokenSource {
public:
    TokenStorage(KeyValueStore &preferences, SecretStore &secrets);

    QCoro::Task<> load();
    bool isLoaded() const { return m_loaded; }
    // false after load when the pair can only be kept for this run.
    bool isPersistent() const { return m_persistent; }

    // false when a token holds characters outside printable ASCII: such a value could split
    // the bearer header, so it is refused and nothing is stored.
    QCoro::Task<bool> saveTokens(TokenPair pair) override;
    std::optional<TokenPair> getTokens() const;
    QCoro::Task<> clearTokens();

    QString accessToken() const override { return m_access.value_or(QString()); }
    QString refreshToken() const override { return m_refresh.value_or(QString()); }

    static constexpr const char *kAccessToken = "_ACCESS_TOKEN";
    static constexpr const char *kRefreshToken = "_REFRESH_TOKEN";
    static constexpr const char *kUserToken = "_USER_TOKEN";

    static bool isHeaderSafe(const QString &token);

private:
    QCoro::Task<> migrateFromPreferences();

    KeyValueStore &m_preferences;
    SecretStore &m_secrets;
    std::optional<QString> m_access;
    std::optional<QString> m_refresh;
    // Each save or clear takes a new generation; an older one stops writing once a newer
    // one has begun, so the store never ends with half of one pair and half of another.
    quint64 m_generation = 0;
    bool m_loaded = false;
    bool m_persistent = true;
};
