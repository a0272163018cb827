/*
 * Drives one device connection over the BLE transport. Scanning relays the transport's stream
 * while keeping a scanning state. A connect links the device, subscribes to incoming bytes, runs
 * the auth exchange, the target-info and UUID queries and an optional secondary auth, then starts
 * a heartbeat. Incoming bytes go either to the authenticator or through the frame codec: responses
 * complete queued commands and notifications are dispatched by opcode. Every connect and
 * disconnect takes a fresh WorkScope as m_link and ends the previous one, so waits begun by an
 * older operation resume empty and leave the service alone.
 */
#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"

#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_parser.h"
#include "shared/services/clock.h"
#include "utils/logger.h"

#include <QScopeGuard>

using namespace std::chrono_literals;

namespace {
const QString logTag = QStringLiteral("miravo:JieliRcsp");
const QString authFailedText = QStringLiteral("设备认证失败");
const QString linkLostText = QStringLiteral("连接已断开");
} // namespace

// When no exchange record is passed, a fresh one is made; the scan, auth and command layers all
// share this one clock.
JieliRcspService::JieliRcspService(BleCentral &central, Clock &clock, SecretsLoader secrets, QObject *parent,
                                   RcspExchangeRecordPtr exchanges)
    : QObject(parent), m_clock(clock), m_loadSecrets(std::move(secrets)),
      m_ble(new PlatformBleImpl(central, clock, this)),
      m_queue(new BleCommandQueue(*m_ble, clock, [this](const QString &message) { log(message); }, this)),
      m_exchanges(exchanges ? std::move(exchanges) : std::make_shared<RcspExchangeRecord>()),
      m_fileSystemTail(Completer<Unit>::create())
{
    // Completed at once, so the tail starts out finished rather than pending.
    m_fileSystemTail->complete(Unit{});
    // Adapter changes are forwarded until the service is disposed.
    QObject::connect(m_ble, &BleManager::adapterStateChanged, this, [this](BleAdapterState state) {
        if (!m_disposed)
            Q_EMIT adapterStateChanged(state);
    });
    // A link the transport saw go down ends the connection at once: an upload waiting for the
    // device's requests fails now instead of at its 5 s watchdog, and pages learn it before the
    // heartbeat would (which stays quiet while an upload is pending).
    QObject::connect(m_ble, &BleManager::connectionStateChanged, this, [this](BleConnectionState state) {
        // Acts only when the service is ready; drops reported in any other state are ignored here.
        if (m_disposed || state != BleConnectionState::disconnected || m_state != UdiskConnectionState::ready)
            return;
        log(QStringLiteral("蓝牙连接已断开"));
        // The disconnect task is started and not awaited.
        [[maybe_unused]] auto down = disconnect();
    });
}

JieliRcspService::~JieliRcspService()
{
    // Set first so that nothing below, log included, emits signals from the object being
    // destroyed.
    m_disposed = true;
    // What waits within the link resumes with nothing and touches nothing of this service.
    m_link->end();
    QObject::disconnect(m_dataSubscription);
    m_queue->clear();
    if (m_authenticator)
        m_authenticator->stopAuth();
    // Whoever still waits must not wait for ever.
    if (m_transferWaiter)
        m_transferWaiter->complete(TransferOutcome{});
}

void JieliRcspService::log(const QString &message)
{
    // Always goes to the app console; the signal is skipped once disposed.
    appLog().console(logTag, message);
    if (!m_disposed)
        Q_EMIT logMessage(message);
}

QString JieliRcspService::hex(const QByteArray &bytes)
{
    // Lower-case bytes separated by spaces, e.g. bytes 0x0A 0xFF give "0a ff".
    return QString::fromLatin1(bytes.toHex(' '));
}

QString JieliRcspService::upperHex(const QByteArray &bytes)
{
    // Same as hex but upper case: "0A FF".
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString JieliRcspService::boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void JieliRcspService::setState(UdiskConnectionState state)
{
    // Stores without comparing, so every call emits, even for the same state.
    m_state = state;
    if (!m_disposed)
        Q_EMIT connectionStateChanged(state);
}

// ---- scanning ----

BleScanStreamPtr JieliRcspService::startScan()
{
    // Returns a relay that forwards the transport's results. A failure, a finish or the relay's
    // destruction each move the state from scanning back to disconnected, but only while it is
    // still scanning, so a connect begun meanwhile keeps its state.
    log(QStringLiteral("开始扫描设备..."));
    setState(UdiskConnectionState::scanning);
    BleScanStreamPtr relay = BleScanStream::create();
    BleScanStreamPtr source = m_ble->startScan({productKeyword});
    const QPointer<JieliRcspService> self(this);
    // Holds a QPointer, so an end that arrives after the service is gone does nothing.
    const auto endScanning = [self] {
        if (self && self->m_state == UdiskConnectionState::scanning)
            self->setState(UdiskConnectionState::disconnected);
    };
    BleScanStream *out = relay.get();
    // The relay holds the transport's stream; dropping the relay stops listening to it.
    QObject::connect(source.get(), &BleScanStream::deviceFound, out, [out, source](const BleDevice &device) {
        out->add(device);
    });
    QObject::connect(source.get(), &BleScanStream::failed, out, [out, endScanning](const QString &message) {
        endScanning();
        out->addError(message);
    });
    QObject::connect(source.get(), &BleScanStream::finished, out, [out, endScanning] {
        endScanning();
        out->close();
    });
    QObject::connect(out, &QObject::destroyed, this, [endScanning] { endScanning(); });
    return relay;
}

QCoro::Task<> JieliRcspService::stopScan()
{
    log(QStringLiteral("停止扫描"));
    const QPointer<JieliRcspService> self(this);
    // self is checked after the await because the service may have been destroyed while the
    // transport stopped.
    co_await m_ble->stopScan();
    if (self && m_state == UdiskConnectionState::scanning)
        setState(UdiskConnectionState::disconnected);
}

QCoro::Task<BlePermissionStatus> JieliRcspService::ensureScanPermissions()
{
    return m_ble->ensureScanPermissions();
}

QCoro::Task<BleAdapterState> JieliRcspService::getAdapterState()
{
    return m_ble->getAdapterState();
}

// ---- connecting ----

WorkScopePtr JieliRcspService::takeLink(const QString &name)
{
    // The old scope is ended after the swap, so anything it resumes already sees the new link as
    // current.
    const WorkScopePtr ended = std::exchange(m_link, WorkScope::create(name));
    ended->end();
    return m_link;
}

QCoro::Task<udisk::Result<Unit>> JieliRcspService::connect(BleDevice device, bool secondaryAuth)
{
    // Every failure of a connect is reported as connectionFailed, with the reason added after a
    // fixed prefix.
    const auto failed = [](const QString &why) {
        return udisk::Err<Unit>(UdiskErrorType::connectionFailed, QStringLiteral("连接失败: ") + why);
    };
    log(QStringLiteral("连接设备: ") + device.name);
    // From here the link is this connect's: a connect under way gives up, and a disconnect still
    // waiting for the platform leaves its clean-up to this connect, done before anything of it.
    const WorkScopePtr link = takeLink(QStringLiteral("connect"));
    // A weak reference that isConnecting compares with the current link.
    m_connecting = link;
    // An ended link touches nothing: the service may have gone with it.
    const auto finished = qScopeGuard([this, link] {
        if (!link->isEnded())
            m_connecting.reset();
    });
    // A live link is torn down inside this connect's scope; from any other state only
    // per-connection data is reset.
    if (m_state == UdiskConnectionState::connected || m_state == UdiskConnectionState::ready) {
        QCoro::Task<> down = tearDown(link);
        if (!co_await within(link, std::move(down)))
            co_return failed(linkLostText);
    } else {
        cleanup();
    }
    setState(UdiskConnectionState::connecting);

    std::optional<QString> failure;
    QCoro::Task<BleResult> linking = m_ble->connect(device);
    const std::optional<BleResult> linked = co_await within(link, std::move(linking));
    if (!linked)
        co_return failed(linkLostText);
    if (linked->isErr()) {
        failure = linked->error();
    } else {
        // Any older subscription is cut first so that bytes are never delivered twice; the
        // subscription exists before the handshake so its replies arrive.
        QObject::disconnect(m_dataSubscription);
        m_dataSubscription = QObject::connect(m_ble, &BleManager::dataReceived, this,
                                              [this](const QByteArray &bytes) { onDataReceived(bytes); });
        setState(UdiskConnectionState::connected);
        QCoro::Task<std::optional<QString>> handshake = runHandshake(secondaryAuth, link);
        const std::optional<std::optional<QString>> shaken = co_await within(link, std::move(handshake));
        if (!shaken)
            co_return failed(linkLostText);
        failure = *shaken;
    }

    if (failure) {
        log(QStringLiteral("连接失败: ") + *failure);
        // The link stays this connect's while it lets go of what it linked, so its caller hears
        // the failure; only a disconnect or a connect after it ends it.
        QCoro::Task<> down = tearDown(link);
        if (!co_await within(link, std::move(down)))
            co_return failed(linkLostText);
        co_return failed(*failure);
    }
    // Ready is set before the heartbeat starts, because checkHeartbeat acts only in the connected
    // or ready state.
    setState(UdiskConnectionState::ready);
    startHeartbeat();
    log(QStringLiteral("设备已就绪"));
    co_return udisk::Ok();
}

bool JieliRcspService::isConnecting() const
{
    // True only while this connect's scope is still the current link and has not ended; a connect
    // replaced by another connect or by a disconnect reads as not connecting.
    const WorkScopePtr connecting = m_connecting.lock();
    return connecting && connecting == m_link && !connecting->isEnded();
}

// Returns nullopt on success or a failure text. Secrets are loaded first, and a missing loader
// counts as a failed load. Authentication must succeed. Target info and UUID failures are only
// logged. Secondary auth runs last when asked for. For example, with no GetTargetInfo reply
// m_deviceInfo stays unset, so a requested secondary auth then fails because no UUID is available.
QCoro::Task<std::optional<QString>> JieliRcspService::runHandshake(bool secondaryAuth, WorkScopePtr link)
{
    log(QStringLiteral("开始 RCSP 设备认证..."));
    const Result<RcspSecrets, QString> secrets = m_loadSecrets ? m_loadSecrets()
                                                               : Result<RcspSecrets, QString>::err(QString());
    if (secrets.isErr()) {
        // The loader's text names the file, never a value.
        log(QStringLiteral("未配置设备认证密钥，无法验证设备: ") + secrets.error());
        co_return authFailedText;
    }
    // Kept for secondary authentication, which authenticateDevice can also run later on a ready
    // link.
    m_secrets = secrets.value();
    // Every wait is within the link: once it has ended, nothing here touches the service again.
    QCoro::Task<bool> authenticating = authenticate(secrets.value());
    const std::optional<bool> authenticated = co_await within(link, std::move(authenticating));
    if (!authenticated)
        co_return linkLostText;
    log(*authenticated ? QStringLiteral("认证成功!") : QStringLiteral("认证失败或超时"));
    // An unproven peer is never accepted.
    if (!*authenticated)
        co_return authFailedText;

    log(QStringLiteral("发送 GetTargetInfo 命令..."));
    const QByteArray targetInfoFrame = m_builder.buildGetTargetInfo();
    QCoro::Task<std::optional<RcspFrame>> asking = m_queue->send(targetInfoFrame, RcspOpCode::GetTargetInfo);
    const std::optional<std::optional<RcspFrame>> targetInfo = co_await within(link, std::move(asking));
    if (!targetInfo)
        co_return linkLostText;
    if (!*targetInfo) {
        log(QStringLiteral("GetTargetInfo 命令无响应"));
    } else {
        m_deviceInfo = RcspParser::parseGetTargetInfo(**targetInfo);
        if (!m_deviceInfo) {
            log(QStringLiteral("解析设备信息失败"));
        } else {
            QCoro::Task<udisk::Result<QString>> reading = getDeviceUUID();
            const std::optional<udisk::Result<QString>> uuid = co_await within(link, std::move(reading));
            if (!uuid)
                co_return linkLostText;
            // m_deviceInfo is checked again because it may have been reset during the wait.
            if (uuid->isOk() && m_deviceInfo)
                m_deviceInfo = m_deviceInfo->copyWith(uuid->value());
            if (m_deviceInfo)
                log(QStringLiteral("获取设备信息成功: ") + m_deviceInfo->toString());
        }
    }

    if (secondaryAuth) {
        log(QStringLiteral("开始二次认证..."));
        QCoro::Task<udisk::Result<bool>> proving = runSecondaryAuthentication();
        const std::optional<udisk::Result<bool>> secondary = co_await within(link, std::move(proving));
        if (!secondary)
            co_return linkLostText;
        if (secondary->isErr()) {
            log(QStringLiteral("二次认证失败: ") + secondary->error().message());
            co_return QStringLiteral("二次认证失败: ") + secondary->error().message();
        }
        log(QStringLiteral("二次认证成功!"));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> JieliRcspService::authenticate(RcspSecrets secrets)
{
    const QPointer<JieliRcspService> self(this);
    const auto waiter = Completer<bool>::create();
    // Published so that tearDown can complete it with false. A previous authenticator is deleted
    // later, not at once, because one of its callbacks may be running.
    m_authWaiter = waiter;
    if (m_authenticator)
        m_authenticator->deleteLater();
    m_authenticator = new RcspAuthenticator(
        std::move(secrets), m_clock,
        [self](const QByteArray &message) {
            if (!self)
                return;
            self->log(QStringLiteral("发送认证数据"));
            // Raw and unframed, outside the queue; nobody waits for this write.
            self->m_ble->write(message);
        },
        [self, waiter] {
            if (!self)
                return;
            self->log(QStringLiteral("认证回调: 成功"));
            waiter->complete(true);
        },
        [self, waiter] {
            if (!self)
                return;
            self->log(QStringLiteral("认证回调: 失败"));
            waiter->complete(false);
        },
        this);
    m_authenticator->setExchangeRecord(m_exchanges);
    m_authenticator->startAuth();

    // authTimeout expiring gives nullopt: the exchange is stopped and the call yields false.
    const std::optional<bool> outcome = co_await waiter->wait(m_clock, authTimeout);
    if (!self)
        co_return false;
    if (!outcome) {
        log(QStringLiteral("认证超时"));
        if (m_authenticator)
            m_authenticator->stopAuth();
    }
    // Cleared only if it is still this call's waiter, so a newer call's waiter stays in place.
    if (m_authWaiter == waiter)
        m_authWaiter.reset();
    co_return outcome.value_or(false);
}

QCoro::Task<udisk::Result<QString>> JieliRcspService::getDeviceUUID()
{
    const QPointer<JieliRcspService> self(this);
    const QByteArray frame = m_builder.buildGetDeviceUUID();
    const CommandResult reply = co_await m_queue->sendWithResult(frame, RcspOpCode::CustomCommand);
    // No reply, a reply error or a vanished service all become operationFailed; the error's own
    // message is used when there is one.
    if (!self || !reply.value) {
        const QString why = reply.error ? reply.error->message : QStringLiteral("无响应");
        co_return udisk::Err<QString>(UdiskErrorType::operationFailed, QStringLiteral("获取 UUID 异常: ") + why);
    }
    const std::optional<QString> uuid = RcspParser::parseDeviceUUID(*reply.value);
    if (!uuid)
        co_return udisk::Err<QString>(UdiskErrorType::operationFailed, QStringLiteral("获取 UUID 失败"));
    log(QStringLiteral("设备 UUID: ") + *uuid);
    co_return udisk::Ok(*uuid);
}

QCoro::Task<udisk::Result<bool>> JieliRcspService::authenticateDevice()
{
    // The public entry requires a ready connection; the handshake calls the inner method directly.
    if (!isReady())
        co_return udisk::Err<bool>(udisk::notReady());
    co_return co_await runSecondaryAuthentication();
}

QCoro::Task<udisk::Result<bool>> JieliRcspService::runSecondaryAuthentication()
{
    const QPointer<JieliRcspService> self(this);
    const auto fail = [](UdiskErrorType type, const QString &message) { return udisk::Err<bool>(type, message); };
    // The stored UUID is text made of space-separated hex bytes and must parse into exactly 16
    // bytes. Sixteen parts "01 … 10" pass, while fifteen parts fail the length check. Each part
    // keeps only its low byte, so "1ff" becomes 0xff.
    const std::optional<QString> uuidText = m_deviceInfo ? m_deviceInfo->uuid : std::nullopt;
    if (!uuidText || uuidText->isEmpty()) {
        log(QStringLiteral("[二次认证] 设备 UUID 不可用"));
        co_return fail(UdiskErrorType::operationFailed, QStringLiteral("设备 UUID 不可用"));
    }
    QByteArray uuid;
    for (const QString &part : uuidText->split(QLatin1Char(' '))) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        if (!ok) {
            const QString why = QStringLiteral("无效的十六进制数: ") + part;
            log(QStringLiteral("[二次认证] 异常: ") + why);
            co_return fail(UdiskErrorType::operationFailed, QStringLiteral("认证异常: ") + why);
        }
        uuid.append(char(value & 0xFF));
    }
    if (uuid.size() != 16) {
        log(QStringLiteral("[二次认证] UUID 长度错误: %1").arg(uuid.size()));
        co_return fail(UdiskErrorType::operationFailed, QStringLiteral("UUID 格式错误"));
    }
    if (!m_secrets) {
        const QString why = QStringLiteral("未配置二次认证参数");
        log(QStringLiteral("[二次认证] 异常: ") + why);
        co_return fail(UdiskErrorType::operationFailed, QStringLiteral("认证异常: ") + why);
    }
    // The auth code is derived from the 16 UUID bytes and the secondary secret, framed, and sent
    // as a custom command.
    const Result<QByteArray, QString> code = RcspParser::generateAuthCode(uuid, m_secrets->secondary);
    if (code.isErr()) {
        log(QStringLiteral("[二次认证] 异常: ") + code.error());
        co_return fail(UdiskErrorType::operationFailed, QStringLiteral("认证异常: ") + code.error());
    }
    log(QStringLiteral("[二次认证] UUID: ") + *uuidText);
    const Result<QByteArray, QString> frame = m_builder.buildAuthenticate(code.value());
    if (frame.isErr()) {
        log(QStringLiteral("[二次认证] 异常: ") + frame.error());
        co_return fail(UdiskErrorType::operationFailed, QStringLiteral("认证异常: ") + frame.error());
    }
    const QByteArray bytes = frame.value();
    const std::optional<RcspFrame> reply = co_await m_queue->send(bytes, RcspOpCode::CustomCommand);
    if (!self || !reply) {
        if (self)
            log(QStringLiteral("[二次认证] 无响应"));
        // A missing reply is reported with the timeout error type, unlike the other failures.
        co_return fail(UdiskErrorType::timeout, QStringLiteral("认证超时"));
    }
    const AuthenticateResult result = RcspParser::parseAuthenticateResponse(*reply);
    log(QStringLiteral("[二次认证] 结果: ") + authenticateResultText(result));
    if (result == AuthenticateResult::success)
        co_return udisk::Ok(true);
    co_return fail(UdiskErrorType::operationFailed, QStringLiteral("认证失败: ") + authenticateResultText(result));
}

// ---- receiving ----

void JieliRcspService::onDataReceived(const QByteArray &bytes)
{
    // Only while an exchange runs, and never the continuation of a frame the codec holds.
    if (RcspAuthenticator::isAuthMessage(bytes) && m_authenticator
        && m_authenticator->state() == DeviceAuthState::authenticating && !m_codec.isInsideFrame()) {
        log(QStringLiteral("检测到认证数据，转发给认证器"));
        m_authenticator->handleAuthData(bytes);
        return;
    }
    // Everything else goes through the codec, which may hold part of a frame between calls and
    // return any number of frames.
    const QList<RcspFrame> frames = m_codec.parseData(bytes);
    for (const RcspFrame &frame : frames) {
        // Every parsed frame, response or notification alike, refreshes the heartbeat timestamp.
        m_lastFrameMs = m_clock.elapsedMs();
        if (!frame.isResponse) {
            if (frame.opCode != RcspOpCode::AdvDeviceNotify)
                log(QStringLiteral("收到通知: %1, data=%2").arg(RcspOpCode::getName(frame.opCode), hex(frame.data)));
            dispatchNotification(frame);
            continue;
        }
        log(QStringLiteral("收到响应: %1 SN=%2 - %3, data: %4")
                .arg(RcspOpCode::getName(frame.opCode))
                .arg(frame.sn)
                .arg(frame.status == 0 ? QStringLiteral("成功") : QStringLiteral("错误(%1)").arg(frame.status))
                // The identity reply carries the device's key bytes: only its length is logged.
                .arg(frame.opCode == RcspOpCode::GetTargetInfo ? QStringLiteral("<%1 字节>").arg(frame.data.size())
                                                                : hex(frame.data)));
        // The browse state sees the response before the queue hands it to its waiter.
        noteBrowseReply(frame);
        m_queue->completeWaiter(frame);
    }
}

void JieliRcspService::dispatchNotification(const RcspFrame &frame)
{
    // Unlisted opcodes, AdvDeviceNotify among them, are dropped without action.
    switch (frame.opCode) {
    case RcspOpCode::Data:
        onBrowseData(frame);
        break;
    case RcspOpCode::SysInfoAutoUpdate:
        onStorageUpdate(frame);
        break;
    case RcspOpCode::StopFileBrowse:
        onStopFileBrowse(frame);
        break;
    case RcspOpCode::StopLargeFileTransfer:
        onStopTransfer(frame);
        break;
    case RcspOpCode::LargeFileTransferOp:
        onTransferOpRequest(frame);
        break;
    case RcspOpCode::CancelLargeFileTransfer:
        onDeviceCancel();
        break;
    case RcspOpCode::LargeFileTransferGetName:
        onGetNameRequest(frame);
        break;
    default:
        break;
    }
}

// ---- heartbeat ----

void JieliRcspService::startHeartbeat()
{
    stopHeartbeat();
    // Starts from a fresh timestamp, so the first check measures from now and not from an older
    // frame.
    m_lastFrameMs = m_clock.elapsedMs();
    m_heartbeatTimer = m_clock.startTimer(heartbeatInterval, true, this);
    QObject::connect(m_heartbeatTimer, &ClockTimer::timeout, this, [this] { checkHeartbeat(); });
    log(QStringLiteral("心跳监测已启动"));
}

void JieliRcspService::stopHeartbeat()
{
    if (m_heartbeatTimer) {
        m_heartbeatTimer->stop();
        m_heartbeatTimer->deleteLater();
        m_heartbeatTimer = nullptr;
    }
    m_lastFrameMs.reset();
}

void JieliRcspService::checkHeartbeat()
{
    // Skips when there is no baseline, outside the connected and ready states, and while a
    // transfer or a send is in flight. Otherwise it disconnects once more than heartbeatLimitMs
    // have passed since the last frame.
    if (!m_lastFrameMs)
        return;
    if (m_state != UdiskConnectionState::connected && m_state != UdiskConnectionState::ready)
        return;
    if (isFileTransferring() || m_sending)
        return;
    const qint64 elapsed = m_clock.elapsedMs() - *m_lastFrameMs;
    if (elapsed <= heartbeatLimitMs)
        return;
    log(QStringLiteral("心跳超时 (%1ms)，设备可能已掉电，主动断开连接").arg(elapsed));
    disconnect(); // runs on its own; the tick does not wait for the link to go down
}

// ---- disconnecting ----

QCoro::Task<> JieliRcspService::disconnect()
{
    // Taking a new link ends any connect under way before the teardown begins.
    const WorkScopePtr link = takeLink(QStringLiteral("disconnect"));
    co_await tearDown(link);
}

QCoro::Task<> JieliRcspService::tearDown(WorkScopePtr link)
{
    log(QStringLiteral("断开连接"));
    // Everything that waits on this link ends now, as disconnected, before anyone hears of the
    // state: a handshake, a command, a listing, an upload.
    if (m_authWaiter)
        m_authWaiter->complete(false);
    // The exchange ends with the link, not when the platform confirms: until then it would stand
    // open in the record of exchanges.
    if (m_authenticator)
        m_authenticator->stopAuth();
    resetFileTransferState(true);
    resetBrowseState();
    m_queue->clear();
    setState(UdiskConnectionState::disconnected);
    // A listener that connected on hearing it owns the link now.
    if (link->isEnded())
        co_return;
    // The heartbeat and the data subscription stop before the transport is released, so no late
    // tick or bytes act on the closing link.
    stopHeartbeat();
    QObject::disconnect(m_dataSubscription);
    m_dataSubscription = {};
    QCoro::Task<> releasing = m_ble->disconnect();
    // A connect made before the platform confirmed has cleaned up already and owns the link.
    if (!co_await within(link, std::move(releasing)))
        co_return;
    // Runs only when this teardown still owns the link after the platform confirms.
    cleanup();
}

void JieliRcspService::cleanup()
{
    // Resets every per-connection field to its fresh-connection value: path {0}, browse offset 1,
    // request counter 0, authenticator stopped and deleted, secrets forgotten. Runs at the start
    // of a connect from a state without a live link, and at the end of a teardown that still owns
    // its link.
    stopHeartbeat();
    m_codec.reset();
    m_deviceInfo.reset();
    m_storages.clear();
    m_selectedStorage.reset();
    m_queue->clear();
    m_path = {0};
    m_fileCache.clear();
    resetBrowseState();
    resetFileTransferState(true);
    m_browseRequestCounter = 0;
    m_browseOffset = 1;
    m_isFileListEnd = false;
    if (m_authenticator) {
        m_authenticator->stopAuth();
        m_authenticator->deleteLater();
        m_authenticator = nullptr;
    }
    m_secrets.reset();
}

QCoro::Task<> JieliRcspService::dispose()
{
    // Disconnects first and marks disposed only afterwards, so the disconnected state is still
    // emitted. The QPointer stops the call if the service was deleted during the disconnect.
    const QPointer<JieliRcspService> self(this);
    co_await disconnect();
    if (!self)
        co_return;
    m_disposed = true;
    co_await m_ble->dispose();
}
