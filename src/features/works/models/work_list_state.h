/*
 * Defines the four states a works or drafts list can be in, as one variant: not yet loaded,
 * loading, loaded with its page and selection data, or failed with a message. Each alternative
 * defines equality, so whole states can be compared to skip updates that change nothing.
 */
#pragma once

#include "features/works/models/work.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The state of a shared list of works (or drafts).
struct WorkListStateInitial {
    friend bool operator==(const WorkListStateInitial &, const WorkListStateInitial &) = default;
};
struct WorkListStateLoading {
    friend bool operator==(const WorkListStateLoading &, const WorkListStateLoading &) = default;
};
struct WorkListStateLoaded {
    QList<Work> works;
    bool hasMore = false;
    std::optional<QString> nextCursor;
    bool isLoadingMore = false;
    bool isSelectMode = false;
    QStringList selectedIds; // in the order added; compared as a set

    // The selected ids are compared as sets, so order and duplicates do not matter: [a,b] equals
    // [b,a] and also [a,a,b].
    friend bool operator==(const WorkListStateLoaded &a, const WorkListStateLoaded &b)
    {
        return a.works == b.works && a.hasMore == b.hasMore && a.nextCursor == b.nextCursor
            && a.isLoadingMore == b.isLoadingMore && a.isSelectMode == b.isSelectMode
            && QSet<QString>(a.selectedIds.begin(), a.selectedIds.end())
                   == QSet<QString>(b.selectedIds.begin(), b.selectedIds.end());
    }
};
struct WorkListStateError {
    QString message;
    friend bool operator==(const WorkListStateError &, const WorkListStateError &) = default;
};

using WorkListState = std::variant<WorkListStateInitial, WorkListStateLoading, WorkListStateLoaded, WorkListStateError>;

// "WorkListState.initial()", "WorkListState.loaded(works: 3, hasMore: true, …)".
QString toString(const WorkListState &state);
