#include "shared/services/file_dialogs.h"

#include "shared/core/completer.h"
#include "shared/services/app_preferences.h"
#include "shared/services/press_bursts.h"
#include "utils/logger.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>

#include <QPointer>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickWindow>

#include <algorithm>
#include <functional>

PickedFile firstPicked(const PickedFiles &files)
{
    if (files.isErr())
        return PickedFile::err(files.error());
    if (files.value().isEmpty())
        return PickedFile::ok(std::nullopt);
    return PickedFile::ok(files.value().first());
}

QCoro::Task<PickedFile> FileDialogs::openFile(OpenFilesOptions options)
{
    options.multiple = false;
    QCoro::Task<PickedFiles> picked = openFiles(std::move(options));
    const PickedFiles files = co_await picked;
    co_return firstPicked(files);
}

QCoro::Task<PickedFiles> openFilesFromLastFolder(std::shared_ptr<FileDialogs> dialogs,
                                                 std::shared_ptr<AppPreferences> preferences,
                                                 OpenFilesOptions options)
{
    const QString last = preferences->lastOpenFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        options.startFolder = last;
    else if (options.startFolder.isEmpty() || !QFileInfo(options.startFolder).isDir())
        options.startFolder = QDir::homePath();
    QCoro::Task<PickedFiles> picking = dialogs->openFiles(std::move(options));
    const PickedFiles files = co_await picking;
    if (files.isOk() && !files.value().isEmpty())
        preferences->setLastOpenFolder(QFileInfo(files.value().first()).absolutePath());
    co_return files;
}

const Provider<FileDialogs> fileDialogsProvider{"fileDialogsProvider", [](ProviderContainer &) {
    return std::make_shared<QmlFileDialogs>();
}};

namespace {
QUrl fileDialogFolderUrl(const QString &folder)
{
    return folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(folder);
}
} // namespace

FileDialogRequest::FileDialogRequest(const OpenFilesOptions &options, QObject *parent)
    : QObject(parent)
    , m_saving(false)
    , m_multiple(options.multiple)
    , m_title(options.title)
    , m_nameFilters(options.nameFilters)
    , m_startFolder(fileDialogFolderUrl(options.startFolder))
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

FileDialogRequest::FileDialogRequest(const SaveFileOptions &options, QObject *parent)
    : QObject(parent)
    , m_saving(true)
    , m_title(options.title)
    , m_nameFilters(options.nameFilters)
    , m_startFolder(fileDialogFolderUrl(options.startFolder))
    , m_defaultSuffix(options.defaultSuffix)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    if (!options.suggestedName.isEmpty()) {
        const QString folder = options.startFolder.isEmpty() ? QString() : options.startFolder + QLatin1Char('/');
        m_suggestedFile = QUrl::fromLocalFile(folder + options.suggestedName);
    }
}

namespace {
// Qt 6.4's own file dialog (shown where the platform has none) makes a typed name into a URL
// without scheme: the folder's path, "/", the name ("/home/u/Music/name.mp3"). Such a URL names a
// local file as much as a file: URL does; anything else is not a file of this machine.
QString localPathOf(const QUrl &url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme().isEmpty() && url.host().isEmpty() && url.path().startsWith(u'/'))
        return QUrl::fromLocalFile(url.path(QUrl::FullyDecoded)).toLocalFile();
    return {};
}
} // namespace

void FileDialogRequest::accept(const QList<QUrl> &files)
{
    // The rest of the clicks that ended the dialog were not aimed at the page beneath.
    PressBursts::holdRestOfClosingBurst();
    QStringList paths;
    for (const QUrl &url : files) {
        const QString path = localPathOf(url);
        if (path.isEmpty())
            appLog().w(QStringLiteral("[FileDialog] not a local file: ") + url.toDisplayString());
        else
            paths.append(path);
    }
    if (!m_multiple && paths.size() > 1)
        paths = paths.mid(0, 1);
    // A file chosen to be opened that cannot be read (no permission, gone since the listing, a
    // folder) would fail later with no word of the dialog; it is the dialog's failure.
    if (!m_saving) {
        for (const QString &path : std::as_const(paths)) {
            const QFileInfo file(path);
            if (!file.isFile() || !file.isReadable()) {
                appLog().w(QStringLiteral("[FileDialog] cannot read the chosen file ") + path);
                finish(PickedFiles::err(QStringLiteral("无法读取文件“%1”").arg(file.fileName())));
                return;
            }
        }
    }
    finish(PickedFiles::ok(paths));
}

void FileDialogRequest::reject()
{
    PressBursts::holdRestOfClosingBurst();
    finish(PickedFiles::ok({}));
}

void FileDialogRequest::fail(const QString &reason)
{
    appLog().w(QStringLiteral("[FileDialog] failed: ") + reason);
    finish(PickedFiles::err(reason));
}

void FileDialogRequest::finish(PickedFiles answer)
{
    if (m_done)
        return;
    m_done = true;
    m_answer = std::move(answer);
    Q_EMIT finished();
}

QmlFileDialogs::QmlFileDialogs(QObject *parent)
    : QObject(parent)
{
}

FileDialogRequest *QmlFileDialogs::current() const
{
    for (const QPointer<FileDialogRequest> &request : m_queue) {
        if (request && !request->isDone())
            return request.data();
    }
    return nullptr;
}

QCoro::Task<PickedFiles> QmlFileDialogs::openFiles(OpenFilesOptions options)
{
    return run(new FileDialogRequest(options, this));
}

QCoro::Task<PickedFile> QmlFileDialogs::saveFile(SaveFileOptions options)
{
    QCoro::Task<PickedFiles> answered = run(new FileDialogRequest(options, this));
    const PickedFiles files = co_await answered;
    co_return firstPicked(files);
}

QCoro::Task<PickedFiles> QmlFileDialogs::run(FileDialogRequest *request)
{
    auto answer = Completer<PickedFiles>::create();
    connect(request, &FileDialogRequest::finished, this, [this, request, answer] {
        m_queue.removeAll(request);
        answer->complete(request->answer());
        request->deleteLater();
        Q_EMIT currentChanged();
    });
    const bool first = current() == nullptr;
    m_queue.append(request);
    if (first)
        Q_EMIT currentChanged();
    QCoro::Task<PickedFiles> waited = answer->wait();
    const PickedFiles files = co_await waited;
    co_return files;
}

FileDialogHostState::FileDialogHostState(QObject *parent)
    : QObject(parent)
{
}

void FileDialogHostState::componentComplete()
{
    ProviderContainer *container = ProviderContainer::of(this);
    if (!container)
        return;
    m_dialogs = container->handle(fileDialogsProvider);
    // A request made before the host existed is read by the host when it completes.
    if (auto *qml = dynamic_cast<QmlFileDialogs *>(m_dialogs.get()))
        connect(qml, &QmlFileDialogs::currentChanged, this, &FileDialogHostState::requestChanged);
}

FileDialogRequest *FileDialogHostState::request() const
{
    auto *qml = dynamic_cast<QmlFileDialogs *>(m_dialogs.get());
    return qml ? qml->current() : nullptr;
}

namespace {
// Qt 6.4's own save dialog makes the folder just entered or left its selection at every move, so
// the name field (bound to the selection) lost the suggested or typed name. Keeps the name the
// user typed or picked, and gives it back as the selection in each new folder.
class FallbackSaveName final : public QObject {
    Q_OBJECT
public:
    FallbackSaveName(QObject *dialog, QQuickItem *field)
        : QObject(dialog)
        , m_dialog(dialog)
        , m_field(field)
        , m_name(field->property("text").toString())
    {
        QQmlProperty(dialog, QStringLiteral("currentFolder")).connectNotifySignal(this, SLOT(folderChanged()));
        QQmlProperty(dialog, QStringLiteral("selectedFile")).connectNotifySignal(this, SLOT(selectionChanged()));
        connect(field, SIGNAL(textEdited()), this, SLOT(typed()));
    }

private Q_SLOTS:
    void typed()
    {
        if (m_field)
            m_name = m_field->property("text").toString();
    }
    // A file picked in the list (to replace it) or a name confirmed in the field; a folder
    // selected on the way is not a name.
    void selectionChanged()
    {
        const QString path = localPathOf(m_dialog->property("selectedFile").toUrl());
        if (!path.isEmpty() && !QFileInfo(path).isDir())
            m_name = QFileInfo(path).fileName();
    }
    void folderChanged()
    {
        const QString folder = localPathOf(m_dialog->property("currentFolder").toUrl());
        if (m_name.isEmpty() || folder.isEmpty())
            return;
        m_dialog->setProperty("selectedFile", QUrl::fromLocalFile(QDir(folder).filePath(m_name)));
    }

private:
    QObject *m_dialog;
    QPointer<QQuickItem> m_field;
    QString m_name;
};

// The first of `item` and the items below it, depth first, that `matches`.
QQuickItem *firstItemBelow(QQuickItem *item, const std::function<bool(QQuickItem *)> &matches)
{
    if (matches(item))
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = firstItemBelow(child, matches))
            return found;
    }
    return nullptr;
}
} // namespace

void FileDialogHostState::fitFallbackDialog(QQuickItem *host)
{
    QQuickWindow *window = host ? host->window() : nullptr;
    if (!window)
        return;
    const QList<QQuickItem *> layers = window->contentItem()->childItems();
    for (QQuickItem *layer : layers) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        const QList<QQuickItem *> popups = layer->childItems();
        for (QQuickItem *popupItem : popups) {
            QObject *popup = popupItem->parent();
            if (!popup || !popup->inherits("QQuickFileDialogImpl"))
                continue;
            QQuickItem *buttons =
                firstItemBelow(popupItem, [](QQuickItem *item) { return item->inherits("QQuickDialogButtonBox"); });
            // Qt 6.4's path bar leaves its background the default white, under text in the
            // theme's colour (white in the dark theme): it shows the header's colour instead.
            if (QQuickItem *bar = firstItemBelow(
                    popupItem, [](QQuickItem *item) { return item->inherits("QQuickFolderBreadcrumbBar"); })) {
                if (auto *background = bar->property("background").value<QQuickItem *>())
                    background->setProperty("color", QColor(Qt::transparent));
            }
            // Qt 6.4's rows lay a highlighted row on a pale tint of the highlight colour and write it
            // in the highlighted-text colour, white: in the light theme the chosen file's name was
            // white on pale blue. They take the dialog's own text colour.
            if (auto *palette = popup->property("palette").value<QObject *>())
                palette->setProperty("highlightedText", palette->property("text"));
            if (buttons) {
                QQmlContext *context = qmlContext(buttons);
                QQmlProperty(buttons, QStringLiteral("Layout.row"), context).write(2);
                QQmlProperty(buttons, QStringLiteral("Layout.column"), context).write(0);
                QQmlProperty(buttons, QStringLiteral("Layout.columnSpan"), context).write(3);
                QQmlProperty(buttons, QStringLiteral("Layout.alignment"), context)
                    .write(QVariant::fromValue(int(Qt::AlignRight | Qt::AlignVCenter)));
            }
            // Only its buttons and Esc end it, as a system dialog: a click beside it would cancel
            // it before it was seen. The rest of the clicks that opened it reach nothing in it.
            popup->setProperty("closePolicy", QStringLiteral("CloseOnEscape"));
            PressBursts::holdCurrentBurst(
                [shown = QPointer<QObject>(popup)] { return shown && shown->property("visible").toBool(); });
            const qreal height = std::min<qreal>(window->height() - 32, 640);
            if (height > popupItem->height()) {
                popup->setProperty("height", height);
                popup->setProperty("y", (window->height() - height) / 2);
            }
            // Saving, the keyboard starts in the name, its stem selected: typing renames, Return saves.
            if (QQuickItem *name = firstItemBelow(popupItem, [](QQuickItem *item) {
                    return item->objectName() == QLatin1String("fileNameTextField") && item->isVisible();
                })) {
                name->forceActiveFocus(Qt::OtherFocusReason);
                const QString text = name->property("text").toString();
                const qsizetype stem = text.lastIndexOf(QLatin1Char('.'));
                QMetaObject::invokeMethod(name, "select", Q_ARG(int, 0), Q_ARG(int, int(stem > 0 ? stem : text.size())));
                // Qt 6.4's field takes Return without saving.
                QObject::connect(name, SIGNAL(accepted()), popup, SLOT(accept()), Qt::UniqueConnection);
                if (!popup->findChild<FallbackSaveName *>(QString(), Qt::FindDirectChildrenOnly))
                    new FallbackSaveName(popup, name);
            }
        }
    }
}

#include "file_dialogs.moc"
