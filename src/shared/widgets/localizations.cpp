/*
 * Chooses the application's locale and builds its text sets. AppLocalizations resolves the system
 * locale against the supported list. It then loads the generated strings `S` and the refresh
 * texts, and loads the Chinese text-menu labels only for a Chinese locale. Any other locale keeps
 * the English defaults of TextMenuLabels. appLocalizationsProvider builds one from
 * QLocale::system().
 */
#include "shared/widgets/localizations.h"

QString getLang(const QLocale &locale)
{
    const QString language = QLocale::languageToCode(locale.language());
    if (locale.territory() == QLocale::AnyTerritory)
        return language;
    // For Chinese with the territory China this yields "zh_CN", which load below matches.
    return language + QLatin1Char('_') + QLocale::territoryToCode(locale.territory());
}

S S::base()
{
    return en();
}

S S::en()
{
    return {QStringLiteral("lookup"), QStringLiteral("search"), Qt::LeftToRight};
}

S S::zhCN()
{
    return {QStringLiteral("lookup"), QStringLiteral("搜索"), Qt::LeftToRight};
}

QList<QLocale> GeneratedLocalizationsDelegate::supportedLocales()
{
    return {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Chinese, QLocale::China)};
}

bool GeneratedLocalizationsDelegate::isSupported(const QLocale &locale)
{
    for (const QLocale &supported : supportedLocales()) {
        // Both language and territory must match. English in Canada, for instance, is not
        // supported here, even though load would still give it the English set.
        if (supported.language() == locale.language() && supported.territory() == locale.territory())
            return true;
    }
    return false;
}

S GeneratedLocalizationsDelegate::load(const QLocale &locale)
{
    const QString lang = getLang(locale);
    // For Chinese both the bare code and the full name are checked, but for English only "en". So
    // "en_US" falls through to base, which is the same English set.
    if (lang == QLatin1String("en"))
        return S::en();
    if (lang == QLatin1String("zh") || lang == QLatin1String("zh_CN"))
        return S::zhCN();
    return S::base();
}

ChineseTextMenuLocalizations::ChineseTextMenuLocalizations()
{
    copy = QStringLiteral("复制");
    cut = QStringLiteral("剪切");
    paste = QStringLiteral("粘贴");
    selectAll = QStringLiteral("全选");
    share = QStringLiteral("分享");
    lookUp = QStringLiteral("查找");
}

bool ChineseTextMenuLocalizationsDelegate::isSupported(const QLocale &locale)
{
    return locale.language() == QLocale::Chinese;
}

// The locale is ignored: every Chinese locale, whatever its territory, gets the same labels.
ChineseTextMenuLocalizations ChineseTextMenuLocalizationsDelegate::load(const QLocale &)
{
    return {};
}

MyChRefreshString::MyChRefreshString()
{
    releaseToLoadMore = QStringLiteral("松手开始加载数据");
    releaseToRefresh = QStringLiteral("松开开始刷新数据");
    releaseToEnterSecondFloor = QStringLiteral("释放手势,进入二楼");
    pullUpToLoadMore = QStringLiteral("上拉加载");
    pullDownToRefresh = QStringLiteral("下拉刷新");
    loadFailed = QStringLiteral("加载失败");
    loading = QStringLiteral("加载中…");
    noMoreData = QStringLiteral("没有更多数据了...");
    refreshCompleted = QStringLiteral("刷新成功");
    refreshFailed = QStringLiteral("刷新失败");
    refreshing = QStringLiteral("刷新中…");
}

const QMap<QString, RefreshStrings> &MyRefreshLocalizations::table()
{
    // A function-local static, built once on first call and shared by every
    // MyRefreshLocalizations.
    static const QMap<QString, RefreshStrings> sets{
        {QStringLiteral("en"), RefreshStrings()},
        {QStringLiteral("zh"), MyChRefreshString()},
    };
    return sets;
}

MyRefreshLocalizations::MyRefreshLocalizations(const QLocale &locale)
    : m_locale(locale)
{
    const QString language = QLocale::languageToCode(locale.language());
    // Keyed by language only, so any Chinese locale gets the Chinese set. An unknown language such
    // as French falls back to the English entry.
    m_current = table().value(language, table().value(QStringLiteral("en")));
}

MyRefreshLocalizations MyRefreshLocalizationsDelegate::load(const QLocale &locale)
{
    return MyRefreshLocalizations(locale);
}

QList<QLocale> AppLocalizations::supportedLocales()
{
    return {QLocale(QLocale::Chinese, QLocale::China), QLocale(QLocale::English, QLocale::UnitedStates)};
}

QLocale AppLocalizations::resolve(const QLocale &system)
{
    // The POSIX locale (LANG=C, C.UTF-8) is an English system: its messages are English.
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    const QList<QLocale> supported = supportedLocales();
    for (const QLocale &locale : supported) {
        if (locale.language() == system.language() && locale.territory() == system.territory())
            return locale;
    }
    // Second pass on language alone, so Chinese in Taiwan resolves to zh_CN.
    for (const QLocale &locale : supported) {
        if (locale.language() == system.language())
            return locale;
    }
    // Nothing matched, for example French, so the first supported entry, zh_CN, wins.
    return supported.constFirst();
}

AppLocalizations::AppLocalizations(const QLocale &system)
    : m_locale(resolve(system))
    , m_strings(GeneratedLocalizationsDelegate::load(m_locale))
    , m_refresh(MyRefreshLocalizationsDelegate::load(m_locale))
{
    // resolve returns only zh_CN or en_US, so this holds exactly for zh_CN.
    if (ChineseTextMenuLocalizationsDelegate::isSupported(m_locale))
        m_textMenu = ChineseTextMenuLocalizationsDelegate::load(m_locale);
}

const Provider<AppLocalizations> appLocalizationsProvider{"appLocalizationsProvider", [](ProviderContainer &) {
    return std::make_shared<AppLocalizations>(QLocale::system());
}};
