// py/emit.h: the bytecode emitter, driven by the compiler, and the state the
// emitter shares across all scopes of one module (string and constant tables,
// the child table of the scope being emitted).
//
// The compiler walks every scope four times with the same code: the scope
// pass (the emitter does nothing), then the stack-size, code-size and emit
// passes. Labels are numbered per scope in the same order in every pass. In
// the stack-size pass every jump takes its two-byte form; later passes size
// forward jumps from the previous pass's label offsets, so code only shrinks.
// The emit pass repeats until no label moves and no size changes, so every
// jump's offset was computed from the final position of its label.
#pragma once

#include "py/scope.h"

enum om_pass_kind_t : uint8_t {
    OM_PASS_SCOPE = 1,       // collect identifiers and nested scopes
    OM_PASS_STACK_SIZE = 2,  // maximum stack depth
    OM_PASS_CODE_SIZE = 3,   // sizes of the code info and the bytecode
    OM_PASS_EMIT = 4,        // write the code (repeated until stable)
};

// The operation kinds, each numbered from 0 in the order given.
enum om_emit_import_kind_t : uint8_t { OM_EMIT_IMPORT_NAME, OM_EMIT_IMPORT_FROM, OM_EMIT_IMPORT_STAR };
enum om_emit_local_kind_t : uint8_t { OM_EMIT_LOCAL_FAST, OM_EMIT_LOCAL_DEREF };
enum om_emit_global_kind_t : uint8_t { OM_EMIT_GLOBAL_NAME, OM_EMIT_GLOBAL_GLOBAL };
enum om_emit_attr_kind_t : uint8_t { OM_EMIT_ATTR_LOAD, OM_EMIT_ATTR_STORE, OM_EMIT_ATTR_DELETE };
enum om_emit_subscr_kind_t : uint8_t { OM_EMIT_SUBSCR_LOAD, OM_EMIT_SUBSCR_STORE, OM_EMIT_SUBSCR_DELETE };
enum om_emit_setup_block_kind_t : uint8_t {
    OM_EMIT_SETUP_BLOCK_WITH,
    OM_EMIT_SETUP_BLOCK_EXCEPT,
    OM_EMIT_SETUP_BLOCK_FINALLY,
};
enum om_emit_build_kind_t : uint8_t {
    OM_EMIT_BUILD_TUPLE,
    OM_EMIT_BUILD_LIST,
    OM_EMIT_BUILD_MAP,
    OM_EMIT_BUILD_SET,
    OM_EMIT_BUILD_SLICE,
};
enum om_emit_yield_kind_t : uint8_t { OM_EMIT_YIELD_VALUE, OM_EMIT_YIELD_FROM };

// Star flags of a call: some argument is *x, or **x.
constexpr unsigned OM_EMIT_STAR_FLAG_SINGLE = 0x01;
constexpr unsigned OM_EMIT_STAR_FLAG_DOUBLE = 0x02;

// Bit 15 of a break label marks a for loop over an iterator.
constexpr unsigned OM_EMIT_BREAK_FROM_FOR = 0x8000;
constexpr unsigned OM_EMIT_LABEL_NUM_MAX = 0x7fff;

// ---- State shared by the scopes of a module -----------------------------------------

// The module's string and object tables grow with every name and constant
// used, so both are found through hash indexes (open addressing, at most
// half full): a module with thousands of names compiles in linear time.
struct om_emit_qstr_slot_t {
    uint32_t qst;    // 0: empty slot
    uint32_t index;  // in qstr_table
};

struct om_emit_common_t {
    om_pass_kind_t pass;
    size_t ct_cur_child;          // child counter of the scope being compiled
    om_raw_code_t **children;     // its child table (from the code-size pass on)
    size_t qstr_len;              // qstr_table under construction: the number of names
    size_t qstr_slots_alloc;      // a power of two
    om_emit_qstr_slot_t *qstr_slots;
    size_t const_obj_alloc;
    size_t const_obj_len;
    om_obj_t *const_obj_list;     // obj_table under construction
    size_t const_slots_alloc;     // a power of two
    uint32_t *const_slots;        // 1 + index into const_obj_list, 0: empty
};

// Starts the tables: qstr_table[0] is the source file name.
void om_emit_common_init(om_emit_common_t *ec, qstr source_file);
// The index of qst in the module's string table, added on first use.
size_t om_emit_common_use_qstr(om_emit_common_t *ec, qstr qst);
// The index of a strictly equal constant in the object table (same type, equal
// value, tuples item by item, 0.0 apart from -0.0), added if there is none.
size_t om_emit_common_use_const_obj(om_emit_common_t *ec, om_obj_t obj);
// The final tables: one block, 16-bit qstr numbers (padded to a word), then
// the objects. Raises MemoryError.
void om_emit_common_build_tables(om_emit_common_t *ec, om_module_constants_t *out);

// ---- The emitter ----------------------------------------------------------------------

struct emit_t;

emit_t *emit_bc_new(om_emit_common_t *emit_common);
// Room for the labels of the largest scope of the module.
void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void emit_bc_free(emit_t *emit);

enum class om_emit_end_t : uint8_t {
    COMPLETE,     // the pass is done (after the emit pass: code attached to the raw code)
    INCOMPLETE,   // the emit pass must run again
    OVERFLOW,     // a jump does not fit its two-byte form
    TOO_LARGE,    // n_state would not fit 16 bits
};

void om_emit_bc_start_pass(emit_t *emit, om_pass_kind_t pass, scope_t *scope);
om_emit_end_t om_emit_bc_end_pass(emit_t *emit);
void om_emit_bc_adjust_stack_size(emit_t *emit, int delta);
void om_emit_bc_set_source_line(emit_t *emit, size_t line);

void om_emit_bc_label_assign(emit_t *emit, unsigned label);
void om_emit_bc_import(emit_t *emit, qstr qst, om_emit_import_kind_t kind);
void om_emit_bc_load_const_tok(emit_t *emit, om_token_kind_t tok);
void om_emit_bc_load_const_small_int(emit_t *emit, om_int_t arg);
void om_emit_bc_load_const_str(emit_t *emit, qstr qst);
void om_emit_bc_load_const_obj(emit_t *emit, om_obj_t obj);
void om_emit_bc_load_null(emit_t *emit);
void om_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, om_emit_local_kind_t kind);
void om_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, om_emit_local_kind_t kind);
void om_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, om_emit_local_kind_t kind);
void om_emit_bc_load_global(emit_t *emit, qstr qst, om_emit_global_kind_t kind);
void om_emit_bc_store_global(emit_t *emit, qstr qst, om_emit_global_kind_t kind);
void om_emit_bc_delete_global(emit_t *emit, qstr qst, om_emit_global_kind_t kind);
void om_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void om_emit_bc_load_build_class(emit_t *emit);
void om_emit_bc_attr(emit_t *emit, qstr qst, om_emit_attr_kind_t kind);
void om_emit_bc_subscr(emit_t *emit, om_emit_subscr_kind_t kind);
void om_emit_bc_dup_top(emit_t *emit);
void om_emit_bc_dup_top_two(emit_t *emit);
void om_emit_bc_pop_top(emit_t *emit);
void om_emit_bc_rot_two(emit_t *emit);
void om_emit_bc_rot_three(emit_t *emit);
void om_emit_bc_jump(emit_t *emit, unsigned label);
void om_emit_bc_pop_jump_if(emit_t *emit, bool cond, unsigned label);
void om_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, unsigned label);
// A break or continue: leaves except_depth exception blocks; bit 15 of the
// label (OM_EMIT_BREAK_FROM_FOR) also drops a for loop's iterator.
void om_emit_bc_unwind_jump(emit_t *emit, unsigned label, size_t except_depth);
void om_emit_bc_setup_block(emit_t *emit, unsigned label, om_emit_setup_block_kind_t kind);
void om_emit_bc_with_cleanup(emit_t *emit, unsigned label);
void om_emit_bc_end_finally(emit_t *emit);
void om_emit_bc_get_iter(emit_t *emit, bool use_stack);
void om_emit_bc_for_iter(emit_t *emit, unsigned label);
void om_emit_bc_for_iter_end(emit_t *emit);
void om_emit_bc_pop_except_jump(emit_t *emit, unsigned label);
void om_emit_bc_unary_op(emit_t *emit, om_unary_op_t op);
// Also takes OM_BINARY_OP_NOT_IN and OM_BINARY_OP_IS_NOT.
void om_emit_bc_binary_op(emit_t *emit, om_binary_op_t op);
void om_emit_bc_build(emit_t *emit, size_t n_args, om_emit_build_kind_t kind);
void om_emit_bc_store_map(emit_t *emit);
void om_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index);
void om_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void om_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);
void om_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void om_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
void om_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags);
void om_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags);
void om_emit_bc_return_value(emit_t *emit);
void om_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
void om_emit_bc_yield(emit_t *emit, om_emit_yield_kind_t kind);
void om_emit_bc_start_except_handler(emit_t *emit);
void om_emit_bc_end_except_handler(emit_t *emit);
