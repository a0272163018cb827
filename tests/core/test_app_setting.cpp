/*
 * Checks that AppSetting reads from a JSON object through JsonRead and writes back without loss.
 * It also checks that AppSettingNotifier starts from a default AppSetting and emits stateChanged
 * only when a new state differs from the current one.
 */
#include "shared/models/app_setting.h"
#include "shared/providers/app_setting_provider.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {
// The "extra" member shows that a member the record does not know does not fail the read.
const char *const kAll = "{\"wechat_customer_service_link\":\"https://w.example/cs\","
                         "\"dubbing_package_promotion_image\":\"https://img.example/p.png\","
                         "\"app_help_link\":\"https://h.example/a\",\"tallibox_help_link\":\"https://h.example/t\","
                         "\"extra\":1}";
} // namespace

class TestAppSetting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsTheSettings_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("appHelpLink");
        QTest::addColumn<QString>("talliboxHelpLink");
        QTest::newRow("all") << QByteArray(kAll) << true << "https://h.example/a" << "https://h.example/t";
        // A null member and a missing member both read as an empty string, not as a failure.
        QTest::newRow("missing and null read as empty") << QByteArray("{\"app_help_link\":null}") << true << "" << "";
        // A number where a link string is expected fails the whole read, not just that member.
        QTest::newRow("wrong kind") << QByteArray("{\"app_help_link\":5}") << false << "" << "";
    }
    void readsTheSettings()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(QString, appHelpLink);
        QFETCH(QString, talliboxHelpLink);
        const JsonRead<AppSetting> read = AppSetting::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(bool(read), ok);
        if (!ok)
            return;
        QCOMPARE(read.value->appHelpLink, appHelpLink);
        QCOMPARE(read.value->talliboxHelpLink, talliboxHelpLink);
        // Writing then reading must give an equal value, so toJson keeps everything that fromJson
        // and equality look at.
        QCOMPARE(AppSetting::fromJson(read.value->toJson()).value, read.value);
    }

    void notifierStartsEmptyAndNotifiesOnlyChanges()
    {
        AppSettingNotifier notifier;
        QCOMPARE(notifier.state(), AppSetting());
        QSignalSpy changed(&notifier, &AppSettingNotifier::stateChanged);
        // Setting a state equal to the current default emits nothing. Setting s twice below emits
        // only once.
        notifier.setState(AppSetting());
        QCOMPARE(changed.count(), 0);
        AppSetting s;
        s.appHelpLink = QStringLiteral("https://h.example/a");
        notifier.setState(s);
        notifier.setState(s);
        QCOMPARE(changed.count(), 1);
        // The appHelpLink accessor reads from the current state.
        QCOMPARE(notifier.appHelpLink(), s.appHelpLink);
    }
};

QTEST_GUILESS_MAIN(TestAppSetting)
#include "test_app_setting.moc"
