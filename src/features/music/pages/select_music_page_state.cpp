/*
 * Drives the music picker page. When attached, it reads the remembered tab and scroll state, the
 * categories, the featured catalogue with its search, the user's uploads and the sign-in state
 * from the provider container. It turns their states into view codes, row models and signals for
 * the views. MusicTrackModel holds plain rows and applies each new list as an append, a single
 * removal or a reset. MusicTrackList binds one model to either a category holder or the featured
 * search. Every holder change funnels into follow, and sign-in changes go through followAuth.
 * Choosing a track, removing the music or going back closes the page with a SelectMusicResult or
 * with nothing.
 */
#include "features/music/pages/select_music_page_state.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/dubbing/models/select_music_result.h"
#include "features/music/providers/music_catalogue.h"
#include "features/music/providers/user_music_notifier.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "shared/services/dialog_service.h"
#include "shared/services/music_player.h"
#include "shared/services/toaster.h"

#include <algorithm>

namespace {
template<typename Track>
QList<MusicTrackRow> musicRowsOf(const QList<Track> &tracks)
{
    QList<MusicTrackRow> rows;
    rows.reserve(tracks.size());
    for (const Track &track : tracks)
        rows.append({track.id, track.name, track.audioUrl});
    return rows;
}

// A task that is already finished, for the cases with nothing to do.
QCoro::Task<> musicPickerNothing()
{
    co_return;
}
} // namespace

// ---- rows ----

void MusicTrackModel::sync(const QList<MusicTrackRow> &rows)
{
    // Equal rows change nothing, so views keep their position and delegates.
    if (rows == m_rows)
        return;
    const qsizetype had = m_rows.size();
    // When the old rows are an unchanged prefix, only the tail is announced: 20 rows growing to 40
    // inserts rows 20 to 39, as a next page does.
    if (had > 0 && rows.size() > had && std::equal(m_rows.cbegin(), m_rows.cend(), rows.cbegin())) {
        beginInsertRows({}, int(had), int(rows.size()) - 1);
        m_rows = rows;
        endInsertRows();
        return;
    }
    if (rows.size() + 1 == had) {
        // One track gone and the rest in order: a deletion, shown as a removal.
        qsizetype gone = 0;
        // gone is the first index where the lists differ, and the rest must match the old rows
        // shifted by one; for old a,b,c,d and new a,c,d, gone is 1 and b is removed.
        while (gone < rows.size() && rows.at(gone) == m_rows.at(gone))
            ++gone;
        if (std::equal(rows.cbegin() + gone, rows.cend(), m_rows.cbegin() + gone + 1)) {
            beginRemoveRows({}, int(gone), int(gone));
            m_rows.removeAt(gone);
            endRemoveRows();
            return;
        }
    }
    // Any other change resets the whole model.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

std::optional<MusicTrackRow> MusicTrackModel::rowAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return std::nullopt;
    return m_rows.at(row);
}

bool MusicTrackModel::removeId(const QString &id)
{
    // Removes the first row with that id; returns false when no row has it.
    const auto it = std::find_if(m_rows.cbegin(), m_rows.cend(), [&id](const MusicTrackRow &r) { return r.id == id; });
    if (it == m_rows.cend())
        return false;
    const int row = int(it - m_rows.cbegin());
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    return true;
}

int MusicTrackModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MusicTrackModel::data(const QModelIndex &index, int role) const
{
    // An index past the end, such as a stale one after a removal, reads as nothing.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const MusicTrackRow &row = m_rows.at(index.row());
    switch (role) {
    case IdRole: return row.id;
    case NameRole: return row.name;
    case AudioUrlRole: return row.audioUrl;
    default: return {};
    }
}

QHash<int, QByteArray> MusicTrackModel::roleNames() const
{
    // The names by which views read the roles; the id is exposed as trackId.
    return {{IdRole, "trackId"}, {NameRole, "name"}, {AudioUrlRole, "audioUrl"}};
}

// ---- a featured list ----

void MusicTrackList::bindCategory(std::shared_ptr<BgmForCategory> holder)
{
    // One source is followed at a time, so the old connection is dropped first; follow prefers the
    // category whenever one is set.
    disconnect(m_connection);
    m_category = std::move(holder);
    m_connection = connect(m_category.get(), &BgmForCategory::stateChanged, this, &MusicTrackList::follow);
    follow();
}

void MusicTrackList::bindSearch(FeaturedMusicUi *ui)
{
    disconnect(m_connection);
    m_search = ui;
    m_connection = connect(ui, &FeaturedMusicUi::stateChanged, this, &MusicTrackList::follow);
    follow();
}

void MusicTrackList::follow()
{
    // With no source bound, the view stays Loading.
    int view = Loading;
    QString errorText;
    bool loadingMore = false;
    bool hasMore = false;
    if (m_category) {
        const BgmListState &state = m_category->state();
        if (state.isLoaded()) {
            // Rows are synced only while loaded, so during a reload or after an error the model
            // keeps its previous rows.
            m_model.sync(musicRowsOf(state.items));
            view = state.items.isEmpty() ? Empty : List;
            loadingMore = state.isLoadingMore;
            hasMore = state.hasMore;
        } else {
            view = state.isError() ? Error : Loading;
            errorText = state.message;
        }
    } else if (m_search) {
        const FeaturedMusicUiState &state = m_search->state();
        m_model.sync(musicRowsOf(state.search.results));
        // Results show as soon as there are any; with none, the view is Loading while a search
        // runs and Empty otherwise.
        view = !state.search.results.isEmpty() ? List : state.search.isLoading ? Loading : Empty;
        loadingMore = state.search.isLoadingMore;
        hasMore = state.search.hasMore;
    }
    // changed fires only when one of these four fields moved; row changes reach views through the
    // model's own signals.
    if (view == m_view && errorText == m_errorText && loadingMore == m_isLoadingMore && hasMore == m_hasMore)
        return;
    m_view = view;
    m_errorText = errorText;
    m_isLoadingMore = loadingMore;
    m_hasMore = hasMore;
    Q_EMIT changed();
}

QCoro::Task<> MusicTrackList::refresh()
{
    // The search has no refresh of its own.
    if (m_category)
        return m_category->refresh();
    return musicPickerNothing();
}

QCoro::Task<> MusicTrackList::loadMore()
{
    if (m_category)
        return m_category->loadMore();
    if (m_search)
        return m_search->loadMoreSearch();
    return musicPickerNothing();
}

void MusicTrackList::retry()
{
    refresh();
}

// ---- the page ----

SelectMusicPageState::SelectMusicPageState(QObject *parent) : RoutedPageState(parent) {}

SelectMusicPageState::~SelectMusicPageState() = default;

void SelectMusicPageState::onAttached()
{
    ProviderContainer &c = *container();
    m_ui = c.handle(selectMusicUiStateProvider);
    // The remembered tab sets both the starting tab and the pager position, which drive
    // stripOpacity and currentTab from the start.
    const SelectMusicUiState remembered = m_ui->state();
    m_initialTab = remembered.mainTabIndex;
    m_position = remembered.mainTabIndex;
    m_categories = c.handle(bgmCategoriesProvider);
    // A failure or a refusal shown at an earlier opening is not kept (a sign-in since, made
    // anywhere, or the service back): this opening asks again.
    m_categories->use();
    m_featured = c.handle(featuredMusicUiProvider);
    m_user = c.handle(userMusicProvider);
    m_auth = c.handle(authProvider);
    m_lastSignedIn = signedIn();
    // A saved featured offset is tied to the category selected when it was saved;
    // m_restoreCategory records that category.
    if (remembered.featuredScrollOffset > 0) {
        m_featuredRestore = remembered.featuredScrollOffset;
        m_restoreCategory = m_featured->state().selectedCategoryId;
    }
    // The search list follows the featured holder for the whole life of the page.
    m_search.bindSearch(m_featured.get());
    connect(m_categories.get(), &BgmCategories::stateChanged, this, &SelectMusicPageState::follow);
    connect(m_featured.get(), &FeaturedMusicUi::stateChanged, this, &SelectMusicPageState::follow);
    connect(m_user.get(), &UserMusicNotifier::stateChanged, this, &SelectMusicPageState::follow);
    connect(m_auth.get(), &AuthNotifier::stateChanged, stay()->context(), [this] { followAuth(); });
    // One pass before any request, so the views start from the holders' current state.
    follow();

    // A search left over from an earlier opening is dropped.
    m_featured->clearSearch();
    // Uploads load here only when the page opens on that tab; otherwise setPagePosition loads them
    // when the tab is reached.
    if (m_initialTab == 1 && signedIn())
        m_user->load();
    const double userOffset = remembered.userScrollOffset;
    if (userOffset > 0) {
        // The user list is scrolled back after kUserOffsetDelay; the timer deletes itself after
        // its timeout.
        ClockTimer *timer = c.read(clockProvider).startTimer(kUserOffsetDelay, false, this);
        connect(timer, &ClockTimer::timeout, this, [this, timer, userOffset] {
            timer->deleteLater();
            Q_EMIT restoreUserOffset(userOffset);
        });
        // A page left before the list is laid out jumps no list.
        scope()->onEnd(timer, [timer] { delete timer; });
    }
}

void SelectMusicPageState::onLeft()
{
    // Leaving the page stops any preview.
    stopMusic();
}

void SelectMusicPageState::stopMusic()
{
    // Without a container, there is nothing to stop.
    if (ProviderContainer *c = container())
        c->read(musicPlayerProvider).stop();
}

bool SelectMusicPageState::signedIn() const
{
    return m_auth && m_auth->isAuthenticated();
}

void SelectMusicPageState::followAuth()
{
    const bool now = signedIn();
    // The last state is stored before the early return, so each change is handled once.
    const bool before = m_lastSignedIn;
    m_lastSignedIn = now;
    if (now == before)
        return;
    if (!now) {
        // Covered (上传本地音乐 over it), it closes once it is on top again.
        closeWhenOnTop();
        return;
    }
    // A sign-in: everything the account may see differently is loaded again.
    ProviderContainer &c = *container();
    // Invalidating first makes the reads below build fresh holders; each open list is rebound to
    // its new holder, so views keep the same MusicTrackList objects.
    c.invalidate(bgmForCategoryProvider);
    for (auto it = m_lists.cbegin(); it != m_lists.cend(); ++it)
        it.value()->bindCategory(c.read(bgmForCategoryProvider, it.key()));
    m_categories->refresh();
    m_user->load();
    follow();
}

void SelectMusicPageState::follow()
{
    if (!m_categories)
        return;
    const BgmCategoriesState &categories = m_categories->state();
    // Categories count only while loaded; while loading or after an error the list is empty, which
    // clears the strip.
    const QList<BgmCategory> list = categories.load.isLoaded() ? categories.load.items : QList<BgmCategory>();
    // categoriesChanged fires only when the list really differs, and m_categoryItems mirrors it as
    // id and name maps for the view.
    if (list != m_categoryList) {
        m_categoryList = list;
        m_categoryItems.clear();
        for (const BgmCategory &category : list)
            m_categoryItems.append(
                QVariantMap{{QStringLiteral("id"), category.id}, {QStringLiteral("name"), category.categoryName}});
        Q_EMIT categoriesChanged();
    }
    // With categories loaded but none selected, the featured holder picks the first; a pending
    // offset with no category noted is then tied to that pick.
    if (featuredView() == Selecting) {
        m_featured->initializeWithFirstCategory(m_categoryList);
        if (m_featuredRestore && !m_restoreCategory)
            m_restoreCategory = m_featured->state().selectedCategoryId;
    }
    m_userRows.sync(musicRowsOf(m_user->state().bgmList));
    Q_EMIT changed();
}

double SelectMusicPageState::stripOpacity() const
{
    // Position 0 gives 1, position 1 gives 0, and mid-swipe 0.3 gives 0.7.
    return std::clamp(1.0 - m_position, 0.0, 1.0);
}

bool SelectMusicPageState::placeholderShown() const
{
    if (!m_user || !m_categories)
        return false;
    // On the uploads tab, the placeholder covers sign-out and refused requests; on the featured
    // tab it shows only when the category load failed with an auth error.
    if (currentTab() == 1)
        return m_user->state().isAuthError || !signedIn();
    const BgmCategoriesState &categories = m_categories->state();
    return categories.load.isError() && categories.isAuthError;
}

bool SelectMusicPageState::chromeShown() const
{
    return !placeholderShown();
}

int SelectMusicPageState::selectedIndex() const
{
    if (!m_featured || !m_featured->state().selectedCategoryId)
        return -1;
    const QString &id = *m_featured->state().selectedCategoryId;
    for (qsizetype i = 0; i < m_categoryList.size(); ++i) {
        if (m_categoryList.at(i).id == id)
            return int(i);
    }
    return -1;
}

int SelectMusicPageState::featuredView() const
{
    // Checked in order: an active search wins, then the categories' load state, then whether a
    // category is selected.
    if (!m_featured || !m_categories)
        return CategoriesLoading;
    if (m_featured->state().search.isSearching)
        return Searching;
    const BgmCategoriesState &categories = m_categories->state();
    if (categories.load.isLoading())
        return CategoriesLoading;
    if (categories.load.isError())
        return categories.isAuthError ? SignInNeeded : CategoriesError;
    if (categories.load.items.isEmpty())
        return NoCategories;
    if (!m_featured->state().selectedCategoryId)
        return Selecting;
    return Pager;
}

QString SelectMusicPageState::featuredError() const
{
    return m_categories ? m_categories->state().load.message : QString();
}

int SelectMusicPageState::userView() const
{
    if (!m_user)
        return UserLoading;
    const UserMusicState &state = m_user->state();
    // Loading shows only when there are no rows; a reload with rows keeps the list.
    if (state.isLoading && state.bgmList.isEmpty())
        return UserLoading;
    // An auth problem outranks both errors and emptiness.
    if (state.isAuthError || !signedIn())
        return UserSignInNeeded;
    if (state.error && state.bgmList.isEmpty())
        return UserError;
    // An empty list with a keyword means the search found nothing.
    if (state.bgmList.isEmpty())
        return state.keyword.isEmpty() ? UserEmpty : UserNoResults;
    return UserList;
}

QString SelectMusicPageState::userError() const
{
    return m_user ? m_user->state().error.value_or(QString()) : QString();
}

bool SelectMusicPageState::userLoadingMore() const
{
    return m_user && m_user->state().isLoadingMore;
}

bool SelectMusicPageState::userHasMore() const
{
    // More pages exist exactly when a next cursor is held.
    return m_user && m_user->state().nextCursor.has_value();
}

bool SelectMusicPageState::userFooterShown() const
{
    // The footer shows at the end of the list (no cursor) or while the next page loads.
    return m_user && (!m_user->state().nextCursor || m_user->state().isLoadingMore);
}

void SelectMusicPageState::setPagerMoving(bool moving)
{
    // Repeats of the same value emit nothing.
    if (moving == m_pagerMoving)
        return;
    m_pagerMoving = moving;
    Q_EMIT pageChanged();
}

QObject *SelectMusicPageState::categoryList(const QString &categoryId)
{
    // Each category gets one list for the page's life; later calls return the same object.
    if (MusicTrackList *list = m_lists.value(categoryId))
        return list;
    ProviderContainer *c = container();
    // A view still on screen while the page leaves starts no new list of it.
    if (!c || categoryId.isEmpty() || scope()->isEnded())
        return nullptr;
    std::shared_ptr<BgmForCategory> holder = c->read(bgmForCategoryProvider, categoryId);
    // The list is kept from one opening to the next, but not a failure shown at an earlier one.
    holder->use();
    // Parented to the page, so the list is deleted with it.
    auto *list = new MusicTrackList(this);
    list->bindCategory(std::move(holder));
    m_lists.insert(categoryId, list);
    return list;
}

double SelectMusicPageState::stripTarget(int index, double viewWidth, double maxExtent)
{
    // Centres the tab in the view, then clamps to the scroll range; with tab width 80, index 5 and
    // view 320, this gives 400 − 160 + 40 = 280, and a negative maxExtent clamps everything to 0.
    const double target = index * kStripTabWidth - viewWidth / 2 + kStripTabWidth / 2;
    return std::clamp(target, 0.0, std::max(0.0, maxExtent));
}

void SelectMusicPageState::setPagePosition(double position)
{
    if (!m_ui || scope()->isEnded())
        return;
    // pageChanged fires on any move; changed fires only when the move crosses into another tab.
    if (position != m_position) {
        const int tabBefore = currentTab();
        m_position = position;
        Q_EMIT pageChanged();
        if (tabBefore != currentTab())
            Q_EMIT changed();
    }
    // Only whole positions, where the pager has settled on a tab, are remembered and may start a
    // load.
    if (position != std::round(position))
        return;
    const int tab = int(position);
    const int remembered = m_ui->state().mainTabIndex;
    m_ui->setMainTabIndex(tab);
    const UserMusicState &user = m_user->state();
    // Uploads load on arrival only when coming from another tab while signed in, with no rows
    // shown and no load running.
    if (tab == 1 && remembered != 1 && signedIn() && user.bgmList.isEmpty() && !user.isLoading)
        m_user->load();
}

void SelectMusicPageState::tapSegment(int tab)
{
    if (!m_ui || scope()->isEnded())
        return;
    // The current tab's search is cleared before the switch, so its keyword is not carried over.
    clearSearch();
    Q_EMIT animateToTab(tab);
}

void SelectMusicPageState::setSearchText(const QString &text)
{
    if (!m_ui || scope()->isEnded())
        return;
    m_searchText = text;
    Q_EMIT searchChanged();
    // The text goes to the search of whichever tab is current.
    if (currentTab() == 1)
        m_user->search(text);
    else
        m_featured->setSearchKeyword(text);
}

void SelectMusicPageState::clearSearch()
{
    if (!m_ui || scope()->isEnded())
        return;
    const bool hadText = !m_searchText.trimmed().isEmpty();
    m_searchText.clear();
    Q_EMIT searchFieldCleared();
    if (currentTab() == 1)
        m_user->clearSearch();
    else
        m_featured->clearSearch();
    // The scope is checked again after the clear calls above; searchChanged fires only if there
    // was text.
    if (hadText && !scope()->isEnded())
        Q_EMIT searchChanged();
}

void SelectMusicPageState::tapCategory(const QString &categoryId)
{
    if (!m_ui || scope()->isEnded())
        return;
    m_featured->selectCategory(categoryId);
    const int index = selectedIndex();
    // An id that is not in the loaded list moves nothing.
    if (index < 0)
        return;
    Q_EMIT centreStrip(index);
    Q_EMIT moveCategoryPager(index);
}

void SelectMusicPageState::categorySwiped(int index)
{
    // Ignored while m_pagerMoving is set and for indexes outside the category list.
    if (!m_ui || scope()->isEnded() || m_pagerMoving || index < 0 || index >= m_categoryList.size())
        return;
    m_featured->selectCategory(m_categoryList.at(index).id);
    Q_EMIT centreStrip(index);
}

void SelectMusicPageState::retryCategories()
{
    if (m_ui && !scope()->isEnded())
        m_categories->refresh();
}

void SelectMusicPageState::retryUser()
{
    if (m_ui && !scope()->isEnded())
        m_user->load();
}

void SelectMusicPageState::popWith(const QString &name, const QString &audioUrl)
{
    // removeMusic passes an empty name and url through here.
    close(QVariant::fromValue(SelectMusicResult{name, audioUrl}));
}

void SelectMusicPageState::chooseFeatured(const QString &categoryId, int row)
{
    // Only rows of a list this page created can be chosen.
    MusicTrackList *list = m_lists.value(categoryId);
    if (!list)
        return;
    if (const std::optional<MusicTrackRow> track = list->model().rowAt(row))
        popWith(track->name, track->audioUrl);
}

void SelectMusicPageState::chooseSearched(int row)
{
    if (const std::optional<MusicTrackRow> track = m_search.model().rowAt(row))
        popWith(track->name, track->audioUrl);
}

void SelectMusicPageState::chooseUser(int row)
{
    if (const std::optional<MusicTrackRow> track = m_userRows.rowAt(row))
        popWith(track->name, track->audioUrl);
}

void SelectMusicPageState::removeMusic()
{
    popWith(QString(), QString());
}

void SelectMusicPageState::back()
{
    close();
}

void SelectMusicPageState::openUpload()
{
    upload();
}

QCoro::Task<> SelectMusicPageState::upload()
{
    // Ignored unless this page is on top.
    if (!isOnTop())
        co_return;
    const std::shared_ptr<UserMusicNotifier> user = m_user;
    const QString route = QStringLiteral("uploadMusic");
    QCoro::Task<QVariant> uploading = router()->pushNamed(route);
    // An empty answer ends the task without a refresh.
    const std::optional<QVariant> answer = co_await within(scope(), std::move(uploading));
    if (!answer)
        co_return;
    // Only an answer of true refreshes the uploads.
    if (answer->metaType() == QMetaType::fromType<bool>() && answer->toBool())
        user->refresh();
}

void SelectMusicPageState::askDelete(int row)
{
    if (const std::optional<MusicTrackRow> track = m_userRows.rowAt(row))
        deleteTrack(track->id, track->name);
}

QCoro::Task<> SelectMusicPageState::deleteTrack(QString id, QString name)
{
    ProviderContainer *c = container();
    if (!c || !m_user)
        co_return;
    const WorkScopePtr page = scope();
    ConfirmDialogArgs args;
    args.content = QStringLiteral("是否删除") + name;
    args.confirmText = QStringLiteral("是");
    args.secondaryText = QStringLiteral("否");
    QCoro::Task<std::optional<bool>> asking = c->read(dialogServiceProvider).showConfirm(args);
    // An empty outer value ends the task; an inner value other than true cancels the delete.
    const std::optional<std::optional<bool>> answer = co_await within(page, std::move(asking));
    if (!answer)
        co_return;
    if (*answer != std::optional<bool>(true))
        co_return;
    // The preview falls silent before the request goes out.
    QCoro::Task<> stopping = c->read(musicPlayerProvider).stop();
    // If the stop did not finish within the page's scope, no delete is sent.
    if (!co_await within(page, std::move(stopping)))
        co_return;
    const std::shared_ptr<UserMusicNotifier> user = m_user;
    // Returns true when deleted and false on failure; an empty value ends the task.
    const std::optional<bool> deleted = co_await within(page, user->deleteTrack(id));
    if (!deleted)
        co_return;
    if (*deleted) {
        // The row is found by the track, not by where it stood when the user pressed it.
        m_userRows.removeId(id);
        co_return;
    }
    // A failed delete is reported with a snack bar.
    container()->read(toasterProvider).showSnackBar(QStringLiteral("删除失败，请重试"));
}

void SelectMusicPageState::setFeaturedScrollOffset(double pixels)
{
    if (m_ui && !scope()->isEnded())
        m_ui->setFeaturedScrollOffset(pixels);
}

void SelectMusicPageState::setUserScrollOffset(double pixels)
{
    if (m_ui && !scope()->isEnded())
        m_ui->setUserScrollOffset(pixels);
}

double SelectMusicPageState::takeFeaturedOffset(const QString &categoryId)
{
    // The saved offset is handed out once, and only for the category it was saved with; otherwise
    // the result is -1.
    if (!m_featuredRestore || !m_restoreCategory || *m_restoreCategory != categoryId)
        return -1;
    const double offset = *m_featuredRestore;
    m_featuredRestore.reset();
    return offset;
}

QCoro::Task<> SelectMusicPageState::refresh()
{
    // Pull-to-refresh and paging here act on the uploads list.
    if (m_user)
        return m_user->refresh();
    return musicPickerNothing();
}

QCoro::Task<> SelectMusicPageState::loadMore()
{
    if (m_user)
        return m_user->loadMore();
    return musicPickerNothing();
}
