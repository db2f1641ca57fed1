// supervisor/translate.cpp: expansion of stored messages (format in
// translate.h). Linear in the message length, no tables built at run time, no
// heap: printing an error works on the stack alone.
// Invariants: at most n bytes are written before the terminating zero, n being
// the record's length byte, whatever its bit stream holds; only built-in qstrs
// are read, straight from the read-only pools, so a message expands before the
// interpreter has started (safe mode without a heap, a fault report).
#include "supervisor/translate.h"

#include "py/qstr.h"

namespace {

// Bits of a record, most significant first, continuing into the next byte.
struct bit_reader {
    const uint8_t *byte;
    uint8_t mask;

    unsigned next() {
        unsigned bit = (*byte & mask) != 0;
        mask >>= 1;
        if (mask == 0) {
            mask = 0x80;
            byte++;
        }
        return bit;
    }

    unsigned number(unsigned width) {
        unsigned value = 0;
        for (unsigned i = 0; i < width; i++) {
            value = value << 1 | next();
        }
        return value;
    }
};

// The caller's buffer as a text of fixed capacity: bytes beyond it are cut.
struct fixed_text {
    char *buffer;
    size_t capacity;
    size_t used;

    bool is_full() const { return used >= capacity; }

    void add_byte(uint8_t b) {
        if (used < capacity) {
            buffer[used++] = static_cast<char>(b);
        }
    }

    // A character symbol, in UTF-8 (symbols are at most 255).
    void add_char(unsigned c) {
        if (c < 0x80) {
            add_byte(static_cast<uint8_t>(c));
        } else {
            add_byte(static_cast<uint8_t>(0xC0 | c >> 6));
            add_byte(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        }
    }
};

constexpr int NO_SYMBOL = -1;

// One canonical Huffman code. `limit` is one past the last code of the length
// read so far and `index` the number of symbols with codes no longer than it.
// Both start at lengths[0], the count of 1-bit codes: starting at zero would
// never match a 1-bit code.
int decode_symbol(const om_message_tables_t &tables, bit_reader &bits) {
    unsigned code = 0;
    unsigned limit = tables.lengths[0];
    unsigned index = tables.lengths[0];
    for (size_t length = 1;; length++) {
        code = code << 1 | bits.next();
        if (code < limit) {
            unsigned at = index + code - limit;
            return at < tables.value_count ? tables.values[at] : NO_SYMBOL;
        }
        if (length == OM_MESSAGE_LENGTHS) {
            return NO_SYMBOL;  // longer than any code: not a complete code
        }
        index += tables.lengths[length];
        limit = 2 * limit + tables.lengths[length];
    }
}

// Dictionary word `number`: groups of equal length, shortest first.
bool add_word(const om_message_tables_t &tables, unsigned number, fixed_text &out) {
    size_t offset = 0;
    for (size_t i = 0; i < OM_MESSAGE_WLENCOUNT; i++) {
        size_t length = i + 2;
        if (number < tables.wlencount[i]) {
            const uint8_t *word = tables.words + offset + number * length;
            for (size_t j = 0; j < length; j++) {
                out.add_char(word[j]);
            }
            return true;
        }
        number -= tables.wlencount[i];
        offset += tables.wlencount[i] * length;
    }
    return false;
}

bool add_qstr(qstr q, fixed_text &out) {
    const qstr_pool_t *pool =
        q < om_qstr_const_pool.total_prev_len ? &om_qstr_const_pool_static : &om_qstr_const_pool;
    size_t i = q - pool->total_prev_len;
    if (i >= pool->len) {
        return false;  // not a built-in qstr: no record names one
    }
    const char *text = pool->qstrs[i];
    for (size_t j = 0; j < pool->lengths[i]; j++) {
        out.add_byte(static_cast<uint8_t>(text[j]));
    }
    return true;
}

bool add_symbol(const om_message_tables_t &tables, int symbol, bit_reader &bits,
                fixed_text &out) {
    if (symbol == static_cast<int>(OM_MESSAGE_QSTR_SYMBOL)) {
        return add_qstr(bits.number(tables.qstr_bits) + 1, out);
    }
    unsigned s = static_cast<unsigned>(symbol);
    if (s >= OM_MESSAGE_WORD_BASE && s < OM_MESSAGE_WORD_BASE + tables.word_count) {
        return add_word(tables, s - OM_MESSAGE_WORD_BASE, out);
    }
    if (s == 0) {
        return false;  // never produced
    }
    out.add_char(s);
    return true;
}

} // namespace

size_t decompress_length(om_rom_error_text_t compressed) { return compressed->data + 1; }

char *decompress_with(const om_message_tables_t &tables, om_rom_error_text_t compressed,
                      char *buffer) {
    fixed_text out{buffer, compressed->data, 0};
    bit_reader bits{compressed->tail, 0x80};
    while (!out.is_full()) {
        int symbol = decode_symbol(tables, bits);
        if (symbol == NO_SYMBOL || !add_symbol(tables, symbol, bits, out)) {
            break;  // a damaged record ends early rather than reading on
        }
    }
    buffer[out.used] = '\0';
    return buffer;
}

char *decompress(om_rom_error_text_t compressed, char *buffer) {
    return decompress_with(om_message_tables, compressed, buffer);
}
