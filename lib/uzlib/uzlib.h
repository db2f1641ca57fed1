// lib/uzlib/uzlib.h: a small DEFLATE decompressor (RFC 1951) with zlib
// (RFC 1950) and gzip (RFC 1952) framing, for zlib.decompress.
//
// The whole compressed input is in memory (source .. source_limit); output
// goes to a buffer the caller owns and may grow between calls. The output so
// far is also the history that back-references read, so there is no separate
// dictionary window: a distance reaching before the first output byte is an
// error, never a read outside the buffer. The decoder keeps its output
// position as an index, so the caller may move the buffer (realloc) between
// calls and only sets dest and dest_size anew.
//
// Use: uzlib_uncompress_init, then uzlib_zlib_parse_header or
// uzlib_gzip_parse_header (or neither, for raw DEFLATE), then
// uzlib_uncompress_chksum until it returns UZLIB_DONE (all data inflated and
// the trailer checked) or a negative status; UZLIB_OK means the output buffer
// is full and the call wants more room.
//
// Invariants: dest_pos <= dest_size; bitcount <= 32; padded counts the zero
// bytes fed into the bit buffer after the input ran out, and any of them
// consumed as data makes the stream truncated.
#pragma once

#include <cstddef>
#include <cstdint>

// Results of the calls.
constexpr int UZLIB_OK = 0;             // output buffer full: give more room and call again
constexpr int UZLIB_DONE = 1;           // end of the stream (and its trailer, if framed)
constexpr int UZLIB_DATA_ERROR = -3;    // malformed or truncated stream, bad header
constexpr int UZLIB_CHKSUM_ERROR = -4;  // the trailer's checksum or length disagrees
constexpr int UZLIB_DICT_ERROR = -5;    // a back-reference before the start of the output

// The widest DEFLATE code is 15 bits; codes up to UZLIB_FAST_BITS long are
// found with one table look-up, longer ones by walking the code lengths.
constexpr unsigned UZLIB_MAX_CODE_BITS = 15;
constexpr unsigned UZLIB_FAST_BITS = 9;
constexpr unsigned UZLIB_NUM_LITLEN = 288;  // literal/length alphabet incl. the two unused codes

// A canonical Huffman code. fast[i] for the next UZLIB_FAST_BITS input bits
// (first bit lowest) is symbol | length << 9, or 0 when the code is longer
// (or the bits match no code). count[n] is the number of codes of length n;
// symbol[] lists the symbols ordered by code.
struct uzlib_tree_t {
    uint16_t fast[1u << UZLIB_FAST_BITS];
    uint16_t count[UZLIB_MAX_CODE_BITS + 1];
    uint16_t symbol[UZLIB_NUM_LITLEN];
};

enum class uzlib_check_t : uint8_t { none, adler32, crc32 };

struct uzlib_uncomp_t {
    // Input, read from the front.
    const uint8_t *source;
    const uint8_t *source_limit;
    // Output: the caller's buffer of dest_size bytes, filled up to dest_pos.
    uint8_t *dest;
    size_t dest_size;
    size_t dest_pos;

    // Bit reader: the next unread bits are the low bits of bitbuf.
    uint32_t bitbuf;
    uint32_t bitcount;
    uint32_t padded;

    // Where the block decoder stands.
    uint8_t block_state;    // see inflate.cpp
    uint8_t final_block;    // the current block is the last one
    uint32_t stored_left;   // bytes still to copy of a stored block
    uint32_t copy_left;     // bytes still to copy of a back-reference
    uint32_t copy_dist;

    // Framing: which checksum the trailer holds, the running value over the
    // output checked so far (up to checked_pos), and whether the trailer
    // has been read.
    uzlib_check_t check;
    uint8_t trailer_done;
    uint32_t checksum;
    size_t checked_pos;

    uzlib_tree_t ltree;  // literal/length code
    uzlib_tree_t dtree;  // distance code (first used for the code-length code)
};

// Clears the record. The caller then sets source, source_limit, dest and dest_size.
void uzlib_uncompress_init(uzlib_uncomp_t *d);

// Read and check a zlib or gzip header at the front of the input. The zlib
// form returns the window size in bits (8..15), the gzip form 0; a malformed
// header gives UZLIB_DATA_ERROR. Each also selects the trailer's checksum.
int uzlib_zlib_parse_header(uzlib_uncomp_t *d);
int uzlib_gzip_parse_header(uzlib_uncomp_t *d);

// Inflates into the output buffer: UZLIB_OK when it is full, UZLIB_DONE at the
// end of the last block, or a negative error.
int uzlib_uncompress(uzlib_uncomp_t *d);
// As uzlib_uncompress, keeping the trailer's checksum over the output, and at
// the end reading the trailer and checking it.
int uzlib_uncompress_chksum(uzlib_uncomp_t *d);

// One byte at the reader's byte position (after the current block's bits have
// been given up to a byte boundary), for headers and trailers. False when the
// input has ended.
bool uzlib_get_byte(uzlib_uncomp_t *d, uint8_t *out);

// Running checksums: start with 1 for Adler-32 and 0 for CRC-32.
uint32_t uzlib_adler32(uint32_t adler, const uint8_t *data, size_t len);
uint32_t uzlib_crc32(uint32_t crc, const uint8_t *data, size_t len);
