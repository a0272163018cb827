#include "config/qt_translations.h"
#include "shared/core/provider_container.h"
#include "shared/services/file_dialogs.h"
#include "support/await_task.h"
#include "support/qml_test_support.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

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

// The host in an application window with a theme's colours, as the application's window gives
// its theme's to every popup.
QByteArray themedWindow(const char *palette)
{
    QByteArray qml(R"(
import QtQuick
import QtQuick.Controls.Basic
import Miravo

ApplicationWindow {
    width: 600
    height: 600
    visible: true
    palette { PALETTE }
    FileDialogHost { anchors.fill: parent }
}
)");
    return qml.replace("PALETTE", palette);
}

const QByteArray kDarkWindow = themedWindow(R"(
        window: "#202124"; light: "#2c2d30"; base: "#2c2d30"; button: "#2c2d30"
        text: "white"; windowText: "white"; buttonText: "white")");
const QByteArray kLightWindow = themedWindow(R"(
        window: "#ffffff"; light: "#f5f5f5"; base: "#f5f5f5"; button: "#f5f5f5"
        text: "#1d1b20"; windowText: "#1d1b20"; buttonText: "#1d1b20"
        highlight: "#1a90fc"; highlightedText: "white")");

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

// Types `text` as key presses, Han included (QTest::keyClicks sends Latin-1 only).
void typeInto(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// An empty file `name` in `folder`; its path.
QString touch(const QTemporaryDir &folder, const QString &name)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return path;
}

// Asks to save "a.mp3" into `folder`, where a file of that name already is (the dialog opens on
// it, chosen).
QCoro::Task<PickedFile> saveAudioIn(FileHostEngine &host, const QTemporaryDir &folder)
{
    touch(folder, QStringLiteral("a.mp3"));
    return host.dialogs->saveFile({QStringLiteral("保存音频文件"), QStringLiteral("a.mp3"), folder.path(),
                                   {QStringLiteral("MP3 (*.mp3)")}, QStringLiteral("mp3")});
}
} // namespace

// The file dialogs seam: requests in turn, answers as local paths, and the window's host
// showing each request in Qt Quick's FileDialog.
class TestFileDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestsWaitInTurnAndAnswerLocalPaths()
    {
        QTemporaryDir music;
        const QString a = touch(music, QStringLiteral("a.mp3"));
        const QString c = touch(music, QStringLiteral("c.wav"));
        QmlFileDialogs dialogs;
        QCOMPARE(dialogs.current(), nullptr);
        OpenFilesOptions open{QStringLiteral("选择音频"), {QStringLiteral("音频 (*.mp3)")}, music.path()};
        auto first = dialogs.openFiles(open);
        auto second = dialogs.saveFile({QStringLiteral("保存"), QStringLiteral("a.mp3"), music.path(),
                                        {QStringLiteral("MP3 (*.mp3)")}, QStringLiteral("mp3")});
        FileDialogRequest *request = dialogs.current();
        QVERIFY(request);
        QVERIFY(!request->saving());
        QVERIFY(request->multiple());
        QCOMPARE(request->startFolder(), QUrl::fromLocalFile(music.path()));
        // Only local files count.
        request->accept({QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://x/b.mp3")), QUrl::fromLocalFile(c)});
        const PickedFiles opened = awaitTask(first);
        QVERIFY(opened.isOk());
        QCOMPARE(opened.value(), (QStringList{a, c}));

        request = dialogs.current();
        QVERIFY(request && request->saving());
        QCOMPARE(request->suggestedFile(), QUrl::fromLocalFile(a));
        QCOMPARE(request->defaultSuffix(), QStringLiteral("mp3"));
        request->reject();
        QVERIFY(awaitTask(second) == PickedFile::ok(std::nullopt));
        QCOMPARE(dialogs.current(), nullptr);
    }

    void singleFileTakesTheFirstAnswer()
    {
        QTemporaryDir folder;
        const QString a = touch(folder, QStringLiteral("a"));
        QmlFileDialogs dialogs;
        auto picked = dialogs.openFile({QStringLiteral("选择文件"), {}, {}});
        QVERIFY(!dialogs.current()->multiple());
        dialogs.current()->accept({QUrl::fromLocalFile(a), QUrl::fromLocalFile(folder.filePath(QStringLiteral("b")))});
        QVERIFY(awaitTask(picked) == PickedFile::ok(a));
    }

    // A dialog that cannot do its work answers why, so the caller can say so instead of taking
    // it for a cancel: the host could not show it, or a file chosen to be opened cannot be read.
    void aFailedDialogAnswersWhy_data()
    {
        QTest::addColumn<QString>("chosen"); // empty: the dialog fails
        QTest::addColumn<QString>("reason");
        QTest::newRow("dialog not shown") << QString() << QStringLiteral("无法打开文件对话框");
        QTest::newRow("file gone") << QStringLiteral("gone.mp3") << QStringLiteral("无法读取文件“gone.mp3”");
        QTest::newRow("a folder") << QStringLiteral("folder.mp3") << QStringLiteral("无法读取文件“folder.mp3”");
    }
    void aFailedDialogAnswersWhy()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        touch(folder, QStringLiteral("ok.mp3"));
        QDir(folder.path()).mkdir(QStringLiteral("folder.mp3"));
        QmlFileDialogs dialogs;
        auto picked = dialogs.openFiles({QStringLiteral("选择音频"), {}, folder.path()});
        if (chosen.isEmpty())
            dialogs.current()->fail(reason);
        else
            dialogs.current()->accept({QUrl::fromLocalFile(folder.filePath(QStringLiteral("ok.mp3"))),
                                       QUrl::fromLocalFile(folder.filePath(chosen))});
        const PickedFiles answer = awaitTask(picked);
        QVERIFY(answer.isErr());
        QCOMPARE(answer.error(), reason);
        QCOMPARE(dialogs.current(), nullptr);
        // The next dialog is shown as usual.
        auto next = dialogs.openFiles({QStringLiteral("选择音频"), {}, folder.path()});
        QVERIFY(dialogs.current());
        dialogs.current()->reject();
        QVERIFY(awaitTask(next) == PickedFiles::ok({}));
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
        QVERIFY(awaitTask(save) == PickedFile::ok(QDir(folder.path()).filePath(QStringLiteral("y.mp3"))));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.text()));
    }

    // A click beside the dialog (the second click of the double click that opened it) leaves it
    // open and waiting; Esc still cancels it.
    void aClickBesideTheDialogLeavesItOpen()
    {
        qmltest::WarningRecorder warnings;
        QTemporaryDir folder;
        FileHostEngine host;
        QByteArray qml(kFileDialogWindow);
        qml.replace("width: 600", "width: 420").replace("height: 600", "height: 800");
        QQuickWindow *window = host.load(qml);
        QVERIFY2(window, qPrintable(warnings.text()));
        auto open = host.dialogs->openFiles({QStringLiteral("选择音频"), {QStringLiteral("音频 (*.mp3)")}, folder.path()});
        QObject *impl = nullptr;
        QVERIFY(spinUntil([&] {
            impl = dialogImplementation(window);
            return impl && impl->property("opened").toBool();
        }));
        // The dialog's own item holds its background; click in the free band above or below it.
        auto *background = impl->property("background").value<QQuickItem *>();
        QVERIFY(background && background->parentItem());
        QQuickItem *popupItem = background->parentItem();
        const QRectF shown = popupItem->mapRectToScene(QRectF(QPointF(), popupItem->size()));
        const bool roomAbove = shown.top() >= 8;
        QVERIFY2(roomAbove || window->height() - shown.bottom() >= 8,
                 qPrintable(QStringLiteral("%1..%2").arg(shown.top()).arg(shown.bottom())));
        const QPoint beside(int(shown.center().x()),
                            int(roomAbove ? shown.top() / 2 : (shown.bottom() + window->height()) / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, beside);
        QCoreApplication::processEvents();
        QVERIFY(impl->property("visible").toBool());
        QVERIFY(!open.isReady());
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(awaitTask(open) == PickedFiles::ok({}));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.text()));
    }

    // The rest of the burst of clicks whose first click opened the dialog (a triple click: Qt
    // flags only the second press as a double-click) acts on nothing in it: under it the path
    // bar's up button, the folder stays and the keys stay in the name.
    void theClicksThatOpenedItActOnNothingInIt()
    {
        qmltest::WarningRecorder warnings;
        QTemporaryDir folder;
        QDir(folder.path()).mkdir(QStringLiteral("sub"));
        const QString start = QDir(folder.path()).filePath(QStringLiteral("sub"));
        FileHostEngine host;
        QByteArray qml(kFileDialogWindow);
        qml.replace("    FileDialogHost {",
                    "    id: root\n"
                    "    MouseArea { anchors.fill: parent; onClicked: root.objectName = \"tapped\" }\n"
                    "    FileDialogHost {");
        QQuickWindow *window = host.load(qml);
        QVERIFY2(window, qPrintable(warnings.text()));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const auto save = [&] {
            return host.dialogs->saveFile({QStringLiteral("保存音频文件"), QStringLiteral("x.mp3"), start,
                                           {QStringLiteral("MP3 (*.mp3)")}, QStringLiteral("mp3")});
        };
        QObject *impl = nullptr;
        // The dialog open now (the one before may linger a while, closed).
        const auto shown = [&] {
            return spinUntil([&] {
                const QList<QObject *> all = window->findChildren<QObject *>();
                const auto open = std::find_if(all.cbegin(), all.cend(), [](QObject *object) {
                    return object->inherits("QQuickFileDialogImpl") && object->property("opened").toBool();
                });
                impl = open == all.cend() ? nullptr : *open;
                return impl != nullptr;
            });
        };
        // The path bar's up button of the dialog open now, once laid out (at the first frames).
        const auto upButton = [&]() -> QQuickItem * {
            QQuickItem *bar = nullptr;
            const std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
                if (item->inherits("QQuickFolderBreadcrumbBar"))
                    bar = item;
                const QList<QQuickItem *> children = item->childItems();
                for (QQuickItem *child : children)
                    find(child);
            };
            auto *background = impl->property("background").value<QQuickItem *>();
            if (background && background->parentItem())
                find(background->parentItem());
            auto *up = bar ? bar->property("upButton").value<QQuickItem *>() : nullptr;
            return up && up->isVisible() && bar->width() > 100 && up->mapToScene(QPointF()).y() > 30 ? up : nullptr;
        };
        const auto centre = [](QQuickItem *item) {
            return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        };
        // Where it shows, from a dialog shown before.
        auto before = save();
        QVERIFY(shown());
        QVERIFY(spinUntil([&] { return upButton() != nullptr; }));
        const QPoint at = centre(upButton());
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(awaitTask(before) == PickedFile::ok(std::nullopt));
        QVERIFY(spinUntil([&] { return !impl->property("visible").toBool(); }));

        // A triple click: its first click opens the dialog, laid out before the second comes.
        std::optional<decltype(save())> opened;
        QObject::connect(window, &QObject::objectNameChanged, window, [&] { opened.emplace(save()); });
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(opened);
        QVERIFY(shown());
        QVERIFY(spinUntil([&] { return upButton() && centre(upButton()) == at; }));
        for (int i = 0; i < 2; ++i) {
            QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at, 60);
            QCoreApplication::processEvents();
        }
        QCOMPARE(impl->property("currentFolder").toUrl(), QUrl::fromLocalFile(start));
        QQuickItem *name = qmltest::findItem(window->contentItem(), QStringLiteral("fileNameTextField"));
        QVERIFY(name && name->hasActiveFocus());
        // The next click is the dialog's own.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE(impl->property("currentFolder").toUrl(), QUrl::fromLocalFile(folder.path()));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(awaitTask(std::move(*opened)) == PickedFile::ok(std::nullopt));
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
        QVERIFY(awaitTask(first) == PickedFiles::ok({}));

        auto save = dialogs->saveFile({QStringLiteral("保存音频文件"), QStringLiteral("x.mp3"), folder.path(),
                                       {QStringLiteral("MP3 (*.mp3)")}, QStringLiteral("mp3")});
        QVERIFY(spinUntil([&] {
            QObject *shown = shownDialog(window);
            return shown && shown->property("title").toString() == QStringLiteral("保存音频文件");
        }));
        dialog = shownDialog(window);
        QCOMPARE(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(QDir(folder.path()).filePath("x.mp3")));
        QMetaObject::invokeMethod(dialog, "accept");
        QVERIFY(awaitTask(save) == PickedFile::ok(QDir(folder.path()).filePath("x.mp3")));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.text()));
    }

    // What the user types into the save dialog, in the suggested folder or another one, is
    // where the file goes (Qt's own dialog answers a typed name as a URL without scheme), and the
    // name, suggested or typed, stays in the field when the user moves to another folder (Qt's
    // dialog put the folder's name or nothing there).
    void aNameTypedIntoTheSaveDialogIsTheAnswer_data()
    {
        QTest::addColumn<QString>("move"); // to another folder: "", "before" or "after" typing
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("suggested name kept") << "" << QString() << "x.mp3";
        QTest::newRow("suggested name kept in another folder") << "after" << QString() << "x.mp3";
        QTest::newRow("name typed in the suggested folder") << "" << "typed" << "typed.mp3";
        QTest::newRow("name typed in another folder") << "before" << "typed" << "typed.mp3";
        QTest::newRow("name typed, then another folder") << "after" << "typed" << "typed.mp3";
        QTest::newRow("spaces and Han, then another folder") << "after" << "早安 问候" << "早安 问候.mp3";
    }
    void aNameTypedIntoTheSaveDialogIsTheAnswer()
    {
        QFETCH(QString, move);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        qmltest::WarningRecorder warnings;
        QTemporaryDir root;
        const QString suggested = root.filePath(QStringLiteral("music"));
        const QString other = root.filePath(QStringLiteral("其他 folder"));
        QVERIFY(QDir().mkpath(suggested) && QDir().mkpath(other) && QDir().mkpath(other + QStringLiteral("/inner")));
        touch(root, QStringLiteral("其他 folder/song.mp3"));
        FileHostEngine host;
        const std::shared_ptr<QmlFileDialogs> &dialogs = host.dialogs;
        QQuickWindow *window = host.load();
        QVERIFY2(window, qPrintable(warnings.text()));

        auto save = dialogs->saveFile({QStringLiteral("保存音频文件"), QStringLiteral("x.mp3"), suggested,
                                       {QStringLiteral("MP3 (*.mp3)")}, QStringLiteral("mp3")});
        QVERIFY(spinUntil([&] { return dialogImplementation(window) != nullptr; }));
        QObject *dialog = dialogImplementation(window);
        auto *field = dialog->findChild<QQuickItem *>(QStringLiteral("fileNameTextField"));
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        QQuickItem *list = qmltest::findItem(window->contentItem(), QStringLiteral("fileDialogListView"));
        QVERIFY(list);
        const auto moveAway = [&] {
            QVERIFY(dialog->setProperty("currentFolder", QUrl::fromLocalFile(other)));
            // Until the new folder is listed ("inner" and "song.mp3"), as the user sees it.
            QVERIFY(spinUntil([&] { return list->property("count").toInt() == 2; }));
            field->forceActiveFocus();
        };
        if (move == QLatin1String("before"))
            moveAway();
        if (!typed.isEmpty()) {
            field->setProperty("cursorPosition", 0);
            QMetaObject::invokeMethod(field, "selectAll");
            typeInto(window, typed + QStringLiteral(".mp3"));
        }
        if (move == QLatin1String("after"))
            moveAway();
        QCOMPARE(field->property("text").toString(), saved);
        QTest::keyClick(window, Qt::Key_Return);
        const PickedFile answer = awaitTask(save);
        QVERIFY(answer.isOk());
        QCOMPARE(answer.value(), std::optional<QString>(QDir(move.isEmpty() ? suggested : other).filePath(saved)));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.text()));
    }

    // The chosen file's row reads in both themes: its name and details stand out from the row's
    // tint (in the light theme they were white on pale blue).
    void chosenFileReads_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::newRow("light") << kLightWindow;
        QTest::newRow("dark") << kDarkWindow;
    }
    void chosenFileReads()
    {
        QFETCH(QByteArray, qml);
        qmltest::WarningRecorder warnings;
        QTemporaryDir folder;
        FileHostEngine host;
        QQuickWindow *window = host.load(qml);
        QVERIFY2(window, qPrintable(warnings.text()));
        auto save = saveAudioIn(host, folder);
        QQuickItem *row = nullptr;
        QVERIFY(spinUntil([&] {
            row = qmltest::findItem(window->contentItem(), QStringLiteral("fileDialogDelegate0"));
            return row && row->isVisible() && row->property("highlighted").toBool();
        }));
        auto *background = row->property("background").value<QQuickItem *>();
        QVERIFY(background);
        const QColor tint = background->property("color").value<QColor>();
        QList<QQuickItem *> texts;
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty())
                texts.append(item);
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(row);
        QVERIFY(texts.size() >= 2); // the name, the size and the date
        for (QQuickItem *text : texts) {
            const QColor ink = text->property("color").value<QColor>();
            QVERIFY2(std::abs(ink.lightness() - tint.lightness()) > 100,
                     qPrintable(text->property("text").toString() + u' ' + ink.name() + QStringLiteral(" on ") + tint.name()));
        }
        QMetaObject::invokeMethod(shownDialog(window), "reject");
        QVERIFY(awaitTask(save) == PickedFile::ok(std::nullopt));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.text()));
    }

    // Qt's own dialog takes the theme's colours (its path bar had a white background under text
    // that is white in the dark theme) and writes dates in Chinese.
    void fallbackDialogTakesTheThemeAndTheLocale()
    {
        qmltest::WarningRecorder warnings;
        installQtTranslations(*QCoreApplication::instance());
        QTemporaryDir folder;
        FileHostEngine host;
        QQuickWindow *window = host.load(kDarkWindow);
        QVERIFY2(window, qPrintable(warnings.text()));
        auto save = saveAudioIn(host, folder);
        QQuickItem *pathBar = nullptr;
        QVERIFY(spinUntil([&] {
            pathBar = qobject_cast<QQuickItem *>(childOfType(window, "QQuickFolderBreadcrumbBar"));
            return pathBar && pathBar->isVisible() && pathBar->width() > 0;
        }));
        QTRY_VERIFY(qmltest::findItem(window->contentItem(), QStringLiteral("fileDialogDelegate0")));
        const QImage shot = window->grabWindow();
        const QPointF corner = pathBar->mapToScene(QPointF(pathBar->width() - 4, pathBar->height() / 2));
        const QColor behind = shot.pixelColor(corner.toPoint());
        QVERIFY2(behind.lightness() < 100, qPrintable(behind.name()));

        const QDateTime modified = QFileInfo(folder.filePath(QStringLiteral("a.mp3"))).lastModified();
        const QString chinese = QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat);
        // The dialog reads the file's details after it lists the file.
        QTRY_VERIFY2_WITH_TIMEOUT(qmltest::showsText(window->contentItem(), chinese), qPrintable(chinese),
                                  kStateWaitMs);

        QMetaObject::invokeMethod(shownDialog(window), "reject");
        QVERIFY(awaitTask(save) == PickedFile::ok(std::nullopt));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.text()));
    }
};

QTEST_MAIN(TestFileDialogs)
#include "test_file_dialogs.moc"
