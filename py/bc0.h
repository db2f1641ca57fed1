// py/bc0.h: the bytecode instruction set: opcode numbers and the form of
// their operands.
//
// The high nibble of an opcode gives the kind of operand that follows it:
//   0x1_      a string: a variable-length index into the module's qstr_table
//   0x2_/0x3_ a variable-length unsigned number (LOAD_CONST_SMALL_INT: signed)
//   0x4_      a jump offset, one or two bytes (see below)
//   others    no operand
// Three opcodes carry one more byte after that operand: MAKE_CLOSURE and
// MAKE_CLOSURE_DEFARGS (the number of closed-over values) and UNWIND_JUMP
// (the number of exception blocks to leave, bit 7 set when a for loop's
// iterator must be dropped too).
//
// Jump operands: with b1 the first operand byte, bit 7 clear means a one-byte
// operand of value b1; bit 7 set means two bytes, value (b1 & 0x7f) | b2 << 7.
// Opcodes up to POP_JUMP_IF_FALSE take a signed offset, biased by 0x40 (one
// byte) or 0x4000 (two bytes); the later jumps take an unsigned, forward one.
// The target is the address just after the jump operand plus the offset.
//
// Packed operands, decoded by the interpreter:
//   CALL_FUNCTION, CALL_METHOD and their _VAR_KW forms: n_pos | n_kw << 8,
//     with n_pos <= 255 (the compiler refuses more) and n_kw = operand >> 8,
//     all the upper bits (a large keyword count is legal).
//   UNPACK_EX: n_before | n_after << 8, n_before <= 255, n_after = operand >> 8.
//   STORE_COMP: depth << 2 | kind (OM_BC_STORE_COMP_*); the collection is the
//     stack item `depth` below the top.
// For the _VAR_KW calls the stack holds, from the bottom: the function (and
// self slot for methods), the positional arguments in order, where bit i of
// the star mask marks argument i as an iterable to splice in, then the
// keyword pairs (name, value), where a null name marks a `**` mapping as
// the value, and on top the star mask as a small int.
#pragma once

#include <cstdint>

// ORDER OP: the numbers below are part of the compiled-module file format.
enum om_bc_opcode_t : uint8_t {
    OM_BC_LOAD_CONST_STRING = 0x10,
    OM_BC_LOAD_NAME = 0x11,
    OM_BC_LOAD_GLOBAL = 0x12,
    OM_BC_LOAD_ATTR = 0x13,
    OM_BC_LOAD_METHOD = 0x14,
    OM_BC_LOAD_SUPER_METHOD = 0x15,
    OM_BC_STORE_NAME = 0x16,
    OM_BC_STORE_GLOBAL = 0x17,
    OM_BC_STORE_ATTR = 0x18,
    OM_BC_DELETE_NAME = 0x19,
    OM_BC_DELETE_GLOBAL = 0x1a,
    OM_BC_IMPORT_NAME = 0x1b,
    OM_BC_IMPORT_FROM = 0x1c,

    OM_BC_MAKE_CLOSURE = 0x20,          // child index, then 1 byte n_closed
    OM_BC_MAKE_CLOSURE_DEFARGS = 0x21,  // child index, then 1 byte n_closed
    OM_BC_LOAD_CONST_SMALL_INT = 0x22,  // signed number
    OM_BC_LOAD_CONST_OBJ = 0x23,        // index into obj_table
    OM_BC_LOAD_FAST_N = 0x24,
    OM_BC_LOAD_DEREF = 0x25,
    OM_BC_STORE_FAST_N = 0x26,
    OM_BC_STORE_DEREF = 0x27,
    OM_BC_DELETE_FAST = 0x28,
    OM_BC_DELETE_DEREF = 0x29,
    OM_BC_BUILD_TUPLE = 0x2a,
    OM_BC_BUILD_LIST = 0x2b,
    OM_BC_BUILD_MAP = 0x2c,  // size hint
    OM_BC_BUILD_SET = 0x2d,
    OM_BC_BUILD_SLICE = 0x2e,  // 2 or 3
    OM_BC_STORE_COMP = 0x2f,
    OM_BC_UNPACK_SEQUENCE = 0x30,
    OM_BC_UNPACK_EX = 0x31,
    OM_BC_MAKE_FUNCTION = 0x32,
    OM_BC_MAKE_FUNCTION_DEFARGS = 0x33,
    OM_BC_CALL_FUNCTION = 0x34,
    OM_BC_CALL_FUNCTION_VAR_KW = 0x35,
    OM_BC_CALL_METHOD = 0x36,
    OM_BC_CALL_METHOD_VAR_KW = 0x37,

    OM_BC_UNWIND_JUMP = 0x40,  // signed jump, then 1 byte
    OM_BC_JUMP = 0x42,
    OM_BC_POP_JUMP_IF_TRUE = 0x43,
    OM_BC_POP_JUMP_IF_FALSE = 0x44,
    OM_BC_JUMP_IF_TRUE_OR_POP = 0x45,
    OM_BC_JUMP_IF_FALSE_OR_POP = 0x46,
    OM_BC_SETUP_WITH = 0x47,
    OM_BC_SETUP_EXCEPT = 0x48,
    OM_BC_SETUP_FINALLY = 0x49,
    OM_BC_POP_EXCEPT_JUMP = 0x4a,
    OM_BC_FOR_ITER = 0x4b,

    OM_BC_LOAD_CONST_FALSE = 0x50,
    OM_BC_LOAD_CONST_NONE = 0x51,
    OM_BC_LOAD_CONST_TRUE = 0x52,
    OM_BC_LOAD_NULL = 0x53,
    OM_BC_LOAD_BUILD_CLASS = 0x54,
    OM_BC_LOAD_SUBSCR = 0x55,
    OM_BC_STORE_SUBSCR = 0x56,
    OM_BC_DUP_TOP = 0x57,
    OM_BC_DUP_TOP_TWO = 0x58,
    OM_BC_POP_TOP = 0x59,
    OM_BC_ROT_TWO = 0x5a,
    OM_BC_ROT_THREE = 0x5b,
    OM_BC_WITH_CLEANUP = 0x5c,
    OM_BC_END_FINALLY = 0x5d,
    OM_BC_GET_ITER = 0x5e,
    OM_BC_GET_ITER_STACK = 0x5f,
    OM_BC_STORE_MAP = 0x62,
    OM_BC_RETURN_VALUE = 0x63,
    OM_BC_RAISE_LAST = 0x64,
    OM_BC_RAISE_OBJ = 0x65,
    OM_BC_RAISE_FROM = 0x66,
    OM_BC_YIELD_VALUE = 0x67,
    OM_BC_YIELD_FROM = 0x68,
    OM_BC_IMPORT_STAR = 0x69,

    // One-byte forms with the operand in the opcode.
    OM_BC_LOAD_CONST_SMALL_INT_MULTI = 0x70,  // 0x70..0xaf: value = opcode - 0x80
    OM_BC_LOAD_FAST_MULTI = 0xb0,             // 0xb0..0xbf: slot = opcode - 0xb0
    OM_BC_STORE_FAST_MULTI = 0xc0,            // 0xc0..0xcf: slot = opcode - 0xc0
    OM_BC_UNARY_OP_MULTI = 0xd0,              // 0xd0..0xd3: om_unary_op_t
    OM_BC_BINARY_OP_MULTI = 0xd7,             // 0xd7..0xf9: om_binary_op_t 0..34
};

// Ranges of the one-byte forms.
constexpr int OM_BC_SMALL_INT_MULTI_MIN = -16;
constexpr int OM_BC_SMALL_INT_MULTI_MAX = 47;
constexpr int OM_BC_SMALL_INT_MULTI_EXCESS = 0x80 - OM_BC_LOAD_CONST_SMALL_INT_MULTI;  // 16
constexpr unsigned OM_BC_FAST_MULTI_NUM = 16;
constexpr unsigned OM_BC_UNARY_OP_MULTI_NUM = 4;
constexpr unsigned OM_BC_BINARY_OP_MULTI_NUM = 35;

// Jump operand coding.
constexpr unsigned OM_BC_JUMP_2BYTE_FLAG = 0x80;
constexpr int OM_BC_JUMP_SIGNED_BIAS_1 = 0x40;
constexpr int OM_BC_JUMP_SIGNED_BIAS_2 = 0x4000;
constexpr unsigned OM_BC_JUMP_2BYTE_MAX = 0x7fff;

// The extra byte of UNWIND_JUMP.
constexpr unsigned OM_BC_UNWIND_FOR_ITER = 0x80;
constexpr unsigned OM_BC_UNWIND_DEPTH_MASK = 0x7f;

// The low two bits of the STORE_COMP operand.
enum : unsigned {
    OM_BC_STORE_COMP_LIST = 0,
    OM_BC_STORE_COMP_DICT = 1,
    OM_BC_STORE_COMP_SET = 2,
};

// What follows an opcode.
enum class om_bc_format_t : uint8_t {
    BYTE,      // nothing
    QSTR,      // a variable-length qstr_table index
    VAR_UINT,  // a variable-length number
    OFFSET,    // a jump offset of one or two bytes
};

constexpr om_bc_format_t om_bc_opcode_format(uint8_t op) {
    switch (op >> 4) {
        case 1: return om_bc_format_t::QSTR;
        case 2:
        case 3: return om_bc_format_t::VAR_UINT;
        case 4: return om_bc_format_t::OFFSET;
        default: return om_bc_format_t::BYTE;
    }
}

// Opcodes with one byte more after the operand.
constexpr bool om_bc_opcode_has_extra_byte(uint8_t op) {
    return op == OM_BC_MAKE_CLOSURE || op == OM_BC_MAKE_CLOSURE_DEFARGS || op == OM_BC_UNWIND_JUMP;
}

// Jumps up to POP_JUMP_IF_FALSE may go backwards.
constexpr bool om_bc_jump_is_signed(uint8_t op) { return op <= OM_BC_POP_JUMP_IF_FALSE; }

// True for every byte that starts an instruction.
constexpr bool om_bc_is_opcode(uint8_t op) {
    return (op >= 0x10 && op <= 0x1c) || (op >= 0x20 && op <= 0x37) || op == 0x40 ||
           (op >= 0x42 && op <= 0x4b) || (op >= 0x50 && op <= 0x5f) || (op >= 0x62 && op <= 0x69) ||
           (op >= 0x70 && op <= 0xd3) || (op >= 0xd7 && op <= 0xf9);
}
