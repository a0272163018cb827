#pragma once

#include "shared/pages/page_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class AuthNotifier;
class CacheSize;
class ProfileNotifier;
class ProviderContainer;

// The 我的 tab: the sign-in placeholder for a signed-out user; otherwise the profile header, the
// cards of entries and pull-to-refresh. The view only lays out; every entry's action is here.
class ProfilePageState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY stateChanged)
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY stateChanged)
    Q_PROPERTY(QString phone READ phone NOTIFY stateChanged)
    Q_PROPERTY(QString avatar READ avatar NOTIFY stateChanged)
    Q_PROPERTY(QString quotaText READ quotaText NOTIFY stateChanged)
    Q_PROPERTY(QString bannerSubtitle READ bannerSubtitle NOTIFY stateChanged)
    Q_PROPERTY(QString cacheSize READ cacheSize NOTIFY cacheSizeChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(bool debugCardVisible READ debugCardVisible CONSTANT)
public:
    enum class Status { Loading, Loaded, Error };
    Q_ENUM(Status)

    explicit ProfilePageState(QObject *parent = nullptr);
    ~ProfilePageState() override;

    // Follows the sign-in, the profile and the cache size. Once only.
    Q_INVOKABLE void start();

    bool signedIn() const;
    Status status() const;
    QString errorMessage() const;
    QString displayName() const;
    QString phone() const;
    QString avatar() const;
    QString quotaText() const;
    QString bannerSubtitle() const;
    QString cacheSize() const;
    bool refreshing() const { return m_refresh && !m_refresh->isEnded(); }
    bool debugCardVisible() const;

    // Pull to refresh (and F5).
    Q_INVOKABLE void refresh();
    QCoro::Task<> runRefresh();
    // The error view's "重试".
    Q_INVOKABLE void retry();
    // An entry of the cards by its key: "myWorks", "myDrafts", "customerService", "help",
    // "orderRecord", "feedback", "goodReview", "clearCache", "about", "settings", "logout",
    // "rcspTest".
    Q_INVOKABLE void activate(const QString &entry);
    QCoro::Task<> runEntry(QString entry);
    // The header's quota link and purchase banner.
    Q_INVOKABLE void openPackages();
    Q_INVOKABLE void openPurchase();
    QCoro::Task<> runPurchase();

Q_SIGNALS:
    void stateChanged();
    void cacheSizeChanged();
    void refreshingChanged();

private:
    void push(const QString &name);
    void watchCacheSize();
    QCoro::Task<> contactCustomerService();
    QCoro::Task<> clearCache();

    QPointer<AuthNotifier> m_auth;
    QPointer<ProfileNotifier> m_profile;
    std::shared_ptr<CacheSize> m_cacheSize;
    bool m_started = false;
    // The pull under way: ends when it is answered, or with the tab's scope (a sign-out).
    WorkScopePtr m_refresh;
};
