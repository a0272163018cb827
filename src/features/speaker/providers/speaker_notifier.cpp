/*
 * Keeps the voice catalogue in one SpeakerState value and replaces it whole through setState,
 * which emits stateChanged only when the new value differs. Categories come from fetchCategories.
 * Each category's voices page through a Pager created on first use in pagerFor, whose hooks fold
 * every start, page and failure into the state through syncCategory. Single voices are fetched by
 * getSpeaker and preloadSpeakers, which share m_lookups, so a second request for an id already in
 * flight waits on the first one's Completer instead of asking again. Every coroutine checks a
 * QPointer to itself after an await, since the notifier may be gone when the answer arrives.
 */
#include "features/speaker/providers/speaker_notifier.h"

#include "features/speaker/services/speaker_api_service.h"
#include "shared/core/work_scope.h"
#include "shared/core/completer.h"
#include "utils/logger.h"

#include <QPointer>

// The notifier is built on the service the container holds for speakerApiServiceProvider.
const Provider<SpeakerNotifier> speakerProvider{"speakerProvider", [](ProviderContainer &c) {
    return std::make_shared<SpeakerNotifier>(c.read(speakerApiServiceProvider));
}};

std::optional<CategoryLoadState> SpeakerState::getCategoryState(const QString &categoryId) const
{
    const auto it = categoryStates.constFind(categoryId);
    if (it == categoryStates.cend())
        return std::nullopt;
    return *it;
}

// An empty optional takes the cend path, so both an uncached id and no id give null.
const Speaker *SpeakerState::find(std::optional<int> id) const
{
    const auto it = id ? speakers.constFind(*id) : speakers.cend();
    return it == speakers.cend() ? nullptr : &*it;
}

// An unknown category gives an empty list; e.g. ids [3, 7] with only 7 cached give just voice 7.
QList<Speaker> SpeakerState::getSpeakersForCategory(const QString &categoryId) const
{
    QList<Speaker> out;
    const auto it = categoryStates.constFind(categoryId);
    if (it == categoryStates.cend())
        return out;
    for (const int id : it->speakerIds) {
        const auto speaker = speakers.constFind(id);
        if (speaker != speakers.cend())
            out.append(*speaker);
    }
    return out;
}

// The default fetch asks the service for one page of the category, defaultPageSize voices with no
// ids, and turns the response into a ListPage with dataPageOf; the other constructor takes any
// fetch instead.
SpeakerNotifier::SpeakerNotifier(SpeakerApiService &api, QObject *parent)
    : SpeakerNotifier(
          api,
          [service = &api](QString categoryId, std::optional<QString> cursor) {
              return dataPageOf(
                  service->getSpeakers(std::move(categoryId), {}, std::move(cursor), SpeakerApiService::defaultPageSize));
          },
          parent)
{
}

SpeakerNotifier::SpeakerNotifier(SpeakerApiService &api, PageFetch fetch, QObject *parent)
    : QObject(parent), m_api(api), m_fetch(std::move(fetch))
{
}

void SpeakerNotifier::setState(SpeakerState next)
{
    // Equal states are dropped, so listeners never get a stateChanged that changed nothing; this
    // rests on SpeakerState's defaulted ==.
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

void SpeakerNotifier::cache(const QList<Speaker> &speakers)
{
    // Works on a copy; each voice overwrites any cached voice with the same id.
    SpeakerState next = m_state;
    for (const Speaker &speaker : speakers)
        next.speakers.insert(speaker.id, speaker);
    setState(std::move(next));
}

QCoro::Task<> SpeakerNotifier::loadCategories()
{
    // isCategoriesLoaded is false while loading, after an error and with an empty list, so in each
    // of those cases the call fetches again, even when a load is already running.
    if (m_state.isCategoriesLoaded()) {
        appLog().d(QStringLiteral("[SpeakerNotifier] Categories already loaded, skipping"));
        co_return;
    }
    appLog().d(QStringLiteral("[SpeakerNotifier] loadCategories() - calling API..."));
    co_await fetchCategories(true);
}

QCoro::Task<> SpeakerNotifier::refreshCategories()
{
    co_await fetchCategories(false);
}

QCoro::Task<> SpeakerNotifier::fetchCategories(bool logged)
{
    // The loading flag and the cleared error are published before the request, so watchers see the
    // load start.
    SpeakerState loading = m_state;
    loading.isCategoriesLoading = true;
    loading.categoriesError.reset();
    setState(std::move(loading));

    // If the notifier is destroyed during the await, the coroutine returns without touching its
    // members.
    QPointer<SpeakerNotifier> self(this);
    const ApiResult<QList<SpeakerCategory>> result = co_await m_api.getCategories();
    if (!self)
        co_return;
    // Copied after the await, not before, so changes made while waiting, such as pages and cached
    // voices, are kept.
    SpeakerState next = m_state;
    next.isCategoriesLoading = false;
    // On failure the categories held before stay as they were; only the error is set.
    if (result.isErr()) {
        const QString text = result.error().text();
        if (logged)
            appLog().e(QStringLiteral("[SpeakerNotifier] loadCategories() - failed: ") + text);
        next.categoriesError = text;
    } else {
        next.categories = result.value();
        if (logged)
            appLog().d(QStringLiteral("[SpeakerNotifier] loadCategories() - got %1 categories")
                           .arg(result.value().size()));
    }
    setState(std::move(next));
}

Pager<Speaker> &SpeakerNotifier::pagerFor(const QString &categoryId)
{
    // operator[] adds an empty slot for a new category, filled once below; later calls reuse the
    // same pager, so its cursor and flags survive between calls.
    std::unique_ptr<Pager<Speaker>> &pager = m_pagers[categoryId];
    if (!pager) {
        Pager<Speaker>::Hooks hooks;
        // A start changes no ids and brings no voices; it only updates the loading flags.
        hooks.started = [this, categoryId](PageRequest) { syncCategory(categoryId, std::nullopt, {}); };
        // A first page replaces the category's ids with this page's ids, in page order.
        hooks.replace = [this, categoryId](QList<Speaker> &&page) {
            QList<int> ids;
            for (const Speaker &speaker : std::as_const(page))
                ids.append(speaker.id);
            syncCategory(categoryId, std::move(ids), page);
        };
        hooks.append = [this, categoryId](QList<Speaker> &&page) {
            // A later page adds its ids after those the state holds when the page arrives.
            QList<int> ids = m_state.categoryStates.value(categoryId).speakerIds;
            for (const Speaker &speaker : std::as_const(page))
                ids.append(speaker.id);
            syncCategory(categoryId, std::move(ids), page);
        };
        // A failure changes no ids; a first page that failed with none held shows as the entry's error.
        hooks.failed = [this, categoryId](const ApiError &error, PageRequest) {
            syncCategory(categoryId, std::nullopt, {}, &error);
        };
        pager = std::make_unique<Pager<Speaker>>(this, std::move(hooks));
    }
    return *pager;
}

void SpeakerNotifier::syncCategory(const QString &categoryId, std::optional<QList<int>> ids,
                                   const QList<Speaker> &arrived, const ApiError *failure)
{
    // The pager exists here: only the hooks of a pager stored under this id call syncCategory.
    const Pager<Speaker> &pager = *m_pagers.at(categoryId);
    // Merged into the state as it is now: other categories and the cache may have moved on.
    SpeakerState next = m_state;
    for (const Speaker &speaker : arrived)
        next.speakers.insert(speaker.id, speaker);
    CategoryLoadState entry = next.categoryStates.value(categoryId);
    if (ids)
        entry.speakerIds = std::move(*ids);
    // The flags are read from the pager as it stands when the hook runs, e.g. true from the
    // started hook and false once a page or failure has arrived.
    entry.isLoading = pager.isLoadingFirst() || pager.isLoadingMore();
    // Cursor and hasMore are copied only once a page is held; before that the entry keeps its
    // defaults, hasMore true and no cursor.
    if (pager.hasPage()) {
        entry.nextCursor = pager.cursor();
        entry.hasMore = pager.hasMore();
    }
    // The error is set only for a failure while no page is held, and any other sync clears it;
    // e.g. a failed second page leaves no error and the ids unchanged.
    entry.error = failure && !pager.hasPage() ? std::optional<QString>(failure->text()) : std::nullopt;
    next.categoryStates.insert(categoryId, entry);
    setState(std::move(next));
}

QCoro::Task<> SpeakerNotifier::loadSpeakers(QString categoryId, bool refresh)
{
    Pager<Speaker> &pager = pagerFor(categoryId);
    // One page request per category at a time.
    if (pager.isLoadingFirst() || pager.isLoadingMore())
        co_return;
    // With refresh, or with no page yet, the pager starts over with a fetch bound to this
    // category; otherwise it asks for the page after the held cursor.
    if (refresh || !pager.hasPage()) {
        // The init-capture copies m_fetch, so the bound fetch holds its own copy of the function.
        Pager<Speaker>::Fetch page = [fetch = m_fetch, categoryId](std::optional<QString> cursor) {
            return fetch(categoryId, std::move(cursor));
        };
        QCoro::Task<PageOutcome> loading = pager.loadFirst(std::move(page), PageRequest::refresh);
        co_await loading;
    } else {
        QCoro::Task<PageOutcome> loading = pager.loadMore();
        co_await loading;
    }
}

QCoro::Task<> SpeakerNotifier::preloadSpeakers(QList<int> ids)
{
    QList<int> missing;
    QList<std::shared_ptr<Completer<bool>>> joined;
    for (const int id : ids) {
        // Ids below 1, ids already cached and repeats within the list are skipped; e.g. [0, 5, 5,
        // 9] with 9 cached and nothing in flight leaves missing [5].
        if (id < 1 || m_state.speakers.contains(id) || missing.contains(id))
            continue;
        // An id already being fetched is joined, not asked for again.
        if (const auto running = m_lookups.constFind(id); running != m_lookups.cend()) {
            if (!joined.contains(*running))
                joined.append(*running);
            continue;
        }
        missing.append(id);
    }
    QPointer<SpeakerNotifier> self(this);
    if (!missing.isEmpty()) {
        // One Completer stands for the whole batch: each missing id points at it, so a getSpeaker
        // for any of them waits for this request.
        const auto done = Completer<bool>::create();
        for (const int id : std::as_const(missing))
            m_lookups.insert(id, done);
        QCoro::Task<ApiResult<SpeakerListResponse>> fetching =
            m_api.getSpeakers(std::nullopt, missing, std::nullopt, int(missing.size()));
        const ApiResult<SpeakerListResponse> result = co_await fetching;
        // If the notifier is gone, m_lookups and the cache are not touched, but done is still
        // completed so the waiters resume.
        if (self) {
            for (const int id : std::as_const(missing))
                m_lookups.remove(id);
            if (result.isOk())
                cache(result.value().data);
        }
        // Waiters learn only whether the request succeeded; they read the voice from the cache
        // themselves.
        done->complete(result.isOk());
    }
    // The joined requests are awaited after this batch, one after another, and their outcome is
    // not checked.
    for (const std::shared_ptr<Completer<bool>> &other : std::as_const(joined)) {
        QCoro::Task<bool> waiting = other->wait();
        co_await waiting;
    }
}

QCoro::Task<std::optional<Speaker>> SpeakerNotifier::getSpeaker(int speakerId)
{
    // Ids below 1 are answered empty without a request.
    if (speakerId < 1)
        co_return std::nullopt;
    if (const auto it = m_state.speakers.constFind(speakerId); it != m_state.speakers.cend())
        co_return *it;
    QPointer<SpeakerNotifier> self(this);
    // Another request for this id is running, from preloadSpeakers or another getSpeaker: wait for
    // it, then read the cache; a failed request leaves the voice uncached, so the answer is empty.
    if (const auto running = m_lookups.constFind(speakerId); running != m_lookups.cend()) {
        const std::shared_ptr<Completer<bool>> joined = *running;
        QCoro::Task<bool> waiting = joined->wait();
        co_await waiting;
        if (!self)
            co_return std::nullopt;
        const auto it = m_state.speakers.constFind(speakerId);
        co_return it != m_state.speakers.cend() ? std::optional<Speaker>(*it) : std::nullopt;
    }
    // Registered before the await, so lookups of the same id that start meanwhile join this one.
    const auto done = Completer<bool>::create();
    m_lookups.insert(speakerId, done);
    QCoro::Task<ApiResult<Speaker>> fetching = m_api.getSpeakerDetail(speakerId);
    const ApiResult<Speaker> result = co_await fetching;
    if (self) {
        m_lookups.remove(speakerId);
        if (result.isOk()) {
            SpeakerState next = m_state;
            next.speakers.insert(speakerId, result.value());
            setState(std::move(next));
        }
    }
    // Completed even when the notifier is gone, so joined lookups resume; the caller still gets
    // the fetched voice in that case.
    done->complete(result.isOk());
    if (result.isErr())
        co_return std::nullopt;
    co_return result.value();
}

QCoro::Task<std::optional<Speaker>> SpeakerNotifier::getDefaultSpeaker(std::shared_ptr<WorkScope> asker)
{
    // With no asker given this is always false, so the lookup then stops only when the notifier is
    // gone.
    const auto askerEnded = [&asker] { return asker && asker->isEnded(); };
    appLog().d(QStringLiteral("[SpeakerNotifier] getDefaultSpeaker() called"));
    QPointer<SpeakerNotifier> self(this);
    // Categories are fetched only when not loaded; if the fetch fails and no categories were held,
    // the empty check below answers none.
    if (!m_state.isCategoriesLoaded()) {
        appLog().d(QStringLiteral("[SpeakerNotifier] Loading categories..."));
        co_await loadCategories();
        if (!self || askerEnded())
            co_return std::nullopt;
    }
    if (m_state.categories.isEmpty()) {
        appLog().w(QStringLiteral("[SpeakerNotifier] No categories found"));
        co_return std::nullopt;
    }
    const SpeakerCategory first = m_state.categories.first();
    appLog().d(QStringLiteral("[SpeakerNotifier] First category: %1 (%2)").arg(first.name, first.id));
    const std::optional<CategoryLoadState> entry = m_state.getCategoryState(first.id);
    // The first page is asked for only when the first category has no ids yet; if a request for it
    // is already running, loadSpeakers returns at once and the check below may still find no ids.
    if (!entry || entry->speakerIds.isEmpty()) {
        appLog().d(QStringLiteral("[SpeakerNotifier] Loading speakers for category %1...").arg(first.id));
        co_await loadSpeakers(first.id);
        if (!self || askerEnded())
            co_return std::nullopt;
    }
    const std::optional<CategoryLoadState> loaded = m_state.getCategoryState(first.id);
    if (loaded && !loaded->speakerIds.isEmpty()) {
        // The default is the voice of the category's first id, provided that voice is in the
        // cache.
        const auto it = m_state.speakers.constFind(loaded->speakerIds.first());
        if (it != m_state.speakers.cend()) {
            appLog().d(QStringLiteral("[SpeakerNotifier] Default speaker: %1 (%2)").arg(it->name).arg(it->id));
            co_return *it;
        }
    }
    appLog().w(QStringLiteral("[SpeakerNotifier] No speakers found in category ") + first.id);
    co_return std::nullopt;
}
