/*
 * Test double for the dialog service: each show call appends an entry to shown and, for dialogs
 * that answer, takes the oldest scripted answer, optionally after a delay on a test clock. Custom
 * dialogs can instead be held open on a completer until closeHeld answers them, and loading-style
 * dialogs stay open until their handle runs a callback that clears open on the recorded entry by
 * its index.
 */
#include "support/fake_dialog_service.h"

std::optional<QVariant> FakeDialogService::record(Kind kind, QVariantMap args)
{
    // Recorded as closed; with the script empty the dialog gets no answer.
    shown.append({kind, std::move(args), false});
    if (m_answers.isEmpty())
        return std::nullopt;
    return m_answers.takeFirst();
}

QCoro::Task<std::optional<QVariant>> FakeDialogService::answered(Kind kind, QVariantMap args)
{
    std::optional<QVariant> answer = record(kind, std::move(args));
    if (!m_answerClock)
        co_return answer;
    // An index rather than a reference, since shown can grow while this coroutine sleeps and a
    // reference could then dangle.
    const qsizetype index = shown.size() - 1;
    shown[index].open = true;
    co_await m_answerClock->sleep(m_answerDelay);
    shown[index].open = false;
    co_return answer;
}

QCoro::Task<std::optional<QVariant>> FakeDialogService::showBlurDialog(QUrl component, QVariantMap properties)
{
    // This path records the dialog with its component but leaves the scripted answers untouched.
    if (blurHandler) {
        QVariantMap recorded = properties;
        recorded.insert(QStringLiteral("component"), component);
        shown.append({Kind::Blur, recorded, false});
        QCoro::Task<std::optional<QVariant>> handled = blurHandler(component, properties);
        const std::optional<QVariant> answer = co_await handled;
        co_return answer;
    }
    properties.insert(QStringLiteral("component"), component);
    QCoro::Task<std::optional<QVariant>> answering = answered(Kind::Blur, properties);
    co_return co_await answering;
}

QCoro::Task<std::optional<QVariant>> FakeDialogService::showDialog(QUrl component, QVariantMap properties,
                                                                   bool acceptsBack)
{
    properties.insert(QStringLiteral("component"), component);
    if (!holdCustomDialogs) {
        QCoro::Task<std::optional<QVariant>> answering = answered(Kind::Blur, properties);
        // Relies on answered having run up to its first suspension when called, as QCoro tasks
        // start eagerly, so its entry is already the last one.
        shown.last().acceptsBack = acceptsBack;
        co_return co_await answering;
    }
    // A held dialog is recorded open and waits on a completer; it takes no scripted answer.
    shown.append({Kind::Blur, properties, true, acceptsBack});
    auto answer = Completer<std::optional<QVariant>>::create();
    m_held.append({shown.size() - 1, answer});
    co_return co_await answer->wait();
}

bool FakeDialogService::closeHeld(std::optional<QVariant> answer)
{
    if (m_held.isEmpty())
        return false;
    const Held held = m_held.takeFirst();
    // Held dialogs are closed oldest first, matching the order they were opened.
    shown[held.index].open = false;
    held.answer->complete(std::move(answer));
    return true;
}

QCoro::Task<std::optional<bool>> FakeDialogService::showConfirm(ConfirmDialogArgs args)
{
    QCoro::Task<std::optional<QVariant>> answering = answered(Kind::Confirm, args.toMap());
    const std::optional<QVariant> answer = co_await answering;
    if (!answer)
        co_return std::nullopt;
    co_return answer->toBool();
}

QCoro::Task<std::optional<QString>> FakeDialogService::showInput(QString initialName)
{
    QVariantMap args;
    args.insert(QStringLiteral("initialName"), initialName);
    QCoro::Task<std::optional<QVariant>> answering = answered(Kind::Input, args);
    const std::optional<QVariant> answer = co_await answering;
    // Surrounding whitespace is trimmed, e.g. "  Song " gives "Song"; a missing or blank answer
    // gives no name.
    const QString name = answer ? answer->toString().trimmed() : QString();
    if (name.isEmpty())
        co_return std::nullopt;
    co_return name;
}

QCoro::Task<std::optional<DownloadHintChoice>> FakeDialogService::showDownloadHint()
{
    QCoro::Task<std::optional<QVariant>> answering = answered(Kind::DownloadHint, QVariantMap());
    const std::optional<QVariant> answer = co_await answering;
    if (!answer)
        co_return std::nullopt;
    co_return DownloadHintChoice{answer->toBool()};
}

LoadingDialogHandle FakeDialogService::showLoading(QString msg)
{
    shown.append({Kind::Loading, {{QStringLiteral("msg"), msg}}, true});
    const qsizetype index = shown.size() - 1;
    // The handle captures this and the entry's index, so closing it flips that entry's open flag
    // and needs the service still alive.
    return LoadingDialogHandle([this, index] { shown[index].open = false; });
}

LoadingDialogHandle FakeDialogService::showHeldBlurDialog(QUrl component, QVariantMap properties)
{
    properties.insert(QStringLiteral("component"), component);
    shown.append({Kind::HeldBlur, std::move(properties), true});
    const qsizetype index = shown.size() - 1;
    return LoadingDialogHandle([this, index] { shown[index].open = false; });
}

QCoro::Task<std::optional<bool>> FakeDialogService::showUserTerms()
{
    QCoro::Task<std::optional<QVariant>> answering = answered(Kind::UserTerms, QVariantMap());
    const std::optional<QVariant> answer = co_await answering;
    if (!answer)
        co_return std::nullopt;
    co_return answer->toBool();
}
