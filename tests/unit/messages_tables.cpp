// tests/unit/messages_tables.cpp: the build's stored messages. A decoder
// written here from the record format (an explicit code-to-symbol map built
// from lengths and values, not the firmware's limit/index walk) must reproduce
// every collected text byte for byte, and so must the firmware's decompress;
// the tables must obey the format's limits; records cut short must stop at
// their length byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "py/qstr.h"
#include "supervisor/translate.h"

namespace {

const om_message_tables_t &T = om_message_tables;

std::vector<std::string> split_words(const om_message_tables_t &t) {
    std::vector<std::string> words;
    const uint8_t *p = t.words;
    for (size_t i = 0; i < OM_MESSAGE_WLENCOUNT; i++) {
        for (unsigned k = 0; k < t.wlencount[i]; k++) {
            words.emplace_back(reinterpret_cast<const char *>(p), i + 2);
            p += i + 2;
        }
    }
    return words;
}

std::string builtin_qstr(qstr q) {
    const qstr_pool_t &pool = q < OM_QSTRnumber_of_static ? om_qstr_const_pool_static
                                                          : om_qstr_const_pool;
    size_t i = q - pool.total_prev_len;
    EXPECT_LT(i, pool.len) << "qstr " << q << " is not built in";
    return i < pool.len ? std::string(pool.qstrs[i], pool.lengths[i]) : std::string();
}

struct decoded {
    std::string text;
    size_t bytes_read = 0;     // of the record, length byte included
    std::vector<qstr> qstrs;   // referenced, in order
    bool ok = true;
};

// Decodes a record by matching (length, code) pairs against the canonical
// code listed in full.
decoded decode_independently(om_rom_error_text_t record) {
    std::map<std::pair<unsigned, unsigned>, unsigned> code_of;
    unsigned code = 0;
    size_t v = 0;
    for (unsigned len = 1; len <= OM_MESSAGE_LENGTHS; len++) {
        for (unsigned k = 0; k < T.lengths[len - 1]; k++) {
            code_of[{len, code++}] = T.values[v++];
        }
        code <<= 1;
    }
    std::vector<std::string> words = split_words(T);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(record);
    size_t bit = 8;
    auto next_bit = [&] {
        unsigned b = bytes[bit / 8] >> (7 - bit % 8) & 1;
        bit++;
        return b;
    };
    decoded out;
    size_t n = record->data;
    while (out.ok && out.text.size() < n) {
        unsigned c = 0, len = 0;
        auto hit = code_of.end();
        while (hit == code_of.end() && len < OM_MESSAGE_LENGTHS) {
            c = c << 1 | next_bit();
            hit = code_of.find({++len, c});
        }
        if (hit == code_of.end()) {
            out.ok = false;
            break;
        }
        unsigned s = hit->second;
        if (s == OM_MESSAGE_QSTR_SYMBOL) {
            unsigned m = 0;
            for (unsigned i = 0; i < T.qstr_bits; i++) {
                m = m << 1 | next_bit();
            }
            out.qstrs.push_back(m + 1);
            out.text += builtin_qstr(m + 1);
        } else if (s >= OM_MESSAGE_WORD_BASE && s - OM_MESSAGE_WORD_BASE < words.size()) {
            out.text += words[s - OM_MESSAGE_WORD_BASE];
        } else {
            out.text += static_cast<char>(s);
        }
    }
    out.bytes_read = 1 + (bit - 8 + 7) / 8;
    return out;
}

std::string expand(om_rom_error_text_t record) {
    size_t size = decompress_length(record);
    std::unique_ptr<char[]> buffer(new char[size]);  // exact size, for the sanitizer
    char *result = decompress(record, buffer.get());
    EXPECT_EQ(result, buffer.get());
    EXPECT_EQ(std::strlen(buffer.get()), size - 1) << "terminating zero misplaced";
    return std::string(buffer.get(), size - 1);
}

std::string entry_text(const om_message_index_entry_t &e) { return std::string(e.text, e.length); }

TEST(MessagesTables, EveryRecordReproducesItsText) {
    ASSERT_GT(om_message_count, 0u);
    for (const om_message_index_entry_t &e : om_message_index) {
        std::string want = entry_text(e);
        EXPECT_EQ(e.length, std::strlen(e.text)) << want;
        EXPECT_EQ(e.record->data, want.size()) << "length byte of " << want;
        decoded d = decode_independently(e.record);
        EXPECT_TRUE(d.ok) << want;
        EXPECT_EQ(d.text, want);
        EXPECT_EQ(expand(e.record), want);
    }
}

TEST(MessagesTables, IndexIsSortedByBytesWithoutDuplicates) {
    for (size_t i = 1; i < om_message_count; i++) {
        EXPECT_LT(entry_text(om_message_index[i - 1]), entry_text(om_message_index[i]));
    }
}

TEST(MessagesTables, CodeIsCompleteCanonicalAndAtMostTwelveBits) {
    // Kraft sum over 13-bit units: a complete code fills exactly 2^13.
    unsigned long kraft = 0;
    unsigned symbols = 0;
    for (unsigned len = 1; len <= OM_MESSAGE_LENGTHS; len++) {
        kraft += static_cast<unsigned long>(T.lengths[len - 1]) << (OM_MESSAGE_LENGTHS - len);
        symbols += T.lengths[len - 1];
    }
    EXPECT_EQ(kraft, 1ul << OM_MESSAGE_LENGTHS);
    EXPECT_EQ(T.lengths[12], 0) << "a 13-bit code";
    EXPECT_EQ(symbols, T.value_count);
    bool seen[256] = {};
    for (unsigned i = 0; i < T.value_count; i++) {
        unsigned s = T.values[i];
        EXPECT_FALSE(seen[s]) << "symbol " << s << " listed twice";
        seen[s] = true;
        EXPECT_NE(s, 0u);
        bool is_word = s >= OM_MESSAGE_WORD_BASE && s < OM_MESSAGE_WORD_BASE + T.word_count;
        EXPECT_TRUE(s < OM_MESSAGE_WORD_BASE || is_word) << "symbol " << s;
    }
    EXPECT_TRUE(seen[OM_MESSAGE_QSTR_SYMBOL]) << "no qstr references at all";
}

TEST(MessagesTables, DictionaryLimits) {
    unsigned count = 0;
    for (size_t i = 0; i < OM_MESSAGE_WLENCOUNT; i++) {
        count += T.wlencount[i];
    }
    EXPECT_EQ(count, T.word_count);
    EXPECT_LE(T.word_count, 80u);
    EXPECT_LE(OM_MESSAGE_WORD_BASE + T.word_count - 1, 207u);
    std::vector<std::string> words = split_words(T);
    for (size_t i = 0; i < words.size(); i++) {
        EXPECT_GE(words[i].size(), 2u);
        EXPECT_LE(words[i].size(), 11u);
        for (char c : words[i]) {
            EXPECT_TRUE(c > 1 && static_cast<unsigned char>(c) < 0x80) << "word " << words[i];
        }
        if (i > 0) {
            EXPECT_LE(words[i - 1].size(), words[i].size()) << "shortest words first";
        }
    }
    // The reference width covers the highest built-in qstr number.
    EXPECT_LT(OM_QSTRnumber_of - 1, 1u << T.qstr_bits);
    EXPECT_GE(OM_QSTRnumber_of - 1, 1u << (T.qstr_bits - 1));
}

TEST(MessagesTables, NoneComesFromTheQstrPool) {
    om_rom_error_text_t record = OM_ERROR_TEXT("rsplit(None,n)");
    EXPECT_EQ(decompress_length(record), 15u);
    EXPECT_EQ(expand(record), "rsplit(None,n)");
    std::vector<qstr> refs = decode_independently(record).qstrs;
    EXPECT_NE(std::find(refs.begin(), refs.end(), static_cast<qstr>(OM_QSTR_None)), refs.end());
}

TEST(MessagesTables, CarriageReturnLineFeedKept) {
    std::string text = expand(OM_ERROR_TEXT("soft reboot\r\n"));
    EXPECT_EQ(text.size(), 13u);
    EXPECT_EQ(text, "soft reboot\r\n");
}

// A record whose symbols expand past its length byte stops at that byte: every
// record, cut in the middle (inside words and qstr texts too), gives the prefix
// and writes nothing past its buffer.
TEST(MessagesTables, RecordCutShortStopsAtItsLength) {
    for (const om_message_index_entry_t &e : om_message_index) {
        if (e.length < 2) {
            continue;
        }
        decoded d = decode_independently(e.record);
        std::unique_ptr<uint8_t[]> copy(new uint8_t[d.bytes_read]);
        std::memcpy(copy.get(), e.record, d.bytes_read);
        size_t cut = e.length / 2;
        copy[0] = static_cast<uint8_t>(cut);
        auto *record = reinterpret_cast<om_rom_error_text_t>(copy.get());
        EXPECT_EQ(expand(record), entry_text(e).substr(0, cut));
    }
}

} // namespace
