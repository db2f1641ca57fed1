// py/bc.cpp: the number codings of compiled code (variable-length numbers,
// signature, sizes, line-number entries) and the prelude reader.
#include "py/bc.h"

// ---- Variable-length numbers ----------------------------------------------------

size_t om_encode_uint_len(om_uint_t value) {
    // Starts at 1 because zero still takes a byte. For 300 the first shift leaves 2 and the next
    // leaves 0, giving 2 bytes.
    size_t n = 1;
    while (value >>= 7) {
        n++;
    }
    return n;
}

size_t om_encode_uint(uint8_t *out, om_uint_t value) {
    size_t n = om_encode_uint_len(value);
    // Fills from the end so that the most significant group comes first; bytes before the last
    // carry 0x80. 300 becomes 0x82 0x2c.
    for (size_t i = n; i-- > 0;) {
        out[i] = static_cast<uint8_t>((value & 0x7f) | (i + 1 < n ? 0x80 : 0));
        value >>= 7;
    }
    return n;
}

size_t om_encode_int(uint8_t *out, om_int_t value) {
    // Collect the groups least significant first, then write them reversed.
    uint8_t groups[OM_ENCODE_UINT_MAX_BYTES + 1];
    size_t n = 0;
    om_int_t v = value;
    do {
        groups[n++] = static_cast<uint8_t>(static_cast<om_uint_t>(v) & 0x7f);
        v >>= 7;  // arithmetic shift: ends at 0 or -1
    } while (v != 0 && v != -1);
    // The top group's bit 6 must carry the sign.
    bool top_bit6 = (groups[n - 1] & 0x40) != 0;
    // Without this extra group a decoder extending the sign from bit 6 would misread the value. 64
    // becomes 0x80 0x40 and -65 becomes 0xff 0x3f, while -1 fits in the single byte 0x7f.
    if (value >= 0 && top_bit6) {
        groups[n++] = 0x00;
    } else if (value < 0 && !top_bit6) {
        groups[n++] = 0x7f;
    }
    for (size_t i = 0; i < n; i++) {
        out[i] = static_cast<uint8_t>(groups[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
    }
    return n;
}

// ---- Instructions ---------------------------------------------------------------

size_t om_bc_insn_size(const uint8_t *ip) {
    // p moves past the opcode, its operand and the extra byte, in that order; the distance from ip
    // is the size.
    const uint8_t *p = ip + 1;
    switch (om_bc_opcode_format(*ip)) {
        case om_bc_format_t::BYTE:
            break;
        case om_bc_format_t::QSTR:
        case om_bc_format_t::VAR_UINT:
            p = om_decode_uint_skip(p);
            break;
        case om_bc_format_t::OFFSET:
            // The flag in the first offset byte tells whether a second one follows.
            p += (*p & OM_BC_JUMP_2BYTE_FLAG) ? 2 : 1;
            break;
    }
    if (om_bc_opcode_has_extra_byte(*ip)) {
        p++;
    }
    return static_cast<size_t>(p - ip);
}

// ---- Signature and sizes --------------------------------------------------------

// bits << shift, where a shift past the word leaves nothing (the bits are then
// always zero in a well-formed prelude).
static size_t shifted(unsigned bits, unsigned shift) {
    // C++ leaves a shift by the full word width or more undefined, so that case is answered with 0
    // explicitly.
    return shift < 8 * sizeof(size_t) ? static_cast<size_t>(bits) << shift : 0;
}

// The first byte holds 4 bits of n_state - 1, 1 of the exception stack and 2 of the positional
// count; later bytes add further bits, least significant first. Three state slots, one exception
// level and two arguments give 0x16.
size_t om_bc_encode_signature(uint8_t *out, const om_bc_signature_t &sig) {
    om_assert(sig.n_state >= 1 && sig.n_state <= 0x10000);
    om_assert(sig.n_pos_args < 0x10000 && sig.n_kwonly_args < 0x10000 && sig.n_def_pos_args < 0x10000);
    om_assert(sig.n_exc_stack < 0x10000);
    // Stored less one, so the largest allowed value, 0x10000, fits in 16 bits.
    size_t s = sig.n_state - 1;
    size_t e = sig.n_exc_stack;
    size_t f = sig.scope_flags & SCOPE_FLAG_SIGNATURE_MASK;
    size_t a = sig.n_pos_args;
    size_t k = sig.n_kwonly_args;
    size_t d = sig.n_def_pos_args;
    size_t n = 0;
    out[n++] = static_cast<uint8_t>((s & 0xf) << 3 | (e & 1) << 2 | (a & 3));
    s >>= 4;
    e >>= 1;
    a >>= 2;
    // Flags, keyword-only and default counts have no place in the first byte, so a non-zero one
    // forces a second. One default added to the example above gives 0x96 0x01.
    while (s | e | f | a | k | d) {
        out[n - 1] |= 0x80;
        out[n++] = static_cast<uint8_t>((f & 1) << 6 | (s & 3) << 4 | (k & 1) << 3 | (a & 1) << 2 |
                                        (e & 1) << 1 | (d & 1));
        s >>= 2;
        f >>= 1;
        k >>= 1;
        a >>= 1;
        e >>= 1;
        d >>= 1;
    }
    om_assert(n <= OM_BC_SIGNATURE_MAX_BYTES);
    return n;
}

const uint8_t *om_bc_decode_signature(const uint8_t *ip, om_bc_signature_t *sig) {
    uint8_t z = *ip++;
    size_t s = (z >> 3) & 0xf;
    size_t e = (z >> 2) & 1;
    size_t a = z & 3;
    size_t f = 0, k = 0, d = 0;
    // Long signatures (a wide count) carry zero bits of the other fields
    // far beyond their width; shifting those in would overflow the word.
    for (unsigned n = 0; z & 0x80; n++) {
        z = *ip++;
        f |= shifted((z >> 6) & 1, n);
        // The first byte supplied 4 bits and each further byte adds 2. For n_state 20 the stored
        // 19 arrives as 3, then 1 shifted by 4. The shifts here must mirror
        // om_bc_encode_signature.
        s |= shifted((z >> 4) & 3, 4 + 2 * n);
        k |= shifted((z >> 3) & 1, n);
        a |= shifted((z >> 2) & 1, 2 + n);
        e |= shifted((z >> 1) & 1, 1 + n);
        d |= shifted(z & 1, n);
    }
    sig->n_state = s + 1;
    sig->n_exc_stack = e;
    sig->scope_flags = static_cast<unsigned>(f);
    sig->n_pos_args = a;
    sig->n_kwonly_args = k;
    sig->n_def_pos_args = d;
    return ip;
}

// Each byte carries 6 bits of n_info above 1 bit of n_cell, low bits first: 70 and 1 become 0x8d
// 0x02. Two zeros still produce one byte.
size_t om_bc_encode_sizes(uint8_t *out, size_t n_info, size_t n_cell) {
    size_t n = 0;
    do {
        uint8_t z = static_cast<uint8_t>((n_info & 0x3f) << 1 | (n_cell & 1));
        n_info >>= 6;
        n_cell >>= 1;
        if (n_info | n_cell) {
            z |= 0x80;
        }
        out[n++] = z;
    } while (out[n - 1] & 0x80);
    om_assert(n <= OM_BC_SIZES_MAX_BYTES);
    return n;
}

const uint8_t *om_bc_decode_sizes(const uint8_t *ip, size_t *n_info, size_t *n_cell) {
    size_t i = 0, c = 0;
    uint8_t z;
    unsigned n = 0;
    do {
        z = *ip++;
        i |= shifted((z >> 1) & 0x3f, 6 * n);
        c |= shifted(z & 1, n);
        n++;
    } while (z & 0x80);
    *n_info = i;
    *n_cell = c;
    return ip;
}

// ---- Prelude ----------------------------------------------------------------------

void om_bc_prelude_decode(const uint8_t *fun_data, om_bc_prelude_t *prelude) {
    const uint8_t *ip = om_bc_decode_signature(fun_data, &prelude->sig);
    ip = om_bc_decode_sizes(ip, &prelude->n_info, &prelude->n_cell);
    // n_info counts from here, after the sizes, and covers the block name, the argument names and
    // the line table.
    const uint8_t *info_start = ip;
    prelude->block_name_idx = om_decode_uint(&ip);
    prelude->arg_names = ip;
    // The names are variable-length numbers, so finding the line table means stepping over each
    // one.
    for (size_t i = 0; i < prelude->sig.n_pos_args + prelude->sig.n_kwonly_args; i++) {
        ip = om_decode_uint_skip(ip);
    }
    prelude->line_info = ip;
    prelude->line_info_top = info_start + prelude->n_info;
    prelude->opcodes = prelude->line_info_top + prelude->n_cell;
}

// Finds the same address as prelude->opcodes without reading the names.
const uint8_t *om_bc_prelude_skip(const uint8_t *fun_data) {
    om_bc_signature_t sig;
    size_t n_info, n_cell;
    const uint8_t *ip = om_bc_decode_signature(fun_data, &sig);
    ip = om_bc_decode_sizes(ip, &n_info, &n_cell);
    return ip + n_info + n_cell;
}

// ---- Line-number table ----------------------------------------------------------------

size_t om_bc_encode_line_entry(uint8_t *out, size_t *bytes, size_t *lines) {
    // Encodes one entry and subtracts what it covered from *bytes and *lines; any remainder needs
    // further calls.
    size_t b = *bytes, l = *lines;
    // One byte holds up to 31 code bytes and 3 lines, so 6 lines need at most two such entries
    // when the step is short, no more than the long form. Steps of 16 or more cannot use the long
    // form, which has 4 bits for them.
    if (l <= 6 || b >= 16) {
        // One byte. A large byte step moves on without a line, so that the
        // line change lands at the end of the step.
        size_t take_b = b < 31 ? b : 31;
        // For 40 bytes and 2 lines the first entry is 0x1f, with no line, and the next is 0x49,
        // with 9 bytes and both lines.
        size_t take_l = b > 31 ? 0 : (l < 3 ? l : 3);
        out[0] = static_cast<uint8_t>(take_l << 5 | take_b);
        *bytes -= take_b;
        *lines -= take_l;
        return 1;
    }
    size_t take_l = l < 2047 ? l : 2047;
    // Bit 7 marks the long form; the upper 3 of the 11 line bits sit above the 4 byte bits. 5
    // bytes and 10 lines give 0x85 0x0a.
    out[0] = static_cast<uint8_t>(0x80 | (take_l >> 8) << 4 | b);
    out[1] = static_cast<uint8_t>(take_l & 0xff);
    *bytes = 0;
    *lines -= take_l;
    return 2;
}

size_t om_bc_get_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset) {
    size_t line = 1;
    while (line_info < line_info_top) {
        size_t b, l;
        line_info = om_bc_decode_line_entry(line_info, &b, &l);
        if (bc_offset < b) {
            break;
        }
        bc_offset -= b;
        line += l;
    }
    return line;
}
