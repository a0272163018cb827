#pragma once

#include "shared/services/file_dialogs.h"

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
        co_return nextAnswer();
    }

    QCoro::Task<PickedFile> saveFile(SaveFileOptions options) override
    {
        shown.append(options);
        co_return firstPicked(nextAnswer());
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
    PickedFiles nextAnswer()
    {
        return m_answers.isEmpty() ? PickedFiles::ok(defaultAnswer) : m_answers.takeFirst();
    }

    QList<PickedFiles> m_answers;
};
