/*
 * Computes the Bluetooth E1 function on SAFER+. Compile-time tables hold the exponent and
 * logarithm boxes and the key biases, and keySchedule expands one 16-byte key into 17 round keys.
 * run applies eight rounds and then the last key; each round is key mixing, substitution, key
 * mixing again, then four pseudo-Hadamard layers joined by the fixed shuffle. e1 passes the
 * challenge through Ar under the key, folds in the challenge and the address, and passes the
 * result through Ar' under the offset key K~.
 */
#include "features/device/services/jieli_rcsp/protocol/e1_cipher.h"

namespace {
using E1Cipher::Block;

// Built once by the constexpr constructor, so every table is ready at compile time and nothing is
// filled at run time.
struct Tables {
    std::array<quint8, 256> exp{}; // 45^x mod 257, with 256 written as 0
    std::array<quint8, 256> log{}; // inverse of exp
    std::array<Block, 17> bias{};  // bias[p] for p = 1..16 (K2..K17); bias[0] unused

    constexpr Tables()
    {
        int value = 1;
        for (int x = 0; x < 256; ++x) {
            // exp[0] is 1 and exp[1] is 45; the single power equal to 256 is stored as 0, so
            // log[0] holds its exponent and both maps stay byte to byte.
            exp[x] = quint8(value & 0xFF);
            log[value & 0xFF] = quint8(x);
            value = (value * 45) % 257;
        }
        // Bias of key K_p: 45^(45^(17p + i) mod 257) mod 257, taken mod 256 (i = 1..16).
        for (int p = 2; p <= 17; ++p) {
            for (int i = 1; i <= 16; ++i) {
                const int inner = power45(17 * p + i);
                bias[p - 1][i - 1] = quint8(power45(inner) & 0xFF);
            }
        }
    }

    // Multiplies one step at a time modulo 257, so each intermediate stays below 257 * 45 and fits
    // an int; the largest exponent used is 17 * 17 + 16 = 305.
    static constexpr int power45(int exponent)
    {
        int result = 1;
        for (int k = 0; k < exponent; ++k)
            result = (result * 45) % 257;
        return result;
    }
};

constexpr Tables tables{};

// Byte positions that are XORed with the first key of a round (and added with the second).
constexpr bool isXorPosition(int i)
{
    const int m = i % 4;
    return m == 0 || m == 3;
}

// The fixed byte permutation between the pseudo-Hadamard layers.
constexpr std::array<int, 16> shuffle{8, 11, 12, 15, 2, 1, 6, 5, 10, 9, 14, 13, 0, 7, 4, 3};

// Rotates the 8 bits left by three, for example 0x81 (1000 0001) becomes 0x0C (0000 1100).
quint8 rotl3(quint8 b)
{
    return quint8((b << 3) | (b >> 5));
}

// XOR at positions 0, 3, 4, 7, ...; addition mod 256 at the others.
void mixXorFirst(Block &a, const Block &k)
{
    for (int i = 0; i < 16; ++i)
        a[i] = isXorPosition(i) ? quint8(a[i] ^ k[i]) : quint8(a[i] + k[i]);
}

void mixAddFirst(Block &a, const Block &k)
{
    for (int i = 0; i < 16; ++i)
        a[i] = isXorPosition(i) ? quint8(a[i] + k[i]) : quint8(a[i] ^ k[i]);
}

// Each pair (x, y) becomes (2x + y, x + y) mod 256, for example (3, 5) becomes (11, 8).
void pht(Block &a)
{
    for (int i = 0; i < 16; i += 2) {
        const quint8 x = a[i];
        const quint8 y = a[i + 1];
        a[i] = quint8(2 * x + y);
        a[i + 1] = quint8(x + y);
    }
}

// Output byte i takes input byte shuffle[i], so out[0] = a[8] and out[1] = a[11]; the copy keeps
// reads from seeing bytes already overwritten.
void permute(Block &a)
{
    Block out;
    for (int i = 0; i < 16; ++i)
        out[i] = a[shuffle[i]];
    a = out;
}

void round(Block &a, const Block &k1, const Block &k2)
{
    mixXorFirst(a, k1);
    for (int i = 0; i < 16; ++i)
        a[i] = isXorPosition(i) ? tables.exp[a[i]] : tables.log[a[i]];
    mixAddFirst(a, k2);
    pht(a);
    permute(a);
    pht(a);
    permute(a);
    pht(a);
    permute(a);
    pht(a);
}

// `first` keeps the untouched input because `a` changes each round; in Ar' it is mixed in just
// before round 3 (r == 2).
Block run(const Block &key, const Block &input, bool prime)
{
    const auto keys = E1Cipher::keySchedule(key);
    Block a = input;
    const Block first = input;
    for (int r = 0; r < 8; ++r) {
        if (prime && r == 2)
            mixXorFirst(a, first);
        round(a, keys[2 * r], keys[2 * r + 1]);
    }
    // K17 closes the cipher with the same XOR/add pattern as the first key of a round.
    mixXorFirst(a, keys[16]);
    return a;
}

Block toBlock(QByteArrayView bytes)
{
    Block b{};
    for (int i = 0; i < 16; ++i)
        b[i] = quint8(bytes[i]);
    return b;
}
} // namespace

std::array<Block, 17> E1Cipher::keySchedule(const Block &key)
{
    // Seventeen-byte register: the key bytes plus their XOR as a parity byte.
    std::array<quint8, 17> reg{};
    quint8 parity = 0;
    for (int i = 0; i < 16; ++i) {
        reg[i] = key[i];
        parity ^= key[i];
    }
    reg[16] = parity;

    std::array<Block, 17> keys{};
    keys[0] = key;
    // Before each key, every register byte is rotated by three, then a 16-byte window starting at
    // p - 1 is taken with wrap-around: K2 uses reg[1..16], K17 uses reg[16] and then reg[0..14].
    for (int p = 2; p <= 17; ++p) {
        for (auto &b : reg)
            b = rotl3(b);
        for (int i = 0; i < 16; ++i)
            keys[p - 1][i] = quint8(reg[(p - 1 + i) % 17] + tables.bias[p - 1][i]);
    }
    return keys;
}

Block E1Cipher::ar(const Block &key, const Block &input)
{
    return run(key, input, false);
}

Block E1Cipher::arPrime(const Block &key, const Block &input)
{
    return run(key, input, true);
}

QByteArray E1Cipher::e1(QByteArrayView key, QByteArrayView rand, QByteArrayView address)
{
    // Guards the 16-byte reads of toBlock and the modulo by the address size below.
    if (key.size() != 16 || rand.size() != 16 || address.isEmpty())
        return {};
    const Block k = toBlock(key);
    const Block r = toBlock(rand);

    // The offset key K~ of E1.
    static constexpr std::array<quint8, 8> offsets{233, 229, 223, 193, 179, 167, 149, 131};
    Block kTilde{};
    for (int i = 0; i < 16; ++i) {
        const quint8 c = offsets[i % 8];
        // In the first half, even positions add and odd ones XOR; the second half is the reverse,
        // so k[0] + 233 but k[8] ^ 233, and k[1] ^ 229 but k[9] + 229.
        const bool add = (i < 8) ? (i % 2 == 0) : (i % 2 == 1);
        kTilde[i] = add ? quint8(k[i] + c) : quint8(k[i] ^ c);
    }

    Block input = ar(k, r);
    for (int i = 0; i < 16; ++i)
        input[i] = quint8((input[i] ^ r[i]) + quint8(address[i % address.size()]));

    const Block out = arPrime(kTilde, input);
    return QByteArray(reinterpret_cast<const char *>(out.data()), 16);
}
