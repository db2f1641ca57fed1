// supervisor/translate.h: stored messages. Every human-readable message text
// is written in the sources as OM_ERROR_TEXT("text") and stored compressed in
// flash; code passes the om_rom_error_text_t handle around and expands it only
// when printing it or putting it into an exception.
//
// How OM_ERROR_TEXT finds its record. At build time tools/gen_messages.py
// collects the literal of every OM_ERROR_TEXT("...") in the firmware sources
// (adjacent literals joined, escapes as in C) and every text listed in
// tools/messages_extra.txt, compresses them all with one code, and writes
// gen/messages.cpp (one read-only record per text, plus the shared tables) and
// gen/messages.h (an extern declaration per record and om_message_index, every
// text with the address of its record, sorted by bytes). OM_ERROR_TEXT(text)
// is an immediate (consteval) call that bisects om_message_index for the
// literal's bytes and yields the record's address: a constant expression, so
// it may initialise constinit tables and stand in any expression, and every
// translation unit gets the same pointer for the same text. A text the index
// lacks (say, built at compile time rather than written as a literal) reaches
// a function with no definition during constant evaluation: a compile error
// naming om_error_text_not_collected.
//
// To add a message: write OM_ERROR_TEXT("the text") where it is used and
// build; the generator picks it up from the source. A text needed before any
// source names it goes into tools/messages_extra.txt. A text must be ASCII
// without NUL or byte 1 and at most 255 bytes long, or the build stops.
//
// Record: byte 0 is n, the expanded length; then a bit stream, most
// significant bit first, of canonical Huffman codes. A decoded symbol 1 is
// followed by a qstr_bits-wide number m and stands for the text of qstr m + 1
// (always a built-in qstr); 128 + k is dictionary word k; any other symbol is
// that character.
#pragma once

#include <cstddef>
#include <cstdint>

// A compressed record: the expanded length (0..255), then the bit stream.
struct compressed_string_t {
    uint8_t data;
    uint8_t tail[];
};
typedef const compressed_string_t *om_rom_error_text_t;

// One decoded symbol as stored in the values table.
typedef uint8_t mchar_t;

// Entries of om_message_tables_t::lengths: lengths[i] counts the codes of
// i + 1 bits, and a code is at most 13 bits.
constexpr size_t OM_MESSAGE_LENGTHS = 13;
// Entries of om_message_tables_t::wlencount: words are 2 to 11 bytes long.
constexpr size_t OM_MESSAGE_WLENCOUNT = 10;
constexpr unsigned OM_MESSAGE_QSTR_SYMBOL = 1;
constexpr unsigned OM_MESSAGE_WORD_BASE = 128;

// The tables every record of one build is decoded with.
struct om_message_tables_t {
    // [OM_MESSAGE_LENGTHS] code counts per length; the code is canonical.
    const uint8_t *lengths;
    // [value_count] the symbols in code order.
    const mchar_t *values;
    uint16_t value_count;
    // The dictionary, shortest words first, no separators.
    const uint8_t *words;
    // [OM_MESSAGE_WLENCOUNT] number of words of each length 2..11.
    const uint8_t *wlencount;
    uint8_t word_count;
    // Width of the number that follows a qstr reference.
    uint8_t qstr_bits;
};

// The build's tables (gen/messages.cpp).
extern const om_message_tables_t om_message_tables;

// One collected text and its record, for the compile-time lookup.
struct om_message_index_entry_t {
    const char *text;
    uint8_t length;
    om_rom_error_text_t record;
};

#include "gen/messages.h"

// Never defined: a call to it in constant evaluation is the compile error for
// a text that the message tables lack.
void om_error_text_not_collected();

consteval int om_message_text_compare(const om_message_index_entry_t &entry, const char *text,
                                      size_t length) {
    size_t common = entry.length < length ? entry.length : length;
    for (size_t i = 0; i < common; i++) {
        unsigned char a = static_cast<unsigned char>(entry.text[i]);
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    return entry.length == length ? 0 : entry.length < length ? -1 : 1;
}

// The record of a collected text; N counts the literal's terminating zero.
template <size_t N> consteval om_rom_error_text_t om_error_text(const char (&text)[N]) {
    size_t lo = 0, hi = om_message_count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int order = om_message_text_compare(om_message_index[mid], text, N - 1);
        if (order == 0) {
            return om_message_index[mid].record;
        }
        if (order < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    om_error_text_not_collected();
    return nullptr;
}

// The marker the generator collects; the argument is one or more adjacent
// plain string literals.
#define OM_ERROR_TEXT(text) (om_error_text(text))

// Buffer size needed to expand the message, terminating zero included.
size_t decompress_length(om_rom_error_text_t compressed);
// Expands into `buffer` (at least decompress_length bytes) and returns it.
char *decompress(om_rom_error_text_t compressed, char *buffer);
// The same with other tables than the build's. A record whose symbols would
// expand past its length byte is cut there, and an undecodable symbol ends the
// text: the buffer is never overrun.
char *decompress_with(const om_message_tables_t &tables, om_rom_error_text_t compressed,
                      char *buffer);
