/*
 * Two list states for pages: LoadState holds a whole list, and PagedLoadState adds cursor paging.
 * Both name their case through Kind and are built by the static makers, which leave the other
 * cases' fields at their defaults.
 */
#pragma once

#include <QList>
#include <QString>

#include <optional>

// A list loaded at once: loading, loaded (possibly empty) or failed with a message.
template<typename T>
struct LoadState {
    enum class Kind { loading, loaded, error };
    Kind kind = Kind::loading;
    QList<T> items;  // loaded
    QString message; // error

    // Default members give kind loading, no items and an empty message.
    static LoadState loading() { return {}; }
    // The braces fill kind, items and message in field order, so the fields must keep that order.
    static LoadState loaded(QList<T> items) { return {Kind::loaded, std::move(items), {}}; }
    static LoadState error(QString message) { return {Kind::error, {}, std::move(message)}; }

    bool isLoading() const { return kind == Kind::loading; }
    bool isLoaded() const { return kind == Kind::loaded; }
    bool isError() const { return kind == Kind::error; }

    friend bool operator==(const LoadState &, const LoadState &) = default;
};

// A cursor-paged list: loading, loaded with its paging flags, or failed with a message.
template<typename T>
struct PagedLoadState {
    enum class Kind { loading, loaded, error };
    Kind kind = Kind::loading;
    QList<T> items;
    bool isLoadingMore = false;
    bool hasMore = false;
    std::optional<QString> nextCursor;
    QString message;

    static PagedLoadState loading() { return {}; }
    static PagedLoadState loaded(QList<T> items, std::optional<QString> cursor, bool isLoadingMore = false)
    {
        PagedLoadState s;
        s.kind = Kind::loaded;
        s.items = std::move(items);
        // hasMore is derived, never passed in: any cursor that is present means another page, and
        // no cursor means the end.
        s.hasMore = cursor.has_value();
        s.nextCursor = std::move(cursor);
        s.isLoadingMore = isLoadingMore;
        return s;
    }
    // An error keeps no items, cursor or paging flags; all of them stay at their defaults.
    static PagedLoadState error(QString message)
    {
        PagedLoadState s;
        s.kind = Kind::error;
        s.message = std::move(message);
        return s;
    }

    bool isLoading() const { return kind == Kind::loading; }
    bool isLoaded() const { return kind == Kind::loaded; }
    bool isError() const { return kind == Kind::error; }

    // Equality compares every field, the cursor and both flags included.
    friend bool operator==(const PagedLoadState &, const PagedLoadState &) = default;
};
