#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/music/models/bgm_records.h"
#include "shared/widgets/paging_source.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QVariantList>

#include <memory>
#include <optional>

class AuthNotifier;
class BgmCategories;
class BgmForCategory;
class FeaturedMusicUi;
class SelectMusicUiStateNotifier;
class UserMusicNotifier;

// One track row of the music picker's lists: its name and audio link.
struct MusicTrackRow {
    QString id;
    QString name;
    QString audioUrl;

    friend bool operator==(const MusicTrackRow &, const MusicTrackRow &) = default;
};

// The rows of one list, following its holder: a page appended is an insert at the end, one track
// gone (a deletion) a removal, anything else a reset.
class MusicTrackModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, AudioUrlRole };

    using QAbstractListModel::QAbstractListModel;

    void sync(const QList<MusicTrackRow> &rows);
    const QList<MusicTrackRow> &rows() const { return m_rows; }
    std::optional<MusicTrackRow> rowAt(int row) const;
    // Removes the row of that track; false when no row shows it.
    bool removeId(const QString &id);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<MusicTrackRow> m_rows;
};

// A featured list as a category page shows it: the holder of one category, or the search.
class MusicTrackList : public QObject, public PagingSource {
    Q_OBJECT
    Q_INTERFACES(PagingSource)
    QML_ELEMENT
    QML_UNCREATABLE("made by the music picker's state")
    Q_PROPERTY(int view READ view NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
public:
    enum View { Loading, Error, Empty, List };
    Q_ENUM(View)

    explicit MusicTrackList(QObject *parent = nullptr) : QObject(parent) {}

    int view() const { return m_view; }
    // The Paginator's inputs: the first load runs; no row is on screen (loading, failed or
    // loaded empty alike).
    bool isLoading() const { return m_view == Loading; }
    bool isEmpty() const { return m_view != List; }
    QString errorText() const { return m_errorText; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMore() const { return m_hasMore; }
    QAbstractListModel *rows() { return &m_model; }
    MusicTrackModel &model() { return m_model; }

    // A category list follows that category's holder (a new one after the family was dropped).
    void bindCategory(std::shared_ptr<BgmForCategory> holder);
    // The search list follows the featured tab's search.
    void bindSearch(FeaturedMusicUi *ui);

    bool canRefresh() const override { return m_category != nullptr; }
    QCoro::Task<> refresh() override;
    QCoro::Task<> loadMore() override;
    Q_INVOKABLE void retry();

Q_SIGNALS:
    void changed();

private:
    void follow();

    std::shared_ptr<BgmForCategory> m_category;
    QPointer<FeaturedMusicUi> m_search;
    QMetaObject::Connection m_connection;
    MusicTrackModel m_model;
    int m_view = Loading;
    QString m_errorText;
    bool m_isLoadingMore = false;
    bool m_hasMore = false;
};

// The background-music picker: featured music by category or by keyword, and the user's own
// uploads. A row tapped closes the page with its name and link; "取消背景音乐" with both empty;
// the back arrow (or a sign-out elsewhere) with nothing. The tab and the scroll offsets are
// remembered for the next opening.
class SelectMusicPageState : public RoutedPageState, public PagingSource {
    Q_OBJECT
    Q_INTERFACES(PagingSource)
    QML_ELEMENT
    Q_PROPERTY(double pagePosition READ pagePosition NOTIFY pageChanged)
    Q_PROPERTY(int currentTab READ currentTab NOTIFY pageChanged)
    Q_PROPERTY(int initialTab READ initialTab CONSTANT)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchChanged)
    Q_PROPERTY(bool stripShown READ stripShown NOTIFY searchChanged)
    Q_PROPERTY(bool clearShown READ clearShown NOTIFY searchChanged)
    Q_PROPERTY(double stripOpacity READ stripOpacity NOTIFY pageChanged)
    Q_PROPERTY(bool chromeShown READ chromeShown NOTIFY changed)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY categoriesChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(int featuredView READ featuredView NOTIFY changed)
    Q_PROPERTY(QString featuredError READ featuredError NOTIFY changed)
    Q_PROPERTY(int userView READ userView NOTIFY changed)
    Q_PROPERTY(QString userError READ userError NOTIFY changed)
    Q_PROPERTY(bool userLoadingMore READ userLoadingMore NOTIFY changed)
    Q_PROPERTY(bool userHasMore READ userHasMore NOTIFY changed)
    Q_PROPERTY(bool userFooterShown READ userFooterShown NOTIFY changed)
    Q_PROPERTY(bool pagerMoving READ pagerMoving WRITE setPagerMoving NOTIFY pageChanged)
    Q_PROPERTY(QObject *searchList READ searchList CONSTANT)
    Q_PROPERTY(QAbstractListModel *userRows READ userRows CONSTANT)
public:
    enum FeaturedView { Searching, CategoriesLoading, SignInNeeded, CategoriesError, NoCategories, Selecting, Pager };
    Q_ENUM(FeaturedView)
    enum UserView { UserLoading, UserSignInNeeded, UserError, UserEmpty, UserNoResults, UserList };
    Q_ENUM(UserView)

    static constexpr std::chrono::milliseconds kUserOffsetDelay{100};
    static constexpr double kStripTabWidth = 90;

    explicit SelectMusicPageState(QObject *parent = nullptr);
    ~SelectMusicPageState() override;

    double pagePosition() const { return m_position; }
    int currentTab() const { return m_position >= 0.5 ? 1 : 0; }
    int initialTab() const { return m_initialTab; }
    QString searchText() const { return m_searchText; }
    bool stripShown() const { return m_searchText.trimmed().isEmpty(); }
    bool clearShown() const { return !stripShown(); }
    double stripOpacity() const;
    // The search box and the bottom bar: hidden while the current tab asks the user to sign in.
    bool chromeShown() const;
    QVariantList categories() const { return m_categoryItems; }
    // The underlined strip tab: -1 when the selected category is not in the list.
    int selectedIndex() const;
    int featuredView() const;
    QString featuredError() const;
    int userView() const;
    QString userError() const;
    bool userLoadingMore() const;
    bool userHasMore() const;
    bool userFooterShown() const;
    bool pagerMoving() const { return m_pagerMoving; }
    void setPagerMoving(bool moving);
    QObject *searchList() { return &m_search; }
    QAbstractListModel *userRows() { return &m_userRows; }
    MusicTrackModel &userModel() { return m_userRows; }
    MusicTrackList &searchTracks() { return m_search; }

    // The list of one category's page (made on first ask, kept with the page).
    Q_INVOKABLE QObject *categoryList(const QString &categoryId);
    MusicTrackList *categoryTracks(const QString &categoryId) { return qobject_cast<MusicTrackList *>(categoryList(categoryId)); }
    // Where the category strip scrolls to centre tab i: every tab counts 90 px wide.
    static double stripTarget(int index, double viewWidth, double maxExtent);
    Q_INVOKABLE double stripOffset(int index, double viewWidth, double maxExtent) const
    {
        return stripTarget(index, viewWidth, maxExtent);
    }

    // The tab pager moved (fractions while swiping).
    Q_INVOKABLE void setPagePosition(double position);
    Q_INVOKABLE void tapSegment(int tab);
    Q_INVOKABLE void setSearchText(const QString &text);
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void tapCategory(const QString &categoryId);
    // The category pager settled on page i by a swipe.
    Q_INVOKABLE void categorySwiped(int index);
    Q_INVOKABLE void retryCategories();
    Q_INVOKABLE void retryUser();
    Q_INVOKABLE void chooseFeatured(const QString &categoryId, int row);
    Q_INVOKABLE void chooseSearched(int row);
    Q_INVOKABLE void chooseUser(int row);
    Q_INVOKABLE void removeMusic();
    Q_INVOKABLE void back();
    Q_INVOKABLE void openUpload();
    // A long press (or a right-click) on a row of the user's music.
    Q_INVOKABLE void askDelete(int row);
    Q_INVOKABLE void setFeaturedScrollOffset(double pixels);
    Q_INVOKABLE void setUserScrollOffset(double pixels);
    // The remembered featured offset, for the list of the category selected at opening, once;
    // -1 for any other list or a later ask.
    Q_INVOKABLE double takeFeaturedOffset(const QString &categoryId);

    QCoro::Task<> upload();
    QCoro::Task<> deleteTrack(QString id, QString name);

    // The user's list as a paged source (pull-to-refresh and the next page).
    QCoro::Task<> refresh() override;
    QCoro::Task<> loadMore() override;

Q_SIGNALS:
    void changed();
    void pageChanged();
    void searchChanged();
    void categoriesChanged();
    // The view animates the tab pager, centres the strip, moves the category pager, empties the
    // search field and jumps the user's list.
    void animateToTab(int tab);
    void centreStrip(int index);
    void moveCategoryPager(int index);
    void searchFieldCleared();
    void restoreUserOffset(double offset);

protected:
    void onAttached() override;
    void onLeft() override;

private:
    void follow();
    void followAuth();
    void stopMusic();
    void popWith(const QString &name, const QString &audioUrl);
    bool signedIn() const;
    bool placeholderShown() const;

    std::shared_ptr<BgmCategories> m_categories;
    std::shared_ptr<FeaturedMusicUi> m_featured;
    std::shared_ptr<SelectMusicUiStateNotifier> m_ui;
    std::shared_ptr<UserMusicNotifier> m_user;
    std::shared_ptr<AuthNotifier> m_auth;
    bool m_lastSignedIn = false;
    double m_position = 0;
    int m_initialTab = 0;
    QString m_searchText;
    QVariantList m_categoryItems;
    QList<BgmCategory> m_categoryList;
    QHash<QString, MusicTrackList *> m_lists;
    MusicTrackList m_search;
    MusicTrackModel m_userRows;
    bool m_pagerMoving = false;
    std::optional<double> m_featuredRestore;
    std::optional<QString> m_restoreCategory;
};
