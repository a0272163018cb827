/*
 * Turns a WorkListState into a one-line debug text, choosing the text by which alternative the
 * variant holds.
 */
#include "features/works/models/work_list_state.h"

QString toString(const WorkListState &state)
{
    if (std::holds_alternative<WorkListStateInitial>(state))
        return QStringLiteral("WorkListState.initial()");
    if (std::holds_alternative<WorkListStateLoading>(state))
        return QStringLiteral("WorkListState.loading()");
    if (const auto *error = std::get_if<WorkListStateError>(&state))
        return QStringLiteral("WorkListState.error(message: %1)").arg(error->message);
    // Loaded is the only alternative left at this point, so `std::get` cannot throw. The works are
    // shown as a count, not listed.
    const auto &loaded = std::get<WorkListStateLoaded>(state);
    return QStringLiteral("WorkListState.loaded(works: %1, hasMore: %2, nextCursor: %3, isLoadingMore: %4, "
                          "isSelectMode: %5, selectedIds: [%6])")
        .arg(loaded.works.size())
        .arg(loaded.hasMore ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(loaded.nextCursor.value_or(QStringLiteral("null")))
        .arg(loaded.isLoadingMore ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(loaded.isSelectMode ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(loaded.selectedIds.join(QStringLiteral(", ")));
}
