#pragma once

#include "support/fake_http.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class Clock;
class FakeService;

// The quota endpoints of the stand-in service: the package offer, orders and WeChat prepay, the
// order status and the order records, the user's packages and their consumption. Per user, in
// memory, on the service's clock. A prepaid order follows the payment timeline (by default it is
// completed 3 s after the prepay); completing an order credits the account: a new package, the
// quota of the account and an order record.
class FakeOrderRoutes : public QObject {
    Q_OBJECT
public:
    static constexpr auto paySecret = "stand-in-pay-secret";
    static constexpr auto devAppId = "wxdev00000000000";

    struct Order {
        QString id;
        QString tradeNo;
        QString user;
        QJsonObject package; // the offer it buys
        QString status;      // pending, paying, paid, completed, closed
        qint64 prepaidAtMs = -1;
        QString createdAt;
    };

    // Registers the routes on `service` (replacing its generated package lists) and lives as
    // its child; a second call returns the first. Timelines run on `clock` (the wall clock when
    // none).
    static FakeOrderRoutes *install(FakeService &service, Clock *clock = nullptr);
    static FakeOrderRoutes *of(FakeService &service);

    // Accounts seen for the first time get the development records (orders, packages,
    // consumptions) for a person to look at.
    void setSeedAccounts(bool on) { m_seedAccounts = on; }

    // How a prepaid order ends when no status is scripted: `outcome` completed, paid, closed or
    // pending, `afterMs` after the prepay.
    void setPaymentOutcome(const QString &outcome, int afterMs);
    // The answers of the next status queries of `tradeNo` ("*": of any trade number), one per
    // query, first in first out. Scripted answers change no order.
    void scriptStatus(const QString &tradeNo, QList<FakeReply> replies);
    // The next status queries of any trade number, one word per query: a status word answers
    // the asked order's row with it; "fail" a service error; "empty" no row; "missing" no data;
    // "other:<status>" only a row of another trade number; "bare:<status>" the order's row
    // without trade_no. Scripted answers change no order.
    void scriptStatuses(const QStringList &words) { m_statusWords.append(words); }
    // {"data":[{id, trade_no, order_status}]} for a scripted status answer.
    static FakeReply statusReply(const QString &id, const QString &tradeNo, const QString &status);

    QList<QJsonObject> offers;                          // the pricing answer's elements
    QList<Order> orders;                                // every created order
    QHash<QString, QList<QJsonObject>> records;         // user → order records, newest first
    QHash<QString, QList<QJsonObject>> packages;        // user → owned packages, newest first
    QHash<QString, QList<QJsonObject>> consumptions;    // package id → records

    // The dev offer: four packages, the 50 条 one default and "热销".
    static QList<QJsonObject> devOffers();
    // Development records of one user.
    void seedAccount(const QString &user);

private:
    FakeOrderRoutes(FakeService &service, Clock *clock);
    void registerRoutes();
    qint64 nowMs() const;
    QString nowIso() const;
    Order *findOrder(const QString &user, const QString &id, bool byTradeNo);
    void touch(const QString &user);
    // Moves a paying order on along the timeline; completing it credits the account.
    void advance(Order &order);
    void complete(Order &order);

    FakeReply pricing(const FakeRequest &request);
    FakeReply createOrder(const FakeRequest &request);
    FakeReply prepay(const FakeRequest &request);
    FakeReply ordersQuery(const FakeRequest &request);
    FakeReply scriptedStatusReply(const QString &word, const QString &tradeNo, const Order *order);
    FakeReply ownedPackages(const FakeRequest &request);
    FakeReply packageConsumptions(const FakeRequest &request);
    FakeReply control(const FakeRequest &request);

    FakeService &m_service;
    Clock *m_clock;
    bool m_seedAccounts = false;
    QHash<QString, bool> m_seen;
    QString m_outcome = QStringLiteral("completed");
    int m_outcomeAfterMs = 3000;
    QHash<QString, QList<FakeReply>> m_scriptedStatus;
    QStringList m_statusWords;
    int m_serial = 0;
};
