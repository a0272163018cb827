#pragma once

#include "features/home/providers/home_providers.h"
#include "features/template/models/template_list_model.h"
#include "shared/pages/page_state.h"
#include "shared/widgets/paging_source.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

class ProviderContainer;


// The home tab: banners, the paged grid of template categories and the featured templates. The
// view lays out; sizes, taps and reloads are decided here. The page refresh (pull and "重试")
// reloads all three lists at once; loading more pages in featured templates.
class HomePageState : public PageState, public PagingSource {
    Q_OBJECT
    Q_INTERFACES(PagingSource)
    QML_ELEMENT
    Q_PROPERTY(Status categoryStatus READ categoryStatus NOTIFY categoriesChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY categoriesChanged)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY categoriesChanged)
    Q_PROPERTY(Status bannerStatus READ bannerStatus NOTIFY bannersChanged)
    Q_PROPERTY(QStringList bannerImages READ bannerImages NOTIFY bannersChanged)
    Q_PROPERTY(TemplateListModel *featured READ featured NOTIFY startedChanged)
    Q_PROPERTY(double topBarOpacity READ topBarOpacity NOTIFY topBarOpacityChanged)
public:
    enum class Status { Loading, Loaded, Error };
    Q_ENUM(Status)

    static constexpr double maxBannerHeight = 280;
    static constexpr double bannerOverlap = 30;
    static constexpr int gridRows = 3;

    explicit HomePageState(QObject *parent = nullptr);
    ~HomePageState() override;

    // Reads the three lists (their first read starts their loads). Once only.
    Q_INVOKABLE void start();

    Status categoryStatus() const;
    QString errorText() const;
    // {id, name, imageUrl} per category; imageUrl empty unless it is a web address.
    QVariantList categories() const { return m_categories; }
    Status bannerStatus() const;
    // The picture of each banner; empty where the link is not a web address.
    QStringList bannerImages() const { return m_bannerImages; }
    TemplateListModel *featured() const { return m_featured; }
    double topBarOpacity() const { return m_topBarOpacity; }

    // Banner height for a width: 9:16, at most 280 px.
    Q_INVOKABLE static double bannerHeight(double width);
    // Category columns for the card's inner width: one per 80 px, 4 to 8.
    Q_INVOKABLE static int gridColumns(double innerWidth);
    Q_INVOKABLE int gridPageCount(int columns) const;
    // Rows of the category pager: three while there is more than one page, else only the rows
    // the one page fills (a wide window shows no empty row).
    Q_INVOKABLE int gridRowCount(int columns) const;
    // The categories of one grid page, in answer order.
    Q_INVOKABLE QVariantList categoriesOnPage(int page, int columns) const;
    // The page to show when the number of pages fell to `page` or below: the last one.
    Q_INVOKABLE static int clampedPage(int page, int pageCount);

    // The band behind the search bar: none up to 150 px, full from 250 px; changes under 0.01
    // wait until they add up.
    Q_INVOKABLE void setScrollOffset(double offset);

    Q_INVOKABLE void tapBanner(int index);
    QCoro::Task<> runBanner(int index);
    Q_INVOKABLE void openCategory(const QString &categoryId);
    QCoro::Task<> runCategory(QString categoryId);
    Q_INVOKABLE void openSearch();
    QCoro::Task<> runSearch();
    // "去制作" on a featured card.
    Q_INVOKABLE void make(const QVariant &chosen);
    Q_INVOKABLE void openCustomerService();
    QCoro::Task<> runCustomerService();
    // The error view's "重试".
    Q_INVOKABLE void retry();

    QCoro::Task<> refresh() override;
    QCoro::Task<> loadMore() override;

Q_SIGNALS:
    void startedChanged();
    void categoriesChanged();
    void bannersChanged();
    void topBarOpacityChanged();

private:
    void followCategories();
    void followBanners();
    void preloadVoices();
    QCoro::Task<> openDubbingWith(QVariant answer);

    std::shared_ptr<HomeBanners> m_banners;
    std::shared_ptr<HomeCategories> m_categoryHolder;
    std::shared_ptr<HomeFeatured> m_featuredHolder;
    TemplateListModel *m_featured = nullptr;
    QVariantList m_categories;
    QStringList m_bannerImages;
    double m_topBarOpacity = 0;
};
