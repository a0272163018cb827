#pragma once

#include "features/device/services/jieli_rcsp/models/file_info.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>

// The entries of a loudspeaker folder on a diagnostic page, with the sizes read so far. A listing
// replaces the rows, a delete removes rows, sizes only refresh the subtitles.
class DiagFileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, IsFileRole, ClusterRole, SubtitleRole, IconRole, IconColorRole };
    enum class FileClass { folder, audio, temporary, other };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_files.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<FileInfo> &files() const { return m_files; }
    const QMap<quint32, qint64> &sizes() const { return m_sizes; }
    void setFiles(const QList<FileInfo> &files);
    // Removes every row of that cluster.
    void removeCluster(quint32 cluster);
    void clearSizes() { m_sizes.clear(); refreshSubtitles(); }
    void mergeSizes(const QMap<quint32, qint64> &sizes);
    void setFetchingSizes(bool fetching);

    QString subtitle(int row) const;

    // "1023 B", "1.00 KB", "1024.00 KB", "1.00 MB"
    static QString formatFileSize(qint64 bytes);
    static bool isAudioFile(const QString &name);
    static bool isTempFile(const QString &name);
    static FileClass fileClass(const QString &name, bool isFile);
    // "folder", "audio", "temporary", "file": the icon the row shows.
    static QString iconName(FileClass kind);
    static QColor iconColor(FileClass kind);

private:
    void refreshSubtitles();

    QList<FileInfo> m_files;
    QMap<quint32, qint64> m_sizes;
    bool m_fetchingSizes = false;
};
