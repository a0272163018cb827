#pragma once

#include "shared/core/token_source.h"
#include "shared/models/token_pair.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

template<typename T>
class Completer;
struct Unit;

class KeyValueStore;
class SecretStore;

// The one place where the token pair lives between runs. Values are kept in the operating
// system's secret store; the synchronous readers answer from a copy in memory that `load`
// fills before the sign-in check starts and that save/clear update at once.
//
// When no secret store is available the pair lives in memory for this run only: a token is
// never written to disk in the clear. A store that failed once is asked again at the next write
// or removal (a dismissed unlock prompt is not an answer for the run). Values that an earlier installation kept in the plain
// preferences are moved into the secret store by `load` and removed from the preferences.
class TokenStorage : public TokenSource {
public:
    TokenStorage(KeyValueStore &preferences, SecretStore &secrets);

    QCoro::Task<> load();
    bool isLoaded() const { return m_loaded; }
    // false while the store's last answer (a read at load, a write) was that it is unavailable.
    bool isPersistent() const { return m_persistent; }

    QCoro::Task<Saved> saveTokens(TokenPair pair) override;
    std::optional<TokenPair> getTokens() const;
    // false when the secret store kept a value. The sign-out holds anyway: the next start uses no
    // stored pair and removes it again (a marker in the preferences, set before the first removal,
    // says so until a removal or a new pair succeeds; a run that ends mid-removal leaves it set).
    QCoro::Task<bool> clearTokens();

    WorkScopePtr session() const override { return m_session; }
    QString accessToken() const override { return m_access.value_or(QString()); }
    QString refreshToken() const override { return m_refresh.value_or(QString()); }

    static constexpr const char *kAccessToken = "_ACCESS_TOKEN";
    static constexpr const char *kRefreshToken = "_REFRESH_TOKEN";
    static constexpr const char *kUserToken = "_USER_TOKEN";
    // Set while a removed pair may still be in the secret store; holds no secret.
    static constexpr const char *kRemovalPending = "TOKENS_REMOVAL_PENDING";

    static bool isHeaderSafe(const QString &token);

private:
    class Turn;
    QCoro::Task<> migrateFromPreferences();
    // Waits until the store operations begun earlier have ended: the secret store may finish them
    // out of order (a locked keyring answers all at once after its prompt), and a write finishing
    // after a later removal would leave a token at rest.
    QCoro::Task<std::shared_ptr<Turn>> takeTurn();
    // Removes the three keys; false (and the marker left set) when one stayed.
    QCoro::Task<bool> removeStored(quint64 generation);
    void setRemovalPending(bool pending);

    KeyValueStore &m_preferences;
    SecretStore &m_secrets;
    std::optional<QString> m_access;
    std::optional<QString> m_refresh;
    // Each save or clear takes a new generation; an older one stops writing once a newer
    // one has begun, so the store never ends with half of one pair and half of another.
    quint64 m_generation = 0;
    // Every clear ends the session before its first await and begins the next.
    WorkScopePtr m_session = WorkScope::create(QStringLiteral("session"));
    std::shared_ptr<Completer<Unit>> m_lastTurn;
    bool m_loaded = false;
    bool m_persistent = true;
};
