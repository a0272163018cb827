#pragma once

#include "features/device/services/jieli_rcsp/protocol/rcsp_frame_codec.h"
#include "shared/core/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Builds every frame the client sends, through the connection's codec so that all frames of a
// connection share one sequence counter. Commands expect a response (flags 0xC0) unless said
// otherwise; the answers to device commands are response frames echoing the device's number.
class RcspCommandBuilder {
public:
    explicit RcspCommandBuilder(RcspFrameCodec &codec) : m_codec(codec) {}

    QByteArray buildGetTargetInfo();
    QByteArray buildGetSysInfo();
    // `offset` is the 1-based index of the first entry; `path` the clusters from the root (0) down.
    QByteArray buildStartFileBrowse(int count, quint32 deviceHandle, int offset, const QList<quint32> &path);
    QByteArray buildDeleteFileByCluster(quint32 cluster, quint32 deviceHandle, bool isFile);
    // envType: 0 before an upload, 1 before a delete, 2 before a format.
    QByteArray buildNotifyPrepareEnv(int envType = 0);
    QByteArray buildFormatDevice(quint32 deviceHandle);
    QByteArray buildCustomCommand(int subCommand, QByteArrayView data = {});
    QByteArray buildGetDeviceUUID();
    QByteArray buildGetFreeSpace();
    QByteArray buildGetTotalSpace();
    QByteArray buildGetFileSize(quint32 cluster, quint32 deviceHandle);
    // Secondary authentication; refuses anything but 16 bytes ("Challenge must be 16 bytes").
    Result<QByteArray, QString> buildAuthenticate(QByteArrayView challenge);
    QByteArray buildStartLargeFileTransfer(quint16 crc, const QString &tempName, quint32 fileSize);
    // Response to the device's name request: the name after cleanFileName, with the repeat count
    // inserted (insertRepeatCount) when it is above 0.
    QByteArray buildLargeFileTransferGetNameResponse(const QString &name, int sn, int repeatCount, int status);
    QByteArray buildStopLargeFileTransferResponse(int sn);
    QByteArray buildCancelLargeFileTransfer();
    // A Data command without response: 0x1D, the packet sequence (low 8 bits), the file bytes.
    QByteArray buildFileTransferDataPacket(int packetSeq, QByteArrayView bytes);

    // Two bytes per UTF-16 code unit, low byte first, no terminator.
    static QByteArray stringToUtf16Le(const QString &text);
    // Removes U+0000..U+001F and / : < > \ " (the device's file system refuses them).
    static QString cleanFileName(const QString &name);
    // Inserts the count, zero-padded to three digits, before the last "." (or appends it):
    // ("song.mp3", 2) -> "song002.mp3"; 0 leaves the name as it is.
    static QString insertRepeatCount(const QString &name, int repeatCount);

private:
    RcspFrameCodec &m_codec;
};
