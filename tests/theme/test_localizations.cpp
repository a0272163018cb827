/*
 * Checks that the application's texts follow the system locale, under QtTest without a GUI.
 * AppLocalizations is built from a QLocale and resolves it to one of two names, zh_CN or en_US.
 * Its menu, refresh and general strings must all agree with that choice. The generated strings
 * accept exact locales only, and the Chinese menu and refresh texts are checked on their own.
 */
#include "shared/widgets/localizations.h"

#include <QTest>

class TestLocalizations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void systemLocalePicksTheTexts_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("noMoreData");
        QTest::addColumn<QString>("searchWeb");
        QTest::newRow("zh_CN") << "zh_CN" << "zh_CN" << "复制" << "没有更多数据了..." << "搜索";
        QTest::newRow("en_US") << "en_US" << "en_US" << "Copy" << "No more data" << "search";
        // A Chinese region that the generated strings reject (zh_TW) still resolves to zh_CN.
        // Another English region (en_GB) resolves to en_US.
        QTest::newRow("zh_TW") << "zh_TW" << "zh_CN" << "复制" << "没有更多数据了..." << "搜索";
        QTest::newRow("en_GB") << "en_GB" << "en_US" << "Copy" << "No more data" << "search";
        // A language with no texts of its own resolves to zh_CN, not English, while the POSIX C
        // locale resolves to en_US.
        QTest::newRow("unsupported language") << "fr_FR" << "zh_CN" << "复制" << "没有更多数据了..." << "搜索";
        QTest::newRow("POSIX locale") << "C" << "en_US" << "Copy" << "No more data" << "search";
    }
    void systemLocalePicksTheTexts()
    {
        QFETCH(QString, system);
        QFETCH(QString, resolved);
        QFETCH(QString, copy);
        QFETCH(QString, noMoreData);
        QFETCH(QString, searchWeb);
        const AppLocalizations l10n{QLocale(system)};
        QCOMPARE(l10n.locale().name(), resolved);
        QCOMPARE(l10n.textMenu().copy, copy);
        QCOMPARE(l10n.refresh().current().noMoreData, noMoreData);
        QCOMPARE(l10n.strings().searchWebButtonLabel, searchWeb);
    }

    void chineseMenuKeepsTheOtherLabels()
    {
        const ChineseTextMenuLocalizations zh;
        const QStringList labels{zh.cut, zh.copy, zh.paste, zh.selectAll, zh.share, zh.lookUp};
        QCOMPARE(labels, (QStringList{"剪切", "复制", "粘贴", "全选", "分享", "查找"}));
        // Only searchWeb keeps the TextMenuLabels default; the other six labels are replaced with
        // Chinese ones.
        QCOMPARE(zh.searchWeb, TextMenuLabels().searchWeb);
    }

    void generatedStringsSupportExactLocalesOnly_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("supported");
        QTest::newRow("en_US") << "en_US" << true;
        QTest::newRow("zh_CN") << "zh_CN" << true;
        QTest::newRow("zh_TW") << "zh_TW" << false;
        QTest::newRow("en_GB") << "en_GB" << false;
    }
    void generatedStringsSupportExactLocalesOnly()
    {
        QFETCH(QString, locale);
        QFETCH(bool, supported);
        QCOMPARE(GeneratedLocalizationsDelegate::isSupported(QLocale(locale)), supported);
    }

    void refreshTextsFallBackToEnglish()
    {
        // For fr_FR the refresh texts are the default-constructed RefreshStrings, although
        // AppLocalizations resolves fr_FR to zh_CN. zh_HK is not an exact supported locale, yet it
        // still gets the Chinese loading text.
        QCOMPARE(MyRefreshLocalizationsDelegate::load(QLocale(QStringLiteral("fr_FR"))).current(), RefreshStrings());
        QCOMPARE(MyRefreshLocalizationsDelegate::load(QLocale(QStringLiteral("zh_HK"))).current().loading,
                 QStringLiteral("加载中…"));
    }
};

// Runs under a QCoreApplication, since no case here needs a GUI.
QTEST_GUILESS_MAIN(TestLocalizations)
#include "test_localizations.moc"
