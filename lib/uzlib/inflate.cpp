// lib/uzlib/inflate.cpp: the DEFLATE block decoder (RFC 1951): stored,
// fixed-code and dynamic-code blocks, resumable whenever the output buffer
// fills up.
//
// The decoder stops only between output bytes: a block header, a dynamic
// code table and each symbol with its extra bits are always read whole, since
// the input is all there. Reading past the end of the input feeds zero bytes
// (counted in `padded`); using any of them as data is a truncated stream.
// Invariants: a back-reference never reaches before dest[0]; codes are
// checked complete (or a single one-bit code) before use, so every table
// entry that decodes to a symbol is a real code.
#include <cstring>

#include "lib/uzlib/uzlib.h"

namespace {

enum block_state_t : uint8_t { BLOCK_HEADER, BLOCK_STORED, BLOCK_CODES, BLOCK_END };

constexpr uint32_t FAST_MASK = (1u << UZLIB_FAST_BITS) - 1;
constexpr unsigned END_OF_BLOCK = 256;
constexpr unsigned MAX_LITLEN_CODES = 286;  // 286 and 287 take part in the fixed code only
constexpr unsigned MAX_DIST_CODES = 30;
constexpr unsigned NUM_CODELEN_CODES = 19;

// Lengths 3..258 of length symbols 257..285, and distances 1..32768.
constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DIST_BASE[MAX_DIST_CODES] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[MAX_DIST_CODES] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header lists the code-length code's lengths.
constexpr uint8_t CODELEN_ORDER[NUM_CODELEN_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// The bit reader, kept in locals while a call runs.
struct bits_t {
    const uint8_t *src;
    const uint8_t *limit;
    uint32_t buf;
    uint32_t count;
    uint32_t padded;
};

// Tops the buffer up to at least 25 bits.
inline void refill(bits_t &b) {
    while (b.count <= 24) {
        uint32_t byte = 0;
        if (b.src < b.limit) {
            byte = *b.src++;
        } else {
            b.padded++;
        }
        b.buf |= byte << b.count;
        b.count += 8;
    }
}

inline void consume(bits_t &b, uint32_t n) {
    b.buf >>= n;
    b.count -= n;
}

// n <= 16 bits, first bit lowest; the buffer must hold them.
inline uint32_t take(bits_t &b, uint32_t n) {
    uint32_t v = b.buf & ((1u << n) - 1);
    consume(b, n);
    return v;
}

inline uint32_t get_bits(bits_t &b, uint32_t n) {
    if (b.count < n) {
        refill(b);
    }
    return take(b, n);
}

// True once a zero byte fed after the end of the input has been used.
inline bool overran(const bits_t &b) { return b.padded != 0 && b.padded * 8 > b.count; }

// The symbol of a code longer than the fast table, or of bits the table does
// not know: walks the lengths in canonical order. -1 when no code matches.
int decode_slow(bits_t &b, const uzlib_tree_t &t) {
    uint32_t bits = b.buf;
    int code = 0;
    int first = 0;
    int index = 0;
    for (uint32_t len = 1; len <= UZLIB_MAX_CODE_BITS; len++) {
        code |= static_cast<int>(bits & 1);
        bits >>= 1;
        int count = t.count[len];
        if (code - first < count) {
            consume(b, len);
            return t.symbol[index + code - first];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// The buffer must hold at least 15 bits.
inline int decode(bits_t &b, const uzlib_tree_t &t) {
    uint32_t e = t.fast[b.buf & FAST_MASK];
    if (e != 0) {
        consume(b, e >> 9);
        return static_cast<int>(e & 0x1ff);
    }
    return decode_slow(b, t);
}

uint32_t reverse_bits(uint32_t code, uint32_t len) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < len; i++) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

enum class incomplete_t { refuse, allow_single };

// Builds the code of the n lengths. Refuses an over-subscribed set, and an
// incomplete one unless it is allowed and its only code is one bit long (a
// set with no codes at all is accepted: nothing decodes with it).
bool build_tree(uzlib_tree_t &t, const uint8_t *lens, unsigned n, incomplete_t incomplete) {
    memset(t.count, 0, sizeof t.count);
    for (unsigned s = 0; s < n; s++) {
        t.count[lens[s]]++;
    }
    t.count[0] = 0;
    int left = 1;
    unsigned max_len = 0;
    for (unsigned len = 1; len <= UZLIB_MAX_CODE_BITS; len++) {
        left = (left << 1) - t.count[len];
        if (left < 0) {
            return false;
        }
        if (t.count[len] != 0) {
            max_len = len;
        }
    }
    if (left > 0 && max_len != 0 && (incomplete == incomplete_t::refuse || max_len != 1)) {
        return false;
    }
    uint16_t offset[UZLIB_MAX_CODE_BITS + 2];
    offset[1] = 0;
    for (unsigned len = 1; len <= UZLIB_MAX_CODE_BITS; len++) {
        offset[len + 1] = static_cast<uint16_t>(offset[len] + t.count[len]);
    }
    for (unsigned s = 0; s < n; s++) {
        if (lens[s] != 0) {
            t.symbol[offset[lens[s]]++] = static_cast<uint16_t>(s);
        }
    }
    // Canonical codes in symbol order: fill every fast entry whose low bits are a short code.
    memset(t.fast, 0, sizeof t.fast);
    uint32_t code = 0;
    unsigned index = 0;
    for (uint32_t len = 1; len <= UZLIB_FAST_BITS; len++) {
        for (unsigned k = 0; k < t.count[len]; k++, index++, code++) {
            uint16_t entry = static_cast<uint16_t>(t.symbol[index] | len << 9);
            for (uint32_t i = reverse_bits(code, len); i <= FAST_MASK; i += 1u << len) {
                t.fast[i] = entry;
            }
        }
        code <<= 1;
    }
    return true;
}

void build_fixed_trees(uzlib_uncomp_t *d) {
    uint8_t lens[UZLIB_NUM_LITLEN];
    memset(lens, 8, 144);
    memset(lens + 144, 9, 112);
    memset(lens + 256, 7, 24);
    memset(lens + 280, 8, 8);
    build_tree(d->ltree, lens, UZLIB_NUM_LITLEN, incomplete_t::refuse);
    // All 32 five-bit distance codes, so that 30 and 31 decode (and are refused).
    memset(lens, 5, 32);
    build_tree(d->dtree, lens, 32, incomplete_t::refuse);
}

// Reads a dynamic block's code tables.
int read_dynamic_trees(uzlib_uncomp_t *d, bits_t &b) {
    refill(b);
    unsigned hlit = take(b, 5) + 257;
    unsigned hdist = take(b, 5) + 1;
    unsigned hclen = take(b, 4) + 4;
    if (hlit > MAX_LITLEN_CODES || hdist > MAX_DIST_CODES) {
        return UZLIB_DATA_ERROR;
    }
    uint8_t lens[MAX_LITLEN_CODES + MAX_DIST_CODES] = {};
    for (unsigned i = 0; i < hclen; i++) {
        lens[CODELEN_ORDER[i]] = static_cast<uint8_t>(get_bits(b, 3));
    }
    if (!build_tree(d->dtree, lens, NUM_CODELEN_CODES, incomplete_t::refuse)) {
        return UZLIB_DATA_ERROR;
    }
    unsigned total = hlit + hdist;
    memset(lens, 0, sizeof lens);
    for (unsigned i = 0; i < total;) {
        refill(b);
        int sym = decode(b, d->dtree);
        if (sym < 0 || overran(b)) {
            return UZLIB_DATA_ERROR;
        }
        if (sym < 16) {
            lens[i++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (sym == 16) {
            if (i == 0) {
                return UZLIB_DATA_ERROR;
            }
            value = lens[i - 1];
            repeat = take(b, 2) + 3;
        } else if (sym == 17) {
            repeat = take(b, 3) + 3;
        } else {
            repeat = take(b, 7) + 11;
        }
        if (repeat > total - i) {
            return UZLIB_DATA_ERROR;
        }
        memset(lens + i, value, repeat);
        i += repeat;
    }
    if (overran(b) || lens[END_OF_BLOCK] == 0) {
        return UZLIB_DATA_ERROR;
    }
    if (!build_tree(d->ltree, lens, hlit, incomplete_t::allow_single) ||
        !build_tree(d->dtree, lens + hlit, hdist, incomplete_t::allow_single)) {
        return UZLIB_DATA_ERROR;
    }
    return UZLIB_OK;
}

// Copies n bytes from `dist` back; the regions overlap when dist < n, and
// then each byte must see the ones just written.
inline void copy_back(uint8_t *out, size_t pos, uint32_t dist, uint32_t n) {
    uint8_t *to = out + pos;
    const uint8_t *from = to - dist;
    if (dist >= n) {
        memcpy(to, from, n);
    } else {
        for (uint32_t i = 0; i < n; i++) {
            to[i] = from[i];
        }
    }
}

// Continues a back-reference; true when it is complete.
bool finish_copy(uzlib_uncomp_t *d) {
    size_t room = d->dest_size - d->dest_pos;
    uint32_t n = d->copy_left < room ? d->copy_left : static_cast<uint32_t>(room);
    copy_back(d->dest, d->dest_pos, d->copy_dist, n);
    d->dest_pos += n;
    d->copy_left -= n;
    return d->copy_left == 0;
}

// Reads a block header and sets the block up.
int start_block(uzlib_uncomp_t *d, bits_t &b) {
    refill(b);
    d->final_block = static_cast<uint8_t>(take(b, 1));
    uint32_t type = take(b, 2);
    if (type == 0) {
        consume(b, b.count % 8);
        refill(b);
        uint32_t len = take(b, 16);
        uint32_t nlen = get_bits(b, 16);
        if (overran(b) || len != (~nlen & 0xffff)) {
            return UZLIB_DATA_ERROR;
        }
        // Give the whole bytes still in the buffer back to the input, so the
        // block's bytes are copied straight from it.
        b.src -= b.count / 8 - b.padded;
        b.buf = 0;
        b.count = 0;
        b.padded = 0;
        d->stored_left = len;
        d->block_state = BLOCK_STORED;
        return UZLIB_OK;
    }
    if (type == 1) {
        build_fixed_trees(d);
    } else if (type == 2) {
        int status = read_dynamic_trees(d, b);
        if (status != UZLIB_OK) {
            return status;
        }
    } else {
        return UZLIB_DATA_ERROR;
    }
    if (overran(b)) {
        return UZLIB_DATA_ERROR;
    }
    d->block_state = BLOCK_CODES;
    return UZLIB_OK;
}

int copy_stored(uzlib_uncomp_t *d, bits_t &b) {
    size_t room = d->dest_size - d->dest_pos;
    size_t avail = static_cast<size_t>(b.limit - b.src);
    size_t n = d->stored_left;
    if (n > room) {
        n = room;
    }
    if (n > avail) {
        n = avail;
    }
    memcpy(d->dest + d->dest_pos, b.src, n);
    b.src += n;
    d->dest_pos += n;
    d->stored_left -= static_cast<uint32_t>(n);
    if (d->stored_left == 0) {
        d->block_state = d->final_block ? BLOCK_END : BLOCK_HEADER;
        return d->final_block ? UZLIB_DONE : UZLIB_OK;
    }
    return n == room ? UZLIB_OK : UZLIB_DATA_ERROR;  // else the input ran out
}

// Inflates the codes of the current block until it ends (UZLIB_DONE for the
// last block; the state then says whether another follows) or the output is
// full (UZLIB_OK with the state still BLOCK_CODES).
int decode_codes(uzlib_uncomp_t *d, bits_t &b) {
    uint8_t *out = d->dest;
    size_t pos = d->dest_pos;
    const size_t size = d->dest_size;
    int status = UZLIB_OK;
    while (pos < size) {
        refill(b);
        int sym = decode(b, d->ltree);
        if (sym < static_cast<int>(END_OF_BLOCK)) {
            if (sym < 0 || overran(b)) {
                status = UZLIB_DATA_ERROR;
                break;
            }
            out[pos++] = static_cast<uint8_t>(sym);
            continue;
        }
        if (sym == static_cast<int>(END_OF_BLOCK)) {
            if (overran(b)) {
                status = UZLIB_DATA_ERROR;
            } else {
                d->block_state = d->final_block ? BLOCK_END : BLOCK_HEADER;
                status = d->final_block ? UZLIB_DONE : UZLIB_OK;
            }
            break;
        }
        unsigned ls = static_cast<unsigned>(sym) - 257;
        if (ls >= 29) {
            status = UZLIB_DATA_ERROR;
            break;
        }
        uint32_t len = LENGTH_BASE[ls] + take(b, LENGTH_EXTRA[ls]);
        refill(b);
        int ds = decode(b, d->dtree);
        if (ds < 0 || ds >= static_cast<int>(MAX_DIST_CODES)) {
            status = UZLIB_DATA_ERROR;
            break;
        }
        uint32_t dist = DIST_BASE[ds] + get_bits(b, DIST_EXTRA[ds]);
        if (overran(b)) {
            status = UZLIB_DATA_ERROR;
            break;
        }
        if (dist > pos) {
            status = UZLIB_DICT_ERROR;
            break;
        }
        uint32_t n = size - pos < len ? static_cast<uint32_t>(size - pos) : len;
        copy_back(out, pos, dist, n);
        pos += n;
        if (n < len) {
            d->copy_left = len - n;
            d->copy_dist = dist;
        }
    }
    d->dest_pos = pos;
    return status;
}

int run(uzlib_uncomp_t *d, bits_t &b) {
    for (;;) {
        if (d->copy_left != 0 && !finish_copy(d)) {
            return UZLIB_OK;
        }
        int status = UZLIB_OK;
        switch (d->block_state) {
            case BLOCK_HEADER:
                status = start_block(d, b);
                if (status != UZLIB_OK) {
                    return status;
                }
                continue;
            case BLOCK_STORED:
                status = copy_stored(d, b);
                break;
            case BLOCK_CODES:
                status = decode_codes(d, b);
                break;
            default:
                return UZLIB_DONE;
        }
        if (status != UZLIB_OK) {
            return status;
        }
        if (d->dest_pos == d->dest_size && (d->block_state != BLOCK_HEADER || d->copy_left != 0)) {
            return UZLIB_OK;  // full: the caller makes room
        }
    }
}

}  // namespace

void uzlib_uncompress_init(uzlib_uncomp_t *d) {
    memset(d, 0, sizeof *d);
    d->block_state = BLOCK_HEADER;
}

int uzlib_uncompress(uzlib_uncomp_t *d) {
    bits_t b = {d->source, d->source_limit, d->bitbuf, d->bitcount, d->padded};
    int status = run(d, b);
    d->source = b.src;
    d->bitbuf = b.buf;
    d->bitcount = b.count;
    d->padded = b.padded;
    return status;
}

bool uzlib_get_byte(uzlib_uncomp_t *d, uint8_t *out) {
    uint32_t drop = d->bitcount % 8;
    d->bitbuf >>= drop;
    d->bitcount -= drop;
    if (d->bitcount / 8 > d->padded) {
        *out = static_cast<uint8_t>(d->bitbuf);
        d->bitbuf >>= 8;
        d->bitcount -= 8;
        return true;
    }
    // Only zero fill is left in the buffer.
    d->bitbuf = 0;
    d->bitcount = 0;
    d->padded = 0;
    if (d->source == d->source_limit) {
        return false;
    }
    *out = *d->source++;
    return true;
}
