#pragma once

#include "features/device/services/jieli_rcsp/models/rcsp_secrets.h"
#include "shared/services/clock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

enum class DeviceAuthState { idle, authenticating, authenticated, failed };

class RcspAuthenticator;

// What the authentication exchanges open under one key have written of their own: each one's
// challenge and the responses it sent. The application can run several exchanges at once (the
// shared connection's, the bind page's, the diagnostics page's), each with a fresh challenge; two
// loudspeakers without the key could otherwise relay between them: hand one exchange's challenge
// to the other as their own, and pass back the response the client computed there as the one the
// first loudspeaker owes. An exchange is in the record from its start until it ends.
class RcspExchangeRecord {
public:
    void add(const RcspAuthenticator *exchange, const QByteArray &body);
    void remove(const RcspAuthenticator *exchange);
    // A challenge or response that one of the open exchanges wrote.
    bool contains(QByteArrayView body) const;
    int openExchanges() const { return int(m_sent.size()); }

private:
    std::map<const RcspAuthenticator *, QList<QByteArray>> m_sent;
};
using RcspExchangeRecordPtr = std::shared_ptr<RcspExchangeRecord>;

// "DeviceAuthState.idle"
QString deviceAuthStateText(DeviceAuthState state);

// The client's half of the loudspeaker's mutual challenge-response. Its messages are raw bytes
// written straight to the write characteristic, not frames:
//   00 + 16 random bytes   challenge
//   01 + E1 of the peer's challenge under the link key   response
//   02 + confirmation word   confirmation
// The device's messages may come in any order. The exchange succeeds once the device's response
// matched and its confirmation came, and fails at a wrong response or confirmation or when no
// device message comes within 5 s of the last send. One instance serves one exchange.
// A peer proves itself only with what it could not have taken from us: a device challenge or
// response equal to a challenge or a response of any exchange open under the key (this one's or
// another's, see RcspExchangeRecord) fails the exchange (a reflecting or relaying peer would
// otherwise have us compute the response it owes), so the confirmation word, sent only after a
// matching response, never goes to a peer that has not proven it holds the key.
class RcspAuthenticator : public QObject {
    Q_OBJECT
public:
    using SendCallback = std::function<void(const QByteArray &)>;
    // 16 random bytes for the own challenge.
    using ChallengeSource = std::function<QByteArray()>;

    static constexpr std::chrono::milliseconds StepTimeout{5000};

    RcspAuthenticator(RcspSecrets secrets, Clock &clock, SendCallback send, std::function<void()> onSuccess,
                      std::function<void()> onFailure, QObject *parent = nullptr);
    ~RcspAuthenticator() override;

    // Replaces the system random source (tests).
    void setChallengeSource(ChallengeSource source);
    // The record of the exchanges open under the same key; before startAuth. Without one, the
    // exchange knows only itself.
    void setExchangeRecord(RcspExchangeRecordPtr record);

    void startAuth();
    void handleAuthData(QByteArrayView bytes);
    // Abandons the exchange without a callback.
    void stopAuth();

    DeviceAuthState state() const { return m_state; }

    // Shape of an authentication message: 17 bytes starting 00 or 01, or 5 bytes starting 02.
    static bool isAuthMessage(QByteArrayView bytes);

private:
    void send(const QByteArray &message);
    void startStepTimer();
    void cancelStepTimer();
    void onDeviceChallenge(QByteArrayView challenge);
    void onDeviceResponse(QByteArrayView response);
    void onDeviceConfirmation(QByteArrayView word);
    // A challenge or response that this exchange or another open one wrote.
    bool isOwnMessage(QByteArrayView body) const;
    // The exchange is over: it leaves the record.
    void leaveRecord();
    void succeed();
    void fail();
    void log(const QString &message) const;

    RcspSecrets m_secrets;
    Clock &m_clock;
    SendCallback m_send;
    std::function<void()> m_onSuccess;
    std::function<void()> m_onFailure;
    ChallengeSource m_challengeSource;

    DeviceAuthState m_state = DeviceAuthState::idle;
    QPointer<ClockTimer> m_stepTimer;
    QByteArray m_challenge;
    RcspExchangeRecordPtr m_record = std::make_shared<RcspExchangeRecord>();
    bool m_responseVerified = false;
    bool m_confirmationReceived = false;
};
