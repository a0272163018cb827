#pragma once

#include "shared/core/provider_container.h"

#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>

// The application's own screens are written in Chinese. These are only the texts the shared
// controls show by themselves (text menu, pull-to-refresh) and the small generated set `S`.
// QLocale already maps deprecated codes ("iw" is Hebrew), so comparisons use its enums.

// The language code for a locale without a territory, else the full name such as "zh_CN".
QString getLang(const QLocale &locale);

// The generated strings. No screen reads them.
struct S {
    QString lookUpButtonLabel;
    QString searchWebButtonLabel;
    Qt::LayoutDirection textDirection = Qt::LeftToRight;

    static S base();
    static S en();
    static S zhCN();
    bool operator==(const S &) const = default;
};

class GeneratedLocalizationsDelegate {
public:
    // en_US and zh_CN.
    static QList<QLocale> supportedLocales();
    static bool isSupported(const QLocale &locale);
    static S load(const QLocale &locale);
};

// Labels of the text-selection menu; the defaults are the toolkit's English ones.
struct TextMenuLabels {
    QString cut = QStringLiteral("Cut");
    QString copy = QStringLiteral("Copy");
    QString paste = QStringLiteral("Paste");
    QString selectAll = QStringLiteral("Select all");
    QString share = QStringLiteral("Share");
    QString lookUp = QStringLiteral("Look Up");
    QString searchWeb = QStringLiteral("Search Web");
    bool operator==(const TextMenuLabels &) const = default;
};

// The Chinese labels; search-the-web keeps the English one.
struct ChineseTextMenuLocalizations : TextMenuLabels {
    ChineseTextMenuLocalizations();
};

class ChineseTextMenuLocalizationsDelegate {
public:
    static bool isSupported(const QLocale &locale);
    static ChineseTextMenuLocalizations load(const QLocale &locale);
};

// The eleven texts of the pull-to-refresh header and footer; the defaults are the English set.
struct RefreshStrings {
    QString releaseToLoadMore = QStringLiteral("Release to load more");
    QString releaseToRefresh = QStringLiteral("Release to refresh");
    QString releaseToEnterSecondFloor = QStringLiteral("Release to enter secondfloor");
    QString pullUpToLoadMore = QStringLiteral("Pull up Load more");
    QString pullDownToRefresh = QStringLiteral("Pull down Refresh");
    QString loadFailed = QStringLiteral("Load Failed");
    QString loading = QStringLiteral("Loading…");
    QString noMoreData = QStringLiteral("No more data");
    QString refreshCompleted = QStringLiteral("Refresh completed");
    QString refreshFailed = QStringLiteral("Refresh failed");
    QString refreshing = QStringLiteral("Refreshing…");
    bool operator==(const RefreshStrings &) const = default;
};

struct MyChRefreshString : RefreshStrings {
    MyChRefreshString();
};

class MyRefreshLocalizations {
public:
    explicit MyRefreshLocalizations(const QLocale &locale);

    // Language code -> text set.
    static const QMap<QString, RefreshStrings> &table();

    QLocale locale() const { return m_locale; }
    // The set of the locale's language, or the English one.
    const RefreshStrings &current() const { return m_current; }

private:
    QLocale m_locale;
    RefreshStrings m_current;
};

class MyRefreshLocalizationsDelegate {
public:
    static MyRefreshLocalizations load(const QLocale &locale);
};

// The locale the application runs in, chosen among the supported ones, and its texts.
class AppLocalizations {
public:
    // zh_CN first, then en_US.
    static QList<QLocale> supportedLocales();
    // The supported locale with the same language and territory, else the first with the same
    // language, else the first supported one. The POSIX locale ("C") is English.
    static QLocale resolve(const QLocale &system);

    explicit AppLocalizations(const QLocale &system);

    QLocale locale() const { return m_locale; }
    const S &strings() const { return m_strings; }
    // Chinese labels where the Chinese delegate supports the locale, else the toolkit's.
    const TextMenuLabels &textMenu() const { return m_textMenu; }
    const MyRefreshLocalizations &refresh() const { return m_refresh; }

private:
    QLocale m_locale;
    S m_strings;
    TextMenuLabels m_textMenu;
    MyRefreshLocalizations m_refresh;
};

// Built from the system locale on first read.
extern const Provider<AppLocalizations> appLocalizationsProvider;
