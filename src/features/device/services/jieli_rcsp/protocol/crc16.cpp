#include "features/device/services/jieli_rcsp/protocol/crc16.h"

#include <array>

namespace {
constexpr std::array<quint16, 256> makeTable()
{
    std::array<quint16, 256> table{};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = quint16(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> crcTable = makeTable();
} // namespace

quint16 CRC16::calculate(QByteArrayView bytes)
{
    quint16 crc = 0;
    const auto *p = reinterpret_cast<const quint8 *>(bytes.data());
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i)
        crc = quint16(crcTable[((crc >> 8) ^ p[i]) & 0xFF] ^ (crc << 8));
    return crc;
}
