/*
 * Renders a DubbingState as one log line of the form "DubbingState.case(field: value, ...)".
 * dubbingStateToString hands the variant to std::visit, which picks one overload per case. The
 * editing case and the previous state inside an error both go through editingFields, so both print
 * the same field list. An absent optional prints as the word null, and a nested record prints
 * through its own toString.
 */
#include "features/dubbing/models/dubbing_state.h"

#include <QStringList>

namespace {
QString orNull(const std::optional<QString> &value)
{
    // A present value is printed bare, so a stored string "null" and an absent value give the same
    // text.
    return value ? *value : QStringLiteral("null");
}

template<typename T>
QString recordOrNull(const std::optional<T> &value)
{
    return value ? value->toString() : QStringLiteral("null");
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Wraps fields that are already formatted in the case name: form("exporting", {"step:
// ExportStep.mixing", "percent: 40"}) gives "DubbingState.exporting(step: ExportStep.mixing,
// percent: 40)".
QString form(const char *caseName, const QStringList &fields)
{
    return QStringLiteral("DubbingState.%1(%2)").arg(QLatin1String(caseName), fields.join(QLatin1String(", ")));
}

// Returns the fields already joined into one string, so callers pass it to form as a single list
// element. storedVoice has no entry in this list.
QString editingFields(const DubbingStateEditing &s)
{
    return QStringList{QStringLiteral("draftId: ") + orNull(s.draftId),
                       QStringLiteral("text: ") + s.text,
                       QStringLiteral("speaker: ") + recordOrNull(s.speaker),
                       QStringLiteral("ttsResult: ") + recordOrNull(s.ttsResult),
                       QStringLiteral("bgmResult: ") + recordOrNull(s.bgmResult),
                       QStringLiteral("pendingBgmUrl: ") + orNull(s.pendingBgmUrl),
                       QStringLiteral("pendingBgmName: ") + orNull(s.pendingBgmName),
                       QStringLiteral("mixParams: ") + s.mixParams.toString(),
                       QStringLiteral("isProcessing: ") + flag(s.isProcessing),
                       QStringLiteral("progress: ") + QString::number(s.progress),
                       QStringLiteral("progressMessage: ") + s.progressMessage}
        .join(QLatin1String(", "));
}
} // namespace

QString dubbingStateToString(const DubbingState &state)
{
    struct Visitor {
        QString operator()(const DubbingStateInitial &) const { return QStringLiteral("DubbingState.initial()"); }
        QString operator()(const DubbingStateEditing &s) const
        {
            return form("editing", {editingFields(s)});
        }
        QString operator()(const DubbingStateExporting &s) const
        {
            return form("exporting", {QStringLiteral("step: ExportStep.") + exportStepName(s.step),
                                      QStringLiteral("percent: ") + QString::number(s.percent),
                                      QStringLiteral("message: ") + s.message,
                                      QStringLiteral("detail: ") + recordOrNull(s.detail)});
        }
        QString operator()(const DubbingStateExportCompleted &s) const
        {
            return form("exportCompleted", {QStringLiteral("workId: ") + s.workId});
        }
        QString operator()(const DubbingStateError &s) const
        {
            // The previous state is printed as a complete editing form, so an error line holds a
            // whole editing line inside it.
            return form("error", {QStringLiteral("message: ") + s.message,
                                  QStringLiteral("previousState: ") + form("editing", {editingFields(s.previousState)}),
                                  QStringLiteral("errorType: ") + orNull(s.errorType)});
        }
    };
    return std::visit(Visitor{}, state);
}
