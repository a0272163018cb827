#pragma once

#include "shared/services/file_dialogs.h"

#include <QList>
#include <QStringList>

#include <variant>

// Records every file dialog and answers from a script: each dialog takes the next scripted list
// of paths (empty = cancelled); with none left it answers `defaultAnswer`.
class FakeFileDialogs final : public FileDialogs {
public:
    using Shown = std::variant<OpenFilesOptions, SaveFileOptions>;

    void answerNext(QStringList paths) { m_answers.append(std::move(paths)); }

    QCoro::Task<QStringList> openFiles(OpenFilesOptions options) override
    {
        shown.append(options);
        co_return nextAnswer();
    }

    QCoro::Task<std::optional<QString>> saveFile(SaveFileOptions options) override
    {
        shown.append(options);
        const QStringList answer = nextAnswer();
        if (answer.isEmpty())
            co_return std::nullopt;
        co_return answer.first();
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
    QStringList nextAnswer() { return m_answers.isEmpty() ? defaultAnswer : m_answers.takeFirst(); }

    QList<QStringList> m_answers;
};
