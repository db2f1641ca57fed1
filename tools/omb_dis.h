// tools/omb_dis.h: host-side reading of compiled code: a disassembler that
// prints a raw-code tree (prelude, line table, cells, every instruction with
// its bytes, the module's constant tables), and a checker that decodes every
// instruction of a function and verifies that each jump lands on the start of
// an instruction. Used by omb-dis and by the unit tests.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/runtime.h"

namespace omb_dis {

// The name of each opcode that starts a family (ORDER OP).
inline const char *opcode_name(uint8_t op) {
    switch (op) {
        case OM_BC_LOAD_CONST_STRING: return "LOAD_CONST_STRING";
        case OM_BC_LOAD_NAME: return "LOAD_NAME";
        case OM_BC_LOAD_GLOBAL: return "LOAD_GLOBAL";
        case OM_BC_LOAD_ATTR: return "LOAD_ATTR";
        case OM_BC_LOAD_METHOD: return "LOAD_METHOD";
        case OM_BC_LOAD_SUPER_METHOD: return "LOAD_SUPER_METHOD";
        case OM_BC_STORE_NAME: return "STORE_NAME";
        case OM_BC_STORE_GLOBAL: return "STORE_GLOBAL";
        case OM_BC_STORE_ATTR: return "STORE_ATTR";
        case OM_BC_DELETE_NAME: return "DELETE_NAME";
        case OM_BC_DELETE_GLOBAL: return "DELETE_GLOBAL";
        case OM_BC_IMPORT_NAME: return "IMPORT_NAME";
        case OM_BC_IMPORT_FROM: return "IMPORT_FROM";
        case OM_BC_MAKE_CLOSURE: return "MAKE_CLOSURE";
        case OM_BC_MAKE_CLOSURE_DEFARGS: return "MAKE_CLOSURE_DEFARGS";
        case OM_BC_LOAD_CONST_SMALL_INT: return "LOAD_CONST_SMALL_INT";
        case OM_BC_LOAD_CONST_OBJ: return "LOAD_CONST_OBJ";
        case OM_BC_LOAD_FAST_N: return "LOAD_FAST_N";
        case OM_BC_LOAD_DEREF: return "LOAD_DEREF";
        case OM_BC_STORE_FAST_N: return "STORE_FAST_N";
        case OM_BC_STORE_DEREF: return "STORE_DEREF";
        case OM_BC_DELETE_FAST: return "DELETE_FAST";
        case OM_BC_DELETE_DEREF: return "DELETE_DEREF";
        case OM_BC_BUILD_TUPLE: return "BUILD_TUPLE";
        case OM_BC_BUILD_LIST: return "BUILD_LIST";
        case OM_BC_BUILD_MAP: return "BUILD_MAP";
        case OM_BC_BUILD_SET: return "BUILD_SET";
        case OM_BC_BUILD_SLICE: return "BUILD_SLICE";
        case OM_BC_STORE_COMP: return "STORE_COMP";
        case OM_BC_UNPACK_SEQUENCE: return "UNPACK_SEQUENCE";
        case OM_BC_UNPACK_EX: return "UNPACK_EX";
        case OM_BC_MAKE_FUNCTION: return "MAKE_FUNCTION";
        case OM_BC_MAKE_FUNCTION_DEFARGS: return "MAKE_FUNCTION_DEFARGS";
        case OM_BC_CALL_FUNCTION: return "CALL_FUNCTION";
        case OM_BC_CALL_FUNCTION_VAR_KW: return "CALL_FUNCTION_VAR_KW";
        case OM_BC_CALL_METHOD: return "CALL_METHOD";
        case OM_BC_CALL_METHOD_VAR_KW: return "CALL_METHOD_VAR_KW";
        case OM_BC_UNWIND_JUMP: return "UNWIND_JUMP";
        case OM_BC_JUMP: return "JUMP";
        case OM_BC_POP_JUMP_IF_TRUE: return "POP_JUMP_IF_TRUE";
        case OM_BC_POP_JUMP_IF_FALSE: return "POP_JUMP_IF_FALSE";
        case OM_BC_JUMP_IF_TRUE_OR_POP: return "JUMP_IF_TRUE_OR_POP";
        case OM_BC_JUMP_IF_FALSE_OR_POP: return "JUMP_IF_FALSE_OR_POP";
        case OM_BC_SETUP_WITH: return "SETUP_WITH";
        case OM_BC_SETUP_EXCEPT: return "SETUP_EXCEPT";
        case OM_BC_SETUP_FINALLY: return "SETUP_FINALLY";
        case OM_BC_POP_EXCEPT_JUMP: return "POP_EXCEPT_JUMP";
        case OM_BC_FOR_ITER: return "FOR_ITER";
        case OM_BC_LOAD_CONST_FALSE: return "LOAD_CONST_FALSE";
        case OM_BC_LOAD_CONST_NONE: return "LOAD_CONST_NONE";
        case OM_BC_LOAD_CONST_TRUE: return "LOAD_CONST_TRUE";
        case OM_BC_LOAD_NULL: return "LOAD_NULL";
        case OM_BC_LOAD_BUILD_CLASS: return "LOAD_BUILD_CLASS";
        case OM_BC_LOAD_SUBSCR: return "LOAD_SUBSCR";
        case OM_BC_STORE_SUBSCR: return "STORE_SUBSCR";
        case OM_BC_DUP_TOP: return "DUP_TOP";
        case OM_BC_DUP_TOP_TWO: return "DUP_TOP_TWO";
        case OM_BC_POP_TOP: return "POP_TOP";
        case OM_BC_ROT_TWO: return "ROT_TWO";
        case OM_BC_ROT_THREE: return "ROT_THREE";
        case OM_BC_WITH_CLEANUP: return "WITH_CLEANUP";
        case OM_BC_END_FINALLY: return "END_FINALLY";
        case OM_BC_GET_ITER: return "GET_ITER";
        case OM_BC_GET_ITER_STACK: return "GET_ITER_STACK";
        case OM_BC_STORE_MAP: return "STORE_MAP";
        case OM_BC_RETURN_VALUE: return "RETURN_VALUE";
        case OM_BC_RAISE_LAST: return "RAISE_LAST";
        case OM_BC_RAISE_OBJ: return "RAISE_OBJ";
        case OM_BC_RAISE_FROM: return "RAISE_FROM";
        case OM_BC_YIELD_VALUE: return "YIELD_VALUE";
        case OM_BC_YIELD_FROM: return "YIELD_FROM";
        case OM_BC_IMPORT_STAR: return "IMPORT_STAR";
        // Null stands for a byte with no name of its own here, such as one inside a MULTI range.
        // decode_insn deals with those ranges first and then builds a std::string straight from
        // this result, so a new opcode that reaches that point needs a case above; a std::string
        // must not be built from null.
        default: return nullptr;
    }
}

// Operators 0..34 in om_binary_op_t order, and the four unary ones.
inline const char *const binary_op_names[OM_BC_BINARY_OP_MULTI_NUM] = {
    "LESS", "MORE", "EQUAL", "LESS_EQUAL", "MORE_EQUAL", "NOT_EQUAL", "IN", "IS", "EXCEPTION_MATCH",
    "INPLACE_OR", "INPLACE_XOR", "INPLACE_AND", "INPLACE_LSHIFT", "INPLACE_RSHIFT", "INPLACE_ADD",
    "INPLACE_SUBTRACT", "INPLACE_MULTIPLY", "INPLACE_MAT_MULTIPLY", "INPLACE_FLOOR_DIVIDE",
    "INPLACE_TRUE_DIVIDE", "INPLACE_MODULO", "INPLACE_POWER", "OR", "XOR", "AND", "LSHIFT", "RSHIFT", "ADD",
    "SUBTRACT", "MULTIPLY", "MAT_MULTIPLY", "FLOOR_DIVIDE", "TRUE_DIVIDE", "MODULO", "POWER",
};
// Indexed by opcode minus OM_BC_UNARY_OP_MULTI, so the order of the names must follow the order of
// the opcodes.
inline const char *const unary_op_names[OM_BC_UNARY_OP_MULTI_NUM] = {"POSITIVE", "NEGATIVE", "INVERT", "NOT"};

// Copies by the stored length rather than up to a NUL, and the result owns its bytes.
inline std::string qstr_text(qstr q) {
    size_t len;
    const uint8_t *data = qstr_data(q, &len);
    return std::string(reinterpret_cast<const char *>(data), len);
}

// The printer hands over its text in pieces; the callback appends each one to `out` through the
// data pointer. It captures nothing, so it can serve as a plain function pointer.
inline std::string obj_repr(om_obj_t o) {
    std::string out;
    om_print_t print = {&out, [](void *data, const char *str, size_t len) {
                            static_cast<std::string *>(data)->append(str, len);
                        }};
    om_obj_print_helper(&print, o, PRINT_REPR);
    return out;
}

// Declared apart from its definition to carry the printf attribute, which lets the compiler check
// the arguments of every call against the format string.
inline std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char *fmt, ...) {
    // A result holds at most 255 characters; vsnprintf cuts the rest. That is why decode_insn
    // joins qstr and repr text, whose length it cannot know, with + instead of passing it through
    // here.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    return buf;
}

// One decoded instruction.
struct insn_t {
    // Counted from the first opcode, not from the start of fun_data, so that it compares directly
    // with `target`.
    size_t offset;  // from the first instruction
    size_t size;
    uint8_t op;
    std::string text;
    bool is_jump;
    // Same base as `offset`; stays 0 when is_jump is false.
    size_t target;  // for jumps
};

// Decodes one instruction at `ip` (code starts at `code`).
inline insn_t decode_insn(const uint8_t *code, const uint8_t *ip, const om_module_constants_t *consts) {
    // Zeroing everything matters: the early returns below set only the text and rely on is_jump
    // being false already.
    insn_t in = {};
    in.offset = static_cast<size_t>(ip - code);
    in.op = *ip;
    in.size = om_bc_insn_size(ip);
    uint8_t op = *ip;
    const uint8_t *p = ip + 1;
    // The byte is still returned as an instruction, with a placeholder text. decode_function tests
    // the opcode again and turns this into an error.
    if (!om_bc_is_opcode(op)) {
        in.text = format("<invalid 0x%02x>", op);
        return in;
    }
    // The next tests cover opcodes that carry their operand in the opcode byte itself. Each range
    // ends where the next family begins, so the tests depend on the families keeping this order.
    // Here the value is the byte less 0x80: 0x83 would print 3 and 0x7e would print -2.
    if (op >= OM_BC_LOAD_CONST_SMALL_INT_MULTI && op < OM_BC_LOAD_FAST_MULTI) {
        in.text = format("LOAD_CONST_SMALL_INT_MULTI %d", int(op) - 0x80);
        return in;
    }
    if (op >= OM_BC_LOAD_FAST_MULTI && op < OM_BC_STORE_FAST_MULTI) {
        in.text = format("LOAD_FAST_MULTI %d", op - OM_BC_LOAD_FAST_MULTI);
        return in;
    }
    if (op >= OM_BC_STORE_FAST_MULTI && op < OM_BC_UNARY_OP_MULTI) {
        in.text = format("STORE_FAST_MULTI %d", op - OM_BC_STORE_FAST_MULTI);
        return in;
    }
    if (op >= OM_BC_UNARY_OP_MULTI && op < OM_BC_UNARY_OP_MULTI + OM_BC_UNARY_OP_MULTI_NUM) {
        in.text = format("UNARY_OP %s", unary_op_names[op - OM_BC_UNARY_OP_MULTI]);
        return in;
    }
    // There is no upper bound in this test. The index stays inside binary_op_names only because
    // om_bc_is_opcode has to refuse bytes past the last operator before control gets here.
    if (op >= OM_BC_BINARY_OP_MULTI) {
        in.text = format("BINARY_OP %s", binary_op_names[op - OM_BC_BINARY_OP_MULTI]);
        return in;
    }
    std::string name = opcode_name(op);
    switch (om_bc_opcode_format(op)) {
        case om_bc_format_t::BYTE:
            in.text = name;
            break;
        case om_bc_format_t::QSTR: {
            om_uint_t idx = om_decode_uint(&p);
            // Without constant tables the raw index is shown, as in "LOAD_NAME #5". With them the
            // index is used unchecked, since the table carries no length to check against.
            in.text = name + " " + (consts ? qstr_text(consts->qstr_table[idx]) : format("#%u", unsigned(idx)));
            break;
        }
        case om_bc_format_t::VAR_UINT: {
            // This opcode shares the VAR_UINT format but its operand is signed, so it must be
            // taken out before om_decode_uint reads the bytes and moves p past them.
            if (op == OM_BC_LOAD_CONST_SMALL_INT) {
                in.text = name + format(" %d", int(om_decode_int(&p)));
                break;
            }
            om_uint_t v = om_decode_uint(&p);
            switch (op) {
                case OM_BC_LOAD_CONST_OBJ:
                    in.text = name + format(" #%u", unsigned(v));
                    if (consts != nullptr) {
                        in.text += " " + obj_repr(consts->obj_table[v]);
                    }
                    break;
                case OM_BC_CALL_FUNCTION:
                case OM_BC_CALL_FUNCTION_VAR_KW:
                case OM_BC_CALL_METHOD:
                case OM_BC_CALL_METHOD_VAR_KW:
                    // Both counts are packed in one number, positional arguments in the low byte
                    // and keyword arguments above it: 0x0203 prints n_pos=3 n_kw=2.
                    in.text = name + format(" n_pos=%u n_kw=%u", unsigned(v & 0xff), unsigned(v >> 8));
                    break;
                case OM_BC_UNPACK_EX:
                    // Packed like the call counts: 0x0102 prints before=2 after=1.
                    in.text = name + format(" before=%u after=%u", unsigned(v & 0xff), unsigned(v >> 8));
                    break;
                case OM_BC_STORE_COMP: {
                    // The low two bits pick the kind and the rest is the depth: 9 is binary 1001,
                    // so it prints depth=2 dict. The "?" entry keeps the index in bounds when both
                    // bits are set.
                    static const char *const kinds[] = {"list", "dict", "set", "?"};
                    in.text = name + format(" depth=%u %s", unsigned(v >> 2), kinds[v & 3]);
                    break;
                }
                case OM_BC_MAKE_CLOSURE:
                case OM_BC_MAKE_CLOSURE_DEFARGS:
                    // om_decode_uint has moved p past the child index, which leaves it on the
                    // single byte that holds the number of closed-over variables.
                    in.text = name + format(" child=%u n_closed=%u", unsigned(v), unsigned(*p));
                    break;
                case OM_BC_MAKE_FUNCTION:
                case OM_BC_MAKE_FUNCTION_DEFARGS:
                    in.text = name + format(" child=%u", unsigned(v));
                    break;
                default:
                    in.text = name + format(" %u", unsigned(v));
                    break;
            }
            break;
        }
        case om_bc_format_t::OFFSET: {
            // Decoding moves p past the offset, and the jump counts from there. For a jump at 10
            // with a two-byte offset, p stands at 13, so an offset of +7 gives 20, printed as
            // 0014, and -5 gives 8. A target before the start of the code wraps to a huge size_t,
            // which decode_function then fails to find among the instruction starts.
            om_int_t off = om_bc_decode_jump(op, &p);
            in.is_jump = true;
            in.target = static_cast<size_t>((p - code) + off);
            in.text = name + format(" -> %04x", unsigned(in.target));
            // p now rests on one more byte, which holds the unwind depth and the for-loop flag.
            // The jump offset counts from this byte, not from the one after it.
            if (op == OM_BC_UNWIND_JUMP) {
                in.text += format(" depth=%u%s", unsigned(*p & OM_BC_UNWIND_DEPTH_MASK),
                                  (*p & OM_BC_UNWIND_FOR_ITER) ? " for" : "");
            }
            break;
        }
    }
    return in;
}

// Every instruction of a function, or an empty list and a message in *error
// when the code does not decode cleanly or a jump lands off an instruction.
inline std::vector<insn_t> decode_function(const om_raw_code_t *rc, const om_module_constants_t *consts,
                                           std::string *error) {
    // Works in two passes: the first decodes the instructions in sequence and records where each
    // starts, the second checks the jumps. A forward jump cannot be checked in the first pass
    // because its target has not been reached yet.
    om_bc_prelude_t prelude;
    om_bc_prelude_decode(rc->fun_data, &prelude);
    const uint8_t *code = prelude.opcodes;
    // fun_data_len covers the prelude as well as the code, so the end is measured from fun_data
    // and not from the first opcode.
    const uint8_t *end = rc->fun_data + rc->fun_data_len;
    std::vector<insn_t> out;
    std::set<size_t> starts;
    for (const uint8_t *ip = code; ip < end;) {
        insn_t in = decode_insn(code, ip, consts);
        if (!om_bc_is_opcode(in.op) || ip + in.size > end) {
            *error = format("bad instruction at %04x", unsigned(in.offset));
            return {};
        }
        starts.insert(in.offset);
        out.push_back(in);
        ip += in.size;
    }
    // A jump to the offset just past the last instruction is refused too, since nothing starts
    // there.
    for (const insn_t &in : out) {
        if (in.is_jump && starts.count(in.target) == 0) {
            *error = format("jump at %04x lands on %04x, not an instruction", unsigned(in.offset), unsigned(in.target));
            return {};
        }
    }
    // *error is left untouched on success, so callers must pass in an empty string and test it
    // afterwards.
    return out;
}

inline std::string hex_bytes(const uint8_t *p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += format("%s%02x", i ? " " : "", p[i]);
    }
    return s;
}

// The prelude, line table, cells and code of one function, then its children.
inline void disassemble_function(std::string &out, const om_raw_code_t *rc, const om_module_constants_t *consts,
                                 const std::string &path) {
    om_bc_prelude_t pr;
    om_bc_prelude_decode(rc->fun_data, &pr);
    // Names in the prelude are indexes into this module-wide table, not qstr values, so they have
    // to go through it before qstr_text.
    const qstr_short_t *qt = consts->qstr_table;
    out += "== " + path + format(" (%u bytes%s%s)\n", unsigned(rc->fun_data_len), rc->is_generator ? ", generator" : "",
                                 rc->is_async ? ", async" : "");
    out += format("  prelude: n_state=%u n_exc_stack=%u flags=0x%02x n_pos=%u n_kwonly=%u n_def_pos=%u",
                  unsigned(pr.sig.n_state), unsigned(pr.sig.n_exc_stack), pr.sig.scope_flags,
                  unsigned(pr.sig.n_pos_args), unsigned(pr.sig.n_kwonly_args), unsigned(pr.sig.n_def_pos_args));
    out += format(" n_info=%u n_cell=%u\n", unsigned(pr.n_info), unsigned(pr.n_cell));
    // Dumps all the bytes that precede the line table.
    out += "  signature: " + hex_bytes(rc->fun_data, static_cast<size_t>(pr.line_info - rc->fun_data)) + "\n";
    const uint8_t *ap = pr.arg_names;
    size_t n_args = pr.sig.n_pos_args + pr.sig.n_kwonly_args;
    if (n_args > 0) {
        out += "  args:";
        // Names are variable-length numbers, so they can only be read in sequence, with `ap`
        // moving along. Keyword-only names follow the positional ones.
        for (size_t i = 0; i < n_args; i++) {
            out += " " + qstr_text(qt[om_decode_uint(&ap)]);
        }
        out += "\n";
    }
    if (pr.n_cell > 0) {
        out += "  cells:";
        for (size_t i = 0; i < pr.n_cell; i++) {
            // The cell list begins right where the line table ends, with one byte for each cell.
            out += format(" %u", pr.line_info_top[i]);
        }
        out += "\n";
    }
    // Line table as line@offset, one per offset that starts a new line
    // (entries that only carry the step on are merged).
    out += "  lines:";
    size_t off = 0, line = 1, shown_line = 1;
    const uint8_t *lp = pr.line_info;
    while (lp < pr.line_info_top) {
        size_t b, l;
        lp = om_bc_decode_line_entry(lp, &b, &l);
        off += b;
        line += l;
        // Stays 1 for the last entry, which has no successor and so must not be held back.
        size_t next_b = 1;
        if (lp < pr.line_info_top) {
            size_t nl;
            // Only a look ahead: the returned pointer is dropped, so lp still stands on this entry
            // for the next round.
            om_bc_decode_line_entry(lp, &next_b, &nl);
        }
        if (next_b != 0 && line != shown_line) {
            out += format(" %u@%04x", unsigned(line), unsigned(off));
            shown_line = line;
        }
    }
    out += "\n";
    std::string error;
    // On an error the list comes back empty, so the message takes the place of the listing while
    // the children below are still printed.
    std::vector<insn_t> insns = decode_function(rc, consts, &error);
    if (!error.empty()) {
        out += "  ERROR: " + error + "\n";
    }
    for (const insn_t &in : insns) {
        // The hex column is 17 wide, enough for six bytes with spaces between them; longer
        // instructions push their text to the right.
        out += format("  %04x  %-17s %s\n", unsigned(in.offset), hex_bytes(pr.opcodes + in.offset, in.size).c_str(),
                      in.text.c_str());
    }
    // Children use the same constant tables as their parent. Their names extend the path, so a
    // function g inside f is headed by the path of f followed by "/g".
    for (size_t i = 0; i < rc->n_children; i++) {
        const om_raw_code_t *child = rc->children[i];
        om_bc_prelude_t cp;
        om_bc_prelude_decode(child->fun_data, &cp);
        disassemble_function(out, child, consts, path + "/" + qstr_text(qt[cp.block_name_idx]));
    }
}

// The sizes of the module's tables, from the largest index any code uses
// (the table records no length of its own).
inline void table_sizes(const om_raw_code_t *rc, size_t *n_qstr, size_t *n_obj) {
    // n_qstr and n_obj are running maxima shared by the whole recursion: they only grow here, and
    // the caller sets their starting values. Seeing index 4 raises a size to at least 5.
    om_bc_prelude_t pr;
    om_bc_prelude_decode(rc->fun_data, &pr);
    auto see_qstr = [&](size_t idx) { *n_qstr = idx + 1 > *n_qstr ? idx + 1 : *n_qstr; };
    // The function's own name and its argument names count as uses as well; they may appear in no
    // instruction.
    see_qstr(pr.block_name_idx);
    const uint8_t *ap = pr.arg_names;
    for (size_t i = 0; i < pr.sig.n_pos_args + pr.sig.n_kwonly_args; i++) {
        see_qstr(om_decode_uint(&ap));
    }
    const uint8_t *end = rc->fun_data + rc->fun_data_len;
    // Steps by instruction size without checking opcodes, so it needs well-formed bytecode.
    for (const uint8_t *ip = pr.opcodes; ip < end; ip += om_bc_insn_size(ip)) {
        const uint8_t *p = ip + 1;
        if (om_bc_opcode_format(*ip) == om_bc_format_t::QSTR) {
            see_qstr(om_decode_uint(&p));
        } else if (*ip == OM_BC_LOAD_CONST_OBJ) {
            // LOAD_CONST_OBJ is the one opcode that decode_insn looks up in obj_table, so no other
            // needs counting for n_obj.
            size_t idx = om_decode_uint(&p);
            *n_obj = idx + 1 > *n_obj ? idx + 1 : *n_obj;
        }
    }
    for (size_t i = 0; i < rc->n_children; i++) {
        table_sizes(rc->children[i], n_qstr, n_obj);
    }
}

// The module's constant tables, then every function.
inline std::string disassemble_module(const om_raw_code_t *rc, const om_module_constants_t *consts) {
    size_t n_qstr = 1, n_obj = 0;  // index 0 is the file name
    // Has to come before the loops below, which use the sizes as their bounds. Entries above the
    // highest index in use are therefore not listed.
    table_sizes(rc, &n_qstr, &n_obj);
    std::string out;
    out += "qstrs:";
    for (size_t i = 0; i < n_qstr; i++) {
        out += format(" %u:", unsigned(i)) + qstr_text(consts->qstr_table[i]);
    }
    out += "\n";
    for (size_t i = 0; i < n_obj; i++) {
        out += format("obj %u: ", unsigned(i)) + obj_repr(consts->obj_table[i]) + "\n";
    }
    // Decoded here just for the name: disassemble_function expects its caller to supply the path,
    // as it does itself for children.
    om_bc_prelude_t pr;
    om_bc_prelude_decode(rc->fun_data, &pr);
    disassemble_function(out, rc, consts, qstr_text(consts->qstr_table[pr.block_name_idx]));
    return out;
}

// "SyntaxError: message" and the line of the innermost traceback entry.
inline std::string exception_summary(om_obj_t exc) {
    std::string out;
    om_print_t print = {&out, [](void *data, const char *str, size_t len) {
                            static_cast<std::string *>(data)->append(str, len);
                        }};
    om_obj_print_helper(&print, exc, PRINT_EXC);
    size_t n;
    size_t *values;
    om_obj_exception_get_traceback(exc, &n, &values);
    // Traceback values come in threes: file, line and block name, with the file and block as
    // qstrs. An exception without an entry gets the bare message, and `values` is not read.
    if (n >= 3) {
        out += format(" (line %u in %s)", unsigned(values[1]), qstr_text(values[2]).c_str());
    }
    return out;
}

}  // namespace omb_dis
