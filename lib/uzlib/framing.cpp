// lib/uzlib/framing.cpp: the zlib (RFC 1950) and gzip (RFC 1952) wrappers
// around a DEFLATE stream: header checks, and the trailer's checksum over the
// inflated output (Adler-32, or CRC-32 and the length modulo 2^32).
// Preset dictionaries are refused: there is no window to put one in.
#include "lib/uzlib/uzlib.h"

namespace {

constexpr uint8_t GZIP_ID1 = 0x1f;
constexpr uint8_t GZIP_ID2 = 0x8b;
constexpr uint8_t DEFLATE_METHOD = 8;
constexpr uint8_t ZLIB_FDICT = 0x20;
// gzip header flags.
constexpr uint8_t FHCRC = 0x02;
constexpr uint8_t FEXTRA = 0x04;
constexpr uint8_t FNAME = 0x08;
constexpr uint8_t FCOMMENT = 0x10;
constexpr uint8_t FRESERVED = 0xe0;

// Header bytes, with the CRC-32 of those read (for the gzip header's own CRC).
struct header_reader_t {
    uzlib_uncomp_t *d;
    uint32_t crc;
    bool ok;

    uint8_t byte() {
        uint8_t b = 0;
        if (ok && !uzlib_get_byte(d, &b)) {
            ok = false;
        }
        crc = uzlib_crc32(crc, &b, 1);
        return b;
    }
    uint32_t le16() {
        uint32_t lo = byte();
        return lo | static_cast<uint32_t>(byte()) << 8;
    }
    void skip_string() {
        while (ok && byte() != 0) {
        }
    }
};

// n bytes of a trailer, little-endian; false when the input ends first.
bool trailer_le(uzlib_uncomp_t *d, unsigned n, uint32_t *value) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; i++) {
        uint8_t b;
        if (!uzlib_get_byte(d, &b)) {
            return false;
        }
        v |= static_cast<uint32_t>(b) << (8 * i);
    }
    *value = v;
    return true;
}

int check_trailer(uzlib_uncomp_t *d) {
    uint32_t stored;
    if (d->check == uzlib_check_t::adler32) {
        if (!trailer_le(d, 4, &stored)) {
            return UZLIB_DATA_ERROR;
        }
        stored = __builtin_bswap32(stored);  // big-endian in zlib framing
        return stored == d->checksum ? UZLIB_DONE : UZLIB_CHKSUM_ERROR;
    }
    if (d->check == uzlib_check_t::crc32) {
        uint32_t isize;
        if (!trailer_le(d, 4, &stored) || !trailer_le(d, 4, &isize)) {
            return UZLIB_DATA_ERROR;
        }
        bool good = stored == d->checksum && isize == static_cast<uint32_t>(d->dest_pos);
        return good ? UZLIB_DONE : UZLIB_CHKSUM_ERROR;
    }
    return UZLIB_DONE;
}

}  // namespace

int uzlib_zlib_parse_header(uzlib_uncomp_t *d) {
    uint8_t cmf;
    uint8_t flg;
    if (!uzlib_get_byte(d, &cmf) || !uzlib_get_byte(d, &flg)) {
        return UZLIB_DATA_ERROR;
    }
    if ((cmf & 0x0f) != DEFLATE_METHOD || (cmf >> 4) > 7 || (cmf * 256u + flg) % 31 != 0 || (flg & ZLIB_FDICT)) {
        return UZLIB_DATA_ERROR;
    }
    d->check = uzlib_check_t::adler32;
    d->checksum = 1;
    return (cmf >> 4) + 8;
}

int uzlib_gzip_parse_header(uzlib_uncomp_t *d) {
    header_reader_t r{d, 0, true};
    uint8_t id1 = r.byte();
    uint8_t id2 = r.byte();
    uint8_t method = r.byte();
    uint8_t flags = r.byte();
    if (!r.ok || id1 != GZIP_ID1 || id2 != GZIP_ID2 || method != DEFLATE_METHOD || (flags & FRESERVED)) {
        return UZLIB_DATA_ERROR;
    }
    for (int i = 0; i < 6; i++) {  // modification time, extra flags, system
        r.byte();
    }
    if (flags & FEXTRA) {
        for (uint32_t n = r.le16(); n > 0 && r.ok; n--) {
            r.byte();
        }
    }
    if (flags & FNAME) {
        r.skip_string();
    }
    if (flags & FCOMMENT) {
        r.skip_string();
    }
    if (flags & FHCRC) {
        uint32_t expected = r.crc & 0xffff;
        if (r.le16() != expected && r.ok) {
            return UZLIB_DATA_ERROR;
        }
    }
    if (!r.ok) {
        return UZLIB_DATA_ERROR;
    }
    d->check = uzlib_check_t::crc32;
    d->checksum = 0;
    return 0;
}

int uzlib_uncompress_chksum(uzlib_uncomp_t *d) {
    if (d->trailer_done) {
        return UZLIB_DONE;
    }
    int status = uzlib_uncompress(d);
    const uint8_t *fresh = d->dest + d->checked_pos;
    size_t n = d->dest_pos - d->checked_pos;
    if (d->check == uzlib_check_t::adler32) {
        d->checksum = uzlib_adler32(d->checksum, fresh, n);
    } else if (d->check == uzlib_check_t::crc32) {
        d->checksum = uzlib_crc32(d->checksum, fresh, n);
    }
    d->checked_pos = d->dest_pos;
    if (status != UZLIB_DONE) {
        return status;
    }
    status = check_trailer(d);
    if (status == UZLIB_DONE) {
        d->trailer_done = 1;
    }
    return status;
}
