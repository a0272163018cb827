#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class FakeService;
struct FakeReply;
struct FakeRequest;

// The sign-in, account, configuration and tracking endpoints of the stand-in service, with the
// keys the client reads. Any phone number signs in with the development code, which send-code
// also prints. A user is created on first sight: "u" + phone for phone logins, "wx-user" for the
// WeChat code "wx-ok"; the WeChat code "wx-pending" answers with a pending token instead.
class FakeAuthRoutes : public QObject {
    Q_OBJECT
public:
    static constexpr auto devCode = "123456";

    struct Account {
        QString user;
        QString phone;
        QString nickName;
        qint64 quota = 10;
        bool agency = false;
        bool wechat = false;
        int packages = 3;
    };

    // Registers the routes on `service` and lives as its child; a second call returns the first.
    static FakeAuthRoutes *install(FakeService &service);
    static FakeAuthRoutes *of(FakeService &service);

    // Send-code answers 429 sms_send_cooldown while on.
    void setCooldown(bool on) { m_cooldown = on; }
    // Records per package in the consumption list (default 5).
    void setConsumptionsPerPackage(int count) { m_consumptions = count; }

    // The account of a user, created when unknown.
    Account &account(const QString &user);
    QList<QString> users() const { return m_accounts.keys(); }
    bool hasAccount(const QString &user) const { return m_accounts.contains(user); }
    // The accounts as JSON, and back (FakeService::keepAccountsIn).
    QJsonArray accountsJson() const;
    void restoreAccounts(const QJsonArray &saved);

    // The picture every profile shows when set: a path on this service ("/static/images/…"),
    // or any other link, answered as it is.
    QString avatarPath;
    // New accounts are agency accounts while on.
    bool agencyByDefault = false;

    QStringList feedback;           // contents received
    QList<QJsonObject> trackEvents; // bodies received
    int codesSent = 0;

private:
    explicit FakeAuthRoutes(FakeService &service);
    void registerRoutes();

    FakeReply sendCode(const FakeRequest &request);
    FakeReply login(const FakeRequest &request);
    FakeReply bindPhone(const FakeRequest &request);
    FakeReply profile(const FakeRequest &request);
    FakeReply identities(const FakeRequest &request);
    FakeReply packages(const FakeRequest &request);
    FakeReply consumptions(const FakeRequest &request);
    FakeReply tokensFor(const QString &user, bool isNewUser);
    QString userOfPhone(const QString &phone) const;

    FakeService &m_service;
    QHash<QString, Account> m_accounts;
    QHash<QString, QString> m_pending; // pending token → WeChat identity
    bool m_cooldown = false;
    int m_consumptions = 5;
    int m_serial = 0;
};
