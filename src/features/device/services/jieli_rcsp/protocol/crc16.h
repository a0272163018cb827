#pragma once

#include <QByteArrayView>

// CRC-16/XMODEM (poly 0x1021, init 0, no reflection, no final XOR) over a whole file; the
// loudspeaker checks an upload against it.
class CRC16 {
public:
    static quint16 calculate(QByteArrayView bytes);
};
