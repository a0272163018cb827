#pragma once

#include "shared/core/provider_container.h"
#include "shared/core/result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQmlParserStatus>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

// What an open dialog asks for. `nameFilters` are the dialog's filter lines, such as
// "音频文件 (*.mp3 *.wav)"; empty shows every file.
struct OpenFilesOptions {
    QString title;
    QStringList nameFilters;
    // Empty: the platform's choice.
    QString startFolder;
    // False: exactly one file.
    bool multiple = true;
};

struct SaveFileOptions {
    QString title;
    QString suggestedName;
    QString startFolder;
    QStringList nameFilters;
    // Added when the typed name has no suffix ("mp3", without the dot).
    QString defaultSuffix;
};

// What an open dialog answers: the chosen files (empty when cancelled), or why it failed (the
// dialog could not be shown, a chosen file cannot be read), as a text for the user.
using PickedFiles = Result<QStringList, QString>;
// What a save dialog or a one-file open dialog answers: the path (none when cancelled), or why
// it failed.
using PickedFile = Result<std::optional<QString>, QString>;
// The first of the files; none when there is none.
PickedFile firstPicked(const PickedFiles &files);

// The platform's file dialogs. Answers are local paths; the caller checks what it needs (a
// dialog may let any file through whatever the filters say). The save dialog never asks about
// replacing a file itself: callers that replace ask with their own confirm dialog.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    virtual QCoro::Task<PickedFiles> openFiles(OpenFilesOptions options) = 0;
    virtual QCoro::Task<PickedFile> saveFile(SaveFileOptions options) = 0;

    // One file of the given filters (none: any file).
    QCoro::Task<PickedFile> openFile(OpenFilesOptions options);
};

extern const Provider<FileDialogs> fileDialogsProvider;

class AppPreferences;

// An open dialog that starts in the folder of the files the user picked last (kept in the
// preferences) while it exists, else in `options.startFolder`, else in the home folder (never
// the process's working folder); the folder of what is picked becomes the next start.
QCoro::Task<PickedFiles> openFilesFromLastFolder(std::shared_ptr<FileDialogs> dialogs,
                                                 std::shared_ptr<AppPreferences> preferences,
                                                 OpenFilesOptions options);

// One file dialog waiting to be shown by the window's file dialog host.
class FileDialogRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("File dialogs are opened through FileDialogs")
    Q_PROPERTY(bool saving READ saving CONSTANT)
    Q_PROPERTY(bool multiple READ multiple CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList nameFilters READ nameFilters CONSTANT)
    Q_PROPERTY(QUrl startFolder READ startFolder CONSTANT)
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile CONSTANT)
    Q_PROPERTY(QString defaultSuffix READ defaultSuffix CONSTANT)
public:
    FileDialogRequest(const OpenFilesOptions &options, QObject *parent = nullptr);
    FileDialogRequest(const SaveFileOptions &options, QObject *parent = nullptr);

    bool saving() const { return m_saving; }
    bool multiple() const { return m_multiple; }
    QString title() const { return m_title; }
    QStringList nameFilters() const { return m_nameFilters; }
    QUrl startFolder() const { return m_startFolder; }
    QUrl suggestedFile() const { return m_suggestedFile; }
    QString defaultSuffix() const { return m_defaultSuffix; }
    bool isDone() const { return m_done; }
    // The local paths chosen (empty when cancelled), or why the dialog failed.
    PickedFiles answer() const { return m_answer; }

    // The dialog's answer: file URLs (only local files count). Opening, a chosen file that cannot
    // be read fails the request.
    Q_INVOKABLE void accept(const QList<QUrl> &files);
    Q_INVOKABLE void reject();
    // The dialog could not do its work; `reason` is shown to the user.
    Q_INVOKABLE void fail(const QString &reason);

Q_SIGNALS:
    void finished();

private:
    void finish(PickedFiles answer);

    bool m_saving = false;
    bool m_multiple = false;
    QString m_title;
    QStringList m_nameFilters;
    QUrl m_startFolder;
    QUrl m_suggestedFile;
    QString m_defaultSuffix;
    PickedFiles m_answer = PickedFiles::ok({});
    bool m_done = false;
};

// The real dialogs: requests wait in turn for the host in the root view, which shows them with
// Qt Quick's FileDialog (the platform's own dialog where the platform theme has one).
class QmlFileDialogs final : public QObject, public FileDialogs {
    Q_OBJECT
public:
    explicit QmlFileDialogs(QObject *parent = nullptr);

    QCoro::Task<PickedFiles> openFiles(OpenFilesOptions options) override;
    QCoro::Task<PickedFile> saveFile(SaveFileOptions options) override;

    // The request the host shows now: the oldest one not answered.
    FileDialogRequest *current() const;

Q_SIGNALS:
    void currentChanged();

private:
    QCoro::Task<PickedFiles> run(FileDialogRequest *request);

    QList<QPointer<FileDialogRequest>> m_queue;
};

// The root view's file dialog host: shows the current request of the container's QmlFileDialogs.
class FileDialogHostState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(FileDialogRequest *request READ request NOTIFY requestChanged)
public:
    explicit FileDialogHostState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    FileDialogRequest *request() const;

    // Qt Quick's own file dialog (shown where the platform has none) is laid out for a wide
    // window: in a phone-wide one its buttons share the row of the name and filter fields and
    // leave them a few dozen pixels. Gives the buttons a row of their own and the dialog most of
    // the window's height. Does nothing to a platform's own dialog.
    Q_INVOKABLE void fitFallbackDialog(QQuickItem *host);

Q_SIGNALS:
    void requestChanged();

private:
    std::shared_ptr<FileDialogs> m_dialogs;
};
