/*
 * Turns a dubbing's audio link into a file the user keeps or sends. Both paths first fill the
 * cache file named from the link's MD5 through the export dialog, which skips the transfer when
 * that file exists. Then one path copies the file to a place the user picks, asking before
 * replacing, and the other copies it under a given name in the cache. Each copy goes through a
 * temporary file that replaces the target only when whole.
 */
#include "shared/features/share/audio_download_service.h"

#include "shared/core/provider_container.h"
#include "shared/features/share/export_dialog.h"
#include "shared/services/dialog_service.h"
#include "shared/services/file_dialogs.h"
#include "shared/services/storage_paths.h"
#include "shared/services/toaster.h"
#include "utils/file_util.h"
#include "utils/logger.h"
#include "utils/md5_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString AudioDownloadService::cachedFilePath(const QString &url)
{
    // The same link always gives the same name, so a second download finds the file and the dialog
    // answers true at once.
    return FileUtil::downloadCachePath(Md5Utils::string2md5(url) + QStringLiteral(".mp3"));
}

std::optional<QString> AudioDownloadService::copyReplacing(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    QByteArray buffer;
    constexpr qint64 kCopyChunk = 256 * 1024;
    while (!in.atEnd()) {
        buffer = in.read(kCopyChunk);
        // An empty read without an error is the end of the file; only a read error stops the copy,
        // and cancelWriting leaves the target untouched.
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return in.errorString();
        }
        if (out.write(buffer) != buffer.size()) {
            const QString error = out.errorString();
            out.cancelWriting();
            return error;
        }
    }
    // commit moves the temporary file into place; if it fails, the target keeps its old content.
    if (!out.commit())
        return out.errorString();
    return std::nullopt;
}

QCoro::Task<bool> AudioDownloadService::downloadToLocal(ProviderContainer &container, QString url, QString fileName)
{
    const std::shared_ptr<Toaster> toaster = container.handle(toasterProvider);
    const std::shared_ptr<FileDialogs> fileDialogs = container.handle(fileDialogsProvider);
    const std::shared_ptr<DialogService> dialogs = container.handle(dialogServiceProvider);
    const QString cached = cachedFilePath(url);
    QCoro::Task<std::optional<bool>> exported = ExportDialog::show(container, url, cached);
    const std::optional<bool> downloaded = co_await exported;
    // A transfer that failed or was cancelled has said so in the progress dialog's own words.
    if (!downloaded)
        co_return false;
    // False is a success answer other than 200, which the dialog does not report itself, so the
    // toast says it here.
    if (!*downloaded) {
        toaster->show(QStringLiteral("下载文件失败,请确保网络畅通"));
        co_return false;
    }

    SaveFileOptions options;
    options.title = QStringLiteral("保存音频文件");
    options.suggestedName = fileName;
    options.startFolder = container.read(storagePathsProvider).exportDirectory;
    options.nameFilters = {QStringLiteral("MP3 音频 (*.mp3)")};
    options.defaultSuffix = QStringLiteral("mp3");
    QCoro::Task<PickedFile> picking = fileDialogs->saveFile(options);
    const PickedFile picked = co_await picking;
    // Every way the save ends says so: saved (and where), cancelled, or failed (and why).
    if (picked.isErr()) {
        toaster->show(QStringLiteral("保存文件失败: ") + picked.error());
        co_return false;
    }
    const std::optional<QString> target = picked.value();
    if (!target || target->isEmpty()) {
        appLog().i(QStringLiteral("[Download] saving cancelled"));
        toaster->show(QStringLiteral("已取消保存"));
        co_return false;
    }

    if (QFileInfo::exists(*target)) {
        ConfirmDialogArgs replace;
        replace.content = QStringLiteral("“%1”已存在，要替换它吗？").arg(QFileInfo(*target).fileName());
        replace.confirmText = QStringLiteral("替换");
        replace.secondaryText = QStringLiteral("取消");
        QCoro::Task<std::optional<bool>> asked = dialogs->showConfirm(replace);
        const std::optional<bool> agreed = co_await asked;
        // A dismissed confirm (none) counts as a refusal, like the cancel button.
        if (agreed != true) {
            toaster->show(QStringLiteral("已取消保存"));
            co_return false;
        }
    }

    if (const std::optional<QString> failure = copyReplacing(cached, *target)) {
        appLog().w(QStringLiteral("[Download] saving a copy failed: %1").arg(*failure));
        toaster->show(QStringLiteral("保存文件失败: ") + *failure);
        co_return false;
    }
    appLog().i(QStringLiteral("[Download] saved to %1").arg(*target));
    toaster->show(QStringLiteral("已保存到本地: ") + QDir::toNativeSeparators(*target));
    co_return true;
}

QCoro::Task<ShareCopy> AudioDownloadService::downloadForShare(ProviderContainer &container, QString url,
                                                              QString fileName)
{
    const QString cached = cachedFilePath(url);
    QCoro::Task<std::optional<bool>> exported = ExportDialog::show(container, url, cached);
    const std::optional<bool> downloaded = co_await exported;
    // `!downloaded` holds only for none, which the progress dialog has already reported; a false
    // answer is left for the caller to tell.
    if (downloaded != true)
        co_return ShareCopy{std::nullopt, !downloaded};
    // The named copy sits beside the MD5-named original in the cache and replaces an earlier copy
    // of the same name.
    const QString target = FileUtil::downloadCachePath(fileName);
    if (const std::optional<QString> failure = copyReplacing(cached, target)) {
        appLog().w(QStringLiteral("[Download] preparing a copy to send failed: %1").arg(*failure));
        // A default ShareCopy has failureTold false, so the caller reports this failure.
        co_return ShareCopy{};
    }
    co_return ShareCopy{target};
}
