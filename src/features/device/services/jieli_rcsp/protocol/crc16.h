#pragma once

#include <QByteArrayView>

// CRC-16/XMODEM (poly 0x1021, init 0, no reflection, no final XOR) over a whole file; the
// loudspeaker checks an upload against it.
class CRC16 {
public:
    static quint16 calculate(QByteArrayView bytes) { return update(0, bytes); }
    // Continues `crc` over more bytes: a file can be checked piece by piece.
    static quint16 update(quint16 crc, QByteArrayView bytes);
};
