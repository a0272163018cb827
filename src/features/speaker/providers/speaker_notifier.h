#pragma once

#include "features/speaker/models/speaker.h"
#include "shared/core/provider_container.h"
#include "shared/providers/pager.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class WorkScope;
class SpeakerApiService;
template<typename T>
class Completer;

// The paging state of one category: the ids loaded so far (the voices live in the cache).
struct CategoryLoadState {
    QList<int> speakerIds;
    std::optional<QString> nextCursor;
    bool hasMore = true;
    bool isLoading = false;
    // Why the first page failed, while no page is held: an event to show until the next request,
    // which asks for the first page again.
    std::optional<QString> error;

    friend bool operator==(const CategoryLoadState &, const CategoryLoadState &) = default;
};

// The voice catalogue as the client knows it. Every voice seen is kept once in `speakers`, by id;
// the newest copy wins.
struct SpeakerState {
    QHash<int, Speaker> speakers;
    QList<SpeakerCategory> categories;
    QHash<QString, CategoryLoadState> categoryStates;
    bool isCategoriesLoading = false;
    std::optional<QString> categoriesError;

    bool isCategoriesLoaded() const { return !isCategoriesLoading && !categoriesError && !categories.isEmpty(); }
    std::optional<CategoryLoadState> getCategoryState(const QString &categoryId) const;
    // The cached voice of an id; null for an id not cached and for none.
    const Speaker *find(std::optional<int> id) const;
    // The cached voices of the category's list, in order; ids without a cached voice are skipped.
    QList<Speaker> getSpeakersForCategory(const QString &categoryId) const;

    friend bool operator==(const SpeakerState &, const SpeakerState &) = default;
};

// Holds the catalogue state for the whole run. No operation reports a failure to its caller: it
// ends in the state (categoriesError, a category put back) or in an empty answer. Each category
// pages on a Pager of its own, and `CategoryLoadState` shows its flags and cursor.
class SpeakerNotifier : public QObject {
    Q_OBJECT
public:
    // A page of one category's voices.
    using PageFetch = std::function<QCoro::Task<ApiResult<ListPage<Speaker>>>(QString categoryId,
                                                                              std::optional<QString> cursor)>;

    explicit SpeakerNotifier(SpeakerApiService &api, QObject *parent = nullptr);
    SpeakerNotifier(SpeakerApiService &api, PageFetch fetch, QObject *parent = nullptr);

    const SpeakerState &state() const { return m_state; }

    // Loads the categories unless they are loaded (no guard against a load in flight).
    QCoro::Task<> loadCategories();
    QCoro::Task<> refreshCategories();
    // The first page (refresh, or none loaded yet) or the next one; one request per category at a time.
    QCoro::Task<> loadSpeakers(QString categoryId, bool refresh = false);
    // Fetches every uncached id of 1 or more in one request; a failure is ignored.
    QCoro::Task<> preloadSpeakers(QList<int> ids);
    QCoro::Task<std::optional<Speaker>> getSpeaker(int speakerId);
    // The first voice of the first category, loading what is missing.
    // `asker`: the work that asks (an editor's page); once it has ended, the lookup takes no
    // further step (what it loaded so far stays in the catalogue).
    QCoro::Task<std::optional<Speaker>> getDefaultSpeaker(std::shared_ptr<WorkScope> asker = {});

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<> fetchCategories(bool logged);
    void setState(SpeakerState next);
    void cache(const QList<Speaker> &speakers);
    Pager<Speaker> &pagerFor(const QString &categoryId);
    // The category's entry as its pager has it, with `ids` when they changed; `failure` when a
    // request just failed.
    void syncCategory(const QString &categoryId, std::optional<QList<int>> ids, const QList<Speaker> &arrived,
                      const ApiError *failure = nullptr);

    SpeakerApiService &m_api;
    PageFetch m_fetch;
    SpeakerState m_state;
    std::map<QString, std::unique_ptr<Pager<Speaker>>> m_pagers;
    // Ids being fetched: later lookups of the same id wait for that answer.
    QHash<int, std::shared_ptr<Completer<bool>>> m_lookups;
};

// Kept for the run; never disposed when nothing watches it.
extern const Provider<SpeakerNotifier> speakerProvider;
