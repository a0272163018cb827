#pragma once

#include "shared/core/completer.h"
#include "shared/services/file_dialogs.h"
#include "shared/services/press_bursts.h"

#include <QList>
#include <QStringList>

#include <variant>

// Records every file dialog and answers from a script: each dialog takes the next scripted list
// of paths (empty = cancelled) or failure; with none left it answers `defaultAnswer`.
class FakeFileDialogs final : public FileDialogs {
public:
    using Shown = std::variant<OpenFilesOptions, SaveFileOptions>;

    void answerNext(QStringList paths) { m_answers.append(PickedFiles::ok(std::move(paths))); }
    // The next dialog fails with `reason`.
    void failNext(QString reason) { m_answers.append(PickedFiles::err(std::move(reason))); }

    QCoro::Task<PickedFiles> openFiles(OpenFilesOptions options) override
    {
        shown.append(options);
        co_await untilReleased();
        co_return nextAnswer();
    }

    QCoro::Task<PickedFile> saveFile(SaveFileOptions options) override
    {
        shown.append(options);
        co_await untilReleased();
        co_return firstPicked(nextAnswer());
    }

    // While on, a dialog stands until releaseHeld(), holding the clicks of the burst that opened
    // it as the window's own file dialog does.
    bool holdAnswers = false;
    void releaseHeld()
    {
        for (const auto &held : std::exchange(m_held, {}))
            held->complete(true);
    }

    const SaveFileOptions *lastSave() const
    {
        return shown.isEmpty() ? nullptr : std::get_if<SaveFileOptions>(&shown.last());
    }
    const OpenFilesOptions *lastOpen() const
    {
        return shown.isEmpty() ? nullptr : std::get_if<OpenFilesOptions>(&shown.last());
    }

    QList<Shown> shown;
    // The answer when nothing is scripted (empty: cancelled).
    QStringList defaultAnswer;

private:
    QCoro::Task<> untilReleased()
    {
        if (!holdAnswers)
            co_return;
        const auto held = Completer<bool>::create();
        m_held.append(held);
        PressBursts::holdCurrentBurst([held] { return !held->isCompleted(); });
        co_await held->wait();
    }

    PickedFiles nextAnswer()
    {
        return m_answers.isEmpty() ? PickedFiles::ok(defaultAnswer) : m_answers.takeFirst();
    }

    QList<PickedFiles> m_answers;
    QList<std::shared_ptr<Completer<bool>>> m_held;
};
