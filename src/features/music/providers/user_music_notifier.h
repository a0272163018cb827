#pragma once

#include "features/music/models/bgm_records.h"
#include "shared/core/provider_container.h"
#include "shared/core/work_scope.h"
#include "shared/providers/pager.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

class BgmApiService;

struct UserMusicState {
    QList<UserBgm> bgmList;
    std::optional<QString> nextCursor;
    bool isLoading = false;
    bool isLoadingMore = false;
    QString keyword;
    std::optional<double> uploadProgress;
    bool isUploading = false;
    bool isDeleting = false;
    std::optional<QString> error;
    bool isAuthError = false;

    QString toString() const;
    friend bool operator==(const UserMusicState &, const UserMusicState &) = default;
};

// The signed-in user's uploaded tracks. It loads nothing by itself. Paging is the shared
// Pager's: answers of a list replaced meanwhile (a newer search, a refresh, a sign-out) change
// nothing; on leaving the signed-in state it returns to its initial value, so the next account
// never sees the previous one's tracks.
class UserMusicNotifier : public QObject {
    Q_OBJECT
public:
    // A page of the user's tracks for a keyword (none: all of them).
    using Fetch = std::function<QCoro::Task<ApiResult<ListPage<UserBgm>>>(std::optional<QString> keyword,
                                                                          std::optional<QString> cursor)>;

    explicit UserMusicNotifier(BgmApiService &api, QObject *parent = nullptr);
    UserMusicNotifier(BgmApiService &api, Fetch fetch, QObject *parent = nullptr);

    const UserMusicState &state() const { return m_state; }

    // The first page, optionally filtered; dropped while a first-page load runs.
    QCoro::Task<> load(std::optional<QString> keyword = {});
    QCoro::Task<> refresh();
    QCoro::Task<> loadMore();
    // Replace a first-page load in flight, so the list always matches the field.
    QCoro::Task<> search(QString keyword);
    QCoro::Task<> clearSearch();
    QCoro::Task<bool> deleteTrack(QString id);
    // With an `owner` (the page that asked for it), the upload ends where it stands when the
    // owner ends, and the list stays as it was, without an error.
    QCoro::Task<std::optional<UserBgm>> upload(QString name, QString fileName, QString filePath,
                                               std::function<void(double)> onProgress, WorkScopePtr owner = {});

    // The account changed or signed out: back to the initial state; answers on the way are dropped.
    void resetForAccount();

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<> loadFirst(std::optional<QString> keyword);
    Pager<UserBgm>::Hooks hooks();
    Pager<UserBgm>::Fetch fetchFor(const QString &keyword) const;
    // The paging fields as the pager has them.
    UserMusicState withFlags(UserMusicState next) const;
    void setState(UserMusicState next);

    BgmApiService &m_api;
    Fetch m_fetch;
    UserMusicState m_state;
    Pager<UserBgm> m_pager;
};

extern const Provider<UserMusicNotifier> userMusicProvider;
