// py/emitbc.cpp: the bytecode emitter. One emitter serves every scope of a
// module; the compiler drives it through the stack-size, code-size and emit
// passes (it does nothing in the scope pass).
//
// Before the emit pass, writes only advance the offsets, which measures the
// code. The code-size pass allocates the block at the measured size; the
// emit pass writes the code info (prelude) at its start and the bytecode
// after it. A pass that writes more than the block holds drops the excess:
// its sizes differ from the previous pass, so it is run again with a block
// of the new size.
//
// Jumps: forward jumps are sized from the label offsets of the previous pass,
// which are never smaller than the final ones, so every position can only
// move down from pass to pass (a jump that grows by one byte has itself moved
// down by at least that much). The emit pass is complete only when no label
// moved since the previous pass and no size changed: then every forward jump
// was computed from its label's final offset. Since label offsets only
// decrease, the repetition ends.
#include "py/emit.h"

#include "py/misc.h"

struct emit_t {
    om_pass_kind_t pass;
    bool suppress;      // dead code after an unconditional transfer: bytecode is dropped
    bool overflow;      // a jump did not fit its two-byte form
    bool labels_moved;  // some label's offset differs from the previous pass
    size_t stack_size;  // current depth
    size_t max_stack_size;
    scope_t *scope;
    om_emit_common_t *common;

    size_t last_source_line_offset;
    size_t last_source_line;

    size_t max_num_labels;
    size_t *label_offsets;  // this pass's offset once assigned, else the previous pass's

    size_t code_info_offset;  // bytes of code info written in this pass
    size_t code_info_size;    // code info size of the previous pass: the bytecode starts there
    size_t bytecode_offset;
    size_t bytecode_size;     // bytecode size of the previous pass
    size_t info_start;        // where the simple name starts
    size_t n_info;            // previous pass's n_info and n_cell, written into the sizes
    size_t n_cell;
    size_t code_alloc;        // bytes in code_base
    uint8_t *code_base;

    uint8_t scratch[OM_BC_SIGNATURE_MAX_BYTES];  // sink for writes that are only measured
};

emit_t *emit_bc_new(om_emit_common_t *emit_common) {
    emit_t *emit = m_new<emit_t>(1);
    emit->common = emit_common;
    return emit;
}

void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    emit->max_num_labels = max_num_labels;
    emit->label_offsets = m_new<size_t>(max_num_labels == 0 ? 1 : max_num_labels);
}

void emit_bc_free(emit_t *emit) {
    m_free(emit->label_offsets);
    m_free(emit->code_base);
    m_free(emit);
}

// An opcode of a family numbered by kind, operator or slot.
static uint8_t op_plus(uint8_t base, unsigned k) { return static_cast<uint8_t>(base + k); }

// ---- Writing ------------------------------------------------------------------------

static uint8_t *code_info_write(emit_t *emit, size_t n) {
    om_assert(n <= sizeof(emit->scratch));
    size_t off = emit->code_info_offset;
    emit->code_info_offset += n;
    if (emit->pass == OM_PASS_EMIT && off + n <= emit->code_info_size) {
        return emit->code_base + off;
    }
    return emit->scratch;
}

static void code_info_write_uint(emit_t *emit, om_uint_t v) {
    uint8_t buf[OM_ENCODE_UINT_MAX_BYTES];
    size_t n = om_encode_uint(buf, v);
    uint8_t *p = code_info_write(emit, n);
    for (size_t i = 0; i < n; i++) {
        p[i] = buf[i];
    }
}

static void code_info_write_qstr(emit_t *emit, qstr qst) {
    code_info_write_uint(emit, om_emit_common_use_qstr(emit->common, qst));
}

// Room for n bytes of bytecode; the caller has checked that code is not suppressed.
static uint8_t *bytecode_write(emit_t *emit, size_t n) {
    om_assert(n <= sizeof(emit->scratch));
    size_t off = emit->bytecode_offset;
    emit->bytecode_offset += n;
    if (emit->pass == OM_PASS_EMIT && emit->code_info_size + off + n <= emit->code_alloc) {
        return emit->code_base + emit->code_info_size + off;
    }
    return emit->scratch;
}

void om_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    if (emit->pass == OM_PASS_SCOPE) {
        return;
    }
    om_assert(delta >= 0 || emit->stack_size >= static_cast<size_t>(-delta));
    emit->stack_size += delta;
    if (emit->stack_size > emit->max_stack_size) {
        emit->max_stack_size = emit->stack_size;
    }
}

// Accounts the stack effect and says whether the instruction's bytes are written.
static bool emit_begin(emit_t *emit, int stack_adj) {
    om_emit_bc_adjust_stack_size(emit, stack_adj);
    return emit->pass != OM_PASS_SCOPE && !emit->suppress;
}

static void emit_op(emit_t *emit, int stack_adj, uint8_t op) {
    if (emit_begin(emit, stack_adj)) {
        *bytecode_write(emit, 1) = op;
    }
}

static void emit_op_uint(emit_t *emit, int stack_adj, uint8_t op, om_uint_t arg) {
    if (emit_begin(emit, stack_adj)) {
        uint8_t buf[1 + OM_ENCODE_UINT_MAX_BYTES];
        buf[0] = op;
        size_t n = 1 + om_encode_uint(buf + 1, arg);
        uint8_t *p = bytecode_write(emit, n);
        for (size_t i = 0; i < n; i++) {
            p[i] = buf[i];
        }
    }
}

static void emit_op_qstr(emit_t *emit, int stack_adj, uint8_t op, qstr qst) {
    // Names used only in the scope pass must not reach the string table.
    if (emit->pass == OM_PASS_SCOPE) {
        return;
    }
    emit_op_uint(emit, stack_adj, op, om_emit_common_use_qstr(emit->common, qst));
}

static void emit_op_byte(emit_t *emit, uint8_t b) {
    if (emit->pass != OM_PASS_SCOPE && !emit->suppress) {
        *bytecode_write(emit, 1) = b;
    }
}

// A jump to `label`: two operand bytes in the stack-size pass, otherwise the
// shortest form for the offset that the label's recorded position gives.
static void emit_op_jump(emit_t *emit, int stack_adj, uint8_t op, unsigned label) {
    if (!emit_begin(emit, stack_adj)) {
        return;
    }
    if (emit->pass == OM_PASS_STACK_SIZE) {
        uint8_t *p = bytecode_write(emit, 3);
        p[0] = op;
        p[1] = OM_BC_JUMP_2BYTE_FLAG;
        p[2] = 0;
        return;
    }
    om_assert(label < emit->max_num_labels);
    bool is_signed = om_bc_jump_is_signed(op);
    om_int_t d = static_cast<om_int_t>(emit->label_offsets[label]) -
                 static_cast<om_int_t>(emit->bytecode_offset) - 2;
    bool fits_one = is_signed ? (d >= -OM_BC_JUMP_SIGNED_BIAS_1 && d < OM_BC_JUMP_SIGNED_BIAS_1)
                              : (d >= 0 && d <= 0x7f);
    if (fits_one) {
        uint8_t *p = bytecode_write(emit, 2);
        p[0] = op;
        p[1] = static_cast<uint8_t>(d + (is_signed ? OM_BC_JUMP_SIGNED_BIAS_1 : 0));
        return;
    }
    om_int_t v = d - 1 + (is_signed ? OM_BC_JUMP_SIGNED_BIAS_2 : 0);
    if (v < 0 || v > static_cast<om_int_t>(OM_BC_JUMP_2BYTE_MAX)) {
        emit->overflow = true;
        v = 0;
    }
    uint8_t *p = bytecode_write(emit, 3);
    p[0] = op;
    p[1] = static_cast<uint8_t>((v & 0x7f) | OM_BC_JUMP_2BYTE_FLAG);
    p[2] = static_cast<uint8_t>(v >> 7);
}

// ---- Passes ----------------------------------------------------------------------------

void om_emit_bc_start_pass(emit_t *emit, om_pass_kind_t pass, scope_t *scope) {
    emit->pass = pass;
    emit->scope = scope;
    emit->suppress = false;
    if (pass == OM_PASS_SCOPE) {
        return;
    }
    emit->overflow = false;
    emit->labels_moved = false;
    emit->stack_size = 0;
    emit->max_stack_size = 0;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->code_info_offset = 0;
    emit->bytecode_offset = 0;
    if (pass == OM_PASS_STACK_SIZE) {
        emit->n_info = emit->n_cell = 0;
        emit->code_info_size = emit->bytecode_size = 0;
    }

    om_bc_signature_t sig;
    size_t n_state = static_cast<size_t>(scope->num_locals) + scope->stack_size;
    sig.n_state = n_state == 0 ? 1 : n_state;
    sig.n_exc_stack = scope->exc_stack_size;
    sig.scope_flags = scope->scope_flags;
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    uint8_t buf[OM_BC_SIGNATURE_MAX_BYTES];
    size_t n = om_bc_encode_signature(buf, sig);
    uint8_t *p = code_info_write(emit, n);
    for (size_t i = 0; i < n; i++) {
        p[i] = buf[i];
    }

    // The sizes are known from the previous pass on.
    if (pass >= OM_PASS_CODE_SIZE) {
        n = om_bc_encode_sizes(buf, emit->n_info, emit->n_cell);
        p = code_info_write(emit, n);
        for (size_t i = 0; i < n; i++) {
            p[i] = buf[i];
        }
    }

    emit->info_start = emit->code_info_offset;
    code_info_write_qstr(emit, scope->simple_name);
    // Parameter names in slot order, so that keyword arguments find their slot.
    size_t n_args = static_cast<size_t>(scope->num_pos_args) + scope->num_kwonly_args;
    for (size_t i = 0; i < n_args; i++) {
        qstr qst = OM_QSTR__star_;
        for (size_t j = 0; j < scope->id_info_len; j++) {
            const id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                qst = id->qst;
                break;
            }
        }
        code_info_write_qstr(emit, qst);
    }
}

static void record_sizes(emit_t *emit, size_t n_info, size_t n_cell) {
    emit->n_info = n_info;
    emit->n_cell = n_cell;
    emit->code_info_size = emit->code_info_offset;
    emit->bytecode_size = emit->bytecode_offset;
}

// A code block of `n` bytes: it holds no object words, so it is not scanned.
static uint8_t *code_block_new(size_t n) {
    return static_cast<uint8_t *>(m_malloc_helper(n == 0 ? 1 : n, M_MALLOC_RAISE_ERROR));
}

om_emit_end_t om_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == OM_PASS_SCOPE) {
        return om_emit_end_t::COMPLETE;
    }
    scope_t *scope = emit->scope;
    om_assert(emit->stack_size == 0);
    size_t n_info = emit->code_info_offset - emit->info_start;
    size_t n_cell = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            om_assert(id->local_num <= 0xff);
            *code_info_write(emit, 1) = static_cast<uint8_t>(id->local_num);
            n_cell++;
        }
    }

    if (emit->pass == OM_PASS_STACK_SIZE) {
        // n_state is a 16-bit field of the interpreter's code state.
        if (static_cast<size_t>(scope->num_locals) + emit->max_stack_size > 0xffff) {
            return om_emit_end_t::TOO_LARGE;
        }
        scope->stack_size = static_cast<uint16_t>(emit->max_stack_size);
        record_sizes(emit, n_info, n_cell);
        return om_emit_end_t::COMPLETE;
    }
    if (emit->pass == OM_PASS_CODE_SIZE) {
        record_sizes(emit, n_info, n_cell);
        m_free(emit->code_base);
        emit->code_alloc = emit->code_info_size + emit->bytecode_size;
        emit->code_base = code_block_new(emit->code_alloc);
        return om_emit_end_t::COMPLETE;
    }

    bool stable = !emit->labels_moved && n_info == emit->n_info && n_cell == emit->n_cell &&
                  emit->code_info_offset == emit->code_info_size && emit->bytecode_offset == emit->bytecode_size;
    if (!stable) {
        record_sizes(emit, n_info, n_cell);
        size_t total = emit->code_info_size + emit->bytecode_size;
        if (total > emit->code_alloc) {
            m_free(emit->code_base);
            emit->code_base = code_block_new(total);
            emit->code_alloc = total;
        }
        return om_emit_end_t::INCOMPLETE;
    }
    if (emit->overflow) {
        return om_emit_end_t::OVERFLOW;
    }
    size_t len = emit->code_info_size + emit->bytecode_size;
    if (len < emit->code_alloc) {
        // Give back what the shrinking passes left over (in place; may refuse).
        m_realloc_maybe(emit->code_base, len == 0 ? 1 : len, false);
    }
    om_emit_glue_assign_bytecode(scope->raw_code, emit->code_base, len, emit->common->children,
                                 emit->common->ct_cur_child, scope->scope_flags);
    emit->code_base = nullptr;
    emit->code_alloc = 0;
    return om_emit_end_t::COMPLETE;
}

void om_emit_bc_set_source_line(emit_t *emit, size_t line) {
    if (emit->pass == OM_PASS_SCOPE || line <= emit->last_source_line) {
        return;
    }
    size_t bytes = emit->bytecode_offset - emit->last_source_line_offset;
    size_t lines = line - emit->last_source_line;
    while (bytes != 0 || lines != 0) {
        uint8_t buf[OM_BC_LINE_ENTRY_MAX_BYTES];
        size_t n = om_bc_encode_line_entry(buf, &bytes, &lines);
        uint8_t *p = code_info_write(emit, n);
        for (size_t i = 0; i < n; i++) {
            p[i] = buf[i];
        }
    }
    emit->last_source_line = line;
    emit->last_source_line_offset = emit->bytecode_offset;
}

void om_emit_bc_label_assign(emit_t *emit, unsigned label) {
    emit->suppress = false;
    if (emit->pass == OM_PASS_SCOPE) {
        return;
    }
    om_assert(label < emit->max_num_labels);
    size_t off = emit->bytecode_offset;
    if (emit->pass > OM_PASS_STACK_SIZE && emit->label_offsets[label] != off) {
        om_assert(off < emit->label_offsets[label]);
        emit->labels_moved = true;
    }
    emit->label_offsets[label] = off;
}

// ---- Constants, names and attributes -------------------------------------------------------

void om_emit_bc_import(emit_t *emit, qstr qst, om_emit_import_kind_t kind) {
    switch (kind) {
        case OM_EMIT_IMPORT_NAME: emit_op_qstr(emit, -1, OM_BC_IMPORT_NAME, qst); break;
        case OM_EMIT_IMPORT_FROM: emit_op_qstr(emit, 1, OM_BC_IMPORT_FROM, qst); break;
        case OM_EMIT_IMPORT_STAR: emit_op(emit, -1, OM_BC_IMPORT_STAR); break;
    }
}

void om_emit_bc_load_const_tok(emit_t *emit, om_token_kind_t tok) {
    if (tok == OM_TOKEN_ELLIPSIS) {
        om_emit_bc_load_const_obj(emit, OM_CONST_ELLIPSIS);
        return;
    }
    om_assert(tok == OM_TOKEN_KW_FALSE || tok == OM_TOKEN_KW_NONE || tok == OM_TOKEN_KW_TRUE);
    static_assert(int{OM_BC_LOAD_CONST_FALSE} - int{OM_TOKEN_KW_FALSE} == 66 &&
                  int{OM_BC_LOAD_CONST_TRUE} - int{OM_TOKEN_KW_TRUE} == 66);
    emit_op(emit, 1, op_plus(OM_BC_LOAD_CONST_FALSE, tok - OM_TOKEN_KW_FALSE));
}

void om_emit_bc_load_const_small_int(emit_t *emit, om_int_t arg) {
    if (arg >= OM_BC_SMALL_INT_MULTI_MIN && arg <= OM_BC_SMALL_INT_MULTI_MAX) {
        emit_op(emit, 1, static_cast<uint8_t>(OM_BC_LOAD_CONST_SMALL_INT_MULTI + OM_BC_SMALL_INT_MULTI_EXCESS + arg));
        return;
    }
    if (emit_begin(emit, 1)) {
        uint8_t buf[1 + OM_ENCODE_UINT_MAX_BYTES + 1];
        buf[0] = OM_BC_LOAD_CONST_SMALL_INT;
        size_t n = 1 + om_encode_int(buf + 1, arg);
        uint8_t *p = bytecode_write(emit, n);
        for (size_t i = 0; i < n; i++) {
            p[i] = buf[i];
        }
    }
}

void om_emit_bc_load_const_str(emit_t *emit, qstr qst) { emit_op_qstr(emit, 1, OM_BC_LOAD_CONST_STRING, qst); }

void om_emit_bc_load_const_obj(emit_t *emit, om_obj_t obj) {
    if (emit->pass == OM_PASS_SCOPE) {
        return;
    }
    emit_op_uint(emit, 1, OM_BC_LOAD_CONST_OBJ, om_emit_common_use_const_obj(emit->common, obj));
}

void om_emit_bc_load_null(emit_t *emit) { emit_op(emit, 1, OM_BC_LOAD_NULL); }

void om_emit_bc_load_local(emit_t *emit, qstr, size_t local_num, om_emit_local_kind_t kind) {
    if (kind == OM_EMIT_LOCAL_FAST && local_num < OM_BC_FAST_MULTI_NUM) {
        emit_op(emit, 1, op_plus(OM_BC_LOAD_FAST_MULTI, local_num));
    } else {
        emit_op_uint(emit, 1, op_plus(OM_BC_LOAD_FAST_N, kind), local_num);
    }
}

void om_emit_bc_store_local(emit_t *emit, qstr, size_t local_num, om_emit_local_kind_t kind) {
    if (kind == OM_EMIT_LOCAL_FAST && local_num < OM_BC_FAST_MULTI_NUM) {
        emit_op(emit, -1, op_plus(OM_BC_STORE_FAST_MULTI, local_num));
    } else {
        emit_op_uint(emit, -1, op_plus(OM_BC_STORE_FAST_N, kind), local_num);
    }
}

void om_emit_bc_delete_local(emit_t *emit, qstr, size_t local_num, om_emit_local_kind_t kind) {
    emit_op_uint(emit, 0, op_plus(OM_BC_DELETE_FAST, kind), local_num);
}

void om_emit_bc_load_global(emit_t *emit, qstr qst, om_emit_global_kind_t kind) {
    emit_op_qstr(emit, 1, op_plus(OM_BC_LOAD_NAME, kind), qst);
}

void om_emit_bc_store_global(emit_t *emit, qstr qst, om_emit_global_kind_t kind) {
    emit_op_qstr(emit, -1, op_plus(OM_BC_STORE_NAME, kind), qst);
}

void om_emit_bc_delete_global(emit_t *emit, qstr qst, om_emit_global_kind_t kind) {
    emit_op_qstr(emit, 0, op_plus(OM_BC_DELETE_NAME, kind), qst);
}

void om_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    if (is_super) {
        emit_op_qstr(emit, -1, OM_BC_LOAD_SUPER_METHOD, qst);
    } else {
        emit_op_qstr(emit, 1, OM_BC_LOAD_METHOD, qst);
    }
}

void om_emit_bc_load_build_class(emit_t *emit) { emit_op(emit, 1, OM_BC_LOAD_BUILD_CLASS); }

void om_emit_bc_attr(emit_t *emit, qstr qst, om_emit_attr_kind_t kind) {
    switch (kind) {
        case OM_EMIT_ATTR_LOAD: emit_op_qstr(emit, 0, OM_BC_LOAD_ATTR, qst); break;
        case OM_EMIT_ATTR_STORE: emit_op_qstr(emit, -2, OM_BC_STORE_ATTR, qst); break;
        case OM_EMIT_ATTR_DELETE:
            // Storing the null object deletes.
            om_emit_bc_load_null(emit);
            om_emit_bc_rot_two(emit);
            emit_op_qstr(emit, -2, OM_BC_STORE_ATTR, qst);
            break;
    }
}

void om_emit_bc_subscr(emit_t *emit, om_emit_subscr_kind_t kind) {
    switch (kind) {
        case OM_EMIT_SUBSCR_LOAD: emit_op(emit, -1, OM_BC_LOAD_SUBSCR); break;
        case OM_EMIT_SUBSCR_STORE: emit_op(emit, -3, OM_BC_STORE_SUBSCR); break;
        case OM_EMIT_SUBSCR_DELETE:
            om_emit_bc_load_null(emit);
            om_emit_bc_rot_three(emit);
            emit_op(emit, -3, OM_BC_STORE_SUBSCR);
            break;
    }
}

void om_emit_bc_dup_top(emit_t *emit) { emit_op(emit, 1, OM_BC_DUP_TOP); }
void om_emit_bc_dup_top_two(emit_t *emit) { emit_op(emit, 2, OM_BC_DUP_TOP_TWO); }
void om_emit_bc_pop_top(emit_t *emit) { emit_op(emit, -1, OM_BC_POP_TOP); }
void om_emit_bc_rot_two(emit_t *emit) { emit_op(emit, 0, OM_BC_ROT_TWO); }
void om_emit_bc_rot_three(emit_t *emit) { emit_op(emit, 0, OM_BC_ROT_THREE); }

// ---- Control flow ------------------------------------------------------------------------------

void om_emit_bc_jump(emit_t *emit, unsigned label) {
    emit_op_jump(emit, 0, OM_BC_JUMP, label);
    emit->suppress = true;
}

void om_emit_bc_pop_jump_if(emit_t *emit, bool cond, unsigned label) {
    emit_op_jump(emit, -1, cond ? OM_BC_POP_JUMP_IF_TRUE : OM_BC_POP_JUMP_IF_FALSE, label);
}

void om_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, unsigned label) {
    emit_op_jump(emit, -1, cond ? OM_BC_JUMP_IF_TRUE_OR_POP : OM_BC_JUMP_IF_FALSE_OR_POP, label);
}

void om_emit_bc_unwind_jump(emit_t *emit, unsigned label, size_t except_depth) {
    if (emit->pass == OM_PASS_SCOPE) {
        return;  // the depth is checked against its limit in this pass
    }
    unsigned target = label & ~OM_EMIT_BREAK_FROM_FOR;
    bool from_for = (label & OM_EMIT_BREAK_FROM_FOR) != 0;
    if (except_depth == 0) {
        if (from_for) {
            // Drop the iterator's four slots; the loop exit accounts for them.
            for (int i = 0; i < 4; i++) {
                emit_op_byte(emit, OM_BC_POP_TOP);
            }
        }
        om_emit_bc_jump(emit, target);
        return;
    }
    om_assert(except_depth <= OM_BC_UNWIND_DEPTH_MASK);
    // While unwinding, the interpreter keeps the target and the count on the stack.
    om_emit_bc_adjust_stack_size(emit, 2);
    om_emit_bc_adjust_stack_size(emit, -2);
    emit_op_jump(emit, 0, OM_BC_UNWIND_JUMP, target);
    emit_op_byte(emit, static_cast<uint8_t>(except_depth | (from_for ? OM_BC_UNWIND_FOR_ITER : 0)));
    emit->suppress = true;
}

void om_emit_bc_setup_block(emit_t *emit, unsigned label, om_emit_setup_block_kind_t kind) {
    // SETUP_WITH leaves the __exit__ method and self for the manager, and the entered value.
    int stack_adj = kind == OM_EMIT_SETUP_BLOCK_WITH ? 2 : 0;
    emit_op_jump(emit, stack_adj, op_plus(OM_BC_SETUP_WITH, kind), label);
}

void om_emit_bc_with_cleanup(emit_t *emit, unsigned label) {
    om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
    om_emit_bc_label_assign(emit, label);
    // Entered by an unwinding jump the block holds two words (target, count)
    // where a normal exit or an exception holds one.
    emit_op(emit, 2, OM_BC_WITH_CLEANUP);
    om_emit_bc_adjust_stack_size(emit, -4);
}

void om_emit_bc_end_finally(emit_t *emit) { emit_op(emit, -1, OM_BC_END_FINALLY); }

void om_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    if (use_stack) {
        emit_op(emit, 3, OM_BC_GET_ITER_STACK);
    } else {
        emit_op(emit, 0, OM_BC_GET_ITER);
    }
}

void om_emit_bc_for_iter(emit_t *emit, unsigned label) { emit_op_jump(emit, 1, OM_BC_FOR_ITER, label); }

// At a for loop's exit the four iterator slots are gone.
void om_emit_bc_for_iter_end(emit_t *emit) { om_emit_bc_adjust_stack_size(emit, -4); }

void om_emit_bc_pop_except_jump(emit_t *emit, unsigned label) {
    emit_op_jump(emit, 0, OM_BC_POP_EXCEPT_JUMP, label);
    emit->suppress = true;
}

// ---- Operators and containers -------------------------------------------------------------------

void om_emit_bc_unary_op(emit_t *emit, om_unary_op_t op) {
    om_assert(op < OM_BC_UNARY_OP_MULTI_NUM);
    emit_op(emit, 0, op_plus(OM_BC_UNARY_OP_MULTI, op));
}

void om_emit_bc_binary_op(emit_t *emit, om_binary_op_t op) {
    // `not in` and `is not` are the positive test and a logical not.
    bool invert = false;
    if (op == OM_BINARY_OP_NOT_IN) {
        invert = true;
        op = OM_BINARY_OP_IN;
    } else if (op == OM_BINARY_OP_IS_NOT) {
        invert = true;
        op = OM_BINARY_OP_IS;
    }
    om_assert(op < OM_BC_BINARY_OP_MULTI_NUM);
    emit_op(emit, -1, op_plus(OM_BC_BINARY_OP_MULTI, op));
    if (invert) {
        om_emit_bc_unary_op(emit, OM_UNARY_OP_NOT);
    }
}

void om_emit_bc_build(emit_t *emit, size_t n_args, om_emit_build_kind_t kind) {
    // BUILD_MAP's count is only a size hint; the entries come by STORE_MAP.
    int stack_adj = kind == OM_EMIT_BUILD_MAP ? 1 : 1 - static_cast<int>(n_args);
    emit_op_uint(emit, stack_adj, op_plus(OM_BC_BUILD_TUPLE, kind), n_args);
}

void om_emit_bc_store_map(emit_t *emit) { emit_op(emit, -2, OM_BC_STORE_MAP); }

void om_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index) {
    unsigned t;
    int stack_adj = -1;
    switch (kind) {
        case SCOPE_LIST_COMP: t = OM_BC_STORE_COMP_LIST; break;
        case SCOPE_DICT_COMP:
            t = OM_BC_STORE_COMP_DICT;
            collection_stack_index += 1;  // the key sits above the value
            stack_adj = -2;
            break;
        default:
            om_assert(kind == SCOPE_SET_COMP);
            t = OM_BC_STORE_COMP_SET;
            break;
    }
    emit_op_uint(emit, stack_adj, OM_BC_STORE_COMP, collection_stack_index << 2 | t);
}

void om_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    emit_op_uint(emit, static_cast<int>(n_args) - 1, OM_BC_UNPACK_SEQUENCE, n_args);
}

void om_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    om_assert(n_left <= 0xff);
    emit_op_uint(emit, static_cast<int>(n_left + n_right), OM_BC_UNPACK_EX, n_left | n_right << 8);
}

// ---- Functions and calls ------------------------------------------------------------------------

// The next child number of the scope being emitted; the emit pass files the
// child's raw code under it.
static size_t next_child(emit_t *emit, scope_t *child) {
    om_emit_common_t *ec = emit->common;
    size_t idx = ec->ct_cur_child++;
    if (emit->pass == OM_PASS_EMIT) {
        ec->children[idx] = child->raw_code;
    }
    return idx;
}

void om_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    if (emit->pass == OM_PASS_SCOPE) {
        return;
    }
    size_t idx = next_child(emit, scope);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_op_uint(emit, 1, OM_BC_MAKE_FUNCTION, idx);
    } else {
        emit_op_uint(emit, -1, OM_BC_MAKE_FUNCTION_DEFARGS, idx);
    }
}

void om_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    if (emit->pass == OM_PASS_SCOPE) {
        return;
    }
    om_assert(n_closed_over <= 0xff);
    size_t idx = next_child(emit, scope);
    int n = static_cast<int>(n_closed_over);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_op_uint(emit, 1 - n, OM_BC_MAKE_CLOSURE, idx);
    } else {
        emit_op_uint(emit, -1 - n, OM_BC_MAKE_CLOSURE_DEFARGS, idx);
    }
    emit_op_byte(emit, static_cast<uint8_t>(n_closed_over));
}

static void emit_call(emit_t *emit, uint8_t op, int stack_adj, size_t n_positional, size_t n_keyword,
                      unsigned star_flags) {
    om_assert(n_positional <= 0xff);
    if (star_flags) {
        // The star mask on top of the arguments.
        op = static_cast<uint8_t>(op + 1);
        stack_adj -= 1;
    }
    emit_op_uint(emit, stack_adj, op, n_positional | n_keyword << 8);
}

void om_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags) {
    int stack_adj = -static_cast<int>(n_positional + 2 * n_keyword);
    emit_call(emit, OM_BC_CALL_FUNCTION, stack_adj, n_positional, n_keyword, star_flags);
}

void om_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags) {
    int stack_adj = -static_cast<int>(n_positional + 2 * n_keyword) - 1;
    emit_call(emit, OM_BC_CALL_METHOD, stack_adj, n_positional, n_keyword, star_flags);
}

void om_emit_bc_return_value(emit_t *emit) {
    emit_op(emit, -1, OM_BC_RETURN_VALUE);
    emit->suppress = true;
}

void om_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    om_assert(n_args <= 2);
    emit_op(emit, -static_cast<int>(n_args), op_plus(OM_BC_RAISE_LAST, n_args));
    emit->suppress = true;
}

void om_emit_bc_yield(emit_t *emit, om_emit_yield_kind_t kind) {
    emit_op(emit, -static_cast<int>(kind), op_plus(OM_BC_YIELD_VALUE, kind));
    emit->scope->scope_flags |= SCOPE_FLAG_GENERATOR;
}

// A handler starts with the exception pushed, and room for the two words of
// an unwinding jump that may pass through it.
void om_emit_bc_start_except_handler(emit_t *emit) { om_emit_bc_adjust_stack_size(emit, 4); }
void om_emit_bc_end_except_handler(emit_t *emit) { om_emit_bc_adjust_stack_size(emit, -3); }
