/*
 * Backs the home tab: once started it holds three list holders from the provider container
 * (banners, categories, featured templates) and mirrors their states into QML properties through
 * followBanners, followCategories and preloadVoices. Layout questions are answered by small pure
 * helpers. Taps start coroutines that push routes, and the category and search flows pass a chosen
 * Template on to the dubbing page. refresh and loadMore do nothing before start.
 */
#include "features/home/pages/home_page_state.h"

#include "features/home/providers/home_providers.h"
#include "features/speaker/providers/speaker_notifier.h"
#include "features/template/models/template_list_model.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/core/service_location.h"
#include "shared/features/share/share_dialog.h"
#include "shared/providers/app_setting_provider.h"
#include "shared/services/toaster.h"
#include "shared/services/url_launcher.h"
#include "utils/logger.h"
#include "utils/web_url.h"

#include <algorithm>
#include <cmath>

namespace {
HomePageState::Status homeStatusOf(bool loaded, bool error)
{
    // Loaded is checked before error, and neither means still loading.
    return loaded ? HomePageState::Status::Loaded : error ? HomePageState::Status::Error : HomePageState::Status::Loading;
}
} // namespace

HomePageState::HomePageState(QObject *parent) : PageState(parent) {}

HomePageState::~HomePageState() = default;

void HomePageState::start()
{
    // m_featured is set only by a start that found a container, so it marks the page as started; a
    // start without a container can be tried again.
    if (m_featured)
        return;
    // Tests give the container directly; in QML it is the engine's.
    setContainer(ProviderContainer::of(this, container()));
    ProviderContainer *c = container();
    if (!c) {
        appLog().w(QStringLiteral("[HomePage] no provider container"));
        return;
    }
    attachTab(0);
    m_banners = c->handle(homeBannersProvider);
    m_categoryHolder = c->handle(homeCategoriesProvider);
    m_featuredHolder = c->handle(homeFeaturedProvider);
    connect(m_banners.get(), &ListHolderSignals::stateChanged, this, &HomePageState::followBanners);
    connect(m_categoryHolder.get(), &ListHolderSignals::stateChanged, this, &HomePageState::followCategories);
    connect(m_featuredHolder.get(), &ListHolderSignals::stateChanged, this, &HomePageState::preloadVoices);
    m_featured = TemplateListModel::forHolder(m_featuredHolder, this);
    // The holders may already have state before the connections, so each follower runs once by
    // hand.
    followBanners();
    followCategories();
    preloadVoices();
    Q_EMIT startedChanged();
}

HomePageState::Status HomePageState::categoryStatus() const
{
    // Before start every list counts as loading and the error text is empty.
    if (!m_categoryHolder)
        return Status::Loading;
    const HomeCategoryState &state = m_categoryHolder->state();
    return homeStatusOf(state.isLoaded(), state.isError());
}

QString HomePageState::errorText() const
{
    return m_categoryHolder ? m_categoryHolder->state().message : QString();
}

HomePageState::Status HomePageState::bannerStatus() const
{
    if (!m_banners)
        return Status::Loading;
    const HomeBannerState &state = m_banners->state();
    return homeStatusOf(state.isLoaded(), state.isError());
}

void HomePageState::followCategories()
{
    QVariantList next;
    // The whole list is rebuilt and the signal sent on each state change, even when nothing
    // differs.
    for (const TemplateCategory &category : m_categoryHolder->state().items) {
        next.append(QVariantMap{{QStringLiteral("id"), category.id},
                                {QStringLiteral("name"), category.name},
                                {QStringLiteral("imageUrl"), webUrlOrEmpty(category.imageUrl)}});
    }
    m_categories = next;
    Q_EMIT categoriesChanged();
}

void HomePageState::followBanners()
{
    QStringList next;
    for (const HomeBanner &banner : m_banners->state().items)
        next.append(webUrlOrEmpty(banner.imageUrl));
    m_bannerImages = next;
    Q_EMIT bannersChanged();
}

void HomePageState::preloadVoices()
{
    const HomeFeaturedState &state = m_featuredHolder->state();
    // Only a loaded, non-empty featured list is scanned; templates without a speaker id are
    // skipped and repeated ids are passed on as they are.
    if (!state.isLoaded() || state.items.isEmpty())
        return;
    QList<int> ids;
    for (const Template &t : state.items) {
        if (t.param && t.param->speakerId)
            ids.append(*t.param->speakerId);
    }
    if (ProviderContainer *c = container(); c && !ids.isEmpty())
        c->read(speakerProvider).preloadSpeakers(ids);
}

double HomePageState::bannerHeight(double width)
{
    // A 400 px width gives 225 px; 600 px would give 337.5 and is capped at 280.
    return std::clamp(width * 9.0 / 16.0, 0.0, maxBannerHeight);
}

int HomePageState::gridColumns(double innerWidth)
{
    // 500 px gives floor(6.25) = 6 columns; 200 px gives 2, raised to 4, and negative widths count
    // as 0.
    const double columns = std::floor(std::max(innerWidth, 0.0) / 80.0);
    return int(std::clamp(columns, 4.0, 8.0));
}

int HomePageState::gridPageCount(int columns) const
{
    // Rounds up: 25 categories at 6 columns, 18 per page, make 2 pages; no categories make 0.
    const int perPage = std::max(columns, 1) * gridRows;
    return int((m_categories.size() + perPage - 1) / perPage);
}

int HomePageState::gridRowCount(int columns) const
{
    const qsizetype perRow = std::max(columns, 1);
    // 7 categories at 6 columns fill 2 rows; an empty list still gets 1 row, and more rows are
    // capped at gridRows.
    const qsizetype rows = (m_categories.size() + perRow - 1) / perRow;
    return int(std::clamp<qsizetype>(rows, 1, gridRows));
}

QVariantList HomePageState::categoriesOnPage(int page, int columns) const
{
    const int perPage = std::max(columns, 1) * gridRows;
    if (page < 0)
        return {};
    // The start is computed in qsizetype so a large page number cannot overflow int; a page past
    // the end yields an empty list.
    return m_categories.mid(qsizetype(page) * perPage, perPage);
}

int HomePageState::clampedPage(int page, int pageCount)
{
    if (pageCount <= 0)
        return 0;
    // With 3 pages, page 5 becomes 2 and a negative page 0; no pages always gives 0.
    return page >= pageCount ? pageCount - 1 : std::max(page, 0);
}

void HomePageState::setScrollOffset(double offset)
{
    // An offset of 200 px gives 0.5.
    const double next = std::clamp((offset - 150.0) / 100.0, 0.0, 1.0);
    // Small steps are dropped, but the ends are always reached.
    if (next == m_topBarOpacity || (std::abs(next - m_topBarOpacity) <= 0.01 && next > 0.0 && next < 1.0))
        return;
    m_topBarOpacity = next;
    Q_EMIT topBarOpacityChanged();
}

void HomePageState::tapBanner(int index)
{
    // Like the other invokable taps, this starts the coroutine without keeping or awaiting its
    // task.
    runBanner(index);
}

QCoro::Task<> HomePageState::runBanner(int index)
{
    ProviderContainer *c = container();
    if (!c || !m_banners || index < 0 || index >= m_banners->state().items.size())
        co_return;
    // The banner is copied out, so a list update while openServiceLocation is awaited cannot
    // change what is being handled.
    const HomeBanner banner = m_banners->state().items.at(index);
    const QString target = banner.actionTarget().value_or(QString());
    // An empty or absent target opens nothing, whatever the action type.
    if (target.isEmpty())
        co_return;
    Router &router = c->read(routerProvider);
    switch (banner.actionType()) {
    case BannerActionType::jumpUrl:
        // Only web addresses go to the web view; anything else is logged and dropped.
        if (!isValidWebUrl(target)) {
            appLog().w(QStringLiteral("[HomePage] refused a banner link that is not a web address"));
            co_return;
        }
        router.pushNamed(QStringLiteral("webView"), target);
        break;
    case BannerActionType::jumpPage: co_await within(scope(), openServiceLocation(router, target)); break;
    case BannerActionType::none: break;
    }
}

void HomePageState::openCategory(const QString &categoryId)
{
    runCategory(categoryId);
}

// categoryId is held by value because the coroutine outlives the caller's reference.
QCoro::Task<> HomePageState::runCategory(QString categoryId)
{
    ProviderContainer *c = container();
    if (!c)
        co_return;
    QCoro::Task<QVariant> opening = c->read(routerProvider).pushNamed(QStringLiteral("templates"), categoryId);
    const std::optional<QVariant> answer = co_await within(scope(), std::move(opening));
    // An empty answer from within ends here without opening the dubbing page.
    if (!answer)
        co_return;
    co_await openDubbingWith(*answer);
}

void HomePageState::openSearch()
{
    runSearch();
}

QCoro::Task<> HomePageState::runSearch()
{
    ProviderContainer *c = container();
    if (!c)
        co_return;
    QCoro::Task<QVariant> opening = c->read(routerProvider).pushNamed(QStringLiteral("templateSearch"));
    const std::optional<QVariant> answer = co_await within(scope(), std::move(opening));
    if (!answer)
        co_return;
    co_await openDubbingWith(*answer);
}

QCoro::Task<> HomePageState::openDubbingWith(QVariant answer)
{
    ProviderContainer *c = container();
    // Only a Template answer opens the dubbing page; any other value, or an empty QVariant, is
    // ignored.
    if (!c || answer.metaType() != QMetaType::fromType<Template>())
        co_return;
    c->read(routerProvider).pushNamed(QStringLiteral("dubbing"), answer);
}

void HomePageState::make(const QVariant &chosen)
{
    openDubbingWith(chosen);
}

void HomePageState::openCustomerService()
{
    runCustomerService();
}

QCoro::Task<> HomePageState::runCustomerService()
{
    ProviderContainer *c = container();
    if (!c)
        co_return;
    // Settings that failed at start are asked for again now.
    AppSettingNotifier &settings = c->read(appSettingProvider);
    if (!co_await within(scope(), settings.load()))
        co_return;
    const QString link = settings.wechatCustomerServiceLink();
    QCoro::Task<bool> opening = ShareDialog::openCustomerServiceChat(*c, link);
    const std::optional<bool> opened = co_await within(scope(), std::move(opening));
    // The toast shows only when opening finished and reported failure, not when within gave no
    // answer.
    if (opened && !*opened)
        toast(QStringLiteral("联系微信客服失败，请确保您已经安装微信."));
}

void HomePageState::retry()
{
    refresh();
}

QCoro::Task<> HomePageState::refresh()
{
    if (!m_featuredHolder)
        co_return;
    // Local shared_ptr copies keep the three holders alive across the awaits even if the members
    // change.
    std::shared_ptr<HomeBanners> banners = m_banners;
    std::shared_ptr<HomeCategories> categories = m_categoryHolder;
    std::shared_ptr<HomeFeatured> featured = m_featuredHolder;
    // All four tasks are created before the first await, so each is started before any is waited
    // on.
    QCoro::Task<> bannersDone = banners->refresh();
    QCoro::Task<> categoriesDone = categories->refresh();
    QCoro::Task<> featuredDone = featured->refresh();
    // Settings that failed at start are asked for again by a pull.
    QCoro::Task<> settingsDone = container()->read(appSettingProvider).load();
    co_await bannersDone;
    co_await categoriesDone;
    co_await featuredDone;
    co_await settingsDone;
}

QCoro::Task<> HomePageState::loadMore()
{
    // Before start there is no featured list to extend.
    if (!m_featuredHolder)
        co_return;
    std::shared_ptr<HomeFeatured> featured = m_featuredHolder;
    QCoro::Task<> more = featured->loadMore();
    co_await more;
}
