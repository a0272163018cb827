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

enum class DeviceAuthState { idle, authenticating, authenticated, failed };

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
// response equal to our own challenge or to a response we sent fails the exchange (a reflecting
// peer would otherwise have us compute the response it owes), so the confirmation word, sent only
// after a matching response, never goes to a peer that has not proven it holds the key.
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
    // Our own challenge or a response we sent in this exchange.
    bool isOwnMessage(QByteArrayView body) const;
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
    // The bodies of the responses sent in this exchange.
    QList<QByteArray> m_sentResponses;
    bool m_responseVerified = false;
    bool m_confirmationReceived = false;
};
