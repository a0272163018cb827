#include "config/qt_translations.h"
#include "shared/core/provider_container.h"
#include "shared/services/file_dialogs.h"
#include "support/await_task.h"
#include "support/qml_test_support.h"

#include <QDir>
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {
constexpr auto kFileDialogWindow = R"(
import QtQuick
import QtQuick.Dialogs
import Miravo

Window {
    width: 600
    height: 600
    visible: true
    FileDialogHost { anchors.fill: parent }
}
)";

// The first object in the window of the QML type `className`: "QQuickFileDialog" for the
// FileDialog the host shows now, "QQuickFileDialogImpl" for Qt Quick's own dialog inside it
// (offscreen has no native one).
QObject *childOfType(QQuickWindow *window, const char *className)
{
    const QList<QObject *> all = window->findChildren<QObject *>();
    for (QObject *object : all) {
        if (object->inherits(className))
            return object;
    }
    return nullptr;
}
QObject *shownDialog(QQuickWindow *window)
{
    return childOfType(window, "QQuickFileDialog");
}
QObject *dialogImplementation(QQuickWindow *window)
{
    return childOfType(window, "QQuickFileDialogImpl");
}

// An engine whose file dialogs seam is `dialogs`, ready to load a window with the host.
struct FileHostEngine {
    std::shared_ptr<QmlFileDialogs> dialogs = std::make_shared<QmlFileDialogs>();
    ProviderContainer container;
    QQmlApplicationEngine engine;

    FileHostEngine()
    {
        container.overrideWith(fileDialogsProvider, std::shared_ptr<FileDialogs>(dialogs));
        container.attachTo(&engine);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    QQuickWindow *load(const QByteArray &qml = kFileDialogWindow)
    {
        engine.loadData(qml, QUrl(QStringLiteral("qrc:/test/FileHost.qml")));
        return qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    }
};
} // namespace

// The file dialogs seam: requests in turn, answers as local paths, and the window's host
// showing each request in Qt Quick's FileDialog.
class TestFileDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestsWaitInTurnAndAnswerLocalPaths()
    {
        QmlFileDialogs dialogs;
        QCOMPARE(dialogs.current(), nullptr);
        OpenFilesOptions open{QStringLiteral("选择音频"), {QStringLiteral("音频 (*.mp3)")}, QStringLiteral("/music")};
        auto first = dialogs.openFiles(open);
        auto second = dialogs.saveFile({QStringLiteral("保存"), QStringLiteral("a.mp3"), QStringLiteral("/music"),
                                        {QStringLiteral("MP3 (*.mp3)")}, QStringLiteral("mp3")});
        FileDialogRequest *request = dialogs.current();
        QVERIFY(request);
        QVERIFY(!request->saving());
        QVERIFY(request->multiple());
        QCOMPARE(request->startFolder(), QUrl::fromLocalFile(QStringLiteral("/music")));
        // Only local files count.
        request->accept({QUrl::fromLocalFile(QStringLiteral("/music/a.mp3")), QUrl(QStringLiteral("https://x/b.mp3")),
                         QUrl::fromLocalFile(QStringLiteral("/music/c.wav"))});
        QCOMPARE(awaitTask(first), (QStringList{QStringLiteral("/music/a.mp3"), QStringLiteral("/music/c.wav")}));

        request = dialogs.current();
        QVERIFY(request && request->saving());
        QCOMPARE(request->suggestedFile(), QUrl::fromLocalFile(QStringLiteral("/music/a.mp3")));
        QCOMPARE(request->defaultSuffix(), QStringLiteral("mp3"));
        request->reject();
        QCOMPARE(awaitTask(second), std::optional<QString>());
        QCOMPARE(dialogs.current(), nullptr);
    }

    void singleFileTakesTheFirstAnswer()
    {
        QmlFileDialogs dialogs;
        auto picked = dialogs.openFile({QStringLiteral("选择文件"), {}, {}});
        QVERIFY(!dialogs.current()->multiple());
        dialogs.current()->accept({QUrl::fromLocalFile(QStringLiteral("/a")), QUrl::fromLocalFile(QStringLiteral("/b"))});
        QCOMPARE(awaitTask(picked), std::optional<QString>(QStringLiteral("/a")));
    }

    // Where the platform has none, Qt's own dialog shows. In a phone-wide window its name and
    // filter fields keep a usable width (the buttons get a row of their own), it takes most of the
    // window's height, and it speaks Chinese.
    void fallbackDialogIsUsableInANarrowWindow()
    {
        qmltest::WarningRecorder warnings;
        installQtTranslations(*QCoreApplication::instance());
        QTemporaryDir folder;
        FileHostEngine host;
        const std::shared_ptr<QmlFileDialogs> &dialogs = host.dialogs;
        QByteArray qml(kFileDialogWindow);
        qml.replace("width: 600", "width: 420").replace("height: 600", "height: 800");
        QQuickWindow *window = host.load(qml);
        QVERIFY2(window, qPrintable(warnings.text()));
        auto save = dialogs->saveFile({QStringLiteral("保存音频文件"), QStringLiteral("x.mp3"), folder.path(),
                                       {QStringLiteral("MP3 (*.mp3)")}, QStringLiteral("mp3")});
        QQuickItem *name = nullptr;
        QVERIFY(spinUntil([&] {
            name = qmltest::findItem(window->contentItem(), QStringLiteral("fileNameTextField"));
            return name && name->isVisible() && name->width() > 0;
        }));
        QTRY_VERIFY2(name->width() >= 250, qPrintable(QString::number(name->width())));
        QQuickItem *list = qmltest::findItem(window->contentItem(), QStringLiteral("fileDialogListView"));
        QVERIFY(list && list->height() >= 400);
        QVERIFY(qmltest::showsText(window->contentItem(), QStringLiteral("文件名")));
        QVERIFY(qmltest::showsText(window->contentItem(), QStringLiteral("文件类型")));
        // The keyboard starts in the name with its stem selected: typing renames, Return saves.
        QTRY_VERIFY(name->hasActiveFocus());
        QCOMPARE(name->property("selectedText").toString(), QStringLiteral("x"));
        QTest::keyClick(window, Qt::Key_Y);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(awaitTask(save), std::optional<QString>(QDir(folder.path()).filePath(QStringLiteral("y.mp3"))));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.text()));
    }

    void hostShowsEachRequestInTurn()
    {
        qmltest::WarningRecorder warnings;
        QTemporaryDir folder;
        FileHostEngine host;
        const std::shared_ptr<QmlFileDialogs> &dialogs = host.dialogs;
        auto first = dialogs->openFiles({QStringLiteral("选择音频"), {QStringLiteral("音频 (*.mp3)")}, folder.path()});
        QQuickWindow *window = host.load();
        QVERIFY2(window, qPrintable(warnings.text()));

        // A request made before the window existed is shown once it does.
        QVERIFY(spinUntil([&] { return shownDialog(window) != nullptr; }));
        QObject *dialog = shownDialog(window);
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("选择音频"));
        QCOMPARE(dialog->property("nameFilters").toStringList(), QStringList{QStringLiteral("音频 (*.mp3)")});
        QVERIFY(dialog->property("visible").toBool());
        QMetaObject::invokeMethod(dialog, "reject");
        QCOMPARE(awaitTask(first), QStringList());

        auto save = dialogs->saveFile({QStringLiteral("保存音频文件"), QStringLiteral("x.mp3"), folder.path(),
                                       {QStringLiteral("MP3 (*.mp3)")}, QStringLiteral("mp3")});
        QVERIFY(spinUntil([&] {
            QObject *shown = shownDialog(window);
            return shown && shown->property("title").toString() == QStringLiteral("保存音频文件");
        }));
        dialog = shownDialog(window);
        QCOMPARE(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(QDir(folder.path()).filePath("x.mp3")));
        QMetaObject::invokeMethod(dialog, "accept");
        QCOMPARE(awaitTask(save), std::optional<QString>(QDir(folder.path()).filePath("x.mp3")));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.text()));
    }

    // What the user types into the save dialog, in the suggested folder or another one, is
    // where the file goes (Qt's own dialog answers a typed name as a URL without scheme).
    void aNameTypedIntoTheSaveDialogIsTheAnswer_data()
    {
        QTest::addColumn<bool>("otherFolder");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("suggested name kept") << false << QString() << "x.mp3";
        QTest::newRow("name typed in the suggested folder") << false << "typed" << "typed.mp3";
        QTest::newRow("name typed in another folder") << true << "typed" << "typed.mp3";
        QTest::newRow("spaces and Han in another folder") << true << "早安 问候" << "早安 问候.mp3";
    }
    void aNameTypedIntoTheSaveDialogIsTheAnswer()
    {
        QFETCH(bool, otherFolder);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        qmltest::WarningRecorder warnings;
        QTemporaryDir root;
        const QString suggested = root.filePath(QStringLiteral("music"));
        const QString other = root.filePath(QStringLiteral("其他 folder"));
        QVERIFY(QDir().mkpath(suggested) && QDir().mkpath(other));
        FileHostEngine host;
        const std::shared_ptr<QmlFileDialogs> &dialogs = host.dialogs;
        QQuickWindow *window = host.load();
        QVERIFY2(window, qPrintable(warnings.text()));

        auto save = dialogs->saveFile({QStringLiteral("保存音频文件"), QStringLiteral("x.mp3"), suggested,
                                       {QStringLiteral("MP3 (*.mp3)")}, QStringLiteral("mp3")});
        QVERIFY(spinUntil([&] { return dialogImplementation(window) != nullptr; }));
        QObject *dialog = dialogImplementation(window);
        if (otherFolder)
            QVERIFY(dialog->setProperty("currentFolder", QUrl::fromLocalFile(other)));
        if (!typed.isEmpty()) {
            QObject *field = dialog->findChild<QObject *>(QStringLiteral("fileNameTextField"));
            QVERIFY(field);
            field->setProperty("text", typed);
            QMetaObject::invokeMethod(field, "editingFinished");
        }
        QMetaObject::invokeMethod(dialog, "accept");
        QCOMPARE(awaitTask(save), std::optional<QString>(QDir(otherFolder ? other : suggested).filePath(saved)));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.text()));
    }
};

QTEST_MAIN(TestFileDialogs)
#include "test_file_dialogs.moc"
