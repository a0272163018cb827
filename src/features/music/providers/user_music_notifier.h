#pragma once

#include "features/music/models/bgm_records.h"
#include "shared/core/provider_container.h"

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

// The signed-in user's uploaded tracks. It loads nothing by itself. Answers of a list replaced
// meanwhile (a newer search, a sign-out) are dropped; on leaving the signed-in state it returns
// to its initial value, so the next account never sees the previous one's tracks.
class UserMusicNotifier : public QObject {
    Q_OBJECT
public:
    explicit UserMusicNotifier(BgmApiService &api, QObject *parent = nullptr);

    const UserMusicState &state() const { return m_state; }

    // The first page, optionally filtered; dropped while a first-page load runs.
    QCoro::Task<> load(std::optional<QString> keyword = {});
    QCoro::Task<> refresh();
    QCoro::Task<> loadMore();
    // Replace a first-page load in flight, so the list always matches the field.
    QCoro::Task<> search(QString keyword);
    QCoro::Task<> clearSearch();
    QCoro::Task<bool> deleteTrack(QString id);
    QCoro::Task<std::optional<UserBgm>> upload(QString name, QString fileName, QString filePath,
                                               std::function<void(double)> onProgress);

    // The account changed or signed out: back to the initial state; answers on the way are dropped.
    void resetForAccount();

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<> loadFirst(std::optional<QString> keyword);
    void setState(UserMusicState next);

    BgmApiService &m_api;
    UserMusicState m_state;
    quint64 m_account = 0;     // bumped on a sign-out
    quint64 m_listVersion = 0; // bumped when the list is replaced
    quint64 m_firstPage = 0;
};

extern const Provider<UserMusicNotifier> userMusicProvider;
