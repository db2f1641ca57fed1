// py/vm.cpp: the bytecode interpreter. One call runs one activation (a code
// state) until it returns, yields or lets an exception escape.
//
// Dispatch is through a 256-entry table of handler addresses. code_state->ip
// is set to each opcode's address before it runs, so an exception always
// knows where it happened. try/finally/with are explicit: entering a finally
// block for a break, continue or return leaves an unwind marker (a small int)
// on the value stack that END_FINALLY or WITH_CLEANUP resumes from; a
// non-negative marker n is a jump with n more handler levels to leave (bit 7:
// drop a for loop's iterator too), -1 a return with the value below it.
// Polling for Ctrl-C, reloads and background work happens after jumps,
// handler exits and method calls only.
//
// A call of a plain Python function (or a closure or bound method over one)
// does not recurse into this function: the callee's frame is pushed on the
// Python stack, linked to its caller, and run by the same loop; its return
// resumes the caller, and an exception it does not handle moves on to the
// caller's handlers. So recursion depth is bounded by the Python stack only,
// and such a call costs no native stack and no handler of its own.
#include "py/vm.h"

#include <cstring>

#include "py/bc.h"
#include "py/builtin.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"

// Looks a method up through super() for the class and self on the stack.
void om_load_super_method(qstr attr, om_obj_t *dest);

namespace {

constexpr uintptr_t EXC_FINALLY_FLAG = 2;
constexpr size_t ITER_BUF_NSLOTS = sizeof(om_obj_iter_buf_t) / sizeof(om_obj_t);

constexpr size_t MAX_IN_LOOP_CALL_ARGS = 8;

inline bool is_finally(const om_exc_stack_t *e) { return (reinterpret_cast<uintptr_t>(e->val_sp) & EXC_FINALLY_FLAG) != 0; }

inline om_obj_t *val_sp_of(const om_exc_stack_t *e) {
    return reinterpret_cast<om_obj_t *>(reinterpret_cast<uintptr_t>(e->val_sp) & ~EXC_FINALLY_FLAG);
}

inline void pending_check() {
    if (background_callback_pending()) {
        background_callback_run_all();
    }
    if (OM_STATE_THREAD(om_pending_exception) != OM_NO_OBJ) {
        om_handle_pending_internal(OM_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

OM_NORETURN void unbound_local() {
    om_raise_msg(&om_type_NameError, OM_ERROR_TEXT("local variable referenced before assignment"));
}

// Reads a jump operand and answers the target: the address after the operand
// plus the offset.
inline const uint8_t *jump_target(uint8_t op, const uint8_t **ip) {
    om_int_t offset = om_bc_decode_jump(op, ip);
    return *ip + offset;
}

// The line of the opcode at ip, for tracebacks.
size_t line_of(const om_obj_fun_bc_t *fun, const uint8_t *ip, qstr *block_name) {
    om_bc_prelude_t prelude;
    om_bc_prelude_decode(fun->bytecode, &prelude);
    *block_name = fun->context->constants.qstr_table[prelude.block_name_idx];
    return om_bc_get_line(prelude.line_info, prelude.line_info_top, static_cast<size_t>(ip - prelude.opcodes));
}

// The exception currently being handled: the nearest entry with one.
om_obj_t handled_exception(om_exc_stack_t *exc_sp, om_exc_stack_t *exc_stack) {
    for (; exc_sp >= exc_stack; exc_sp--) {
        if (exc_sp->prev_exc != OM_NO_OBJ) {
            return exc_sp->prev_exc;
        }
    }
    return OM_NO_OBJ;
}

// Name lookups in dictionaries remember, per instruction, the table slot where
// the name was found. A remembered slot is used only when it is inside the
// table of the map being searched and holds the same key; since a key is in a
// map at most once, such a hit is the answer a full lookup would give. The map
// itself need not be the one the slot was learnt from: instances of a class
// whose members were stored in the same order keep them in the same slots, so
// `self.x` in a method hits for all of them.
struct name_cache_entry_t {
    const uint8_t *ip;
    size_t slot;
};
constexpr size_t NAME_CACHE_SIZE = 256;
name_cache_entry_t name_cache[NAME_CACHE_SIZE];

inline om_map_elem_t *cached_lookup(const uint8_t *ip, om_map_t *map, om_obj_t key) {
    uintptr_t h = reinterpret_cast<uintptr_t>(ip);
    name_cache_entry_t &e = name_cache[(h ^ (h >> 8)) % NAME_CACHE_SIZE];
    if (e.ip == ip && e.slot < map->alloc && map->table[e.slot].key == key) {
        return &map->table[e.slot];
    }
    om_map_elem_t *elem = om_map_lookup(map, key, OM_MAP_LOOKUP);
    if (elem != nullptr) {
        e.ip = ip;
        e.slot = static_cast<size_t>(elem - map->table);
    }
    return elem;
}

// The member `attr` of a user-class instance, through the cache; null when
// `base` is no such instance or has no such member.
inline om_map_elem_t *instance_member(const uint8_t *ip, om_obj_t base, qstr attr) {
    if (!om_obj_is_obj(base) || !(om_obj_get_type(base)->flags & OM_TYPE_FLAG_USER_CLASS)) {
        return nullptr;
    }
    om_map_t *members = &om_obj_to_ptr<om_obj_instance_t>(base)->members;
    if (members->used == 0) {
        return nullptr;
    }
    return cached_lookup(ip, members, om_obj_new_qstr(attr));
}

// A global: the module's dictionary, then (with no override dictionary in
// place) the builtins table, each through the cache; anything else the slow way.
inline om_obj_t load_global_cached(const uint8_t *ip, qstr q) {
    om_obj_t key = om_obj_new_qstr(q);
    om_map_elem_t *elem = cached_lookup(ip, &OM_STATE_THREAD(dict_globals)->map, key);
    if (elem == nullptr && OM_STATE_VM(om_module_builtins_override_dict) == nullptr) {
        elem = cached_lookup(ip + 1, const_cast<om_map_t *>(&om_module_builtins_globals.map), key);
    }
    return elem != nullptr ? elem->value : om_load_global(q);
}

// The item slot that `base[index]` names, for an exact list (or, when only
// reading, an exact tuple) and an in-range small int; null for anything else,
// which goes through the generic subscript with its errors.
inline om_obj_t *sequence_slot(om_obj_t base, om_obj_t index, bool reading) {
    if (!om_obj_is_small_int(index) || !om_obj_is_obj(base)) {
        return nullptr;
    }
    om_int_t i = om_obj_small_int_value(index);
    const om_obj_type_t *type = om_obj_get_type(base);
    size_t len;
    om_obj_t *items;
    if (type == &om_type_list) {
        auto *list = om_obj_to_ptr<om_obj_list_t>(base);
        len = list->len;
        items = list->items;
    } else if (reading && type == &om_type_tuple) {
        auto *tuple = om_obj_to_ptr<om_obj_tuple_t>(base);
        len = tuple->len;
        items = tuple->items;
    } else {
        return nullptr;
    }
    if (i < 0) {
        i += static_cast<om_int_t>(len);
    }
    return i >= 0 && static_cast<size_t>(i) < len ? &items[i] : nullptr;
}

// Arithmetic and comparisons of two floats that cannot raise; OM_NO_OBJ for
// the rest (division by zero, powers, modulo), which take the full path.
inline om_obj_t float_fast_op(om_binary_op_t op, om_float_t l, om_float_t r) {
    switch (op) {
        case OM_BINARY_OP_ADD:
        case OM_BINARY_OP_INPLACE_ADD:
            return om_obj_new_float(l + r);
        case OM_BINARY_OP_SUBTRACT:
        case OM_BINARY_OP_INPLACE_SUBTRACT:
            return om_obj_new_float(l - r);
        case OM_BINARY_OP_MULTIPLY:
        case OM_BINARY_OP_INPLACE_MULTIPLY:
            return om_obj_new_float(l * r);
        case OM_BINARY_OP_TRUE_DIVIDE:
        case OM_BINARY_OP_INPLACE_TRUE_DIVIDE:
            return r != 0 ? om_obj_new_float(l / r) : OM_NO_OBJ;
        case OM_BINARY_OP_LESS:
            return om_obj_new_bool(l < r);
        case OM_BINARY_OP_MORE:
            return om_obj_new_bool(l > r);
        case OM_BINARY_OP_LESS_EQUAL:
            return om_obj_new_bool(l <= r);
        case OM_BINARY_OP_MORE_EQUAL:
            return om_obj_new_bool(l >= r);
        case OM_BINARY_OP_EQUAL:
            return om_obj_new_bool(l == r);
        case OM_BINARY_OP_NOT_EQUAL:
            return om_obj_new_bool(l != r);
        default:
            return OM_NO_OBJ;
    }
}

// Small-int operations that stay small and cannot raise; OM_NO_OBJ for the
// rest, which the runtime's operators handle.
inline om_obj_t small_int_fast_op(om_binary_op_t op, om_int_t l, om_int_t r) {
    om_int_t v;
    switch (op) {
        case OM_BINARY_OP_ADD:
        case OM_BINARY_OP_INPLACE_ADD:
            v = l + r;
            break;
        case OM_BINARY_OP_SUBTRACT:
        case OM_BINARY_OP_INPLACE_SUBTRACT:
            v = l - r;
            break;
        case OM_BINARY_OP_MULTIPLY:
        case OM_BINARY_OP_INPLACE_MULTIPLY:
            if (__builtin_mul_overflow(l, r, &v)) {
                return OM_NO_OBJ;
            }
            break;
        case OM_BINARY_OP_FLOOR_DIVIDE:
        case OM_BINARY_OP_INPLACE_FLOOR_DIVIDE:
            if (r == 0) {
                return OM_NO_OBJ;
            }
            v = l / r;
            if (l % r != 0 && ((l < 0) != (r < 0))) {
                v--;
            }
            break;
        case OM_BINARY_OP_MODULO:
        case OM_BINARY_OP_INPLACE_MODULO:
            if (r == 0) {
                return OM_NO_OBJ;
            }
            v = l % r;
            if (v != 0 && ((v < 0) != (r < 0))) {
                v += r;
            }
            break;
        case OM_BINARY_OP_TRUE_DIVIDE:
        case OM_BINARY_OP_INPLACE_TRUE_DIVIDE:
            return r != 0 ? om_obj_new_float(static_cast<om_float_t>(l) / static_cast<om_float_t>(r)) : OM_NO_OBJ;
        case OM_BINARY_OP_AND:
        case OM_BINARY_OP_INPLACE_AND:
            return om_obj_new_small_int(l & r);
        case OM_BINARY_OP_OR:
        case OM_BINARY_OP_INPLACE_OR:
            return om_obj_new_small_int(l | r);
        case OM_BINARY_OP_XOR:
        case OM_BINARY_OP_INPLACE_XOR:
            return om_obj_new_small_int(l ^ r);
        case OM_BINARY_OP_RSHIFT:
        case OM_BINARY_OP_INPLACE_RSHIFT:
            if (r < 0) {
                return OM_NO_OBJ;
            }
            return om_obj_new_small_int(l >> (r > 31 ? 31 : r));
        case OM_BINARY_OP_LESS:
            return om_obj_new_bool(l < r);
        case OM_BINARY_OP_MORE:
            return om_obj_new_bool(l > r);
        case OM_BINARY_OP_LESS_EQUAL:
            return om_obj_new_bool(l <= r);
        case OM_BINARY_OP_MORE_EQUAL:
            return om_obj_new_bool(l >= r);
        case OM_BINARY_OP_EQUAL:
            return om_obj_new_bool(l == r);
        case OM_BINARY_OP_NOT_EQUAL:
            return om_obj_new_bool(l != r);
        default:
            return OM_NO_OBJ;
    }
    return om_small_int_fits(v) ? om_obj_new_small_int(v) : OM_NO_OBJ;
}

// The loop's own arithmetic: small ints, floats, and a float with a small int
// (converted as the runtime converts it); OM_NO_OBJ when the runtime must act.
inline om_obj_t binary_fast_op(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs) {
    if (om_obj_is_small_int(lhs)) {
        if (om_obj_is_small_int(rhs)) {
            return small_int_fast_op(op, om_obj_small_int_value(lhs), om_obj_small_int_value(rhs));
        }
        if (om_obj_is_float(rhs)) {
            return float_fast_op(op, static_cast<om_float_t>(om_obj_small_int_value(lhs)), om_obj_float_get(rhs));
        }
        return OM_NO_OBJ;
    }
    if (om_obj_is_float(lhs)) {
        if (om_obj_is_float(rhs)) {
            return float_fast_op(op, om_obj_float_get(lhs), om_obj_float_get(rhs));
        }
        if (om_obj_is_small_int(rhs)) {
            return float_fast_op(op, om_obj_float_get(lhs), static_cast<om_float_t>(om_obj_small_int_value(rhs)));
        }
    }
    return OM_NO_OBJ;
}

inline om_exc_stack_t *exc_stack_of(om_code_state_t *cs) {
    return reinterpret_cast<om_exc_stack_t *>(cs->state + cs->n_state);
}

// The first byte after a frame that was pushed on the Python stack.
uint8_t *frame_end(om_code_state_t *cs) {
    om_bc_signature_t sig;
    om_bc_decode_signature(cs->fun_bc->bytecode, &sig);
    size_t size = (om_code_state_size(cs->n_state, sig.n_exc_stack) + 7) & ~static_cast<size_t>(7);
    return reinterpret_cast<uint8_t *>(cs) + size;
}

// For a call that this loop can run itself: the callee's new frame with the
// arguments bound; null when `fun` must be called the usual way.
om_code_state_t *frame_for_call(om_obj_t fun, size_t n_args, size_t n_kw, const om_obj_t *args) {
    if (!om_obj_is_obj(fun)) {
        return nullptr;
    }
    const om_obj_type_t *type = om_obj_get_type(fun);
    if (type == &om_type_fun_bc) {
        return om_fun_bc_push_frame(om_obj_to_ptr<om_obj_fun_bc_t>(fun), 0, n_args, n_kw, args);
    }
    // A closure's cells, or a bound method's self, go before the arguments.
    om_obj_t buf[MAX_IN_LOOP_CALL_ARGS];
    size_t n_words = n_args + 2 * n_kw;
    if (type == &om_type_closure) {
        auto *closure = om_obj_to_ptr<om_obj_closure_t>(fun);
        if (!om_obj_is_type(closure->fun, &om_type_fun_bc) || closure->n_closed + n_words > MAX_IN_LOOP_CALL_ARGS) {
            return nullptr;
        }
        memcpy(buf, closure->closed, closure->n_closed * sizeof(om_obj_t));
        memcpy(buf + closure->n_closed, args, n_words * sizeof(om_obj_t));
        return om_fun_bc_push_frame(om_obj_to_ptr<om_obj_fun_bc_t>(closure->fun), closure->n_closed,
                                    closure->n_closed + n_args, n_kw, buf);
    }
    if (type == &om_type_bound_meth) {
        auto *bound = om_obj_to_ptr<om_obj_bound_meth_t>(fun);
        if (!om_obj_is_type(bound->meth, &om_type_fun_bc) || 1 + n_words > MAX_IN_LOOP_CALL_ARGS) {
            return nullptr;
        }
        buf[0] = bound->self;
        memcpy(buf + 1, args, n_words * sizeof(om_obj_t));
        return om_fun_bc_push_frame(om_obj_to_ptr<om_obj_fun_bc_t>(bound->meth), 0, 1 + n_args, n_kw, buf);
    }
    return nullptr;
}

void set_context(om_obj_t exc, om_obj_t context) {
    if (context != OM_NO_OBJ && context != exc && om_obj_is_exception_instance(exc)) {
        om_obj_exception_get_native(exc)->context = context;
    }
}

// What the interpreter loop and its exception handler share.
struct vm_ctx_t {
    om_code_state_t *entry_state;  // the frame this call of the interpreter began with
    om_code_state_t *current;      // the frame running now: the entry frame or a callee
    om_exc_stack_t *exc_sp;        // the current frame's innermost active handler
    om_obj_t inject_exc;           // to be raised at the resumption point, or OM_NO_OBJ
};

// Runs frames from ctx->current until the entry frame returns or yields.
// Exceptions leave by a jump to the handler in om_execute_bytecode, which
// finds where they are caught and calls this again. Keeping the handler
// region out of this function leaves the dispatch loop free of the register
// spills that a setjmp forces.
om_vm_return_kind_t run_frames(vm_ctx_t *ctx) {
#if !OM_VM_SWITCH_DISPATCH
    static const void *const dispatch_table[256] = {
#include "py/vm_dispatch_table.h"
    };
#endif

    om_code_state_t *code_state = ctx->current;
    om_obj_t *fastn;
    om_exc_stack_t *exc_stack;
    const om_module_constants_t *consts;
    const uint8_t *ip;
    om_obj_t *sp;
    uint8_t op;
    om_obj_t delegated_exc = OM_NO_OBJ;
    om_code_state_t *callee;

    // What the loop keeps of the running frame, loaded after a switch of frames.
#define LOAD_FRAME()                                         \
    do {                                                     \
        fastn = &code_state->state[code_state->n_state - 1]; \
        exc_stack = exc_stack_of(code_state);                \
        consts = &code_state->fun_bc->context->constants;    \
        ip = code_state->ip;                                 \
        sp = code_state->sp;                                 \
    } while (0)
    LOAD_FRAME();

#define PUSH(val) (*++sp = (val))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(val) (*sp = (val))
#if OM_VM_SWITCH_DISPATCH
#define DISPATCH()              \
    do {                        \
        code_state->ip = ip;    \
        op = *ip++;             \
        goto dispatch_switch;   \
    } while (0)
#else
#define DISPATCH()                \
    do {                          \
        code_state->ip = ip;      \
        op = *ip++;               \
        goto *dispatch_table[op]; \
    } while (0)
#endif
#define DISPATCH_WITH_PEND_EXC_CHECK() \
    do {                               \
        pending_check();               \
        DISPATCH();                    \
    } while (0)
#define DECODE_UINT() om_decode_uint(&ip)
#define DECODE_QSTR() static_cast<qstr>(consts->qstr_table[om_decode_uint(&ip)])
#define DECODE_JUMP_TARGET() jump_target(op, &ip)

    if (ctx->inject_exc != OM_NO_OBJ) {
        om_obj_t exc = ctx->inject_exc;
        ctx->inject_exc = OM_NO_OBJ;
        if (*ip == OM_BC_YIELD_FROM) {
            // The exception goes to the delegated iterator.
            delegated_exc = exc;
            code_state->ip = ip;
            op = *ip++;
            goto op_YIELD_FROM;
        }
        nlr_raise(om_make_raise_obj(exc));
    }
    DISPATCH();

#if OM_VM_SWITCH_DISPATCH
    dispatch_switch:
        switch (op) {
#include "gen/vm_dispatch_switch.h"
            default:
                goto op_invalid;
        }
#endif

    op_invalid:
        nlr_raise(om_obj_new_exception_msg(&om_type_NotImplementedError, OM_ERROR_TEXT("opcode")));

    op_LOAD_CONST_FALSE:
        PUSH(OM_FALSE);
        DISPATCH();
    op_LOAD_CONST_NONE:
        PUSH(OM_NONE);
        DISPATCH();
    op_LOAD_CONST_TRUE:
        PUSH(OM_TRUE);
        DISPATCH();
    op_LOAD_CONST_SMALL_INT:
        PUSH(om_obj_new_small_int(om_decode_int(&ip)));
        DISPATCH();
    op_LOAD_CONST_SMALL_INT_MULTI:
        PUSH(om_obj_new_small_int(static_cast<om_int_t>(op) - 0x80));
        DISPATCH();
    op_LOAD_CONST_STRING:
        PUSH(om_obj_new_qstr(DECODE_QSTR()));
        DISPATCH();
    op_LOAD_CONST_OBJ:
        PUSH(consts->obj_table[DECODE_UINT()]);
        DISPATCH();
    op_LOAD_NULL:
        PUSH(OM_NO_OBJ);
        DISPATCH();

    op_LOAD_FAST_MULTI: {
        om_obj_t v = fastn[-static_cast<int>(op - OM_BC_LOAD_FAST_MULTI)];
        if (OM_UNLIKELY(v == OM_NO_OBJ)) {
            unbound_local();
        }
        PUSH(v);
        DISPATCH();
    }
    op_LOAD_FAST_N: {
        om_obj_t v = fastn[-static_cast<int>(DECODE_UINT())];
        if (OM_UNLIKELY(v == OM_NO_OBJ)) {
            unbound_local();
        }
        PUSH(v);
        DISPATCH();
    }
    op_STORE_FAST_MULTI:
        fastn[-static_cast<int>(op - OM_BC_STORE_FAST_MULTI)] = POP();
        DISPATCH();
    op_STORE_FAST_N:
        fastn[-static_cast<int>(DECODE_UINT())] = POP();
        DISPATCH();
    op_DELETE_FAST: {
        om_obj_t *slot = &fastn[-static_cast<int>(DECODE_UINT())];
        if (*slot == OM_NO_OBJ) {
            unbound_local();
        }
        *slot = OM_NO_OBJ;
        DISPATCH();
    }
    op_LOAD_DEREF: {
        om_obj_t v = om_obj_to_ptr<om_obj_cell_t>(fastn[-static_cast<int>(DECODE_UINT())])->obj;
        if (v == OM_NO_OBJ) {
            unbound_local();
        }
        PUSH(v);
        DISPATCH();
    }
    op_STORE_DEREF:
        om_obj_to_ptr<om_obj_cell_t>(fastn[-static_cast<int>(DECODE_UINT())])->obj = POP();
        DISPATCH();
    op_DELETE_DEREF: {
        auto *cell = om_obj_to_ptr<om_obj_cell_t>(fastn[-static_cast<int>(DECODE_UINT())]);
        if (cell->obj == OM_NO_OBJ) {
            unbound_local();
        }
        cell->obj = OM_NO_OBJ;
        DISPATCH();
    }

    op_LOAD_NAME: {
        qstr q = DECODE_QSTR();
        if (OM_STATE_THREAD(dict_locals) == OM_STATE_THREAD(dict_globals)) {
            PUSH(load_global_cached(code_state->ip, q));
        } else {
            PUSH(om_load_name(q));
        }
        DISPATCH();
    }
    op_LOAD_GLOBAL:
        PUSH(load_global_cached(code_state->ip, DECODE_QSTR()));
        DISPATCH();
    op_STORE_NAME: {
        qstr q = DECODE_QSTR();
        om_map_elem_t *elem = cached_lookup(code_state->ip, &OM_STATE_THREAD(dict_locals)->map, om_obj_new_qstr(q));
        if (elem != nullptr) {
            elem->value = POP();
        } else {
            om_store_name(q, POP());
        }
        DISPATCH();
    }
    op_STORE_GLOBAL: {
        qstr q = DECODE_QSTR();
        om_map_elem_t *elem = cached_lookup(code_state->ip, &OM_STATE_THREAD(dict_globals)->map, om_obj_new_qstr(q));
        if (elem != nullptr) {
            elem->value = POP();
        } else {
            om_store_global(q, POP());
        }
        DISPATCH();
    }
    op_DELETE_NAME:
        om_delete_name(DECODE_QSTR());
        DISPATCH();
    op_DELETE_GLOBAL:
        om_delete_global(DECODE_QSTR());
        DISPATCH();

    op_LOAD_ATTR: {
        qstr q = DECODE_QSTR();
        // An instance's own member comes first in every attribute lookup.
        if (om_map_elem_t *elem = instance_member(code_state->ip, TOP(), q)) {
            SET_TOP(elem->value);
            DISPATCH();
        }
        SET_TOP(om_load_attr(TOP(), q));
        DISPATCH();
    }
    op_LOAD_METHOD: {
        qstr q = DECODE_QSTR();
        om_load_method(*sp, q, sp);
        sp++;
        DISPATCH();
    }
    op_LOAD_SUPER_METHOD: {
        qstr q = DECODE_QSTR();
        sp -= 1;
        om_load_super_method(q, sp - 1);
        DISPATCH();
    }
    op_STORE_ATTR: {
        qstr q = DECODE_QSTR();
        // Replacing an existing member of an instance whose class has no
        // properties or descriptors is a plain store into its members. (A
        // null value is a deletion, which goes the full way.)
        om_map_elem_t *elem = nullptr;
        if (sp[-1] != OM_NO_OBJ && om_obj_is_obj(sp[0]) &&
            !(om_obj_get_type(sp[0])->flags & OM_TYPE_FLAG_HAS_ACCESSORS)) {
            elem = instance_member(code_state->ip, sp[0], q);
        }
        if (elem != nullptr) {
            elem->value = sp[-1];
        } else {
            om_store_attr(sp[0], q, sp[-1]);
        }
        sp -= 2;
        DISPATCH();
    }
    op_LOAD_SUBSCR: {
        om_obj_t index = POP();
        om_obj_t *slot = sequence_slot(TOP(), index, true);
        SET_TOP(slot != nullptr ? *slot : om_obj_subscr(TOP(), index, OM_MARKER_OBJ));
        DISPATCH();
    }
    op_STORE_SUBSCR: {
        om_obj_t *slot = sequence_slot(sp[-1], sp[0], false);
        if (slot != nullptr) {
            *slot = sp[-2];
        } else {
            om_obj_subscr(sp[-1], sp[0], sp[-2]);
        }
        sp -= 3;
        DISPATCH();
    }
    op_LOAD_BUILD_CLASS:
        PUSH(om_load_build_class());
        DISPATCH();

    op_DUP_TOP: {
        om_obj_t top = TOP();
        PUSH(top);
        DISPATCH();
    }
    op_DUP_TOP_TWO:
        sp += 2;
        sp[0] = sp[-2];
        sp[-1] = sp[-3];
        DISPATCH();
    op_POP_TOP:
        sp -= 1;
        DISPATCH();
    op_ROT_TWO: {
        om_obj_t top = sp[0];
        sp[0] = sp[-1];
        sp[-1] = top;
        DISPATCH();
    }
    op_ROT_THREE: {
        om_obj_t top = sp[0];
        sp[0] = sp[-1];
        sp[-1] = sp[-2];
        sp[-2] = top;
        DISPATCH();
    }

    op_BUILD_TUPLE: {
        size_t n = DECODE_UINT();
        sp = sp - static_cast<ptrdiff_t>(n) + 1;
        SET_TOP(om_obj_new_tuple(n, sp));
        DISPATCH();
    }
    op_BUILD_LIST: {
        size_t n = DECODE_UINT();
        sp = sp - static_cast<ptrdiff_t>(n) + 1;
        SET_TOP(om_obj_new_list(n, sp));
        DISPATCH();
    }
    op_BUILD_MAP:
        PUSH(om_obj_new_dict(DECODE_UINT()));
        DISPATCH();
    op_STORE_MAP: {
        om_obj_t key = sp[0];
        om_obj_t value = sp[-1];
        sp -= 2;
        if (!om_obj_is_dict_or_ordereddict(TOP())) {
            om_raise_TypeError(nullptr);
        }
        om_obj_dict_store(TOP(), key, value);
        DISPATCH();
    }
    op_BUILD_SET: {
        size_t n = DECODE_UINT();
        sp = sp - static_cast<ptrdiff_t>(n) + 1;
        SET_TOP(om_obj_new_set(n, sp));
        DISPATCH();
    }
    op_BUILD_SLICE: {
        size_t n = DECODE_UINT();
        // A slice subscript of a byte array is done at once with the slice
        // kept on the native stack; the subscript opcode is then skipped.
        if (*ip == OM_BC_LOAD_SUBSCR || *ip == OM_BC_STORE_SUBSCR) {
            om_obj_t obj = sp[-static_cast<int>(n)];
            if (om_obj_is_obj(obj) && (om_obj_get_type(obj)->flags & OM_TYPE_FLAG_STACK_SLICE)) {
                om_obj_t step = n == 3 ? sp[0] : OM_NONE;
                om_obj_t stop = sp[static_cast<int>(n) == 3 ? -1 : 0];
                om_obj_t start = sp[static_cast<int>(n) == 3 ? -2 : -1];
                bool load = *ip == OM_BC_LOAD_SUBSCR;
                code_state->ip = ip++;  // errors belong to the subscript
                if (load) {
                    sp -= n;
                    SET_TOP(om_subscr_with_stack_slice(obj, start, stop, step, OM_MARKER_OBJ));
                } else {
                    om_subscr_with_stack_slice(obj, start, stop, step, sp[-static_cast<int>(n) - 1]);
                    sp -= n + 2;
                }
                DISPATCH();
            }
        }
        om_obj_t step = n == 3 ? POP() : OM_NONE;
        om_obj_t stop = POP();
        SET_TOP(om_obj_new_slice(TOP(), stop, step));
        DISPATCH();
    }
    op_STORE_COMP: {
        size_t x = DECODE_UINT();
        om_obj_t container = sp[-static_cast<int>(x >> 2)];
        switch (x & 3) {
            case OM_BC_STORE_COMP_LIST:
                om_obj_list_append(container, sp[0]);
                sp--;
                break;
            case OM_BC_STORE_COMP_DICT:
                om_obj_dict_store(container, sp[0], sp[-1]);
                sp -= 2;
                break;
            default:
                om_obj_set_store(container, sp[0]);
                sp--;
                break;
        }
        DISPATCH();
    }
    op_UNPACK_SEQUENCE: {
        size_t n = DECODE_UINT();
        om_unpack_sequence(sp[0], n, sp);
        sp += n - 1;
        DISPATCH();
    }
    op_UNPACK_EX: {
        size_t n = DECODE_UINT();
        om_unpack_ex(sp[0], n, sp);
        sp += (n & 0xff) + ((n >> 8) & 0xff);
        DISPATCH();
    }

    op_MAKE_FUNCTION:
        PUSH(om_make_function_from_proto_fun(code_state->fun_bc->child_table[DECODE_UINT()],
        code_state->fun_bc->context, nullptr));
        DISPATCH();
    op_MAKE_FUNCTION_DEFARGS: {
        om_raw_code_t *rc = code_state->fun_bc->child_table[DECODE_UINT()];
        sp--;
        SET_TOP(om_make_function_from_proto_fun(rc, code_state->fun_bc->context, sp));
        DISPATCH();
    }
    op_MAKE_CLOSURE: {
        om_raw_code_t *rc = code_state->fun_bc->child_table[DECODE_UINT()];
        size_t n_closed = *ip++;
        sp -= n_closed - 1;
        SET_TOP(om_make_closure_from_proto_fun(rc, code_state->fun_bc->context, n_closed, sp));
        DISPATCH();
    }
    op_MAKE_CLOSURE_DEFARGS: {
        om_raw_code_t *rc = code_state->fun_bc->child_table[DECODE_UINT()];
        size_t n_closed = *ip++;
        sp -= 2 + n_closed - 1;
        SET_TOP(om_make_closure_from_proto_fun(rc, code_state->fun_bc->context, 0x100 | n_closed, sp));
        DISPATCH();
    }

    op_CALL_FUNCTION: {
        size_t x = DECODE_UINT();
        size_t n_pos = x & 0xff;
        size_t n_kw = x >> 8;
        sp -= n_pos + 2 * n_kw;
        callee = frame_for_call(*sp, n_pos, n_kw, sp + 1);
        if (callee != nullptr) {
            goto enter_callee;
        }
        SET_TOP(om_call_function_n_kw(*sp, n_pos, n_kw, sp + 1));
        DISPATCH();
    }
    op_CALL_FUNCTION_VAR_KW: {
        size_t x = DECODE_UINT();
        size_t n_pos = x & 0xff;
        size_t n_kw = x >> 8;
        sp -= n_pos + 2 * n_kw + 1;
        SET_TOP(om_call_method_n_kw_var(false, x, sp));
        DISPATCH();
    }
    op_CALL_METHOD: {
        size_t x = DECODE_UINT();
        size_t n_pos = x & 0xff;
        size_t n_kw = x >> 8;
        sp -= n_pos + 2 * n_kw + 1;
        callee = sp[1] == OM_NO_OBJ ? frame_for_call(sp[0], n_pos, n_kw, sp + 2)
        : frame_for_call(sp[0], n_pos + 1, n_kw, sp + 1);
        if (callee != nullptr) {
            goto enter_callee;
        }
        SET_TOP(om_call_method_n_kw(n_pos, n_kw, sp));
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    enter_callee:
        // The caller waits with its ip on the call and its sp on the slot
        // that takes the result.
        code_state->sp = sp;
        code_state->exc_sp_idx = static_cast<uint16_t>(ctx->exc_sp - exc_stack + 1);
        callee->prev_state = code_state;
        callee->old_globals = OM_STATE_THREAD(dict_globals);
        OM_STATE_THREAD(dict_globals) = callee->fun_bc->context->module.globals;
        code_state = callee;
        ctx->current = callee;
        LOAD_FRAME();
        ctx->exc_sp = exc_stack - 1;
        DISPATCH();
    op_CALL_METHOD_VAR_KW: {
        size_t x = DECODE_UINT();
        size_t n_pos = x & 0xff;
        size_t n_kw = x >> 8;
        sp -= n_pos + 2 * n_kw + 2;
        SET_TOP(om_call_method_n_kw_var(true, x, sp));
        DISPATCH();
    }

    op_JUMP: {
        const uint8_t *target = DECODE_JUMP_TARGET();
        ip = target;
        DISPATCH_WITH_PEND_EXC_CHECK();
    }
    op_POP_JUMP_IF_TRUE: {
        const uint8_t *target = DECODE_JUMP_TARGET();
        if (om_obj_is_true(POP())) {
            ip = target;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }
    op_POP_JUMP_IF_FALSE: {
        const uint8_t *target = DECODE_JUMP_TARGET();
        if (!om_obj_is_true(POP())) {
            ip = target;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }
    op_JUMP_IF_TRUE_OR_POP: {
        const uint8_t *target = DECODE_JUMP_TARGET();
        if (om_obj_is_true(TOP())) {
            ip = target;
        } else {
            sp--;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }
    op_JUMP_IF_FALSE_OR_POP: {
        const uint8_t *target = DECODE_JUMP_TARGET();
        if (!om_obj_is_true(TOP())) {
            ip = target;
        } else {
            sp--;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    op_SETUP_WITH: {
        const uint8_t *handler = DECODE_JUMP_TARGET();
        om_obj_t manager = TOP();
        om_load_method(manager, OM_QSTR___exit__, sp);
        om_obj_t enter[2];
        om_load_method(manager, OM_QSTR___enter__, enter);
        om_obj_t result = om_call_method_n_kw(0, 0, enter);
        sp++;
        ctx->exc_sp = ctx->exc_sp + 1;
        ctx->exc_sp->handler = handler;
        ctx->exc_sp->val_sp = reinterpret_cast<om_obj_t *>(reinterpret_cast<uintptr_t>(sp) | EXC_FINALLY_FLAG);
        ctx->exc_sp->prev_exc = OM_NO_OBJ;
        PUSH(result);
        DISPATCH();
    }
    op_SETUP_EXCEPT:
    op_SETUP_FINALLY: {
        const uint8_t *handler = DECODE_JUMP_TARGET();
        ctx->exc_sp = ctx->exc_sp + 1;
        ctx->exc_sp->handler = handler;
        ctx->exc_sp->val_sp = reinterpret_cast<om_obj_t *>(reinterpret_cast<uintptr_t>(sp) |
        (op == OM_BC_SETUP_FINALLY ? EXC_FINALLY_FLAG : 0));
        ctx->exc_sp->prev_exc = OM_NO_OBJ;
        DISPATCH();
    }
    op_WITH_CLEANUP: {
        om_obj_t x = TOP();
        if (x == OM_NONE) {
            om_obj_t args[5] = {sp[-2], sp[-1], OM_NONE, OM_NONE, OM_NONE};
            om_call_method_n_kw(3, 0, args);
            sp -= 2;
            SET_TOP(OM_NONE);
        } else if (om_obj_is_small_int(x)) {
            // [exit method, exit self, payload, marker] becomes [payload, marker]
            om_obj_t args[5] = {sp[-3], sp[-2], OM_NONE, OM_NONE, OM_NONE};
            om_call_method_n_kw(3, 0, args);
            sp[-3] = sp[-1];
            sp[-2] = sp[0];
            sp -= 2;
        } else {
            om_obj_t args[5] = {sp[-2], sp[-1], om_obj_from_ptr(om_obj_get_type(x)), x, OM_NONE};
            om_obj_t swallow = om_call_method_n_kw(3, 0, args);
            sp -= 2;
            SET_TOP(om_obj_is_true(swallow) ? OM_NONE : x);
        }
        DISPATCH();
    }

    op_UNWIND_JUMP:
        PUSH(om_obj_from_ptr(DECODE_JUMP_TARGET()));
        PUSH(om_obj_from_word(*ip++));
    unwind_jump: {
        uintptr_t unum = om_obj_word(POP());
        while ((unum & OM_BC_UNWIND_DEPTH_MASK) > 0) {
            unum -= 1;
            om_assert(ctx->exc_sp >= exc_stack);
            if (is_finally(ctx->exc_sp)) {
                if (ctx->exc_sp->handler > code_state->ip) {
                    // Run the finally block, which comes back here through the marker.
                    PUSH(om_obj_new_small_int(static_cast<om_int_t>(unum)));
                    ip = ctx->exc_sp->handler;
                    DISPATCH();
                }
                // The finally block that is running: drop the marker it was
                // entered with (and a jump's payload), keep the top item.
                if (om_obj_is_small_int(sp[-1])) {
                    sp[-2] = sp[0];
                    sp -= 2;
                } else {
                    sp[-1] = sp[0];
                    sp -= 1;
                }
            }
            ctx->exc_sp = ctx->exc_sp - 1;
        }
        ip = static_cast<const uint8_t *>(POP());
        if (unum != 0) {
            sp -= ITER_BUF_NSLOTS;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    op_END_FINALLY: {
        om_assert(ctx->exc_sp >= exc_stack);
        ctx->exc_sp = ctx->exc_sp - 1;
        om_obj_t top = TOP();
        if (top == OM_NONE) {
            sp--;
            DISPATCH();
        }
        if (om_obj_is_small_int(top)) {
            om_int_t cause = om_obj_small_int_value(POP());
            if (cause < 0) {
                goto unwind_return;
            }
            PUSH(om_obj_from_word(static_cast<uintptr_t>(cause)));
            goto unwind_jump;
        }
        om_assert(om_obj_is_exception_instance(top));
        nlr_raise(top);
    }

    op_POP_EXCEPT_JUMP: {
        const uint8_t *target = DECODE_JUMP_TARGET();
        om_assert(ctx->exc_sp >= exc_stack);
        ctx->exc_sp = ctx->exc_sp - 1;
        ip = target;
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    op_GET_ITER:
        SET_TOP(om_getiter(TOP(), nullptr));
        DISPATCH();
    op_GET_ITER_STACK: {
        om_obj_t obj = TOP();
        auto *iter_buf = reinterpret_cast<om_obj_iter_buf_t *>(sp);
        sp += ITER_BUF_NSLOTS - 1;
        om_obj_t it = om_getiter(obj, iter_buf);
        if (it != om_obj_from_ptr(iter_buf)) {
            sp[-3] = OM_NO_OBJ;
            sp[-2] = it;
        }
        DISPATCH();
    }
    op_FOR_ITER: {
        const uint8_t *exit = DECODE_JUMP_TARGET();
        code_state->sp = sp;
        om_obj_t it = sp[-3] == OM_NO_OBJ ? sp[-2] : om_obj_from_ptr(&sp[-3]);
        om_obj_t value = om_iternext_allow_raise(it);
        if (value == OM_NO_OBJ) {
            sp -= ITER_BUF_NSLOTS;
            ip = exit;
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        PUSH(value);
        DISPATCH();
    }

    op_UNARY_OP_MULTI:
        SET_TOP(om_unary_op(static_cast<om_unary_op_t>(op - OM_BC_UNARY_OP_MULTI), TOP()));
        DISPATCH();
    op_BINARY_OP_MULTI: {
        om_binary_op_t bop = static_cast<om_binary_op_t>(op - OM_BC_BINARY_OP_MULTI);
        om_obj_t rhs = POP();
        om_obj_t lhs = TOP();
        om_obj_t result = binary_fast_op(bop, lhs, rhs);
        if (result == OM_NO_OBJ) {
            result = om_binary_op(bop, lhs, rhs);
        }
        SET_TOP(result);
        DISPATCH();
    }

    op_RETURN_VALUE:
    unwind_return:
        // The return value is at the top; finally blocks on the way out run first.
        while (ctx->exc_sp >= exc_stack) {
            if (is_finally(ctx->exc_sp)) {
                if (ctx->exc_sp->handler > code_state->ip) {
                    om_obj_t ret = TOP();
                    sp = val_sp_of(ctx->exc_sp);
                    PUSH(ret);
                    PUSH(om_obj_new_small_int(-1));
                    ip = ctx->exc_sp->handler;
                    DISPATCH();
                }
                if (om_obj_is_small_int(sp[-1])) {
                    sp[-2] = sp[0];
                    sp -= 2;
                } else {
                    sp[-1] = sp[0];
                    sp -= 1;
                }
            }
            ctx->exc_sp = ctx->exc_sp - 1;
        }
        if (code_state != ctx->entry_state) {
            // Back to the caller in this loop, past its call instruction.
            om_obj_t ret = TOP();
            OM_STATE_THREAD(dict_globals) = code_state->old_globals;
            om_code_state_t *caller = code_state->prev_state;
            om_pystack_free(code_state);
            code_state = caller;
            ctx->current = caller;
            LOAD_FRAME();
            ctx->exc_sp = exc_stack + code_state->exc_sp_idx - 1;
            op = *ip++;
            om_decode_uint(&ip);
            SET_TOP(ret);
            background_callback_run_all();
            if (op == OM_BC_CALL_METHOD) {
                DISPATCH_WITH_PEND_EXC_CHECK();
            }
            DISPATCH();
        }
        code_state->sp = sp;
        code_state->exc_sp_idx = 0;
        background_callback_run_all();
        return OM_VM_RETURN_NORMAL;

    op_RAISE_LAST: {
        om_obj_t exc = handled_exception(ctx->exc_sp, exc_stack);
        if (exc == OM_NO_OBJ) {
            exc = om_obj_new_exception_msg(&om_type_RuntimeError, OM_ERROR_TEXT("no active exception to reraise"));
        }
        nlr_raise(exc);
    }
    op_RAISE_OBJ: {
        om_obj_t exc = om_make_raise_obj(TOP());
        set_context(exc, handled_exception(ctx->exc_sp, exc_stack));
        nlr_raise(exc);
    }
    op_RAISE_FROM: {
        om_obj_t cause = POP();
        om_obj_t exc = om_make_raise_obj(TOP());
        set_context(exc, handled_exception(ctx->exc_sp, exc_stack));
        // As storing __cause__: an exception class is instantiated, None
        // clears it, and either way the context is no longer shown.
        if (cause != OM_NONE) {
            if (om_obj_is_exception_type(cause)) {
                cause = om_call_function_n_kw(cause, 0, 0, nullptr);
            }
            if (!om_obj_is_exception_instance(cause)) {
                om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                OM_QSTR___cause__, OM_QSTR_BaseException, OM_QSTR_None,
                om_obj_get_type_qstr(cause));
            }
        }
        om_obj_exception_t *native = om_obj_exception_get_native(exc);
        native->cause = cause == OM_NONE ? OM_NO_OBJ : cause;
        native->suppress_context = true;
        nlr_raise(exc);
    }

    op_YIELD_VALUE:
        code_state->ip = ip;
        code_state->sp = sp;
        code_state->exc_sp_idx = static_cast<uint16_t>(ctx->exc_sp - exc_stack + 1);
        return OM_VM_RETURN_YIELD;

    op_YIELD_FROM: {
        om_obj_t send_value = POP();
        om_obj_t ret_value;
        om_obj_t throw_value = delegated_exc;
        delegated_exc = OM_NO_OBJ;
        code_state->sp = sp;  // a StopIteration arriving here needs the stack top
        om_vm_return_kind_t kind = om_resume(TOP(), throw_value != OM_NO_OBJ ? OM_NO_OBJ : send_value,
        throw_value, &ret_value);
        if (kind == OM_VM_RETURN_YIELD) {
            // Leave ip on this YIELD_FROM so that the next resumption delegates again.
            code_state->ip = ip - 1;
            PUSH(ret_value);
            code_state->sp = sp;
            code_state->exc_sp_idx = static_cast<uint16_t>(ctx->exc_sp - exc_stack + 1);
            return OM_VM_RETURN_YIELD;
        }
        if (kind == OM_VM_RETURN_NORMAL) {
            SET_TOP(ret_value);
            if (throw_value != OM_NO_OBJ && om_obj_exception_match(throw_value, &om_type_GeneratorExit)) {
                nlr_raise(throw_value);
            }
            DISPATCH();
        }
        nlr_raise(ret_value);
    }

    op_IMPORT_NAME: {
        qstr q = DECODE_QSTR();
        om_obj_t fromlist = POP();
        SET_TOP(om_import_name(q, fromlist, TOP()));
        DISPATCH();
    }
    op_IMPORT_FROM: {
        qstr q = DECODE_QSTR();
        om_obj_t value = om_import_from(TOP(), q);
        PUSH(value);
        DISPATCH();
    }
    op_IMPORT_STAR:
        om_import_all(POP());
        DISPATCH();

#undef PUSH
#undef POP
#undef TOP
#undef SET_TOP
#undef DISPATCH
#undef DISPATCH_WITH_PEND_EXC_CHECK
#undef DECODE_UINT
#undef DECODE_QSTR
#undef DECODE_JUMP_TARGET
#undef LOAD_FRAME
}

}  // namespace

om_vm_return_kind_t om_execute_bytecode(om_code_state_t *entry_state, om_obj_t inject_exc_in) {
    vm_ctx_t ctx;
    ctx.entry_state = entry_state;
    ctx.current = entry_state;
    ctx.exc_sp = exc_stack_of(entry_state) + entry_state->exc_sp_idx - 1;
    ctx.inject_exc = inject_exc_in;
    uint8_t *const entry_pystack = OM_STATE_THREAD(pystack_cur);
    nlr_buf_t nlr;

outer_dispatch_loop:
    if (nlr_push(&nlr) == 0) {
        om_vm_return_kind_t kind = run_frames(&ctx);
        nlr_pop();
        return kind;
    }

    // An exception arrived: from a raise, or a jump from anything below. The
    // jump put the Python stack back to where this region began; the frames
    // above that which are still running get their space back.
    om_obj_t exc = static_cast<om_obj_t>(nlr.ret_val);
    om_code_state_t *code_state = ctx.current;
    OM_STATE_THREAD(pystack_cur) = code_state == entry_state ? entry_pystack : frame_end(code_state);
find_handler:
    om_exc_stack_t *exc_stack = exc_stack_of(code_state);
    const om_module_constants_t *consts = &code_state->fun_bc->context->constants;
    const uint8_t *ip = code_state->ip;
    uint8_t op = *ip;
    if ((op == OM_BC_FOR_ITER || op == OM_BC_YIELD_FROM) && om_obj_exception_match(exc, &om_type_StopIteration)) {
        if (op == OM_BC_FOR_ITER) {
            // The loop ends; the four iterator slots go.
            const uint8_t *operand = ip + 1;
            code_state->ip = jump_target(op, &operand);
            code_state->sp -= ITER_BUF_NSLOTS;
        } else {
            // The delegation returns the exception's value.
            *code_state->sp = om_obj_exception_get_value(exc);
            code_state->ip = ip + 1;
        }
        goto outer_dispatch_loop;
    }
    if (op != OM_BC_END_FINALLY && op != OM_BC_RAISE_LAST) {
        qstr block_name;
        size_t line = line_of(code_state->fun_bc, ip, &block_name);
        om_obj_exception_add_traceback(exc, consts->qstr_table[0], line, block_name);
    }
    // An error raised while a handler of this frame runs (natively or by a
    // callee) carries the exception being handled as its context.
    if (ctx.exc_sp >= exc_stack && ctx.exc_sp->handler <= ip && om_obj_is_exception_instance(exc) &&
        om_obj_exception_get_native(exc)->context == OM_NO_OBJ) {
        set_context(exc, handled_exception(ctx.exc_sp, exc_stack));
    }
    while (ctx.exc_sp >= exc_stack && ctx.exc_sp->handler <= ip) {
        ctx.exc_sp = ctx.exc_sp - 1;
    }
    if (ctx.exc_sp < exc_stack) {
        if (code_state != entry_state) {
            // Not handled in this frame: it ends, and its caller, whose ip is
            // on the call, looks for a handler in turn.
            OM_STATE_THREAD(dict_globals) = code_state->old_globals;
            om_code_state_t *caller = code_state->prev_state;
            om_pystack_free(code_state);
            code_state = caller;
            ctx.current = caller;
            ctx.exc_sp = exc_stack_of(caller) + caller->exc_sp_idx - 1;
            goto find_handler;
        }
        code_state->state[0] = exc;
        code_state->ip = nullptr;
        return OM_VM_RETURN_EXCEPTION;
    }
    om_obj_t *sp = val_sp_of(ctx.exc_sp);
    code_state->ip = ctx.exc_sp->handler;
    ctx.exc_sp->prev_exc = exc;
    set_context(exc, handled_exception(ctx.exc_sp - 1, exc_stack));
    *++sp = exc;
    code_state->sp = sp;
    goto outer_dispatch_loop;
}
