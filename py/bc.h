// py/bc.h: coding of the numbers inside compiled code, and the function data
// block's prelude: how it is written and how it is read back.
//
// A function data block holds, in order:
//   1. the signature: n_state, exception-stack size, scope flags and the
//      argument counts, packed a few bits per byte (bit 7: another follows);
//   2. the sizes: n_info (bytes of items 3..5) and n_cell (bytes of item 6);
//   3. the simple name, a qstr_table index;
//   4. one qstr_table index per positional and keyword-only parameter, in
//      slot order ("*" for slots that hold closed-over values);
//   5. the line-number table;
//   6. the cell list: one byte per cell variable, its local slot;
//   7. the bytecode.
// Numbers are variable-length: big-endian groups of 7 bits, bit 7 set on
// every byte but the last. The readers here trust their input: compiled code
// is made by our compiler (or checked by the loader before use).
#pragma once

#include "py/bc0.h"
#include "py/config.h"
#include "py/qstr.h"

// Scope flags. The low five bits are stored in the signature.
constexpr uint16_t SCOPE_FLAG_GENERATOR = 0x01;    // yield, yield from, await, async def
constexpr uint16_t SCOPE_FLAG_VARKEYWORDS = 0x02;  // has a ** parameter
constexpr uint16_t SCOPE_FLAG_VARARGS = 0x04;      // has a * parameter
constexpr uint16_t SCOPE_FLAG_DEFKWARGS = 0x08;    // keyword-only parameters with defaults
constexpr uint16_t SCOPE_FLAG_ASYNC = 0x10;        // async def
constexpr uint16_t SCOPE_FLAG_SIGNATURE_MASK = 0x1f;

// Longest encodings, for buffers.
constexpr size_t OM_ENCODE_UINT_MAX_BYTES = 5;  // 32 bits in 7-bit groups
constexpr size_t OM_BC_SIGNATURE_MAX_BYTES = 40;
constexpr size_t OM_BC_SIZES_MAX_BYTES = 8;
constexpr size_t OM_BC_LINE_ENTRY_MAX_BYTES = 2;

// ---- Variable-length numbers ----------------------------------------------------

// Writes `value` into out (at least OM_ENCODE_UINT_MAX_BYTES) and returns the length.
size_t om_encode_uint(uint8_t *out, om_uint_t value);
// Length of the encoding of `value`.
size_t om_encode_uint_len(om_uint_t value);

inline om_uint_t om_decode_uint(const uint8_t **ptr) {
    om_uint_t v = 0;
    uint8_t b;
    do {
        b = *(*ptr)++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    return v;
}

inline om_uint_t om_decode_uint_value(const uint8_t *ptr) { return om_decode_uint(&ptr); }

inline const uint8_t *om_decode_uint_skip(const uint8_t *ptr) {
    while (*ptr++ & 0x80) {
    }
    return ptr;
}

// The signed form of LOAD_CONST_SMALL_INT: bit 6 of the first byte is the sign.
size_t om_encode_int(uint8_t *out, om_int_t value);

inline om_int_t om_decode_int(const uint8_t **ptr) {
    uint8_t b = **ptr;
    // Unsigned arithmetic: the shifts wrap instead of overflowing a signed int.
    om_uint_t v = (b & 0x40) ? ~static_cast<om_uint_t>(0) : 0;
    do {
        b = *(*ptr)++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    return static_cast<om_int_t>(v);
}

// A qstr operand, mapped through the module's string table.
inline qstr om_bc_decode_qstr(const uint8_t **ptr, const qstr_short_t *qstr_table) {
    return qstr_table[om_decode_uint(ptr)];
}

// ---- Jumps ------------------------------------------------------------------------

// Reads the jump operand of `opcode` at *ptr (just after the opcode), leaves
// *ptr after the operand (before UNWIND_JUMP's extra byte) and returns the
// unbiased offset: the target is *ptr + offset.
inline om_int_t om_bc_decode_jump(uint8_t opcode, const uint8_t **ptr) {
    om_uint_t v = *(*ptr)++;
    bool two = (v & OM_BC_JUMP_2BYTE_FLAG) != 0;
    if (two) {
        v = (v & 0x7f) | (static_cast<om_uint_t>(*(*ptr)++) << 7);
    }
    om_int_t off = static_cast<om_int_t>(v);
    if (om_bc_jump_is_signed(opcode)) {
        off -= two ? OM_BC_JUMP_SIGNED_BIAS_2 : OM_BC_JUMP_SIGNED_BIAS_1;
    }
    return off;
}

// Length in bytes of the instruction at ip, operands included.
size_t om_bc_insn_size(const uint8_t *ip);

// ---- Prelude ------------------------------------------------------------------------

struct om_bc_signature_t {
    size_t n_state;        // locals plus the maximum stack depth, at least 1
    size_t n_exc_stack;    // exception-stack entries
    unsigned scope_flags;  // SCOPE_FLAG_*, low five bits only
    size_t n_pos_args;     // positional parameters, closed-over values included
    size_t n_kwonly_args;
    size_t n_def_pos_args;
};

// Writes the signature into out (at least OM_BC_SIGNATURE_MAX_BYTES) and
// returns its length. Every count must be below 65536.
size_t om_bc_encode_signature(uint8_t *out, const om_bc_signature_t &sig);
// Reads a signature at ip; returns the address after it.
const uint8_t *om_bc_decode_signature(const uint8_t *ip, om_bc_signature_t *sig);

// The sizes item.
size_t om_bc_encode_sizes(uint8_t *out, size_t n_info, size_t n_cell);
const uint8_t *om_bc_decode_sizes(const uint8_t *ip, size_t *n_info, size_t *n_cell);

// The whole prelude, decoded.
struct om_bc_prelude_t {
    om_bc_signature_t sig;
    size_t n_info;
    size_t n_cell;
    size_t block_name_idx;         // qstr_table index of the simple name
    const uint8_t *arg_names;      // n_pos_args + n_kwonly_args qstr_table indexes
    const uint8_t *line_info;      // start of the line-number table
    const uint8_t *line_info_top;  // its end, which is the start of the cell list
    const uint8_t *opcodes;        // the first instruction
};

void om_bc_prelude_decode(const uint8_t *fun_data, om_bc_prelude_t *prelude);

// The address of the first instruction (what om_code_state_t's ip starts at).
const uint8_t *om_bc_prelude_skip(const uint8_t *fun_data);

// ---- Line-number table -----------------------------------------------------------------
// Entries advance a bytecode offset b and a line l from offset 0, line 1.
// One byte (bit 7 clear): b = bits 0..4, l = bits 5..6. Two bytes (bit 7
// set): b = bits 0..3, l = bits 4..6 of the first byte * 256 + the second.

// Writes the first entry of a step of (*bytes, *lines) into out, takes what
// it covers off both and returns its length; call again while either is
// non-zero.
size_t om_bc_encode_line_entry(uint8_t *out, size_t *bytes, size_t *lines);

// Reads one entry at p into *b and *l and returns the address after it.
inline const uint8_t *om_bc_decode_line_entry(const uint8_t *p, size_t *b, size_t *l) {
    uint8_t c = *p++;
    if (c & 0x80) {
        *b = c & 0x0f;
        *l = (static_cast<size_t>(c & 0x70) << 4) | *p++;
    } else {
        *b = c & 0x1f;
        *l = (c >> 5) & 3;
    }
    return p;
}

// The source line of bytecode offset bc_offset.
size_t om_bc_get_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset);
