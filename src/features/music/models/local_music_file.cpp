/*
 * Turns the file picker's song maps and picked paths into Song records and builds the texts of one
 * upload-list row. The row shows a title and an artist with fallbacks, a size read from the file
 * on disk and a minutes:seconds duration. metadataText joins whichever of these are present.
 */
#include "features/music/models/local_music_file.h"

#include <QFileInfo>

#include <cmath>

namespace {
// Returns false only when the key is present with a non-integer type, such as a double; an absent
// key leaves out unchanged and counts as success.
bool readSongInt(const QVariantMap &map, const char *key, qint64 &out)
{
    const auto it = map.constFind(QLatin1String(key));
    if (it == map.cend())
        return true;
    const int type = it->typeId();
    if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt && type != QMetaType::ULongLong)
        return false;
    out = it->toLongLong();
    return true;
}

bool readSongText(const QVariantMap &map, const char *key, QString &out)
{
    const auto it = map.constFind(QLatin1String(key));
    if (it == map.cend())
        return true;
    if (it->typeId() != QMetaType::QString)
        return false;
    out = it->toString();
    return true;
}

// One decimal, or none when the value is whole or `alwaysDecimal` is false.
QString sizeNumber(double value, bool oneDecimal)
{
    return oneDecimal ? QString::number(value, 'f', 1) : QString::number(std::round(value), 'f', 0);
}
} // namespace

std::optional<Song> Song::fromMap(const QVariantMap &map)
{
    Song song;
    // The && chain stops at the first field of the wrong type, and the whole map is then rejected.
    const bool ok = readSongInt(map, "id", song.id) && readSongText(map, "artist", song.artist)
        && readSongText(map, "title", song.title) && readSongText(map, "album", song.album)
        && readSongInt(map, "albumId", song.albumId) && readSongInt(map, "duration", song.duration)
        && readSongText(map, "uri", song.uri) && readSongText(map, "albumArt", song.albumArt);
    if (!ok)
        return std::nullopt;
    return song;
}

Song Song::fromPath(const QString &path)
{
    Song song;
    // completeBaseName drops only the last extension, so a.b.mp3 gives a.b.
    song.title = QFileInfo(path).completeBaseName();
    song.uri = path;
    return song;
}

QString LocalMusicFile::title() const
{
    return song.title.isEmpty() ? QStringLiteral("未知歌曲") : song.title;
}

QString LocalMusicFile::artist() const
{
    return song.artist.isEmpty() ? QStringLiteral("未知艺术家") : song.artist;
}

qint64 LocalMusicFile::fileSize() const
{
    const QFileInfo info(song.uri);
    // A directory or a missing path counts as 0, which formatFileSize turns into an empty text.
    return info.exists() && info.isFile() ? info.size() : 0;
}

QString LocalMusicFile::formatFileSize(qint64 bytes)
{
    if (bytes < 1)
        return {};
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral("B");
    // Below one MiB, sizes under 10 KB get one decimal: 1024 bytes gives 1.0KB, 1536 gives 1.5KB
    // and 20480 gives 20KB.
    if (bytes < 1048576) {
        const double kb = double(bytes) / 1024.0;
        return sizeNumber(kb, kb < 10) + QStringLiteral("KB");
    }
    const double mb = double(bytes) / 1048576.0;
    // MB gets one decimal only below 10 and only when not whole: 1.5 MiB gives 1.5MB, 2 MiB gives
    // 2MB and 12.4 MiB rounds to 12MB.
    return sizeNumber(mb, mb < 10 && mb != std::floor(mb)) + QStringLiteral("MB");
}

QString LocalMusicFile::formatDuration(qint64 ms)
{
    if (ms < 1)
        return {};
    // Minutes are not carried into hours, so 3,725,000 ms gives 62:05.
    return QStringLiteral("%1:%2")
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg((ms % 60000) / 1000, 2, 10, QLatin1Char('0'));
}

QString LocalMusicFile::formattedFileSize() const
{
    return formatFileSize(fileSize());
}

QString LocalMusicFile::formattedDuration() const
{
    return formatDuration(song.duration);
}

QString LocalMusicFile::metadataText() const
{
    // The artist always comes first because it has a fallback; duration and size join only when
    // non-empty, separated by two spaces.
    QStringList parts{artist()};
    const QString duration = formattedDuration();
    if (!duration.isEmpty())
        parts.append(duration);
    const QString size = formattedFileSize();
    if (!size.isEmpty())
        parts.append(size);
    return parts.join(QStringLiteral("  "));
}
