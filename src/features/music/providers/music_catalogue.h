#pragma once

#include "features/music/models/bgm_records.h"
#include "shared/core/provider_container.h"
#include "shared/core/work_scope.h"
#include "shared/models/load_state.h"
#include "shared/providers/debounced_search.h"
#include "shared/providers/paged_list_holder.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class BgmApiService;
class Clock;
class ClockTimer;

struct BgmCategoriesState {
    LoadState<BgmCategory> load;
    bool isAuthError = false; // the failure means the user must sign in

    friend bool operator==(const BgmCategoriesState &, const BgmCategoriesState &) = default;
};

using BgmListState = PagedLoadState<FeaturedBgm>;

// The featured-music categories; the first read starts the load. Only a list is kept: a failure
// or a refusal (signed out) is shown until the next use (the picker's opening), which loads again.
class BgmCategories : public ListHolderSignals {
    Q_OBJECT
public:
    explicit BgmCategories(BgmApiService &api, QObject *parent = nullptr);

    const BgmCategoriesState &state() const { return m_state; }
    QCoro::Task<> refresh();

protected:
    bool showsFailure() const override { return m_state.load.isError(); }
    QCoro::Task<> askAgain() override { return refresh(); }

private:
    BgmApiService &m_api;
    BgmCategoriesState m_state;
    WorkScopePtr m_refresh = WorkScope::create(QStringLiteral("music categories"));
};

// One category's tracks; the first read loads the first page; a refresh keeps the list on failure.
class BgmForCategory : public PagedListHolder<FeaturedBgm> {
public:
    BgmForCategory(BgmApiService &api, QString categoryId, QObject *parent = nullptr);

    QCoro::Task<> refresh() { return loadFirst(true); }
};

struct FeaturedMusicUiState {
    std::optional<QString> selectedCategoryId;
    PagedSearchState<FeaturedBgm> search;

    friend bool operator==(const FeaturedMusicUiState &, const FeaturedMusicUiState &) = default;
};

// The featured tab: the selected category and a keyword search over all featured music, 500 ms
// after the last keystroke. Answers of a superseded or cleared search change nothing.
class FeaturedMusicUi : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds debounce{500};
    using Fetch = PagedSearch<FeaturedBgm>::Fetch;

    FeaturedMusicUi(BgmApiService &api, Clock &clock, QObject *parent = nullptr);
    FeaturedMusicUi(Fetch fetch, Clock &clock, QObject *parent = nullptr);

    const FeaturedMusicUiState &state() const { return m_state; }

    void selectCategory(const QString &categoryId);
    void initializeWithFirstCategory(const QList<BgmCategory> &categories);
    void setSearchKeyword(const QString &keyword) { m_search.setKeyword(keyword); }
    QCoro::Task<> loadMoreSearch() { return m_search.loadMore(); }
    void clearSearch() { m_search.clear(); }

Q_SIGNALS:
    void stateChanged();

private:
    FeaturedMusicUiState m_state;
    PagedSearch<FeaturedBgm> m_search;
};

struct SelectMusicUiState {
    int mainTabIndex = 0; // 0 featured, 1 the user's music
    double featuredScrollOffset = 0.0;
    double userScrollOffset = 0.0;

    friend bool operator==(const SelectMusicUiState &, const SelectMusicUiState &) = default;
};

// The picker's tab and scroll offsets, kept from one opening to the next.
class SelectMusicUiStateNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const SelectMusicUiState &state() const { return m_state; }
    void setMainTabIndex(int index);
    void setFeaturedScrollOffset(double pixels);
    void setUserScrollOffset(double pixels);

Q_SIGNALS:
    void stateChanged();

private:
    void setState(SelectMusicUiState next);
    SelectMusicUiState m_state;
};

extern const Provider<BgmCategories> bgmCategoriesProvider;
extern const ProviderFamily<BgmForCategory, QString> bgmForCategoryProvider;
extern const Provider<FeaturedMusicUi> featuredMusicUiProvider;
extern const Provider<SelectMusicUiStateNotifier> selectMusicUiStateProvider;
