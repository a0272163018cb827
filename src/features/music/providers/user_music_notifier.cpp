#include "features/music/providers/user_music_notifier.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/music/services/bgm_api_service.h"

#include <QPointer>

const Provider<UserMusicNotifier> userMusicProvider{"userMusicProvider", [](ProviderContainer &c) {
    auto notifier = std::make_shared<UserMusicNotifier>(c.read(bgmApiServiceProvider));
    const std::shared_ptr<AuthNotifier> auth = c.handle(authProvider);
    auto signedIn = std::make_shared<bool>(auth->isAuthenticated());
    UserMusicNotifier *raw = notifier.get();
    QObject::connect(auth.get(), &AuthNotifier::stateChanged, raw, [raw, auth = auth.get(), signedIn] {
        const bool now = auth->isAuthenticated();
        if (*signedIn && !now)
            raw->resetForAccount();
        *signedIn = now;
    });
    return notifier;
}};

namespace {
bool isSignInFailure(const ApiError &error)
{
    return error.type() == ApiErrorType::authentication || error.type() == ApiErrorType::authRefreshTokenExpired
        || error.type() == ApiErrorType::authRefreshTokenInvalid;
}

std::optional<QString> userMusicKeyword(const QString &keyword)
{
    return keyword.isEmpty() ? std::nullopt : std::optional<QString>(keyword);
}
} // namespace

QString UserMusicState::toString() const
{
    QStringList tracks;
    for (const UserBgm &track : bgmList)
        tracks.append(track.toString());
    return QStringLiteral("UserMusicState(bgmList: [%1], nextCursor: %2, isLoading: %3, isLoadingMore: %4, keyword: %5, "
                          "uploadProgress: %6, isUploading: %7, isDeleting: %8, error: %9, isAuthError: %10)")
        .arg(tracks.join(QStringLiteral(", ")), nextCursor.value_or(QStringLiteral("null")),
             isLoading ? QStringLiteral("true") : QStringLiteral("false"),
             isLoadingMore ? QStringLiteral("true") : QStringLiteral("false"), keyword,
             uploadProgress ? QString::number(*uploadProgress) : QStringLiteral("null"),
             isUploading ? QStringLiteral("true") : QStringLiteral("false"),
             isDeleting ? QStringLiteral("true") : QStringLiteral("false"), error.value_or(QStringLiteral("null")))
        .arg(isAuthError ? QStringLiteral("true") : QStringLiteral("false"));
}

UserMusicNotifier::UserMusicNotifier(BgmApiService &api, QObject *parent)
    : QObject(parent), m_api(api)
{
}

void UserMusicNotifier::setState(UserMusicState next)
{
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

void UserMusicNotifier::resetForAccount()
{
    ++m_account;
    ++m_listVersion;
    ++m_firstPage;
    setState(UserMusicState{});
}

QCoro::Task<> UserMusicNotifier::load(std::optional<QString> keyword)
{
    if (m_state.isLoading)
        co_return;
    co_await loadFirst(std::move(keyword));
}

QCoro::Task<> UserMusicNotifier::search(QString keyword)
{
    co_await loadFirst(keyword);
}

QCoro::Task<> UserMusicNotifier::clearSearch()
{
    co_await loadFirst(std::nullopt);
}

QCoro::Task<> UserMusicNotifier::loadFirst(std::optional<QString> keyword)
{
    const quint64 request = ++m_firstPage;
    ++m_listVersion;
    UserMusicState next = m_state;
    next.bgmList.clear();
    next.nextCursor.reset();
    next.error.reset();
    next.isAuthError = false;
    next.isLoading = true;
    next.isLoadingMore = false;
    next.keyword = keyword.value_or(QString());
    setState(std::move(next));
    QPointer<UserMusicNotifier> self(this);
    QCoro::Task<ApiResult<UserBgmListResponse>> fetching = m_api.getUserList(userMusicKeyword(m_state.keyword), std::nullopt);
    const ApiResult<UserBgmListResponse> page = co_await fetching;
    if (!self || request != m_firstPage)
        co_return;
    ++m_listVersion;
    UserMusicState done = m_state;
    done.isLoading = false;
    if (page.isOk()) {
        done.bgmList = page.value().data;
        done.nextCursor = page.value().pagination.nextCursor;
    } else {
        done.error = page.error().text();
        done.isAuthError = isSignInFailure(page.error());
    }
    setState(std::move(done));
}

QCoro::Task<> UserMusicNotifier::refresh()
{
    const quint64 version = ++m_listVersion;
    const quint64 account = m_account;
    QPointer<UserMusicNotifier> self(this);
    QCoro::Task<ApiResult<UserBgmListResponse>> fetching = m_api.getUserList(userMusicKeyword(m_state.keyword), std::nullopt);
    const ApiResult<UserBgmListResponse> page = co_await fetching;
    if (!self || account != m_account || page.isErr())
        co_return;
    // A newer first page already replaced the list: that one is what the field shows.
    if (version != m_listVersion)
        co_return;
    ++m_listVersion;
    UserMusicState done = m_state;
    done.bgmList = page.value().data;
    done.nextCursor = page.value().pagination.nextCursor;
    done.error.reset();
    setState(std::move(done));
}

QCoro::Task<> UserMusicNotifier::loadMore()
{
    if (m_state.isLoadingMore || !m_state.nextCursor)
        co_return;
    const quint64 version = m_listVersion;
    UserMusicState busy = m_state;
    busy.isLoadingMore = true;
    setState(std::move(busy));
    QPointer<UserMusicNotifier> self(this);
    QCoro::Task<ApiResult<UserBgmListResponse>> fetching =
        m_api.getUserList(userMusicKeyword(m_state.keyword), m_state.nextCursor);
    const ApiResult<UserBgmListResponse> page = co_await fetching;
    if (!self)
        co_return;
    UserMusicState done = m_state;
    done.isLoadingMore = false;
    if (version == m_listVersion) {
        if (page.isOk()) {
            m_state.bgmList = {};
            done.bgmList.append(page.value().data);
            done.nextCursor = page.value().pagination.nextCursor;
        } else {
            done.error = page.error().text();
        }
    }
    setState(std::move(done));
}

QCoro::Task<bool> UserMusicNotifier::deleteTrack(QString id)
{
    if (m_state.isDeleting)
        co_return false;
    const quint64 account = m_account;
    UserMusicState busy = m_state;
    busy.isDeleting = true;
    busy.error.reset();
    setState(std::move(busy));
    QPointer<UserMusicNotifier> self(this);
    QCoro::Task<ApiResult<Unit>> deleting = m_api.deleteTrack(id);
    const ApiResult<Unit> deleted = co_await deleting;
    if (!self || account != m_account)
        co_return deleted.isOk();
    UserMusicState done = m_state;
    done.isDeleting = false;
    if (deleted.isOk())
        done.bgmList.removeIf([&id](const UserBgm &track) { return track.id == id; });
    else
        done.error = deleted.error().text();
    setState(std::move(done));
    co_return deleted.isOk();
}

QCoro::Task<std::optional<UserBgm>> UserMusicNotifier::upload(QString name, QString fileName, QString filePath,
                                                              std::function<void(double)> onProgress)
{
    if (m_state.isUploading)
        co_return std::nullopt;
    const quint64 account = m_account;
    UserMusicState busy = m_state;
    busy.isUploading = true;
    busy.uploadProgress = 0.0;
    busy.error.reset();
    setState(std::move(busy));
    QPointer<UserMusicNotifier> self(this);
    auto progress = [self, account, onProgress](double p) {
        if (self && account == self->m_account) {
            UserMusicState next = self->m_state;
            next.uploadProgress = p;
            self->setState(std::move(next));
        }
        if (onProgress)
            onProgress(p);
    };
    QCoro::Task<ApiResult<UserBgm>> uploading = m_api.upload(name, fileName, filePath, progress);
    const ApiResult<UserBgm> track = co_await uploading;
    if (!self || account != m_account)
        co_return track.isOk() ? std::optional<UserBgm>(track.value()) : std::nullopt;
    UserMusicState done = m_state;
    done.isUploading = false;
    done.uploadProgress.reset();
    if (track.isOk())
        done.bgmList.prepend(track.value());
    else
        done.error = track.error().text();
    setState(std::move(done));
    if (track.isErr())
        co_return std::nullopt;
    co_return track.value();
}
