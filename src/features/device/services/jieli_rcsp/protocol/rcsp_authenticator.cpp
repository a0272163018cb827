/*
 * Runs the client's half of a mutual challenge-response. startAuth sends a fresh challenge, and
 * handleAuthData routes each device message by type and exact length to the challenge, response or
 * confirmation handler. Success needs both a matching response and a matching confirmation, in
 * either order, and succeed or fail ends the exchange with at most one callback. Every send
 * restarts one step timer whose expiry fails the exchange. The challenge and each response this
 * instance writes go into an RcspExchangeRecord that other instances may share, and a device body
 * equal to any entry fails the exchange.
 */
#include "features/device/services/jieli_rcsp/protocol/rcsp_authenticator.h"

#include "features/device/services/jieli_rcsp/protocol/e1_cipher.h"
#include "shared/services/clock.h"
#include "utils/logger.h"

#include <QRandomGenerator>
#include <QStringList>

namespace {
constexpr char TypeChallenge = 0x00;
constexpr char TypeResponse = 0x01;
constexpr char TypeConfirmation = 0x02;
constexpr qsizetype ChallengeMessageSize = 17;
constexpr qsizetype ConfirmationMessageSize = 5;

QString hex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex(' '));
}

// A confirmation carries the secret word: only its type byte is shown.
QString receivedText(QByteArrayView bytes)
{
    // Anything but a confirmation is shown in full; a 5-byte confirmation prints as "02 ** ** **
    // **".
    if (bytes.isEmpty() || bytes[0] != TypeConfirmation)
        return hex(bytes);
    QStringList parts{QStringLiteral("02")};
    for (qsizetype i = 1; i < bytes.size(); ++i)
        parts << QStringLiteral("**");
    return parts.join(QLatin1Char(' '));
}

QByteArray systemChallenge()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}
} // namespace

void RcspExchangeRecord::add(const RcspAuthenticator *exchange, const QByteArray &body)
{
    // operator[] creates the entry on the first add, which is what makes the exchange count as
    // open.
    m_sent[exchange].append(body);
}

void RcspExchangeRecord::remove(const RcspAuthenticator *exchange)
{
    // Drops every body of that exchange at once.
    m_sent.erase(exchange);
}

bool RcspExchangeRecord::contains(QByteArrayView body) const
{
    // Linear scan over all bodies of all open exchanges; an exact byte match is required.
    for (const auto &[exchange, sent] : m_sent) {
        for (const QByteArray &own : sent) {
            if (body == QByteArrayView(own))
                return true;
        }
    }
    return false;
}

QString deviceAuthStateText(DeviceAuthState state)
{
    switch (state) {
    case DeviceAuthState::idle: return QStringLiteral("DeviceAuthState.idle");
    case DeviceAuthState::authenticating: return QStringLiteral("DeviceAuthState.authenticating");
    case DeviceAuthState::authenticated: return QStringLiteral("DeviceAuthState.authenticated");
    case DeviceAuthState::failed: return QStringLiteral("DeviceAuthState.failed");
    }
    return {};
}

RcspAuthenticator::RcspAuthenticator(RcspSecrets secrets, Clock &clock, SendCallback send,
                                     std::function<void()> onSuccess, std::function<void()> onFailure,
                                     QObject *parent)
    : QObject(parent), m_secrets(std::move(secrets)), m_clock(clock), m_send(std::move(send)),
      m_onSuccess(std::move(onSuccess)), m_onFailure(std::move(onFailure)), m_challengeSource(systemChallenge)
{
}

RcspAuthenticator::~RcspAuthenticator()
{
    // Leaving the record on destruction keeps a shared record from holding a pointer to a
    // destroyed instance or its bodies.
    cancelStepTimer();
    leaveRecord();
}

void RcspAuthenticator::setChallengeSource(ChallengeSource source)
{
    // An empty function falls back to the system generator, so startAuth always has a source to
    // call.
    m_challengeSource = source ? std::move(source) : ChallengeSource(systemChallenge);
}

void RcspAuthenticator::setExchangeRecord(RcspExchangeRecordPtr record)
{
    // Leaves the old record first so this exchange is not left listed there; a null record gives a
    // private one.
    leaveRecord();
    m_record = record ? std::move(record) : std::make_shared<RcspExchangeRecord>();
}

void RcspAuthenticator::leaveRecord()
{
    m_record->remove(this);
}

bool RcspAuthenticator::isAuthMessage(QByteArrayView bytes)
{
    // A 17-byte message starting with 02 does not count; only the 5-byte form does.
    if (bytes.size() == ChallengeMessageSize)
        return bytes[0] == TypeChallenge || bytes[0] == TypeResponse;
    return bytes.size() == ConfirmationMessageSize && bytes[0] == TypeConfirmation;
}

void RcspAuthenticator::startAuth()
{
    log(QStringLiteral("========== 开始认证 =========="));
    m_state = DeviceAuthState::authenticating;
    m_responseVerified = false;
    m_confirmationReceived = false;
    // Clears the challenge and responses of any earlier run of this instance before the new
    // challenge is recorded.
    leaveRecord();
    // Shorter output from the source is padded with zero bytes and longer output is cut, so the
    // challenge is always 16 bytes.
    m_challenge = m_challengeSource().leftJustified(16, '\0', true);
    // Recorded before sending, so a device that reflects the challenge straight back is already
    // caught.
    m_record->add(this, m_challenge);

    const QByteArray message = QByteArray(1, TypeChallenge) + m_challenge;
    log(QStringLiteral(">>> 发送认证挑战 (type=0x00)"));
    log(QStringLiteral("我的随机数: ") + hex(m_challenge));
    log(QStringLiteral("发送数据: ") + hex(message));
    send(message);
}

void RcspAuthenticator::handleAuthData(QByteArrayView bytes)
{
    log(QStringLiteral("收到数据: [%1字节] ").arg(bytes.size()) + receivedText(bytes));
    // This includes messages after success, failure or stopAuth.
    if (m_state != DeviceAuthState::authenticating) {
        log(QStringLiteral("忽略数据: 当前状态不是认证中 (state=") + deviceAuthStateText(m_state) + QLatin1Char(')'));
        return;
    }
    if (bytes.isEmpty()) {
        log(QStringLiteral("忽略数据: 空数据"));
        return;
    }
    const char type = bytes[0];
    log(QStringLiteral("数据类型: 0x%1").arg(quint8(type), 2, 16, QLatin1Char('0')));
    // Type and exact size must both match. Anything else is only logged: it neither fails the
    // exchange nor touches the step timer.
    if (type == TypeChallenge && bytes.size() == ChallengeMessageSize)
        onDeviceChallenge(bytes.sliced(1));
    else if (type == TypeResponse && bytes.size() == ChallengeMessageSize)
        onDeviceResponse(bytes.sliced(1));
    else if (type == TypeConfirmation && bytes.size() == ConfirmationMessageSize)
        onDeviceConfirmation(bytes.sliced(1));
    else
        log(QStringLiteral("⚠ 未知认证数据格式: type=0x%1, len=%2")
                .arg(quint8(type), 2, 16, QLatin1Char('0'))
                .arg(bytes.size()));
}

void RcspAuthenticator::stopAuth()
{
    // Sets the state to idle without calling back, so a later fail or succeed finds the state not
    // authenticating and does nothing.
    m_state = DeviceAuthState::idle;
    cancelStepTimer();
    m_challenge.clear();
    leaveRecord();
}

void RcspAuthenticator::onDeviceChallenge(QByteArrayView challenge)
{
    log(QStringLiteral(">>> 收到设备认证挑战 (type=0x00)"));
    // The timer is cancelled here and restarted by send below, unless the challenge is refused.
    cancelStepTimer();
    log(QStringLiteral("设备随机数: ") + hex(challenge));
    // Answering a challenge of ours would hand a peer without the key the response it owes (us, or
    // the client's exchange with another loudspeaker).
    if (isOwnMessage(challenge)) {
        log(QStringLiteral("✗ 设备挑战与本端发出的数据相同，认证失败"));
        fail();
        return;
    }
    const QByteArray response = E1Cipher::e1(m_secrets.linkKey, challenge, m_secrets.address);
    // Recorded before it is sent, so a peer that hands this response back as its own fails in
    // onDeviceResponse.
    m_record->add(this, response);
    const QByteArray message = QByteArray(1, TypeResponse) + response;
    log(QStringLiteral("加密响应: ") + hex(message));
    send(message);
}

bool RcspAuthenticator::isOwnMessage(QByteArrayView body) const
{
    return m_record->contains(body);
}

void RcspAuthenticator::onDeviceResponse(QByteArrayView response)
{
    log(QStringLiteral(">>> 收到设备加密响应 (type=0x01)"));
    cancelStepTimer();
    log(QStringLiteral("设备加密数据: ") + hex(response));
    if (isOwnMessage(response)) {
        log(QStringLiteral("✗ 设备响应与本端发出的数据相同，认证失败"));
        fail();
        return;
    }
    const QByteArray expected = E1Cipher::e1(m_secrets.linkKey, m_challenge, m_secrets.address);
    log(QStringLiteral("我的随机数: ") + hex(m_challenge));
    log(QStringLiteral("期望加密结果: ") + hex(expected));
    // Compares the first 16 bytes; if expected came back shorter, the mismatch is reported at that
    // 1-based position and the exchange fails.
    for (int i = 0; i < 16; ++i) {
        if (i >= expected.size() || response[i] != expected[i]) {
            log(QStringLiteral("不匹配位置 %1: 收到 0x%2 vs 期望 0x%3")
                    .arg(i + 1)
                    .arg(quint8(response[i]), 0, 16)
                    .arg(i < expected.size() ? quint8(expected[i]) : 0, 0, 16));
            log(QStringLiteral("✗ 加密数据不匹配，认证失败"));
            fail();
            return;
        }
    }
    log(QStringLiteral("✓ 加密数据匹配，发送认证确认"));
    // The confirmation word goes out only after this point, so it never reaches a peer whose
    // response did not match.
    m_responseVerified = true;
    log(QStringLiteral(">>> 发送认证确认 (type=0x02)"));
    send(QByteArray(1, TypeConfirmation) + m_secrets.confirmation);
    // The device's confirmation may already have come; whichever of the two arrives second calls
    // succeed.
    if (m_confirmationReceived)
        succeed();
}

void RcspAuthenticator::onDeviceConfirmation(QByteArrayView word)
{
    // The received word is not logged: when it is right, it is the configured secret.
    log(QStringLiteral(">>> 收到认证确认 (type=0x02)"));
    // Exact comparison, so the 4 received bytes must equal the whole configured word.
    if (word != QByteArrayView(m_secrets.confirmation)) {
        log(QStringLiteral("✗ 认证确认不匹配，认证失败"));
        fail();
        return;
    }
    log(QStringLiteral("✓ 认证确认匹配"));
    // The step timer is not cancelled here: if the response is still outstanding, the timer of the
    // last send keeps running.
    m_confirmationReceived = true;
    if (m_responseVerified)
        succeed();
}

void RcspAuthenticator::send(const QByteArray &message)
{
    // Started before the callback, so a reply handled inside m_send can cancel or replace this
    // timer instead of one started after it.
    startStepTimer();
    if (m_send)
        m_send(message);
}

void RcspAuthenticator::startStepTimer()
{
    cancelStepTimer();
    log(QStringLiteral("启动超时计时器 (5秒)"));
    ClockTimer *timer = m_clock.startTimer(StepTimeout, false, this);
    m_stepTimer = timer;
    connect(timer, &ClockTimer::timeout, this, [this, timer] {
        // A timer that has been replaced does not clear the newer timer's pointer.
        if (m_stepTimer == timer)
            m_stepTimer = nullptr;
        timer->deleteLater();
        log(QStringLiteral("⚠ 认证超时！"));
        // Does nothing if the exchange has already ended.
        fail();
    });
}

void RcspAuthenticator::cancelStepTimer()
{
    // The QPointer turns null if the timer was destroyed elsewhere, so it is never stopped twice.
    if (m_stepTimer) {
        m_stepTimer->stop();
        m_stepTimer->deleteLater();
        m_stepTimer = nullptr;
    }
}

void RcspAuthenticator::succeed()
{
    // The state check makes the first of succeed and fail final; any later call is ignored.
    if (m_state != DeviceAuthState::authenticating)
        return;
    m_state = DeviceAuthState::authenticated;
    cancelStepTimer();
    leaveRecord();
    if (m_onSuccess)
        m_onSuccess();
}

void RcspAuthenticator::fail()
{
    if (m_state != DeviceAuthState::authenticating)
        return;
    m_state = DeviceAuthState::failed;
    cancelStepTimer();
    leaveRecord();
    if (m_onFailure)
        m_onFailure();
}

void RcspAuthenticator::log(const QString &message) const
{
    appLog().console(QStringLiteral("miravo:RcspAuth"), message);
}
