/*
 * Serializes every frame written on one connection through a single line and matches command
 * responses back to their callers. enqueue appends an item and calls processQueue, which moves the
 * front item into m_inFlight and starts runItem. runItem runs runCommand or runNoResponse,
 * completes the item's completer and starts the next item. Responses come in through
 * completeWaiter, keyed by opcode and sequence number in m_waiters. clear and the destructor end
 * the connection scope m_connection, so a run still suspended notices at its next check and
 * returns without touching the line.
 */
#include "features/device/services/jieli_rcsp/ble/ble_command_queue.h"

#include "features/device/services/jieli_rcsp/ble/ble_manager.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "shared/services/clock.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace {
// Byte index of the sequence number in a built command frame; snOf needs at least 8 bytes.
constexpr int snOffset = 7;
// Sub-command byte at index 8 of a custom command that frameForLog treats as secondary
// authentication.
constexpr quint8 secondaryAuthSubCommand = 0xA5;

QString optionalText(const std::optional<int> &value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

// A failure never has a value; opcode and sn are filled only where the caller knows them.
CommandResult failure(CommandErrorType type, const QString &message, std::optional<int> opCode = std::nullopt,
                      std::optional<int> sn = std::nullopt)
{
    return CommandResult{std::nullopt, CommandError{type, message, opCode, sn}};
}

const QString disconnectedMessage = QStringLiteral("连接已断开");
} // namespace

QString enumText(CommandErrorType type)
{
    switch (type) {
    case CommandErrorType::sendFailed:
        return QStringLiteral("CommandErrorType.sendFailed");
    case CommandErrorType::timeout:
        return QStringLiteral("CommandErrorType.timeout");
    case CommandErrorType::disconnected:
        return QStringLiteral("CommandErrorType.disconnected");
    case CommandErrorType::unknown:
        return QStringLiteral("CommandErrorType.unknown");
    }
    return {};
}

QString CommandError::toString() const
{
    return QStringLiteral("CommandError(%1, %2, opCode=%3, sn=%4)")
        .arg(enumText(type), message, optionalText(opCode), optionalText(sn));
}

BleCommandQueue::BleCommandQueue(BleManager &transport, Clock &clock, LogFunction log, QObject *parent)
    : QObject(parent), m_transport(transport), m_clock(clock), m_log(std::move(log))
{
}

BleCommandQueue::~BleCommandQueue()
{
    // Nobody is left to run what is queued; its callers must not wait for ever. (No log line: the
    // owner's log may already be gone.)
    failQueuedAndInFlight();
}

void BleCommandQueue::failQueuedAndInFlight()
{
    // The new scope is swapped in before the old one ends, so the next run gets a live scope while
    // everything holding the old one sees it ended.
    std::exchange(m_connection, WorkScope::create(QStringLiteral("command line")))->end();
    for (const Item &item : m_line)
        item.done->complete(failure(CommandErrorType::disconnected, disconnectedMessage));
    m_line.clear();
    // The run in flight ends at its next check without a word.
    if (const std::optional<InFlight> inFlight = std::exchange(m_inFlight, std::nullopt))
        inFlight->done->complete(
            failure(CommandErrorType::disconnected, disconnectedMessage, inFlight->opCode, inFlight->sn));
}

QString BleCommandQueue::waiterKey(int opCode, int sn)
{
    return QStringLiteral("%1-%2").arg(opCode).arg(sn);
}

std::optional<int> BleCommandQueue::snOf(const QByteArray &frame)
{
    // quint8 keeps the byte unsigned, so sn is 0..255; a 10-byte frame with 0x0C at index 7 gives
    // 12.
    return frame.size() > snOffset ? std::optional<int>(quint8(frame.at(snOffset))) : std::nullopt;
}

bool BleCommandQueue::completeWaiter(const RcspFrame &response)
{
    const QString key = waiterKey(response.opCode, response.sn);
    const auto it = m_waiters.constFind(key);
    // A waiter already completed, such as by its time-out, stays for its runCommand to remove; a
    // second response for the key then answers false.
    if (it == m_waiters.constEnd() || (*it)->isCompleted())
        return false;
    const Waiter waiter = *it;
    // The entry is erased before complete runs, so whatever complete sets off finds the key
    // already free.
    m_waiters.erase(it);
    waiter->complete(response);
    return true;
}

void BleCommandQueue::removeWaiter(const QString &key, const Waiter &waiter)
{
    // After a clear and a reconnect the same key may belong to the next connection's command.
    const auto it = m_waiters.constFind(key);
    // Only the very waiter given is removed, never another under the same key.
    if (it != m_waiters.constEnd() && *it == waiter)
        m_waiters.erase(it);
}

QString BleCommandQueue::frameForLog(const QByteArray &frame)
{
    // Byte 3 with its top bit set marks a command frame; byte 4 holds its opcode.
    const bool command = frame.size() > 3 && (quint8(frame.at(3)) & 0x80);
    const bool secondaryAuth = command && frame.size() > 9 && quint8(frame.at(4)) == RcspOpCode::CustomCommand
        && quint8(frame.at(8)) == secondaryAuthSubCommand;
    if (!secondaryAuth)
        return QString::fromLatin1(frame.toHex(' '));
    // Marker, flags, opcode, length, sn and sub-command stay readable; the code does not.
    const qsizetype hidden = frame.size() - 10;
    return QString::fromLatin1(frame.left(9).toHex(' ')) + QStringLiteral(" <已隐藏 %1 字节> ").arg(hidden)
        + QString::fromLatin1(frame.right(1).toHex(' '));
}

QCoro::Task<CommandResult> BleCommandQueue::sendWithResult(QByteArray frame, int opCode)
{
    // The length is read before the item is pushed, so it counts the items ahead of this one.
    m_log(QStringLiteral("排队命令: %1 (队列长度: %2)").arg(RcspOpCode::getName(opCode)).arg(length()));
    return enqueue(Item{std::move(frame), opCode, true, Completer<CommandResult>::create()});
}

QCoro::Task<std::optional<RcspFrame>> BleCommandQueue::send(QByteArray frame, int opCode)
{
    const CommandResult result = co_await sendWithResult(std::move(frame), opCode);
    // Any error gives nullopt; its type and message are lost.
    co_return result.error ? std::nullopt : result.value;
}

QCoro::Task<CommandResult> BleCommandQueue::sendNoResponse(QByteArray frame)
{
    // The opcode field is not read for items without response, and no waiter is registered for
    // them.
    return enqueue(Item{std::move(frame), 0, false, Completer<CommandResult>::create()});
}

QCoro::Task<CommandResult> BleCommandQueue::enqueue(Item item)
{
    // The completer is copied out because item is moved into the line, and processQueue may start
    // running it before wait is reached.
    const auto done = item.done;
    m_line.push_back(std::move(item));
    processQueue();
    co_return co_await done->wait();
}

void BleCommandQueue::processQueue()
{
    // One item runs at a time: m_busy stays set until runItem finishes or clear resets it.
    if (m_busy || m_line.empty())
        return;
    m_busy = true;
    Item item = std::move(m_line.front());
    m_line.pop_front();
    // For frames without response the record keeps no opcode or sn, so their disconnected failure
    // carries neither.
    m_inFlight = InFlight{item.done, item.expectsResponse ? std::optional<int>(item.opCode) : std::nullopt,
                          item.expectsResponse ? snOf(item.frame) : std::nullopt};
    // The task is not awaited; it runs on and calls processQueue again when done. It gets the
    // current scope so that a later clear can stop it.
    runItem(std::move(item), m_connection);
}

QCoro::Task<> BleCommandQueue::runItem(Item item, WorkScopePtr connection)
{
    // The queue may be destroyed while a write or sleep is pending; self tells the code after each
    // await.
    const QPointer<BleCommandQueue> self(this);
    CommandResult result;
    try {
        if (item.expectsResponse) {
            m_log(QStringLiteral("发送命令: %1, 帧数据: %2").arg(RcspOpCode::getName(item.opCode), frameForLog(item.frame)));
            result = co_await runCommand(item, connection);
        } else {
            result = co_await runNoResponse(item, connection);
        }
    } catch (const std::exception &e) {
        result = failure(CommandErrorType::unknown, QString::fromUtf8(e.what()),
                         item.expectsResponse ? std::optional<int>(item.opCode) : std::nullopt);
    }
    // The caller is answered before the checks below, even when the queue or the connection is
    // gone.
    item.done->complete(result);
    // After a destroyed queue or a clear, this run must not reset m_inFlight or m_busy, which may
    // already belong to the next connection's item.
    if (!self || connection->isEnded())
        co_return;
    m_inFlight.reset();
    m_busy = false;
    processQueue();
}

QCoro::Task<CommandResult> BleCommandQueue::runCommand(const Item &item, WorkScopePtr connection)
{
    const QPointer<BleCommandQueue> self(this);
    const QString name = RcspOpCode::getName(item.opCode);
    // A frame too short for a sequence number is keyed with sn 0.
    const int sn = snOf(item.frame).value_or(0);
    const QString key = waiterKey(item.opCode, sn);
    // Every failure of this command reports its opcode and sn.
    const auto fail = [&](CommandErrorType type, const QString &message) {
        return failure(type, message, item.opCode, sn);
    };

    // Up to 1 + resendsAfterTimeout transmissions, 4 with these constants, each of up to 1 +
    // writeRetries writes, so a command is written at most 16 times and waits at most 4 × 15 s for
    // a response.
    for (int transmission = 0; transmission <= resendsAfterTimeout && !connection->isEnded(); ++transmission) {
        if (transmission > 0)
            m_log(QStringLiteral("命令 %1 (SN=%2) 响应超时，重试 %3/%4")
                      .arg(name)
                      .arg(sn)
                      .arg(transmission)
                      .arg(resendsAfterTimeout));
        const Waiter waiter = Completer<RcspFrame>::create();
        // Registered before the write, so a response that arrives at once still finds its waiter;
        // insert replaces any waiter left under the same key.
        m_waiters.insert(key, waiter);

        bool written = false;
        for (int attempt = 0; attempt <= writeRetries; ++attempt) {
            if (connection->isEnded()) {
                removeWaiter(key, waiter);
                co_return fail(CommandErrorType::disconnected, disconnectedMessage);
            }
            const BleResult result = co_await m_transport.write(item.frame);
            // The queue was destroyed during the write; nothing of it, the waiter map included,
            // may be touched.
            if (!self)
                co_return fail(CommandErrorType::disconnected, disconnectedMessage);
            if (result.isOk()) {
                written = true;
                break;
            }
            if (attempt < writeRetries) {
                m_log(QStringLiteral("发送失败，重试 %1/%2: %3").arg(attempt + 1).arg(writeRetries).arg(result.error()));
                co_await m_clock.sleep(writeRetryPause);
                if (!self)
                    co_return fail(CommandErrorType::disconnected, disconnectedMessage);
            } else {
                m_log(QStringLiteral("发送失败，已达最大重试次数: ") + result.error());
            }
        }
        if (!written) {
            removeWaiter(key, waiter);
            co_return fail(CommandErrorType::sendFailed, QStringLiteral("发送失败"));
        }

        // A clear ends the wait at once: the response of a closed link is nobody's.
        QCoro::Task<std::optional<RcspFrame>> waiting = waiter->wait(m_clock, responseTimeout);
        // within gives nothing when the scope ends first; that case and a destroyed queue skip
        // removeWaiter, since clear has dropped every waiter and a destroyed queue has none.
        const std::optional<std::optional<RcspFrame>> answered = co_await within(connection, std::move(waiting));
        if (!answered || !self)
            co_return fail(CommandErrorType::disconnected, disconnectedMessage);
        const std::optional<RcspFrame> &response = *answered;
        // completeWaiter has already erased the waiter of this response.
        if (response)
            co_return CommandResult{response, std::nullopt};
        // A time-out: the waiter is still registered and is dropped before the next transmission
        // makes a new one.
        removeWaiter(key, waiter);
        if (transmission == resendsAfterTimeout) {
            m_log(QStringLiteral("命令 %1 (SN=%2) 超时，已达最大重试次数 %3").arg(name).arg(sn).arg(resendsAfterTimeout));
            co_return fail(CommandErrorType::timeout,
                           QStringLiteral("命令超时 (已重试 %1 次)").arg(resendsAfterTimeout));
        }
    }
    // Reached when the loop stops because the scope ended before a transmission.
    co_return fail(CommandErrorType::disconnected, disconnectedMessage);
}

QCoro::Task<CommandResult> BleCommandQueue::runNoResponse(const Item &item, WorkScopePtr connection)
{
    const QPointer<BleCommandQueue> self(this);
    // Up to 1 + writeRetries writes, 4 with these constants; a frame that was written is never
    // sent again.
    for (int attempt = 0; attempt <= writeRetries; ++attempt) {
        if (connection->isEnded())
            co_return failure(CommandErrorType::disconnected, disconnectedMessage);
        const BleResult result = co_await m_transport.write(item.frame);
        if (!self)
            co_return failure(CommandErrorType::disconnected, disconnectedMessage);
        // A written frame completes with neither value nor error.
        if (result.isOk())
            co_return CommandResult{};
        if (attempt < writeRetries) {
            m_log(QStringLiteral("发送失败，重试 %1/%2: %3").arg(attempt + 1).arg(writeRetries).arg(result.error()));
            co_await m_clock.sleep(writeRetryPause);
            if (!self)
                co_return failure(CommandErrorType::disconnected, disconnectedMessage);
        } else {
            m_log(QStringLiteral("发送失败，已达最大重试次数: ") + result.error());
            co_return failure(CommandErrorType::sendFailed, QStringLiteral("发送失败: ") + result.error());
        }
    }
    co_return failure(CommandErrorType::disconnected, disconnectedMessage);
}

void BleCommandQueue::clear()
{
    // The count logged is the queued items only, not the one in flight.
    if (!m_line.empty())
        m_log(QStringLiteral("清空命令队列 (%1 个待处理命令)").arg(m_line.size()));
    failQueuedAndInFlight();
    // A response of the ended link that arrives later finds no waiter, and completeWaiter answers
    // false.
    m_waiters.clear();
    // The line is free at once, before the cleared run's task ends; that run sees its ended scope
    // and leaves m_busy alone. The next enqueue starts the line again.
    m_busy = false;
}
