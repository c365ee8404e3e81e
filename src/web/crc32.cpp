#include "web/crc32.h"

#include <array>

namespace web {

namespace {

constexpr uint32_t polynomial = 0xEDB88320u;

// Slicing by eight: table[k][n] is the CRC of byte n followed by k zero bytes.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? polynomial ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        for (size_t k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
    return t;
}

constexpr Tables tables = MakeTables();

// Little-endian loads, as both x86 and WebAssembly are.
uint32_t Load32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The register after eight more bytes.
inline uint32_t Step8(uint32_t c, const uint8_t* p) {
    uint32_t low = Load32(p) ^ c;
    uint32_t high = Load32(p + 4);
    return tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^ tables[4][low >> 24] ^
           tables[3][high & 0xFF] ^ tables[2][(high >> 8) & 0xFF] ^ tables[1][(high >> 16) & 0xFF] ^
           tables[0][high >> 24];
}

uint32_t Register(uint32_t c, const uint8_t* bytes, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) c = Step8(c, bytes + i);
    for (; i < size; ++i) c = tables[0][(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c;
}

// Polynomials modulo the CRC's, reflected as the register is (bit 31 is x^0).
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
        if (a & bit) product ^= b;
        b = b & 1 ? (b >> 1) ^ polynomial : b >> 1;
    }
    return product;
}

// x^(8 n): what n zero bytes do to a register.
uint32_t ZeroBytes(size_t n) {
    uint32_t power = 0x80000000u;  // x^0
    uint32_t square = 0x00800000u;  // x^8
    for (; n != 0; n >>= 1) {
        if (n & 1) power = MultiplyModP(power, square);
        square = MultiplyModP(square, square);
    }
    return power;
}

// Below this the parts are not worth joining.
constexpr size_t partsFrom = 1024;
constexpr size_t parts = 4;

}  // namespace

// Each step waits on the one before through its table loads; the screen is
// taken as four parts side by side (four chains of steps), whose CRCs are
// joined as the CRC of the parts one after another: crc(A B) = crc(A) x^(8 |B|)
// + crc(B), the conditioning of both included.
uint32_t Crc32(const uint8_t* bytes, size_t size) {
    if (size < partsFrom) return Register(0xFFFFFFFFu, bytes, size) ^ 0xFFFFFFFFu;
    size_t part = size / parts / 8 * 8;
    uint32_t c[parts];
    for (uint32_t& r : c) r = 0xFFFFFFFFu;
    for (size_t i = 0; i < part; i += 8) {
        for (size_t k = 0; k < parts; ++k) c[k] = Step8(c[k], bytes + k * part + i);
    }
    uint32_t shift = ZeroBytes(part);
    uint32_t crc = c[0] ^ 0xFFFFFFFFu;
    for (size_t k = 1; k < parts; ++k) crc = MultiplyModP(crc, shift) ^ c[k] ^ 0xFFFFFFFFu;
    size_t rest = size - parts * part;
    uint32_t tail = Register(0xFFFFFFFFu, bytes + parts * part, rest) ^ 0xFFFFFFFFu;
    return MultiplyModP(crc, ZeroBytes(rest)) ^ tail;
}

}  // namespace web
