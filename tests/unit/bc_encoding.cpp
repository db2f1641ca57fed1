// The number codings of compiled code: variable-length numbers, the signed
// small-int operand, signatures and sizes of the prelude, line-number entries
// and lookups over long functions, and instruction lengths.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "py/bc.h"
#include "py/obj.h"

namespace {

using bytes = std::vector<uint8_t>;

// Returns exactly the bytes written. Numbers are split into 7-bit groups, highest first, with the
// top bit set on every byte but the last: 300 is 2 * 128 + 44, hence 0x82 0x2c.
bytes encode_uint(om_uint_t v) {
    uint8_t buf[OM_ENCODE_UINT_MAX_BYTES];
    size_t n = om_encode_uint(buf, v);
    return bytes(buf, buf + n);
}

// Signed numbers use the same groups, but bit 6 of the first byte is the sign. So -64 fits in
// 0x40, while 64 needs a leading zero group, 0x80 0x40, or it would read back as -64.
bytes encode_int(om_int_t v) {
    uint8_t buf[OM_ENCODE_UINT_MAX_BYTES + 1];
    size_t n = om_encode_int(buf, v);
    return bytes(buf, buf + n);
}

TEST(BcEncoding, UnsignedNumbers) {
    struct {
        om_uint_t value;
        bytes encoded;
    } cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7f}},
        {128, {0x81, 0x00}},
        {300, {0x82, 0x2c}},
        {16383, {0xff, 0x7f}},
        {16384, {0x81, 0x80, 0x00}},
        {0xffffffffu, {0x8f, 0xff, 0xff, 0xff, 0x7f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        bytes b = encode_uint(c.value);
        EXPECT_EQ(b, c.encoded);
        // The length is computed separately from the encoding, so a change to one must be matched
        // in the other.
        EXPECT_EQ(om_encode_uint_len(c.value), c.encoded.size());
        const uint8_t *p = b.data();
        EXPECT_EQ(om_decode_uint(&p), c.value);
        EXPECT_EQ(p, b.data() + b.size());
        // Skipping must stop exactly where decoding does, since both find the end by the first
        // byte with a clear top bit.
        EXPECT_EQ(om_decode_uint_skip(b.data()), b.data() + b.size());
    }
}

TEST(BcEncoding, SignedSmallInts) {
    struct {
        om_int_t value;
        bytes encoded;
    } cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {63, {0x3f}},
        {64, {0x80, 0x40}},
        {48, {0x30}},
        {-1, {0x7f}},
        {-17, {0x6f}},
        {-64, {0x40}},
        {-65, {0xff, 0x3f}},
        {8191, {0xbf, 0x7f}},
        {8192, {0x80, 0xc0, 0x00}},
        {-8192, {0xc0, 0x00}},
        {-8193, {0xff, 0xbf, 0x7f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        bytes b = encode_int(c.value);
        EXPECT_EQ(b, c.encoded);
        const uint8_t *p = b.data();
        EXPECT_EQ(om_decode_int(&p), c.value);
        EXPECT_EQ(p, b.data() + b.size());
    }
    // Round trip over the whole small-int range, densest near the ends.
    std::mt19937 rng(7);
    std::vector<om_int_t> values = {OM_SMALL_INT_MIN, OM_SMALL_INT_MAX, OM_SMALL_INT_MIN + 1, OM_SMALL_INT_MAX - 1};
    for (int i = 0; i < 2000; i++) {
        // The shift drops 2 to 31 bits, which keeps the values inside the small-int range and
        // spreads them over many magnitudes, so that encodings of different lengths occur.
        values.push_back(static_cast<om_int_t>(rng()) >> (rng() % 30 + 2));
    }
    for (om_int_t v : values) {
        bytes b = encode_int(v);
        const uint8_t *p = b.data();
        ASSERT_EQ(om_decode_int(&p), v);
        // The unsigned skip also serves signed operands, because the sign does not alter the
        // continuation bits.
        ASSERT_EQ(om_decode_uint_skip(b.data()), b.data() + b.size()) << v;
    }
}

bytes encode_signature(const om_bc_signature_t &sig) {
    uint8_t buf[OM_BC_SIGNATURE_MAX_BYTES];
    size_t n = om_bc_encode_signature(buf, sig);
    return bytes(buf, buf + n);
}

TEST(BcEncoding, SignatureForms) {
    struct {
        const char *what;
        om_bc_signature_t sig;  // n_state, n_exc_stack, flags, pos, kwonly, def_pos
        // The first byte holds a continuation bit, four bits of n_state - 1, one of n_exc_stack
        // and two of the positional count. Further bytes hold, from the top, continuation, one
        // flag bit, two state bits, and one bit each of keyword-only, positional, exception and
        // default counts. In the last case the second byte 0x8b carries one keyword-only argument,
        // the upper exception bit and one default; the flag is its mask's fourth bit, so it
        // arrives in the fifth byte, 0x40.
        bytes encoded;
    } cases[] = {
        // Nothing at all: S = 0 and one byte.
        {"empty", {1, 0, 0, 0, 0, 0}, {0x00}},
        {"n_state 16 fills the first byte", {16, 1, 0, 3, 0, 0}, {0x7f}},
        {"n_state 17 needs more", {17, 0, 0, 0, 0, 0}, {0x80, 0x10}},
        // A's bits above the first two go into bit 2 of each further byte.
        {"five positional", {5, 0, 0, 5, 0, 0}, {0xa1, 0x04}},
        // The flags appear only from the second byte: a generator has two.
        {"generator", {1, 0, SCOPE_FLAG_GENERATOR, 0, 0, 0}, {0x80, 0x40}},
        {"keyword-only and defaults", {3, 2, SCOPE_FLAG_DEFKWARGS, 1, 1, 1}, {0x91, 0x8b, 0x80, 0x80, 0x40}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encode_signature(c.sig), c.encoded);
    }
}

TEST(BcEncoding, SignatureRoundTrip) {
    std::mt19937 rng(11);
    // The values sit around the points where a field needs another bit or byte; 15, 16 and 17
    // surround the four state bits of the first byte.
    const size_t widths[] = {0, 1, 2, 3, 4, 15, 16, 17, 255, 256, 4095, 65535};
    for (int i = 0; i < 5000; i++) {
        // Widths above the limit are clamped to it, so pick(127) turns 255 into 127 rather than
        // drawing again.
        auto pick = [&](size_t max) {
            size_t w = widths[rng() % om_array_len(widths)];
            return w > max ? max : w;
        };
        om_bc_signature_t sig;
        // The encoding stores n_state - 1, so zero has no representation and the draw is shifted
        // to 1..65536.
        sig.n_state = pick(65535) + 1;
        sig.n_exc_stack = pick(127);
        sig.scope_flags = rng() & SCOPE_FLAG_SIGNATURE_MASK;
        sig.n_pos_args = pick(65535);
        sig.n_kwonly_args = pick(65535);
        // This draw must follow n_pos_args, whose value caps it: there cannot be more defaults
        // than positional arguments.
        sig.n_def_pos_args = pick(sig.n_pos_args);
        bytes b = encode_signature(sig);
        b.push_back(0xee);  // what follows must not be read
        om_bc_signature_t got;
        const uint8_t *end = om_bc_decode_signature(b.data(), &got);
        // The decoder must stop on the 0xee pushed above, which is the last byte of b.
        ASSERT_EQ(end, b.data() + b.size() - 1);
        ASSERT_EQ(got.n_state, sig.n_state);
        ASSERT_EQ(got.n_exc_stack, sig.n_exc_stack);
        ASSERT_EQ(got.scope_flags, sig.scope_flags);
        ASSERT_EQ(got.n_pos_args, sig.n_pos_args);
        ASSERT_EQ(got.n_kwonly_args, sig.n_kwonly_args);
        ASSERT_EQ(got.n_def_pos_args, sig.n_def_pos_args);
    }
}

TEST(BcEncoding, SizesWidthsAndRoundTrip) {
    struct {
        // Each byte gives six bits to n_info and one to n_cell, and the needier of the two sets
        // the width. Thus 63 with 1 cell fits in one byte, 2 cells alone take two, and 100000, a
        // 17-bit number, would fit in three but 9 cells need four.
        size_t n_info, n_cell, width;
    } cases[] = {
        {0, 0, 1}, {63, 1, 1}, {64, 0, 2}, {0, 2, 2}, {4095, 3, 2}, {4096, 0, 3}, {100000, 9, 4},
    };
    for (const auto &c : cases) {
        // The extra byte leaves room for the 0xee placed after the widest encoding.
        uint8_t buf[OM_BC_SIZES_MAX_BYTES + 1];
        size_t n = om_bc_encode_sizes(buf, c.n_info, c.n_cell);
        EXPECT_EQ(n, c.width) << c.n_info << " " << c.n_cell;
        buf[n] = 0xee;
        size_t info, cell;
        EXPECT_EQ(om_bc_decode_sizes(buf, &info, &cell), buf + n);
        EXPECT_EQ(info, c.n_info);
        EXPECT_EQ(cell, c.n_cell);
    }
}

// The entries for one step (bytes, lines), as the emitter writes them.
bytes line_step(size_t bytes_to_skip, size_t lines_to_skip) {
    bytes out;
    while (bytes_to_skip != 0 || lines_to_skip != 0) {
        uint8_t buf[OM_BC_LINE_ENTRY_MAX_BYTES];
        // The encoder subtracts what the entry covered from both counts, so the loop ends when
        // nothing is left; a step of zero bytes and zero lines yields no entry.
        size_t n = om_bc_encode_line_entry(buf, &bytes_to_skip, &lines_to_skip);
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

TEST(BcEncoding, LineEntries) {
    struct {
        size_t b, l;
        // A one-byte entry has two bits of lines above five bits of bytes: 5 bytes and 1 line give
        // 0x25. A two-byte entry has its top bit set, then three high line bits, four bits of
        // bytes and a second byte of low line bits: 15 bytes and 300 lines (0x12c) give 0x9f 0x2c.
        bytes encoded;
    } cases[] = {
        {5, 1, {0x25}},
        {0, 6, {0x60, 0x60}},       // one-byte entries up to 6 lines
        {3, 7, {0x83, 0x07}},       // 7 lines in under 16 bytes: two bytes
        {15, 300, {0x9f, 0x2c}},
        {16, 7, {0x70, 0x60, 0x20}},  // 16 bytes: one-byte entries
        {31, 3, {0x7f}},
        {32, 1, {0x1f, 0x21}},      // past 31 bytes the first entry carries no line
        {70, 0, {0x1f, 0x1f, 0x08}},
        {0, 3000, {0xf0, 0xff, 0xb0, 0xb9}},  // 2047 + 953
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.b << " bytes, " << c.l << " lines");
        bytes b = line_step(c.b, c.l);
        EXPECT_EQ(b, c.encoded);
        // Walking the step lands on the new line exactly at its offset.
        EXPECT_EQ(om_bc_get_line(b.data(), b.data() + b.size(), c.b), 1 + c.l);
        if (c.b > 0 && c.l > 0) {
            EXPECT_EQ(om_bc_get_line(b.data(), b.data() + b.size(), c.b - 1), 1u);
        }
    }
}

TEST(BcEncoding, LineTableOverLongFunction) {
    // A long function: statements of random lengths on random later lines,
    // some far apart; every offset must map back to its statement's line.
    std::mt19937 rng(3);
    std::vector<size_t> line_at;  // per bytecode offset
    bytes table;
    size_t line = 1, last_line = 1, last_offset = 0;
    for (int stmt = 0; stmt < 3000; stmt++) {
        // One step in eight can reach 4999 lines, beyond the 2047 of a single entry; the rest are
        // 0 to 3, and a zero puts the statement on the previous line.
        size_t step = rng() % 8 == 0 ? rng() % 5000 : rng() % 4;
        line += step;
        size_t offset = line_at.size();
        // A statement on the same line writes no entry. last_offset then stays put, and the bytes
        // skipped add up until the line next changes.
        if (line > last_line) {
            bytes e = line_step(offset - last_offset, line - last_line);
            table.insert(table.end(), e.begin(), e.end());
            last_line = line;
            last_offset = offset;
        }
        // Some statements run to 40 bytes or more, past the 31 that one entry can cover.
        size_t len = rng() % 6 == 0 ? 40 + rng() % 200 : 1 + rng() % 6;
        line_at.insert(line_at.end(), len, line);
    }
    for (size_t off = 0; off < line_at.size(); off++) {
        ASSERT_EQ(om_bc_get_line(table.data(), table.data() + table.size(), off), line_at[off]) << off;
    }
}

TEST(BcEncoding, InstructionLengths) {
    struct {
        bytes code;
        // The size counts the opcode and all its operands. The closure opcodes have a raw byte
        // after their number, and UNWIND_JUMP has one after its jump operand, so the final 0x81 in
        // one case ends the instruction although its top bit is set.
        size_t len;
    } cases[] = {
        {{OM_BC_LOAD_CONST_NONE}, 1},
        {{OM_BC_BINARY_OP_MULTI + 27}, 1},
        {{OM_BC_LOAD_NAME, 0x05}, 2},
        {{OM_BC_LOAD_NAME, 0x81, 0x00}, 3},
        {{OM_BC_LOAD_CONST_SMALL_INT, 0xff, 0x3f}, 3},
        {{OM_BC_CALL_FUNCTION, 0x82, 0x01}, 3},
        {{OM_BC_MAKE_CLOSURE, 0x00, 0x02}, 3},
        {{OM_BC_MAKE_CLOSURE_DEFARGS, 0x81, 0x00, 0x02}, 4},
        {{OM_BC_JUMP, 0x40}, 2},
        {{OM_BC_JUMP, 0x80, 0x40}, 3},
        {{OM_BC_UNWIND_JUMP, 0x43, 0x81}, 3},
        {{OM_BC_UNWIND_JUMP, 0xc3, 0x7f, 0x01}, 4},
        {{OM_BC_FOR_ITER, 0x7f}, 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(om_bc_insn_size(c.code.data()), c.len) << std::hex << int(c.code[0]);
    }
}

TEST(BcEncoding, JumpOperands) {
    struct {
        bytes code;
        // Jump operands take one or two bytes with the low seven bits first, unlike the other
        // numbers. Signed ones are biased by 0x40 or 0x4000: 0xbe 0x7f gives 62 + 127 * 128 -
        // 16384 = -66. FOR_ITER and SETUP_EXCEPT hold unsigned offsets, so 0x80 0x01 is 128.
        om_int_t offset;
        size_t operand_len;
    } cases[] = {
        {{OM_BC_JUMP, 0x00}, -64, 1},
        {{OM_BC_JUMP, 0x7f}, 63, 1},
        {{OM_BC_JUMP, 0xbe, 0x7f}, -66, 2},
        {{OM_BC_POP_JUMP_IF_FALSE, 0x80, 0x00}, -0x4000, 2},
        {{OM_BC_FOR_ITER, 0x7f}, 127, 1},
        {{OM_BC_FOR_ITER, 0x80, 0x01}, 128, 2},
        {{OM_BC_SETUP_EXCEPT, 0xff, 0xff}, 0x7fff, 2},
    };
    for (const auto &c : cases) {
        const uint8_t *p = c.code.data() + 1;
        EXPECT_EQ(om_bc_decode_jump(c.code[0], &p), c.offset) << std::hex << int(c.code[0]);
        EXPECT_EQ(p, c.code.data() + 1 + c.operand_len);
    }
}

TEST(BcEncoding, OpcodeTable) {
    // Every byte that is not an opcode, as the format lists them.
    std::vector<int> holes;
    // The counter is an int because a uint8_t would wrap after 255 and the loop would not end.
    for (int op = 0; op < 256; op++) {
        if (!om_bc_is_opcode(static_cast<uint8_t>(op))) {
            holes.push_back(op);
        }
    }
    std::vector<int> expected;
    // Both ends are included, and the ranges below must be added in ascending order because the
    // vectors are compared element by element. A new opcode in one of these gaps must be taken out
    // of the list.
    auto add = [&](int a, int b) {
        for (int i = a; i <= b; i++) {
            expected.push_back(i);
        }
    };
    add(0x00, 0x0f);
    add(0x1d, 0x1f);
    add(0x38, 0x3f);
    add(0x41, 0x41);
    add(0x4c, 0x4f);
    add(0x60, 0x61);
    add(0x6a, 0x6f);
    add(0xd4, 0xd6);
    add(0xfa, 0xff);
    EXPECT_EQ(holes, expected);
}

}  // namespace
