#include "features/device/services/jieli_rcsp/protocol/crc16.h"

#include <array>

namespace {
using Crc16Table = std::array<quint16, 256>;

// tables[0] is the classic byte table; tables[k] gives a byte's share after k more bytes
// have passed, so eight bytes are folded in at once instead of one after another.
constexpr std::array<Crc16Table, 8> makeCrc16Tables()
{
    std::array<Crc16Table, 8> tables{};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = quint16(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
        tables[0][i] = crc;
    }
    for (int k = 1; k < 8; ++k) {
        for (int i = 0; i < 256; ++i) {
            const quint16 previous = tables[k - 1][i];
            tables[k][i] = quint16(tables[0][previous >> 8] ^ quint16(previous << 8));
        }
    }
    return tables;
}

constexpr std::array<Crc16Table, 8> crc16Tables = makeCrc16Tables();
} // namespace

quint16 CRC16::update(quint16 crc, QByteArrayView bytes)
{
    const auto &t = crc16Tables;
    const auto *p = reinterpret_cast<const quint8 *>(bytes.data());
    qsizetype n = bytes.size();
    for (; n >= 8; n -= 8, p += 8) {
        crc = quint16(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]]
                      ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; n > 0; --n, ++p)
        crc = quint16(t[0][((crc >> 8) ^ *p) & 0xFF] ^ (crc << 8));
    return crc;
}
