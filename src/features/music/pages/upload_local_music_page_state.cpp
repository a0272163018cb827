/*
 * Picks local audio files, keeps every picked file in m_all with its selection flag, and shows the
 * keyword's subset through LocalMusicFileModel, whose m_shown maps each shown row back to an index
 * in m_all. Keyword changes rebuild that mapping through refilter, and toggles flip the flag in
 * m_all before refreshing the one row. uploadFiles sends the selected files one at a time under a
 * work scope kept in m_upload. uploading() reads that scope, so toggles, back and the back
 * interceptor registered in onAttached all hold off until it ends.
 */
#include "features/music/pages/upload_local_music_page_state.h"

#include "features/music/providers/user_music_notifier.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/providers/global_providers.h"
#include "shared/services/file_dialogs.h"
#include "shared/services/music_player.h"
#include "shared/services/storage_paths.h"
#include "shared/services/toaster.h"

#include <QFileInfo>

#include <algorithm>

// Kept lowercase: pickFiles adds an uppercase pattern for each entry, and the picked paths are
// matched by their lowercased suffix.
const QStringList UploadLocalMusicPageState::kExtensions = {
    QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac"), QStringLiteral("m4a"),
    QStringLiteral("flac"), QStringLiteral("ogg"), QStringLiteral("wma")};

// A full reset: every shown entry must be a valid index into all. The rows are copies, so a later
// flag change in all reaches the view only through selectionChanged.
void LocalMusicFileModel::setRows(const QList<LocalMusicFile> &all, const QList<int> &shown)
{
    beginResetModel();
    m_shown = shown;
    m_rows.clear();
    for (const int index : shown) {
        const LocalMusicFile &file = all.at(index);
        m_rows.append({file.title(), file.metadataText(), file.isSelected, file.song.uri});
    }
    endResetModel();
}

// An out-of-range row is ignored. Only SelectedRole is announced, so the view keeps the row
// instead of rebuilding it.
void LocalMusicFileModel::selectionChanged(int row, const QList<LocalMusicFile> &all)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].selected = all.at(m_shown.at(row)).isSelected;
    Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
}

int LocalMusicFileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LocalMusicFileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case TitleRole: return row.title;
    case MetadataRole: return row.metadata;
    case SelectedRole: return row.selected;
    case PathRole: return row.path;
    default: return {};
    }
}

QHash<int, QByteArray> LocalMusicFileModel::roleNames() const
{
    return {{TitleRole, "title"}, {MetadataRole, "metadata"}, {SelectedRole, "selected"}, {PathRole, "path"}};
}

UploadLocalMusicPageState::UploadLocalMusicPageState(QObject *parent)
    : RoutedPageState(parent)
{
}

UploadLocalMusicPageState::~UploadLocalMusicPageState()
{
    if (m_backInterceptor >= 0 && router())
        router()->removeBackInterceptor(m_backInterceptor);
}

void UploadLocalMusicPageState::onAttached()
{
    // The progress dialog cannot be left: back requests are refused while it shows over the page.
    if (Router *r = router())
        m_backInterceptor = r->addBackInterceptor(this, [this] { return uploading() && isOnTop(); });
}

void UploadLocalMusicPageState::onLeft()
{
    stopMusic();
}

void UploadLocalMusicPageState::stopMusic()
{
    if (ProviderContainer *c = container())
        c->read(musicPlayerProvider).stop();
}

// Counts over all picked files, including those the keyword currently hides, so hidden selections
// are still uploaded.
int UploadLocalMusicPageState::selectedCount() const
{
    return int(std::count_if(m_all.cbegin(), m_all.cend(), [](const LocalMusicFile &f) { return f.isSelected; }));
}

// The uploading text wins over the count. For example, three selected files give "确认上传 (3首)".
QString UploadLocalMusicPageState::buttonText() const
{
    if (uploading())
        return QStringLiteral("上传中...");
    const int count = selectedCount();
    if (count > 0)
        return QStringLiteral("确认上传 (%1首)").arg(count);
    return QStringLiteral("请选择音乐");
}

void UploadLocalMusicPageState::setKeyword(const QString &keyword)
{
    // An unchanged keyword returns early, which spares a model reset and keeps the view's scroll
    // position.
    if (keyword == m_keyword)
        return;
    m_keyword = keyword;
    refilter();
    Q_EMIT changed();
}

void UploadLocalMusicPageState::refilter()
{
    QList<int> shown;
    // A case-insensitive substring match on title or artist. For example, "AB" shows a title
    // "Cabin", and an empty keyword shows every file.
    const QString needle = m_keyword.toLower();
    for (int i = 0; i < m_all.size(); ++i) {
        const LocalMusicFile &file = m_all.at(i);
        if (needle.isEmpty() || file.title().toLower().contains(needle) || file.artist().toLower().contains(needle))
            shown.append(i);
    }
    m_model.setRows(m_all, shown);
}

void UploadLocalMusicPageState::toggle(int row)
{
    if (uploading())
        return;
    // The row is a shown row. fullIndex gives -1 when it is out of range, so a stale tap does
    // nothing.
    const int index = m_model.fullIndex(row);
    if (index < 0)
        return;
    m_all[index].isSelected = !m_all[index].isSelected;
    m_model.selectionChanged(row, m_all);
    Q_EMIT changed();
}

void UploadLocalMusicPageState::start()
{
    pickFiles();
}

void UploadLocalMusicPageState::back()
{
    if (uploading())
        return;
    stopMusic();
    close();
}

QCoro::Task<> UploadLocalMusicPageState::pickFiles()
{
    ProviderContainer *c = container();
    if (!c)
        co_return;
    m_loading = true;
    m_errorText.clear();
    Q_EMIT changed();
    QStringList patterns;
    for (const QString &extension : kExtensions)
        patterns.append(QStringLiteral("*.") + extension + QStringLiteral(" *.") + extension.toUpper());
    OpenFilesOptions options;
    options.title = QStringLiteral("选择本地音乐");
    options.nameFilters = {QStringLiteral("音频文件 (%1)").arg(patterns.join(QLatin1Char(' ')))};
    options.startFolder = c->read(storagePathsProvider).exportDirectory;
    options.multiple = true;
    QCoro::Task<PickedFiles> picking =
        openFilesFromLastFolder(c->handle(fileDialogsProvider), c->handle(appPreferencesProvider), options);
    // An empty result means the page's scope ended while the dialog was open, so nothing on the
    // page is touched.
    const std::optional<PickedFiles> answer = co_await within(scope(), std::move(picking));
    if (!answer)
        co_return;
    const PickedFiles &picked = *answer;
    if (picked.isErr()) {
        m_loading = false;
        m_errorText = QStringLiteral("选择文件失败：") + picked.error();
        Q_EMIT changed();
        co_return;
    }
    if (picked.value().isEmpty()) { // cancelled
        // Only closes the page when it is on top.
        closeWhenOnTop();
        co_return;
    }
    QList<LocalMusicFile> files;
    for (const QString &path : picked.value()) {
        // A dialog may let other files through: only the audio extensions count.
        if (path.isEmpty() || !kExtensions.contains(QFileInfo(path).suffix().toLower()))
            continue;
        // Every accepted file starts selected. The new list replaces m_all, so earlier picks and
        // their selections are dropped.
        files.append(LocalMusicFile{Song::fromPath(path), true});
    }
    // Picked, but nothing an audio file: the empty view says so ("未找到本地音乐").
    m_all = files;
    m_loading = false;
    refilter();
    Q_EMIT changed();
}

void UploadLocalMusicPageState::upload()
{
    if (!canUpload())
        return;
    uploadFiles();
}

void UploadLocalMusicPageState::setProgress(double value)
{
    // Clamped to the range 0 to 1. An unchanged value sends no signal.
    value = std::clamp(value, 0.0, 1.0);
    if (value == m_progress)
        return;
    m_progress = value;
    Q_EMIT progressChanged();
}

QCoro::Task<> UploadLocalMusicPageState::uploadFiles()
{
    ProviderContainer *c = container();
    if (!c)
        co_return;
    // A snapshot taken before any await, so the loop works over a fixed list and a fixed total.
    QList<LocalMusicFile> selected;
    for (const LocalMusicFile &file : std::as_const(m_all)) {
        if (file.isSelected)
            selected.append(file);
    }
    // Also guards against a second run starting while one is under way.
    if (selected.isEmpty() || uploading())
        co_return;
    const std::shared_ptr<UserMusicNotifier> music = c->handle(userMusicProvider);
    const std::shared_ptr<Toaster> toaster = c->handle(toasterProvider);
    // The uploads are the page's and the account's: the cancel a sign-out makes is no failure to
    // say, and their dialog goes with them.
    const WorkScopePtr upload = accountWork(QStringLiteral("upload"));
    m_upload = upload;
    // Fires whether the scope ends normally or is cancelled, so that readers of uploading() and
    // progressShown refresh.
    upload->onEnd(this, [this] {
        Q_EMIT progressChanged();
        Q_EMIT changed();
    });
    m_errorText.clear();
    m_progress = 0.0;
    Q_EMIT progressChanged();
    Q_EMIT changed();
    const int total = int(selected.size());
    int successes = 0;
    // A file that no longer exists is skipped. It counts as neither a success nor progress, so the
    // bar jumps with the next file.
    for (int i = 0; i < total; ++i) {
        const QString path = selected.at(i).song.uri;
        if (!QFileInfo::exists(path))
            continue;
        const QString name = selected.at(i).title();
        const QString suffix = QFileInfo(path).suffix();
        const QString fileName = suffix.isEmpty() ? name : name + u'.' + suffix;
        // Maps one file's fraction onto the whole. For example, with four files, file i = 1 at p =
        // 0.5 gives (1 + 0.5) / 4 = 0.375. Once the scope ends, late callbacks no longer move the
        // bar.
        auto onProgress = [this, upload, i, total](double p) {
            if (!upload->isEnded())
                setProgress((i + p) / total);
        };
        QCoro::Task<std::optional<UserBgm>> uploading = music->upload(name, fileName, path, onProgress, upload);
        // The page gone, the upload stops where it stands, the rest of the files are not
        // uploaded, and nothing is said.
        const std::optional<std::optional<UserBgm>> track = co_await within(upload, std::move(uploading));
        // The outer empty value means the scope ended; an inner empty value is one failed upload,
        // which does not stop the loop.
        if (!track)
            co_return;
        if (*track)
            ++successes;
        setProgress(double(i + 1) / total);
    }
    // Ending the scope makes uploading() false, which hides the dialog and frees the back button
    // before the result is shown.
    upload->end();
    Q_EMIT progressChanged();
    Q_EMIT changed();
    // When every upload failed, the page stays open with its selection, so the user can try again.
    if (successes == 0) {
        toaster->showSnackBar(QStringLiteral("上传失败，请重试"));
        co_return;
    }
    stopMusic();
    // Covered by another page at its end, it reports its uploads once it shows again: a picker
    // that never heard of them would let the same files be uploaded twice.
    closeWhenOnTop(true);
}
