#include "features/auth/services/token_storage.h"

#include "shared/core/completer.h"
#include "shared/core/result.h"
#include "shared/services/key_value_store.h"
#include "shared/services/secret_store.h"
#include "utils/logger.h"
#include <utility>

namespace {
const QString kKeys[] = {QLatin1String(TokenStorage::kAccessToken), QLatin1String(TokenStorage::kRefreshToken),
                         QLatin1String(TokenStorage::kUserToken)};
}

// Ends with its holder: the next operation waiting for its turn goes on.
class TokenStorage::Turn {
public:
    explicit Turn(std::shared_ptr<Completer<Unit>> done) : m_done(std::move(done)) {}
    ~Turn() { m_done->complete(Unit{}); }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

private:
    std::shared_ptr<Completer<Unit>> m_done;
};

TokenStorage::TokenStorage(KeyValueStore &preferences, SecretStore &secrets)
    : m_preferences(preferences), m_secrets(secrets)
{
}

QCoro::Task<std::shared_ptr<TokenStorage::Turn>> TokenStorage::takeTurn()
{
    const std::shared_ptr<Completer<Unit>> previous = std::exchange(m_lastTurn, Completer<Unit>::create());
    auto turn = std::make_shared<Turn>(m_lastTurn);
    if (previous)
        co_await previous->wait();
    co_return turn;
}

bool TokenStorage::isHeaderSafe(const QString &token)
{
    for (const QChar c : token) {
        if (c.unicode() < 32 || c.unicode() > 126)
            return false;
    }
    return true;
}

QCoro::Task<> TokenStorage::load()
{
    const quint64 generation = m_generation;
    const std::shared_ptr<Turn> turn = co_await takeTurn();
    if (m_preferences.getBool(QLatin1String(kRemovalPending)).value_or(false)) {
        // A sign-out whose removal failed: no stored pair is used; try the removal again.
        for (const QString &key : kKeys)
            m_preferences.remove(key);
        co_await removeStored(generation);
        m_loaded = true;
        co_return;
    }
    bool legacy = false;
    for (const QString &key : kKeys)
        legacy = legacy || m_preferences.contains(key);
    if (legacy) {
        co_await migrateFromPreferences();
        m_loaded = true;
        co_return;
    }

    const SecretStore::ReadResult access = co_await m_secrets.read(kKeys[0]);
    const SecretStore::ReadResult refresh = co_await m_secrets.read(kKeys[1]);
    if (access.status == SecretStore::Status::Unavailable || refresh.status == SecretStore::Status::Unavailable) {
        m_persistent = false;
        appLog().w(QStringLiteral("[TokenStorage] 系统凭据存储不可用，登录状态仅在本次运行中保留"));
    }
    // A save or clear that ran while we were reading is newer than what we read.
    if (generation == m_generation) {
        if (access.status == SecretStore::Status::Found)
            m_access = access.value;
        if (refresh.status == SecretStore::Status::Found)
            m_refresh = refresh.value;
    }
    m_loaded = true;
}

QCoro::Task<> TokenStorage::migrateFromPreferences()
{
    const std::optional<QString> access = m_preferences.getString(kKeys[0]);
    const std::optional<QString> refresh = m_preferences.getString(kKeys[1]);
    if (access && isHeaderSafe(*access))
        m_access = access;
    if (refresh && isHeaderSafe(*refresh))
        m_refresh = refresh;

    bool stored = true;
    for (const QString &key : kKeys) {
        const std::optional<QString> &value = key == kKeys[1] ? m_refresh : m_access;
        if (value)
            stored = (co_await m_secrets.write(key, *value)) && stored;
    }
    if (!stored) {
        m_persistent = false;
        appLog().w(QStringLiteral("[TokenStorage] 系统凭据存储不可用，登录状态仅在本次运行中保留"));
    }
    // The plain copies go either way: a token is never kept in the clear.
    for (const QString &key : kKeys)
        m_preferences.remove(key);
    m_preferences.sync();
}

QCoro::Task<TokenStorage::Saved> TokenStorage::saveTokens(TokenPair pair)
{
    if (!isHeaderSafe(pair.accessToken) || !isHeaderSafe(pair.refreshToken)) {
        appLog().w(QStringLiteral("[TokenStorage] 令牌含有非法字符，未保存"));
        co_return Saved::refused;
    }
    const quint64 generation = ++m_generation;
    m_access = pair.accessToken;
    m_refresh = pair.refreshToken;
    // The store is asked at every write, even after it failed: one dismissed unlock prompt must
    // not keep the run's sign-ins from being stored.
    const std::shared_ptr<Turn> turn = co_await takeTurn();
    const QString values[] = {pair.accessToken, pair.refreshToken, pair.accessToken};
    for (int i = 0; i < 3; ++i) {
        if (generation != m_generation)
            co_return Saved::atRest; // a newer save or clear decides what stays
        const bool written = co_await m_secrets.write(kKeys[i], values[i]);
        if (!written) {
            appLog().w(QStringLiteral("[TokenStorage] 写入系统凭据存储失败，登录状态仅在本次运行中保留"));
            // What was written, or what an earlier pair left, must not be read as a pair later.
            m_persistent = false;
            if (generation == m_generation)
                co_await removeStored(generation);
            co_return Saved::thisRunOnly;
        }
    }
    m_persistent = true;
    if (generation == m_generation)
        setRemovalPending(false);
    co_return Saved::atRest;
}

std::optional<TokenPair> TokenStorage::getTokens() const
{
    if (!m_access || !m_refresh)
        return std::nullopt;
    return TokenPair{*m_access, *m_refresh};
}

QCoro::Task<bool> TokenStorage::clearTokens()
{
    const WorkScopePtr ended = std::exchange(m_session, WorkScope::create(QStringLiteral("session")));
    const quint64 generation = ++m_generation;
    m_access.reset();
    m_refresh.reset();
    // What the session's end stops sees no pair and the next session already begun.
    ended->end();
    // The store is asked even when it failed before: a pair it still holds must go.
    // Before anything is removed: a run that ends while the removal waits (a locked keyring's
    // prompt) must not find the pair again at the next start.
    setRemovalPending(true);
    const std::shared_ptr<Turn> turn = co_await takeTurn();
    co_return co_await removeStored(generation);
}

QCoro::Task<bool> TokenStorage::removeStored(quint64 generation)
{
    if (generation != m_generation)
        co_return true;
    setRemovalPending(true);
    bool removed = true;
    for (const QString &key : kKeys) {
        if (generation != m_generation)
            co_return true; // a newer save or clear decides what stays
        removed = (co_await m_secrets.remove(key)) && removed;
    }
    if (generation != m_generation)
        co_return true;
    if (!removed)
        appLog().w(QStringLiteral("[TokenStorage] 从系统凭据存储删除令牌失败，下次启动时不使用并再次删除"));
    setRemovalPending(!removed);
    co_return removed;
}

void TokenStorage::setRemovalPending(bool pending)
{
    const QString key = QLatin1String(kRemovalPending);
    if (pending == m_preferences.contains(key))
        return;
    if (pending)
        m_preferences.setValue(key, true);
    else
        m_preferences.remove(key);
    m_preferences.sync();
}
