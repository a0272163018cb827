/*
 * Tests the shared dialog helpers against a fake dialog service, the name field's state object and
 * the real QML dialog service. The cases cover how confirm arguments are forwarded, how name edits
 * are filtered and trimmed, when the download hint appears and is remembered, how loading handles
 * close, and how answers map for real requests. Data-driven cases pair a _data method, whose
 * columns are fetched by name in the matching test. Optional answers travel through those tables
 * as OptVariant. Each test queues its scripted answer with answerNext before showing the dialog.
 */
#include "shared/services/app_preferences.h"
#include "shared/services/qml_dialog_service.h"
#include "shared/widgets/input_dialog_state.h"
#include "shared/widgets/shared_dialogs.h"
#include "support/await_task.h"
#include "support/fake_app_exit.h"
#include "support/fake_dialog_service.h"
#include "support/fake_platform.h"

#include <QSignalSpy>
#include <QTest>

using OptVariant = std::optional<QVariant>;
// Registering the metatype lets QTest::addColumn and QFETCH carry std::optional<QVariant>, where
// an empty optional stands for a dialog ended without an answer.
Q_DECLARE_METATYPE(OptVariant)

// The rules of the shared dialogs, driven through the fake dialog service and the name field's
// state; the QML dialogs themselves are exercised in test_dialog_host.
class TestSharedDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void confirmForwardsItsArguments()
    {
        FakeDialogService dialogs;
        awaitTask(ConfirmDialog::show(dialogs, "确定删除吗？", "删除", "删除作品", QStringLiteral("取消")));
        // The call's positional arguments land as content, confirmText, title and secondaryText,
        // and shown keeps each request in the order it was made, so index 0 is this first show.
        QCOMPARE(dialogs.shown[0].args, (QVariantMap{{"title", "删除作品"},
                                                     {"content", "确定删除吗？"},
                                                     {"confirmText", "删除"},
                                                     {"secondaryText", "取消"}}));

        // By default: the usual title and no second button.
        awaitTask(ConfirmDialog::show(dialogs, "内容", "好的"));
        QCOMPARE(dialogs.shown[1].args.value("title").toString(), QStringLiteral("提示"));
        QVERIFY(!dialogs.shown[1].args.contains("secondaryText"));
    }

    void nameFilters_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<QString>("kept");
        QTest::newRow("name characters pass") << "我的" << "我的作品A1" << "我的作品A1";
        QTest::newRow("spaces and punctuation dropped") << "" << "a b,c!d_e。" << "abcde";
        QTest::newRow("emoji dropped") << "作品" << "作品😀" << "作品";
        // With ten characters already kept, an eleventh typed one is rejected outright and the
        // previous text is returned unchanged rather than cut.
        QTest::newRow("typing at ten changes nothing") << "abcdefghij" << "abcdefghijk" << "abcdefghij";
        // The paste is first cut to ten characters, giving "a b c d e ", and only then filtered to
        // "abcde", so the cap counts characters before filtering.
        QTest::newRow("long paste cut to ten, then filtered") << "" << "a b c d e f g h" << "abcde";
        // The earlier text is not filtered until an edit arrives; the whole edited text is
        // filtered then, giving "旧名字x".
        QTest::newRow("first edit filters an unfiltered name") << "旧 名字!" << "旧 名字!x" << "旧名字x";
        QTest::newRow("deleting below the limit") << "abcdefghij" << "abcdefghi" << "abcdefghi";
    }
    void nameFilters()
    {
        QFETCH(QString, before);
        QFETCH(QString, edited);
        QFETCH(QString, kept);
        QCOMPARE(InputDialogState::filterEdit(before, edited), kept);
    }

    void nameFieldShowsTheInitialNameAndAnswersTrimmed()
    {
        InputDialogState state;
        state.setInitialName(QStringLiteral("  旧 名字 "));
        // The initial name is shown exactly as given, spaces included; only the accepted answer is
        // trimmed.
        QCOMPARE(state.text(), QStringLiteral("  旧 名字 "));
        QSignalSpy accepted(&state, &InputDialogState::accepted);
        QVERIFY(state.confirm());
        QCOMPARE(accepted.takeFirst().at(0).toString(), QStringLiteral("旧 名字"));

        // After clear, the clear button hides and confirm refuses. A name of spaces only is
        // refused too, so accepted never fires again.
        state.clear();
        QVERIFY(!state.clearVisible());
        QVERIFY(!state.confirm());
        state.setInitialName(QStringLiteral("   "));
        QVERIFY(!state.confirm());
        QCOMPARE(accepted.count(), 0);
    }

    void downloadHint_data()
    {
        QTest::addColumn<bool>("dismissedBefore");
        QTest::addColumn<OptVariant>("scripted");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("dismissedAfter");
        QTest::newRow("dismissed before: no dialog") << true << OptVariant() << true << 0 << true;
        // No scripted answer yields false, and the dismissed flag stays unset whether or not the
        // box was ticked.
        QTest::newRow("close icon or 先去试听, box ticked or not") << false << OptVariant() << false << 1 << false;
        // A scripted bool is the checkbox state: confirming answers true either way, but only a
        // ticked box persists the dismissal.
        QTest::newRow("确认下载 without the box") << false << OptVariant(false) << true << 1 << false;
        QTest::newRow("确认下载 with the box") << false << OptVariant(true) << true << 1 << true;
    }
    void downloadHint()
    {
        QFETCH(bool, dismissedBefore);
        QFETCH(OptVariant, scripted);
        QFETCH(bool, answer);
        QFETCH(int, shown);
        QFETCH(bool, dismissedAfter);
        MemoryKeyValueStore store;
        AppPreferences prefs(store);
        if (dismissedBefore)
            prefs.setDownloadHintDismissed(true);
        FakeDialogService dialogs;
        dialogs.answerNext(scripted);
        QCOMPARE(awaitTask(DownloadHintDialog::show(dialogs, prefs)), answer);
        QCOMPARE(dialogs.shown.size(), shown);
        // Reading through a fresh AppPreferences on the same store shows the flag reached the
        // store itself.
        QCOMPARE(AppPreferences(store).downloadHintDismissed(), dismissedAfter);
    }

    void downloadHintRememberedForGood()
    {
        MemoryKeyValueStore store;
        AppPreferences prefs(store);
        FakeDialogService dialogs;
        dialogs.answerNext(QVariant(true));
        QVERIFY(awaitTask(DownloadHintDialog::show(dialogs, prefs)));
        // Once the box is ticked, the next show answers true without opening anything, so shown
        // stays at one.
        QVERIFY(awaitTask(DownloadHintDialog::show(dialogs, prefs)));
        QCOMPARE(dialogs.shown.size(), 1);
    }

    void loadingHandleClosesOnlyItsOwnDialog()
    {
        // The real service is used so openRequests reflects the requests that are actually open.
        QmlDialogService dialogs(nullptr);
        LoadingDialogHandle first = LoadingDialog::show(dialogs);
        LoadingDialogHandle second = LoadingDialog::show(dialogs, QStringLiteral("保存中..."));
        const QList<DialogRequest *> open = dialogs.openRequests();
        QCOMPARE(open.size(), 2);
        // Without a message, the loading dialog receives its default text in the msg argument.
        QCOMPARE(open[0]->args().value("msg").toString(), QStringLiteral("加载中..."));

        first.close();
        // A second close on the same handle leaves the other dialog open, so a handle only ever
        // ends its own request.
        first.close();
        QCOMPARE(dialogs.openRequests(), QList<DialogRequest *>{open[1]});
        QVERIFY(!first.isOpen());
        QVERIFY(second.isOpen());

        // Back requests never close a loading dialog.
        open[1]->back();
        QCOMPARE(dialogs.openRequests().size(), 1);
        second.close();
        QVERIFY(dialogs.openRequests().isEmpty());
    }

    void realServiceMapsAnswers()
    {
        QmlDialogService dialogs(nullptr);
        QList<DialogRequest *> opened;
        // Every request is handed out through requestOpened, so opened.last() is always the dialog
        // just shown.
        connect(&dialogs, &QmlDialogService::requestOpened, this, [&](DialogRequest *r) { opened.append(r); });

        auto confirm = ConfirmDialog::show(dialogs, "内容", "好的");
        // Backing out of a confirm ends it with an empty optional rather than false.
        opened.last()->back();
        QCOMPARE(awaitTask(confirm), std::optional<bool>());

        auto input = InputDialog::show(dialogs, "旧名字");
        // Closing with a padded string yields the trimmed name.
        opened.last()->close(QStringLiteral(" 新名字 "));
        QCOMPARE(awaitTask(input), std::optional<QString>(QStringLiteral("新名字")));

        auto terms = UserTermDialog::show(dialogs);
        opened.last()->back(); // refused: only its two controls end it
        QVERIFY(opened.last()->isOpen());
        opened.last()->close(true);
        QVERIFY(awaitTask(terms));
    }

    void refusingTheTermsClosesTheApplication_data()
    {
        QTest::addColumn<OptVariant>("scripted");
        QTest::addColumn<bool>("agreed");
        // Only true counts as agreement; false and a missing answer both lead to an exit.
        QTest::newRow("agreed") << OptVariant(true) << true;
        QTest::newRow("refused") << OptVariant(false) << false;
        QTest::newRow("no answer") << OptVariant() << false;
    }
    void refusingTheTermsClosesTheApplication()
    {
        QFETCH(OptVariant, scripted);
        QFETCH(bool, agreed);
        FakeDialogService dialogs;
        dialogs.answerNext(scripted);
        FakeAppExit exit;
        QCOMPARE(awaitTask(UserTermDialog::requireConsent(dialogs, exit)), agreed);
        // exit.codes records each exit request: agreeing records none, and any other outcome
        // records one exit with code 0.
        QCOMPARE(exit.codes, agreed ? QList<int>() : QList<int>{0});
    }
};

// QTEST_MAIN supplies main(), and the moc include is needed because a Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestSharedDialogs)
#include "test_shared_dialogs.moc"
