#pragma once

#include "features/device/services/jieli_rcsp/protocol/rcsp_frame.h"
#include "shared/core/completer.h"
#include "shared/core/work_scope.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class BleManager;
class Clock;

enum class CommandErrorType { sendFailed, timeout, disconnected, unknown };

// "CommandErrorType.timeout" and so on.
QString enumText(CommandErrorType type);

struct CommandError {
    CommandErrorType type = CommandErrorType::unknown;
    QString message;
    std::optional<int> opCode;
    std::optional<int> sn;

    // "CommandError(CommandErrorType.timeout, 命令超时 (已重试 3 次), opCode=7, sn=12)"
    QString toString() const;
};

// A command's outcome: the response or an error. A frame without response that went out has
// neither.
struct CommandResult {
    std::optional<RcspFrame> value;
    std::optional<CommandError> error;
};

// Puts every frame of one connection into one line: one item in flight, a command's response
// awaited (and the command resent) before the next item is written. Frames without response
// (file data) share the line so they never overtake a command. The connection service feeds
// responses in through completeWaiter and calls clear when the link ends; the queue then serves
// the next connection.
class BleCommandQueue : public QObject {
    Q_OBJECT
public:
    using LogFunction = std::function<void(const QString &message)>;
    using Waiter = std::shared_ptr<Completer<RcspFrame>>;

    static constexpr auto responseTimeout = std::chrono::milliseconds(15000);
    static constexpr int writeRetries = 3;
    static constexpr int resendsAfterTimeout = 3;
    static constexpr auto writeRetryPause = std::chrono::milliseconds(100);

    BleCommandQueue(BleManager &transport, Clock &clock, LogFunction log, QObject *parent = nullptr);
    ~BleCommandQueue() override;

    // Queues a command frame and completes once it has run: the response of opcode `opCode`
    // (matched with the frame's sequence number) or an error.
    QCoro::Task<CommandResult> sendWithResult(QByteArray frame, int opCode);
    // As sendWithResult, with failures reduced to no response.
    QCoro::Task<std::optional<RcspFrame>> send(QByteArray frame, int opCode);
    // Queues a frame that expects no response; completes when it has been written (or failed).
    QCoro::Task<CommandResult> sendNoResponse(QByteArray frame);

    // Fails every queued item and the one in flight as disconnected, drops every waiter and frees
    // the line at once. It ends the line's scope: the run in flight stops at its next check
    // without touching the line.
    void clear();

    // Items waiting in the line (the one in flight not counted).
    int length() const { return int(m_line.size()); }

    // "7-12" for opcode 0x07, sequence number 12.
    static QString waiterKey(int opCode, int sn);
    // The sequence number a built command frame carries (none for a frame too short to hold one).
    static std::optional<int> snOf(const QByteArray &frame);

    // The response waiters by key. completeWaiter is what the receive path uses: it removes the
    // pending waiter of the response's key and completes it; false when nobody waits for it.
    const QHash<QString, Waiter> &waiters() const { return m_waiters; }
    bool completeWaiter(const RcspFrame &response);

private:
    struct Item {
        QByteArray frame;
        int opCode = 0;
        bool expectsResponse = true;
        std::shared_ptr<Completer<CommandResult>> done;
    };

    QCoro::Task<CommandResult> enqueue(Item item);
    void processQueue();
    QCoro::Task<> runItem(Item item, WorkScopePtr connection);
    QCoro::Task<CommandResult> runCommand(const Item &item, WorkScopePtr connection);
    QCoro::Task<CommandResult> runNoResponse(const Item &item, WorkScopePtr connection);
    void removeWaiter(const QString &key, const Waiter &waiter);
    // The frame as hex for the log; the secondary-authentication code is never written out.
    static QString frameForLog(const QByteArray &frame);

    // Answers every queued item and the one in flight as disconnected.
    void failQueuedAndInFlight();

    // The item being run: what clear answers for it.
    struct InFlight {
        std::shared_ptr<Completer<CommandResult>> done;
        std::optional<int> opCode;
        std::optional<int> sn;
    };

    BleManager &m_transport;
    Clock &m_clock;
    LogFunction m_log;
    std::deque<Item> m_line;
    QHash<QString, Waiter> m_waiters;
    std::optional<InFlight> m_inFlight;
    bool m_busy = false;
    // The line's use by one connection: `clear` ends it (what it runs stops at its next check)
    // and begins the next.
    WorkScopePtr m_connection = WorkScope::create(QStringLiteral("command line"));
};
