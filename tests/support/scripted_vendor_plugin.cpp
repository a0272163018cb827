/*
 * Implements the scripted plugin's bookkeeping. invoke records each call, then takes the next
 * scripted entry for its method. A pending entry parks a Completer in m_pending, and answerPending
 * or the destructor completes it later in order of arrival.
 */
#include "support/scripted_vendor_plugin.h"

QStringList ScriptedVendorPlugin::Call::types() const
{
    QStringList out;
    if (!args)
        return out;
    for (auto it = args->cbegin(); it != args->cend(); ++it)
        out << it.key() + QLatin1Char(':') + QString::fromLatin1(it.value().metaType().name());
    return out;
}

ScriptedVendorPlugin::~ScriptedVendorPlugin()
{
    // Calls still waiting end with the plugin.
    const auto pending = std::move(m_pending);
    for (const Held &held : pending)
        held.waiter->complete(Answer::err(ChannelError{QStringLiteral("gone"), QStringLiteral("plugin released"), QVariant()}));
}

bool ScriptedVendorPlugin::answerPending(Answer answer)
{
    if (m_pending.isEmpty())
        return false;
    m_pending.takeFirst().waiter->complete(std::move(answer));
    return true;
}

bool ScriptedVendorPlugin::answerPending(const QString &method, Answer answer)
{
    // Scans from the front, so the oldest held call of that method is answered: with A, B, A held,
    // answering A completes the first A.
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).method == method) {
            m_pending.takeAt(i).waiter->complete(std::move(answer));
            return true;
        }
    }
    return false;
}

QStringList ScriptedVendorPlugin::methods() const
{
    QStringList out;
    for (const Call &call : calls)
        out << call.method;
    return out;
}

QCoro::Task<ScriptedVendorPlugin::Answer> ScriptedVendorPlugin::invoke(QString method, std::optional<QVariantMap> args)
{
    calls.append(Call{method, args});
    QList<Scripted> &queue = m_script[method];
    // Nothing is queued for the method, so the call succeeds with a null QVariant.
    if (queue.isEmpty())
        co_return Answer::ok(QVariant::fromValue(nullptr));
    const Scripted next = queue.takeFirst();
    if (!next.pending)
        co_return next.answer;
    // The answer stored by hold() is only a placeholder; the real answer comes through this
    // Completer.
    auto waiter = Completer<Answer>::create();
    m_pending.append(Held{method, waiter});
    const Answer answer = co_await waiter->wait();
    co_return answer;
}
