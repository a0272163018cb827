#pragma once

#include "shared/core/completer.h"
#include "shared/services/dialog_service.h"

#include "shared/services/clock.h"

#include <QList>
#include <QVariantMap>

#include <chrono>
#include <functional>

// Records every dialog and answers from a script. Each dialog takes the next scripted answer;
// with none left it closes without an answer. Loading dialogs take no answer: they stay open
// until their handle closes them.
class FakeDialogService final : public DialogService {
public:
    enum class Kind { Blur, Confirm, Input, DownloadHint, Loading, UserTerms, HeldBlur };

    struct Shown {
        Kind kind;
        QVariantMap args;
        bool open = true;
        bool acceptsBack = true;
    };

    // The next dialog's answer: none = closed without one. Download hint: the value of
    // "不再提示" with "确认下载"; others: the value itself.
    void answerNext(std::optional<QVariant> answer) { m_answers.append(std::move(answer)); }

    QCoro::Task<std::optional<QVariant>> showBlurDialog(QUrl component, QVariantMap properties) override;
    QCoro::Task<std::optional<QVariant>> showDialog(QUrl component, QVariantMap properties, bool acceptsBack) override;

    // While on, dialogs opened with showDialog stay open (and their callers wait) until
    // closeHeld answers them, oldest first.
    bool holdCustomDialogs = false;
    // Closes the oldest held dialog with `answer`; false when none is held.
    bool closeHeld(std::optional<QVariant> answer = std::nullopt);
    int heldCount() const { return int(m_held.size()); }
    QCoro::Task<std::optional<bool>> showConfirm(ConfirmDialogArgs args) override;
    QCoro::Task<std::optional<QString>> showInput(QString initialName) override;
    QCoro::Task<std::optional<DownloadHintChoice>> showDownloadHint() override;
    LoadingDialogHandle showLoading(QString msg) override;
    LoadingDialogHandle showHeldBlurDialog(QUrl component, QVariantMap properties) override;
    QCoro::Task<std::optional<bool>> showUserTerms() override;

    // From now on each dialog with a scripted answer stays open for `delay` on `clock` before it
    // answers (tests that destroy a page while its dialog is open).
    void answerAfter(Clock &clock, std::chrono::milliseconds delay)
    {
        m_answerClock = &clock;
        m_answerDelay = delay;
    }

    QList<Shown> shown;
    // When set, blur dialogs are recorded and then answered by this instead of the script (a test
    // that runs a dialog's own state without QML).
    std::function<QCoro::Task<std::optional<QVariant>>(QUrl, QVariantMap)> blurHandler;

private:
    std::optional<QVariant> record(Kind kind, QVariantMap args);
    // record(), answered after the delay of answerAfter.
    QCoro::Task<std::optional<QVariant>> answered(Kind kind, QVariantMap args);

    QList<std::optional<QVariant>> m_answers;
    struct Held {
        qsizetype index;
        std::shared_ptr<Completer<std::optional<QVariant>>> answer;
    };
    QList<Held> m_held;
    Clock *m_answerClock = nullptr;
    std::chrono::milliseconds m_answerDelay{0};
};
