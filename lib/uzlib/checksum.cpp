// lib/uzlib/checksum.cpp: the Adler-32 (zlib trailer) and CRC-32 (gzip
// header and trailer) running checksums.
// Adler-32 sums are reduced modulo 65521 only every 5552 bytes: the most
// that cannot overflow 32 bits. CRC-32 is the reflected polynomial
// 0xEDB88320, four bytes a step through four tables built at compile time.
#include "lib/uzlib/uzlib.h"

namespace {

constexpr uint32_t ADLER_MOD = 65521;
constexpr size_t ADLER_NMAX = 5552;

struct crc_tables_t {
    uint32_t t[4][256];
};

constexpr crc_tables_t make_crc_tables() {
    crc_tables_t c{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t v = n;
        for (int k = 0; k < 8; k++) {
            v = (v & 1) ? 0xedb88320u ^ (v >> 1) : v >> 1;
        }
        c.t[0][n] = v;
    }
    // t[k][n]: the CRC of byte n followed by k zero bytes.
    for (uint32_t n = 0; n < 256; n++) {
        for (int k = 1; k < 4; k++) {
            uint32_t prev = c.t[k - 1][n];
            c.t[k][n] = c.t[0][prev & 0xff] ^ (prev >> 8);
        }
    }
    return c;
}

constexpr crc_tables_t CRC = make_crc_tables();

}  // namespace

uint32_t uzlib_adler32(uint32_t adler, const uint8_t *data, size_t len) {
    uint32_t a = adler & 0xffff;
    uint32_t b = adler >> 16;
    while (len > 0) {
        size_t n = len < ADLER_NMAX ? len : ADLER_NMAX;
        len -= n;
        for (size_t i = 0; i < n; i++) {
            a += data[i];
            b += a;
        }
        data += n;
        a %= ADLER_MOD;
        b %= ADLER_MOD;
    }
    return b << 16 | a;
}

uint32_t uzlib_crc32(uint32_t crc, const uint8_t *data, size_t len) {
    uint32_t c = ~crc;
    for (; len >= 4; len -= 4, data += 4) {
        c ^= static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
             static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
        c = CRC.t[3][c & 0xff] ^ CRC.t[2][(c >> 8) & 0xff] ^ CRC.t[1][(c >> 16) & 0xff] ^ CRC.t[0][c >> 24];
    }
    for (; len > 0; len--) {
        c = CRC.t[0][(c ^ *data++) & 0xff] ^ (c >> 8);
    }
    return ~c;
}
