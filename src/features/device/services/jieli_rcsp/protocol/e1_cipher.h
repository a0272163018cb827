#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>

// The Bluetooth authentication function E1 on the SAFER+ block cipher (Ar and its
// non-invertible variant Ar'). The loudspeaker proves its key with it: the answer to a 16-byte
// challenge is the whole 128-bit output of Ar' (SRES followed by ACO).
namespace E1Cipher {
using Block = std::array<quint8, 16>;

// Round keys K1..K17 of SAFER+ for a 128-bit key (index 0 holds K1).
std::array<Block, 17> keySchedule(const Block &key);

Block ar(const Block &key, const Block &input);
// Ar with the input of round 1 folded into the input of round 3.
Block arPrime(const Block &key, const Block &input);

// E1(K, RAND, address): the address (usually 6 bytes) is repeated cyclically to 16 bytes.
// Gives SRES (4 bytes) followed by ACO (12 bytes). Key and rand must be 16 bytes, the address
// not empty; otherwise the result is empty.
QByteArray e1(QByteArrayView key, QByteArrayView rand, QByteArrayView address);
} // namespace E1Cipher
