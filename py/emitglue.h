// py/emitglue.h: compiled code as the rest of the system sees it: raw-code
// records (one per scope, a tree through their child tables) and the module
// context that holds the constant tables shared by all of a module's code.
//
// Invariants: a record of kind OM_CODE_BYTECODE has fun_data (prelude then
// bytecode, fun_data_len bytes) and a child table of n_children records
// indexed by the operands of MAKE_FUNCTION and MAKE_CLOSURE; string operands
// index context->constants.qstr_table, constant operands its obj_table, and
// qstr_table[0] is the module's source file name.
#pragma once

#include "py/objmodule.h"

enum om_raw_code_kind_t : uint8_t {
    OM_CODE_UNUSED = 0,
    OM_CODE_RESERVED = 1,  // allocated, no code yet
    OM_CODE_BYTECODE = 2,
    // Numbered for the file format; never produced or accepted.
    OM_CODE_NATIVE_PY = 3,
    OM_CODE_NATIVE_VIPER = 4,
    OM_CODE_NATIVE_ASM = 5,
};

struct om_raw_code_t {
    uint16_t proto_fun_indicator;  // always 0 for records of the compiler and the loader
    uint8_t kind;                  // om_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;
    om_raw_code_t **children;
    // Sizes for the host tools that walk or write compiled code (disassembler,
    // compiled-module writer); the interpreter does not need them.
    size_t fun_data_len;
    size_t n_children;
};

struct om_module_constants_t {
    qstr_short_t *qstr_table;
    om_obj_t *obj_table;
};

// The module object (its globals) followed by the constant tables.
struct om_module_context_t {
    om_obj_module_t module;
    om_module_constants_t constants;
};

// A new record of kind OM_CODE_RESERVED, all else zero. Raises MemoryError.
om_raw_code_t *om_emit_glue_new_raw_code();

// Attaches compiled code: the function data block of `len` bytes and the child
// table of `n_children` records; kind becomes OM_CODE_BYTECODE and the two flag
// bits come from SCOPE_FLAG_GENERATOR and SCOPE_FLAG_ASYNC of scope_flags.
void om_emit_glue_assign_bytecode(om_raw_code_t *rc, const uint8_t *code, size_t len,
                                  om_raw_code_t **children, size_t n_children, uint16_t scope_flags);

// A new module context with empty tables whose globals are `globals`.
om_module_context_t *om_module_context_new(om_obj_dict_t *globals);

// ---- Function objects ---------------------------------------------------------------
// (The bytecode function record, om_obj_fun_bc_t, is defined with the functions.)

// A function for `rc` (kind OM_CODE_BYTECODE) in `context`; def_args is null or
// [positional defaults tuple or null, keyword defaults dict or null]. The
// function gets the generator-wrapper type when rc->is_generator is set and the
// coroutine-wrapper type when rc->is_async is set.
om_obj_t om_make_function_from_proto_fun(const om_raw_code_t *rc, const om_module_context_t *context,
                                         const om_obj_t *def_args);
// The same wrapped in a closure over the low 8 bits of n_closed_over cells,
// which follow the two default words in args when bit 8 is set.
om_obj_t om_make_closure_from_proto_fun(const om_raw_code_t *rc, const om_module_context_t *context,
                                        om_uint_t n_closed_over, const om_obj_t *args);
