// tests/unit/messages_decoder.cpp: the message decoder on hand-built tables
// and records: codes of every length from 1 bit up (the 1-bit case is the one
// a decoder starting its count at zero never matches), dictionary words past
// the first length group, qstr references, characters above 127, records cut
// at their length byte, a zero-length record that must read no bits, and
// damaged records that must end the text instead of overrunning anything.
// Records and buffers are allocated at their exact size so that the sanitizer
// build sees any read or write past them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "py/qstr.h"
#include "supervisor/translate.h"

namespace {

// Codes (canonical): a=0 b=10 c=110 d=111, so lengths[0] = 1.
constexpr uint8_t one_bit_lengths[13] = {1, 1, 2};
constexpr mchar_t one_bit_values[] = {'a', 'b', 'c', 'd'};
// Only two 1-bit codes: x=0 y=1.
constexpr uint8_t two_one_bit_lengths[13] = {2};
constexpr mchar_t two_one_bit_values[] = {'x', 'y'};
// Codes: 'z'=00 q=01 w0=100 w1=101 w2=110 0xE9=1110 0=1111; words "ab" (one of
// length 2) then "cde" and "fgh" (length 3).
constexpr uint8_t mixed_lengths[13] = {0, 2, 3, 2};
constexpr mchar_t mixed_values[] = {'z', 1, 128, 129, 130, 0xE9, 0};
constexpr uint8_t mixed_words[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
constexpr uint8_t mixed_wlencount[10] = {1, 2};
// No codes at all: nothing ever decodes.
constexpr uint8_t empty_lengths[13] = {};
constexpr uint8_t no_words[1] = {};
constexpr uint8_t no_wlencount[10] = {};

// Wide enough for every built-in qstr number.
constexpr uint8_t QBITS = 12;
static_assert(OM_QSTRnumber_of <= 1u << QBITS);

constexpr om_message_tables_t one_bit = {one_bit_lengths, one_bit_values, 4, no_words,
                                         no_wlencount, 0, QBITS};
constexpr om_message_tables_t two_one_bit = {two_one_bit_lengths, two_one_bit_values, 2,
                                             no_words, no_wlencount, 0, QBITS};
constexpr om_message_tables_t mixed = {mixed_lengths, mixed_values, 7, mixed_words,
                                       mixed_wlencount, 3, QBITS};
constexpr om_message_tables_t empty = {empty_lengths, one_bit_values, 0, no_words,
                                       no_wlencount, 0, QBITS};

std::string qref(qstr q) {
    std::string bits;
    for (int i = QBITS - 1; i >= 0; i--) {
        bits += ((q - 1) >> i & 1) ? '1' : '0';
    }
    return "01" + bits;
}

// A record of length byte n and the given bits (spaces ignored), zero-padded
// to whole bytes, in a block of exactly that size.
std::unique_ptr<uint8_t[]> make_record(size_t n, const std::string &bits, size_t *size) {
    std::string b;
    for (char c : bits) {
        if (c != ' ') {
            b += c;
        }
    }
    *size = 1 + (b.size() + 7) / 8;
    std::unique_ptr<uint8_t[]> rec(new uint8_t[*size]());
    rec[0] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < b.size(); i++) {
        if (b[i] == '1') {
            rec[1 + i / 8] |= static_cast<uint8_t>(0x80 >> i % 8);
        }
    }
    return rec;
}

std::string expand_with(const om_message_tables_t &tables, const uint8_t *bytes) {
    auto record = reinterpret_cast<om_rom_error_text_t>(bytes);
    size_t size = decompress_length(record);
    std::unique_ptr<char[]> buffer(new char[size]);
    EXPECT_EQ(decompress_with(tables, record, buffer.get()), buffer.get());
    size_t len = std::strlen(buffer.get());
    EXPECT_LT(len, size);
    return std::string(buffer.get(), len);
}

struct decode_case {
    const char *name;
    const om_message_tables_t *tables;
    size_t n;
    std::string bits;
    std::string want;
};

TEST(MessagesDecoder, HandBuiltRecords) {
    const qstr none = OM_QSTR_None;
    const decode_case cases[] = {
        {"1-bit code first and last", &one_bit, 5, "0 10 110 111 0", "abcda"},
        {"1-bit code only", &one_bit, 3, "0 0 0", "aaa"},
        {"two 1-bit codes", &two_one_bit, 4, "0 1 1 0", "xyyx"},
        {"words in both length groups", &mixed, 9, "100 110 00 101", "abfghzcde"},
        {"qstr reference", &mixed, 6, "00 " + qref(none) + " 00", "zNonez"},
        {"static-pool qstr", &mixed, 8, qref(OM_QSTR___init__), "__init__"},
        {"character above 127 as UTF-8", &mixed, 3, "1110 00", "\xC3\xA9z"},
        {"cut inside a word", &mixed, 4, "100 110 00", "abfg"},
        {"cut inside a qstr", &mixed, 2, qref(none), "No"},
        {"cut inside a UTF-8 character", &mixed, 1, "1110", "\xC3"},
        {"symbol 0 ends the text", &mixed, 5, "00 1111 00 00 00", "z"},
        {"qstr beyond the built-in pools ends the text", &mixed, 5,
         "00 " + qref(OM_QSTRnumber_of) + " 00", "z"},
        {"no codes at all", &empty, 3, "1111111111111111", ""},
    };
    for (const decode_case &c : cases) {
        size_t size;
        std::unique_ptr<uint8_t[]> rec = make_record(c.n, c.bits, &size);
        EXPECT_EQ(expand_with(*c.tables, rec.get()), c.want) << c.name;
    }
}

TEST(MessagesDecoder, ZeroLengthRecordReadsNoBits) {
    // One byte only: reading any bit of the stream would run past the block.
    std::unique_ptr<uint8_t[]> rec(new uint8_t[1]{0});
    auto record = reinterpret_cast<om_rom_error_text_t>(rec.get());
    EXPECT_EQ(decompress_length(record), 1u);
    char buffer[1] = {'!'};
    EXPECT_EQ(decompress(record, buffer), buffer);
    EXPECT_EQ(buffer[0], '\0');
}

} // namespace
