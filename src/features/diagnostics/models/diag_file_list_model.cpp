/*
 * Backs a QML list of loudspeaker folder entries. data() answers each role from the FileInfo at
 * that row, while the sizes kept per cluster and the fetching flag only change the subtitle text.
 * setFiles resets the whole model, and removeCluster removes rows one at a time. mergeSizes,
 * clearSizes and setFetchingSizes re-announce the subtitles of all rows. Icon name and colour both
 * come from fileClass, which sorts a row by whether it is a file and by its lower-cased extension.
 */
#include "features/diagnostics/models/diag_file_list_model.h"

#include "utils/number_format.h"

namespace {

// lowerName must already be lower case; both callers lower it first.
bool diagFileEndsWithAny(const QString &lowerName, std::initializer_list<const char *> endings)
{
    for (const char *ending : endings) {
        if (lowerName.endsWith(QLatin1String(ending)))
            return true;
    }
    return false;
}

} // namespace

QVariant DiagFileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    const FileInfo &file = m_files.at(index.row());
    switch (role) {
    case NameRole: return file.name;
    case IsFileRole: return file.isFile;
    // The cluster is widened to qint64 before it goes into the QVariant.
    case ClusterRole: return qint64(file.cluster);
    case SubtitleRole: return subtitle(index.row());
    // The class is worked out again on each call; it is not stored per row.
    case IconRole: return iconName(fileClass(file.name, file.isFile));
    case IconColorRole: return iconColor(fileClass(file.name, file.isFile));
    default: return {};
    }
}

QHash<int, QByteArray> DiagFileListModel::roleNames() const
{
    return {{NameRole, "name"},         {IsFileRole, "isFile"}, {ClusterRole, "cluster"},
            {SubtitleRole, "subtitle"}, {IconRole, "iconName"},     {IconColorRole, "iconColor"}};
}

void DiagFileListModel::setFiles(const QList<FileInfo> &files)
{
    beginResetModel();
    m_files = files;
    endResetModel();
}

void DiagFileListModel::removeCluster(quint32 cluster)
{
    // Going from the last row backwards keeps the rows not yet visited at their indices after
    // removeAt. Each removal is announced on its own.
    for (int row = int(m_files.size()) - 1; row >= 0; --row) {
        if (m_files.at(row).cluster != cluster)
            continue;
        beginRemoveRows({}, row, row);
        m_files.removeAt(row);
        endRemoveRows();
    }
}

// A cluster already known gets its new size. Sizes of clusters no longer listed are kept.
void DiagFileListModel::mergeSizes(const QMap<quint32, qint64> &sizes)
{
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
        m_sizes.insert(it.key(), it.value());
    refreshSubtitles();
}

void DiagFileListModel::setFetchingSizes(bool fetching)
{
    // An unchanged flag returns early, so the subtitles are not re-announced for nothing.
    if (fetching == m_fetchingSizes)
        return;
    m_fetchingSizes = fetching;
    refreshSubtitles();
}

void DiagFileListModel::refreshSubtitles()
{
    // Only SubtitleRole is named, over every row. An empty list has no valid range, so no signal
    // is sent.
    if (!m_files.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_files.size()) - 1), {SubtitleRole});
}

QString DiagFileListModel::subtitle(int row) const
{
    const FileInfo &file = m_files.at(row);
    if (!file.isFile)
        return QStringLiteral("文件夹");
    // Sizes are found by cluster, so rows that share a cluster show the same size.
    const auto size = m_sizes.constFind(file.cluster);
    if (size != m_sizes.cend())
        return formatFileSize(*size) + QStringLiteral(" (cluster: ") + QString::number(file.cluster) + QLatin1Char(')');
    if (m_fetchingSizes)
        return QStringLiteral("获取中...");
    return QStringLiteral("cluster: ") + QString::number(file.cluster);
}

QString DiagFileListModel::formatFileSize(qint64 bytes)
{
    // 1048575 is one byte short of a MiB, so it still shows as 1024.00 KB, and 1048576 is the
    // first value shown in MB.
    if (bytes > 1048575)
        return NumberFormat::twoDecimals(double(bytes) / 1048576) + QStringLiteral(" MB");
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    return NumberFormat::twoDecimals(double(bytes) / 1024) + QStringLiteral(" KB");
}

bool DiagFileListModel::isAudioFile(const QString &name)
{
    return diagFileEndsWithAny(name.toLower(), {".mp3", ".wav", ".flac", ".aac", ".ogg", ".m4a", ".wma"});
}

bool DiagFileListModel::isTempFile(const QString &name)
{
    return diagFileEndsWithAny(name.toLower(), {".tmp", ".temp", ".bak", ".swp"});
}

// A folder is decided before any extension check, and audio is checked before temporary.
DiagFileListModel::FileClass DiagFileListModel::fileClass(const QString &name, bool isFile)
{
    if (!isFile)
        return FileClass::folder;
    if (isAudioFile(name))
        return FileClass::audio;
    if (isTempFile(name))
        return FileClass::temporary;
    return FileClass::other;
}

QString DiagFileListModel::iconName(FileClass kind)
{
    switch (kind) {
    case FileClass::folder: return QStringLiteral("folder");
    case FileClass::audio: return QStringLiteral("audio");
    case FileClass::temporary: return QStringLiteral("temporary");
    case FileClass::other: break;
    }
    return QStringLiteral("file");
}

QColor DiagFileListModel::iconColor(FileClass kind)
{
    switch (kind) {
    case FileClass::folder: return QColor(0xFF, 0xA0, 0x00);
    case FileClass::audio: return QColor(0x9C, 0x27, 0xB0);
    case FileClass::temporary: return QColor(0x9E, 0x9E, 0x9E);
    case FileClass::other: break;
    }
    return QColor(0x15, 0x65, 0xC0);
}
