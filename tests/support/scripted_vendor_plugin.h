#pragma once

#include "features/diagnostics/services/vendor_plugin.h"
#include "shared/core/completer.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QStringList>

#include <memory>

// A vendor plugin that records every call (method, argument map with each value's exact type,
// listen/cancel counts) and answers from a script: per method a queue of answers, each a value,
// an error or "pending" (the call waits until answerPending or until the plugin goes); with
// nothing queued a method answers null. `push` delivers any event, well-formed or not.
class ScriptedVendorPlugin final : public VendorPlugin {
    Q_OBJECT
public:
    struct Call {
        QString method;
        std::optional<QVariantMap> args;
        // "key:typeName" for each argument, e.g. "timeout:int".
        QStringList types() const;
    };
    using Answer = Result<QVariant, ChannelError>;

    ~ScriptedVendorPlugin() override;

    void answer(const QString &method, QVariant value) { m_script[method].append(Scripted{Answer::ok(std::move(value)), false}); }
    void fail(const QString &method, ChannelError error) { m_script[method].append(Scripted{Answer::err(std::move(error)), false}); }
    void hold(const QString &method) { m_script[method].append(Scripted{Answer::ok(QVariant()), true}); }
    // Answers the oldest held call (of `method`); false when none waits.
    bool answerPending(Answer answer);
    bool answerPending(const QString &method, Answer answer);
    int pendingCount() const { return int(m_pending.size()); }

    void push(const QVariant &value) { Q_EMIT eventArrived(value); }

    QCoro::Task<Answer> invoke(QString method, std::optional<QVariantMap> args) override;
    void listen() override { ++listens; }
    void cancel() override { ++cancels; }
    bool isAvailable() const override { return available; }

    QList<Call> calls;
    QStringList methods() const;
    int listens = 0;
    int cancels = 0;
    bool available = true;

private:
    struct Scripted {
        Answer answer;
        bool pending = false;
    };
    struct Held {
        QString method;
        std::shared_ptr<Completer<Answer>> waiter;
    };
    QHash<QString, QList<Scripted>> m_script;
    QList<Held> m_pending;
};
