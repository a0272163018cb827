#include "features/auth/services/token_storage.h"

#include "shared/services/key_value_store.h"
#include "shared/services/secret_store.h"
#include "utils/logger.h"

namespace {
const QString kKeys[] = {QLatin1String(TokenStorage::kAccessToken), QLatin1String(TokenStorage::kRefreshToken),
                         QLatin1String(TokenStorage::kUserToken)};
}

TokenStorage::TokenStorage(KeyValueStore &preferences, SecretStore &secrets)
    : m_preferences(preferences), m_secrets(secrets)
{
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

QCoro::Task<bool> TokenStorage::saveTokens(TokenPair pair)
{
    if (!isHeaderSafe(pair.accessToken) || !isHeaderSafe(pair.refreshToken)) {
        appLog().w(QStringLiteral("[TokenStorage] 令牌含有非法字符，未保存"));
        co_return false;
    }
    const quint64 generation = ++m_generation;
    m_access = pair.accessToken;
    m_refresh = pair.refreshToken;
    if (!m_persistent)
        co_return true;

    const QString values[] = {pair.accessToken, pair.refreshToken, pair.accessToken};
    for (int i = 0; i < 3; ++i) {
        if (generation != m_generation)
            co_return true;
        const bool written = co_await m_secrets.write(kKeys[i], values[i]);
        if (!written) {
            appLog().w(QStringLiteral("[TokenStorage] 写入系统凭据存储失败，登录状态仅在本次运行中保留"));
            co_return true;
        }
    }
    co_return true;
}

std::optional<TokenPair> TokenStorage::getTokens() const
{
    if (!m_access || !m_refresh)
        return std::nullopt;
    return TokenPair{*m_access, *m_refresh};
}

QCoro::Task<> TokenStorage::clearTokens()
{
    const quint64 generation = ++m_generation;
    m_access.reset();
    m_refresh.reset();
    if (!m_persistent)
        co_return;
    for (const QString &key : kKeys) {
        if (generation != m_generation)
            co_return;
        co_await m_secrets.remove(key);
    }
}
