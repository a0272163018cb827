#pragma once

#include <QByteArrayView>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One entry of a loudspeaker folder. The cluster identifies it in later commands; it is unique
// on its storage, so equality is cluster + storage.
struct FileInfo {
    QString name;
    bool isFile = false;
    quint32 cluster = 0;
    int devIndex = 0;

    // Entries of browse data (the Data payload after its leading 0x0C), until one is incomplete.
    static QList<FileInfo> parseAll(QByteArrayView bytes);
    // The entry at `offset` and the bytes it takes, or none when it is incomplete.
    static std::optional<std::pair<FileInfo, qsizetype>> parseOne(QByteArrayView bytes, qsizetype offset);
    // UTF-16LE up to the first zero code unit; an odd last byte is ignored.
    static QString decodeUtf16Le(QByteArrayView bytes);

    // "FileInfo(文件: a.mp3, cluster=12)"
    QString toString() const;

    friend bool operator==(const FileInfo &a, const FileInfo &b)
    {
        return a.cluster == b.cluster && a.devIndex == b.devIndex;
    }
};

inline size_t qHash(const FileInfo &info, size_t seed = 0) noexcept
{
    return qHash(info.cluster ^ uint(info.devIndex), seed);
}

// One page of a folder listing.
struct FileBrowseResult {
    QList<FileInfo> files;
    bool isEnd = false;
    // The 1-based start index that was asked for.
    int offset = 1;

    // "FileBrowseResult(files=3, isEnd=true, offset=1)"
    QString toString() const;

    friend bool operator==(const FileBrowseResult &, const FileBrowseResult &) = default;
};
