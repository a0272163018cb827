/*
 * Implements the signed-in user's list of uploaded tracks. The provider builds the notifier and
 * resets it whenever the auth state goes from signed in to signed out. Paging runs through a Pager
 * whose hooks write pages, errors, loading flags and the cursor into UserMusicState. Every
 * first-page load resets the pager and clears the visible list before asking for the new keyword;
 * a refresh keeps the list, and loadMore appends to it. Deletes and uploads capture the API
 * session when they start, and if that session has ended by the time the answer arrives, the
 * answer does not touch the state.
 */
#include "features/music/providers/user_music_notifier.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/music/services/bgm_api_service.h"

#include <QPointer>

const Provider<UserMusicNotifier> userMusicProvider{"userMusicProvider", [](ProviderContainer &c) {
    auto notifier = std::make_shared<UserMusicNotifier>(c.read(bgmApiServiceProvider));
    const std::shared_ptr<AuthNotifier> auth = c.handle(authProvider);
    // Holds the last seen auth state and is shared with the slot. Only a change from true to false
    // resets the notifier, so a sign-in, or a signal that changes nothing, leaves the list alone.
    auto signedIn = std::make_shared<bool>(auth->isAuthenticated());
    UserMusicNotifier *raw = notifier.get();
    // The notifier is the connection's context object, so Qt removes the connection when the
    // notifier is destroyed.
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
    // An empty keyword means no filter, so getUserList receives nullopt rather than an empty
    // string.
    return keyword.isEmpty() ? std::nullopt : std::optional<QString>(keyword);
}
} // namespace

QString UserMusicState::toString() const
{
    QStringList tracks;
    for (const UserBgm &track : bgmList)
        tracks.append(track.toString());
    // %10 is left for the second arg() call, because the first call fills %1 to %9 in order.
    // Optional fields print as null.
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
    : UserMusicNotifier(
          api,
          [service = &api](std::optional<QString> keyword, std::optional<QString> cursor) {
              return dataPageOf(service->getUserList(std::move(keyword), std::move(cursor)));
          },
          parent)
{
}

// The hooks capture this, so every pager event reports into this object's state.
UserMusicNotifier::UserMusicNotifier(BgmApiService &api, Fetch fetch, QObject *parent)
    : QObject(parent), m_api(api), m_fetch(std::move(fetch)), m_pager(this, hooks())
{
}

void UserMusicNotifier::setState(UserMusicState next)
{
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

UserMusicState UserMusicNotifier::withFlags(UserMusicState next) const
{
    // Copies the pager's loading flags and cursor onto whatever state is passed in, so each
    // published state agrees with the pager.
    next.isLoading = m_pager.isLoading();
    next.isLoadingMore = m_pager.isLoadingMore();
    next.nextCursor = m_pager.cursor();
    return next;
}

Pager<UserBgm>::Fetch UserMusicNotifier::fetchFor(const QString &keyword) const
{
    // The keyword is fixed when the fetch is built. Later pages of the same list keep using the
    // keyword the list started with.
    return [fetch = m_fetch, keyword = userMusicKeyword(keyword)](std::optional<QString> cursor) {
        return fetch(keyword, std::move(cursor));
    };
}

Pager<UserBgm>::Hooks UserMusicNotifier::hooks()
{
    Pager<UserBgm>::Hooks h;
    // Publishes the pager's new loading flags as soon as a request starts.
    h.started = [this](PageRequest) { setState(withFlags(m_state)); };
    // A successful first page, whether from a load or a refresh, replaces the list and clears both
    // the error and the sign-in flag.
    h.replace = [this](QList<UserBgm> &&tracks) {
        UserMusicState next = m_state;
        next.bgmList = std::move(tracks);
        next.error.reset();
        next.isAuthError = false;
        setState(withFlags(std::move(next)));
    };
    h.append = [this](QList<UserBgm> &&page) {
        // Moved out first, so the list is not shared and grows in place.
        UserMusicState next = std::move(m_state);
        // This leaves m_state with a defined empty list, and setState compares against it until
        // the assignment replaces it.
        m_state.bgmList = {};
        next.bgmList.append(std::move(page));
        setState(withFlags(std::move(next)));
    };
    // The kind of request decides what changes. A refresh updates only the flags, load and
    // loadMore set the error text, and only a first load recomputes isAuthError; a failed loadMore
    // keeps the previous flag.
    h.failed = [this](const ApiError &error, PageRequest kind) {
        UserMusicState next = withFlags(m_state);
        // A failed refresh leaves the list as it is.
        if (kind != PageRequest::refresh)
            next.error = error.text();
        if (kind == PageRequest::load)
            next.isAuthError = isSignInFailure(error);
        setState(std::move(next));
    };
    return h;
}

void UserMusicNotifier::resetForAccount()
{
    // The pager is reset first, so answers still on the way are dropped before the state returns
    // to its default.
    m_pager.reset();
    setState(UserMusicState{});
}

QCoro::Task<> UserMusicNotifier::load(std::optional<QString> keyword)
{
    // A call made while a first page is loading does nothing. search and clearSearch skip this
    // check and replace the load in flight.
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
    // The pager is reset before the new request, so an answer for the previous list cannot land in
    // this one.
    m_pager.reset();
    // A new list: what the previous one showed goes at once.
    UserMusicState next = m_state;
    next.bgmList.clear();
    next.error.reset();
    next.isAuthError = false;
    next.keyword = keyword.value_or(QString());
    m_state = withFlags(std::move(next)); // published with the loading flag as the request goes out
    // fetchFor turns the stored keyword back into nullopt when it is empty.
    QCoro::Task<PageOutcome> loading = m_pager.loadFirst(fetchFor(m_state.keyword), PageRequest::load);
    co_await loading;
}

QCoro::Task<> UserMusicNotifier::refresh()
{
    // Keeps the current keyword and list. A failure reports with kind refresh, so the hooks leave
    // the list and the error text untouched.
    QCoro::Task<PageOutcome> loading = m_pager.loadFirst(fetchFor(m_state.keyword), PageRequest::refresh);
    co_await loading;
}

QCoro::Task<> UserMusicNotifier::loadMore()
{
    QCoro::Task<PageOutcome> loading = m_pager.loadMore();
    co_await loading;
}

QCoro::Task<bool> UserMusicNotifier::deleteTrack(QString id)
{
    // Only one delete runs at a time; a second call returns false without contacting the server.
    if (m_state.isDeleting)
        co_return false;
    // The account's list: what its session no longer owns changes nothing.
    const WorkScopePtr session = m_api.session();
    UserMusicState busy = m_state;
    busy.isDeleting = true;
    busy.error.reset();
    setState(std::move(busy));
    QPointer<UserMusicNotifier> self(this);
    QCoro::Task<ApiResult<Unit>> deleting = m_api.deleteTrack(id);
    const ApiResult<Unit> deleted = co_await deleting;
    // If the notifier is gone or the session has ended, the caller still gets the result, but the
    // state is not changed.
    if (!self || session->isEnded())
        co_return deleted.isOk();
    UserMusicState done = m_state;
    done.isDeleting = false;
    // On success the track is removed locally by id, without reloading; every entry with that id
    // is removed.
    if (deleted.isOk())
        done.bgmList.removeIf([&id](const UserBgm &track) { return track.id == id; });
    else
        done.error = deleted.error().text();
    setState(std::move(done));
    co_return deleted.isOk();
}

QCoro::Task<std::optional<UserBgm>> UserMusicNotifier::upload(QString name, QString fileName, QString filePath,
                                                              std::function<void(double)> onProgress,
                                                              WorkScopePtr owner)
{
    // Only one upload runs at a time; a second call returns nullopt at once.
    if (m_state.isUploading)
        co_return std::nullopt;
    const WorkScopePtr session = m_api.session();
    UserMusicState busy = m_state;
    busy.isUploading = true;
    busy.uploadProgress = 0.0;
    busy.error.reset();
    setState(std::move(busy));
    QPointer<UserMusicNotifier> self(this);
    // uploadProgress is updated only while the notifier and the session are alive, but the
    // caller's onProgress is always called.
    auto progress = [self, session, onProgress](double p) {
        if (self && !session->isEnded()) {
            UserMusicState next = self->m_state;
            next.uploadProgress = p;
            self->setState(std::move(next));
        }
        if (onProgress)
            onProgress(p);
    };
    QCoro::Task<ApiResult<UserBgm>> uploading = m_api.upload(name, fileName, filePath, progress, owner);
    const ApiResult<UserBgm> track = co_await uploading;
    if (!self || session->isEnded())
        co_return track.isOk() ? std::optional<UserBgm>(track.value()) : std::nullopt;
    UserMusicState done = m_state;
    done.isUploading = false;
    done.uploadProgress.reset();
    // An upload that failed because its owner ended clears only the busy fields and returns
    // nullopt, with no error text.
    if (track.isErr() && owner && owner->isEnded()) {
        setState(std::move(done));
        co_return std::nullopt;
    }
    // The new track goes to the front of the list.
    if (track.isOk())
        done.bgmList.prepend(track.value());
    else
        done.error = track.error().text();
    setState(std::move(done));
    if (track.isErr())
        co_return std::nullopt;
    co_return track.value();
}
