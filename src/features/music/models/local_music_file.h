#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// One picked audio file as the local-file picker describes it.
struct Song {
    qint64 id = 0;
    QString artist;
    QString title;
    QString album;
    qint64 albumId = 0;
    qint64 duration = 0; // ms
    QString uri;         // the file's path
    QString albumArt;

    // A missing key gives the default; a present value of another type fails the reading.
    static std::optional<Song> fromMap(const QVariantMap &map);
    // The record of a picked path: the title is the file name without its extension.
    static Song fromPath(const QString &path);

    friend bool operator==(const Song &, const Song &) = default;
};

// A picked file in the upload list, with its selection and the texts of its row.
struct LocalMusicFile {
    Song song;
    bool isSelected = true;

    QString title() const;  // "未知歌曲" without one
    QString artist() const; // "未知艺术家" without one
    qint64 fileSize() const; // 0 when the file is missing or unreadable
    QString formattedFileSize() const;
    QString formattedDuration() const;
    QString metadataText() const;

    static QString formatFileSize(qint64 bytes);
    static QString formatDuration(qint64 ms);

    friend bool operator==(const LocalMusicFile &, const LocalMusicFile &) = default;
};
