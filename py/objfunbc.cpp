// py/objfunbc.cpp: bytecode functions and closures: creation, calls, and the
// binding of positional, default, keyword, keyword-only, *args and **kwargs
// arguments into a fresh frame on the Python stack.
#include <cstring>

#include "py/bc.h"
#include "py/misc.h"
#include "py/objgenerator.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vm.h"

// ---- Creation ---------------------------------------------------------------------

om_obj_t om_obj_new_fun_bc(const om_obj_t *def_args, const uint8_t *code, const om_module_context_t *context,
                           om_raw_code_t *const *child_table) {
    // def_args is null or a pair: the tuple of positional defaults, then the dict of keyword-only
    // defaults, either of which may be OM_NO_OBJ. For f(a, b=1, c=2, *, d=3), n_def_args is 2 and
    // n_extra is 3.
    size_t n_def_args = 0;
    size_t n_extra = 0;
    om_obj_tuple_t *pos_defaults = nullptr;
    if (def_args != nullptr && def_args[0] != OM_NO_OBJ) {
        pos_defaults = om_obj_to_ptr<om_obj_tuple_t>(def_args[0]);
        n_def_args = pos_defaults->len;
        n_extra = n_def_args;
    }
    if (def_args != nullptr && def_args[1] != OM_NO_OBJ) {
        n_extra += 1;
    }
    auto *o = static_cast<om_obj_fun_bc_t *>(
        om_obj_malloc_helper(sizeof(om_obj_fun_bc_t) + n_extra * sizeof(om_obj_t), &om_type_fun_bc));
    o->bytecode = code;
    o->context = context;
    o->child_table = child_table;
    if (pos_defaults != nullptr) {
        memcpy(o->extra_args, pos_defaults->items, n_def_args * sizeof(om_obj_t));
    }
    if (def_args != nullptr && def_args[1] != OM_NO_OBJ) {
        // The dict goes right after the positional defaults; om_setup_code_state_closed reads it
        // back at extra_args[n_def], so both places must agree on this layout.
        o->extra_args[n_def_args] = def_args[1];
    }
    return o;
}

qstr om_obj_fun_get_name(om_const_obj_t fun_in) {
    auto *fun = om_obj_to_ptr<om_obj_fun_bc_t>(fun_in);
    om_bc_prelude_t prelude;
    // The name is not stored in the object: the prelude gives an index into the module's qstr
    // table, so the code and its context must belong together.
    om_bc_prelude_decode(fun->bytecode, &prelude);
    return fun->context->constants.qstr_table[prelude.block_name_idx];
}

// ---- Argument binding -----------------------------------------------------------------

OM_NORETURN static void wrong_positional_count(size_t expected, size_t given) {
    om_raise_TypeError_varg(OM_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                            static_cast<int>(expected), static_cast<int>(given));
}

void om_setup_code_state(om_code_state_t *code_state, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_setup_code_state_closed(code_state, 0, n_args, n_kw, args);
}

// n_closed leading positional arguments are a closure's cells: the messages
// count only the caller's arguments, and keywords never name a cell.
void om_setup_code_state_closed(om_code_state_t *code_state, size_t n_closed, size_t n_args, size_t n_kw,
                                const om_obj_t *args) {
    // The caller must have set fun_bc and n_state and allocated the frame for that size;
    // everything else used here is filled in below.
    om_obj_fun_bc_t *self = code_state->fun_bc;
    om_bc_prelude_t prelude;
    om_bc_prelude_decode(self->bytecode, &prelude);
    const om_bc_signature_t &sig = prelude.sig;
    size_t n_state = code_state->n_state;
    size_t n_pos = sig.n_pos_args;
    size_t n_kwonly = sig.n_kwonly_args;
    size_t n_def = sig.n_def_pos_args;
    unsigned flags = sig.scope_flags;

    // sp points at the top value, so an empty stack starts one word below state[0].
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    // Locals grow down from the top of state while the value stack grows up from the bottom. With
    // n_state = 6, local 0 is state[5] and local 2 is state[3].
    om_obj_t *fastn = &code_state->state[n_state - 1];
    for (size_t i = 0; i < n_state; i++) {
        // OM_NO_OBJ marks a slot as unfilled; the duplicate, default and missing-argument checks
        // below all depend on it.
        code_state->state[i] = OM_NO_OBJ;
    }
    // Slots run positional, keyword-only, *args, **kwargs. For f(a, *r, k, **kw) that puts a in 0,
    // k in 1, r in 2 and kw in 3.
    size_t varargs_slot = n_pos + n_kwonly;
    size_t kwargs_slot = varargs_slot + ((flags & SCOPE_FLAG_VARARGS) ? 1 : 0);
    bool has_kw_defaults = (flags & SCOPE_FLAG_DEFKWARGS) != 0;

    if (n_args > n_pos) {
        if (!(flags & SCOPE_FLAG_VARARGS)) {
            wrong_positional_count(n_pos - n_closed, n_args - n_closed);
        }
        fastn[-static_cast<int>(varargs_slot)] = om_obj_new_tuple(n_args - n_pos, args + n_pos);
    } else {
        if (flags & SCOPE_FLAG_VARARGS) {
            fastn[-static_cast<int>(varargs_slot)] = OM_CONST_EMPTY_TUPLE;
        }
        // Defaults can be filled at once only when no keyword can follow. Otherwise they wait
        // until the keywords are bound, since a slot already holding its default would look like a
        // duplicate argument.
        if (n_kw == 0 && !has_kw_defaults) {
            if (n_args + n_def < n_pos) {
                // With too few arguments the expected count is the minimum, leaving out both
                // defaults and cells.
                wrong_positional_count(n_pos - n_def - n_closed, n_args - n_closed);
            }
            for (size_t i = n_args; i < n_pos; i++) {
                // extra_args covers just the last n_def parameters. With n_pos = 3, n_def = 2 and
                // n_args = 2, slot 2 takes extra_args[2 - 1], the second default.
                fastn[-static_cast<int>(i)] = self->extra_args[i - (n_pos - n_def)];
            }
        }
    }
    // Surplus arguments have already gone into the *args tuple, so the copy stops at n_pos and
    // cannot run into the keyword-only slots.
    size_t n_copy = n_args < n_pos ? n_args : n_pos;
    for (size_t i = 0; i < n_copy; i++) {
        fastn[-static_cast<int>(i)] = args[i];
    }

    // Keyword-only defaults bring a call here even without keywords, because they have to be
    // looked up by name.
    if (n_kw > 0 || has_kw_defaults) {
        om_obj_t dict = OM_NO_OBJ;
        if (flags & SCOPE_FLAG_VARKEYWORDS) {
            dict = om_obj_new_dict(n_kw);
            fastn[-static_cast<int>(kwargs_slot)] = dict;
        }
        const om_obj_t *kws = args + n_args;
        const qstr_short_t *qstr_table = self->context->constants.qstr_table;
        for (size_t k = 0; k < n_kw; k++) {
            om_obj_t name = kws[2 * k];
            om_obj_t value = kws[2 * k + 1];
            // Names are variable-length numbers that can only be read in sequence, so the search
            // restarts from the first name for each keyword.
            const uint8_t *arg_names = prelude.arg_names;
            size_t slot = SIZE_MAX;
            for (size_t j = 0; j < n_pos + n_kwonly; j++) {
                qstr arg_name = qstr_table[om_decode_uint(&arg_names)];
                // The name is decoded before this test even for cells, which keeps j and arg_names
                // in step. Names are compared as object words, without comparing text.
                if (j >= n_closed && om_obj_new_qstr(arg_name) == name) {
                    slot = j;
                    break;
                }
            }
            if (slot != SIZE_MAX) {
                // The slot was filled by a positional argument or an earlier keyword, as in f(1,
                // a=2) when a is the first parameter.
                if (fastn[-static_cast<int>(slot)] != OM_NO_OBJ) {
                    om_raise_TypeError_varg(OM_ERROR_TEXT("function got multiple values for argument '%q'"),
                                            om_obj_qstr_value(name));
                }
                fastn[-static_cast<int>(slot)] = value;
                continue;
            }
            // dict exists only when the function takes **kwargs; without it an unmatched name is
            // an error.
            if (dict == OM_NO_OBJ) {
                om_raise_TypeError_varg(OM_ERROR_TEXT("unexpected keyword argument '%q'"), om_obj_qstr_value(name));
            }
            om_map_elem_t *elem = om_map_lookup(om_obj_dict_get_map(dict), name, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            // The lookup adds a missing key with no value yet, so a value found here means the
            // same name was passed twice.
            if (elem->value != OM_NO_OBJ) {
                om_raise_TypeError_varg(OM_ERROR_TEXT("function got multiple values for argument '%q'"),
                                        om_obj_qstr_value(name));
            }
            elem->value = value;
        }
        // The last positional parameters take the defaults.
        for (size_t i = n_pos - n_def; i < n_pos; i++) {
            // Only slots left empty by both positional and keyword arguments take a default.
            if (fastn[-static_cast<int>(i)] == OM_NO_OBJ) {
                fastn[-static_cast<int>(i)] = self->extra_args[i - (n_pos - n_def)];
            }
        }
        for (size_t i = 0; i < n_pos; i++) {
            if (fastn[-static_cast<int>(i)] == OM_NO_OBJ) {
                // The number counts from 1 and skips the cells: slot 2 with n_closed = 1 is
                // reported as #2.
                om_raise_TypeError_varg(OM_ERROR_TEXT("function missing required positional argument #%d"),
                                        static_cast<int>(i + 1 - n_closed));
            }
        }
        // Keyword-only names follow the positional ones, and their variable length means the
        // earlier ones must be decoded just to get past them.
        const uint8_t *arg_names = prelude.arg_names;
        for (size_t j = 0; j < n_pos; j++) {
            om_decode_uint(&arg_names);
        }
        for (size_t i = n_pos; i < n_pos + n_kwonly; i++) {
            // Decoding comes before the filled-slot test so that skipping a parameter still
            // advances to the next name.
            qstr arg_name = qstr_table[om_decode_uint(&arg_names)];
            if (fastn[-static_cast<int>(i)] != OM_NO_OBJ) {
                continue;
            }
            om_map_elem_t *elem = nullptr;
            if (has_kw_defaults) {
                om_obj_t kw_defaults = self->extra_args[n_def];
                elem = om_map_lookup(om_obj_dict_get_map(kw_defaults), om_obj_new_qstr(arg_name), OM_MAP_LOOKUP);
            }
            // No default dict, or no entry for this name in it, makes the parameter a required
            // one.
            if (elem == nullptr) {
                om_raise_TypeError_varg(OM_ERROR_TEXT("function missing required keyword argument '%q'"), arg_name);
            }
            fastn[-static_cast<int>(i)] = elem->value;
        }
    } else {
        // With no keywords passed and no keyword-only defaults, such a parameter cannot have a
        // value.
        if (n_kwonly != 0) {
            om_raise_TypeError(OM_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (flags & SCOPE_FLAG_VARKEYWORDS) {
            // Each call gets its own dict, even an empty one, since the function may change it.
            fastn[-static_cast<int>(kwargs_slot)] = om_obj_new_dict(0);
        }
    }

    // Locals named in the cell list become cells holding their current values.
    for (const uint8_t *cell = prelude.line_info_top; cell < prelude.opcodes; cell++) {
        // Each byte of the list is a local's slot number. This must follow the binding so that a
        // parameter's cell starts with its argument; a local not yet assigned gets a cell holding
        // OM_NO_OBJ.
        om_obj_t *slot = &fastn[-static_cast<int>(*cell)];
        *slot = om_obj_new_cell(*slot);
    }
    code_state->ip = prelude.opcodes;
}

// ---- Calls ----------------------------------------------------------------------------

// The common call: a one-byte signature (at most 16 state words, one handler
// and three parameters, no flags, defaults or keyword-only parameters), one
// byte of sizes, and exactly the positional arguments. Null when the call is
// any other kind.
static om_code_state_t *push_simple_frame(om_obj_fun_bc_t *fun, size_t n_args, size_t n_kw, const om_obj_t *args) {
    // In the first byte, bits 0-1 are the parameter count, bit 2 the handler count and bits 3-6
    // the state size less one. For example 0x2A means two parameters, no handler and 5 + 1 = 6
    // state words.
    const uint8_t *data = fun->bytecode;
    uint8_t z = data[0];
    uint8_t sizes = data[1];
    // A wrong argument count also returns null, leaving the error to the general path. Nothing has
    // been allocated yet, so there is nothing to undo.
    if ((z & 0x80) != 0 || (sizes & 0x80) != 0 || n_kw != 0 || n_args != (z & 3u)) {
        return nullptr;
    }
    size_t n_state = ((z >> 3) & 0xf) + 1;
    size_t n_exc = (z >> 2) & 1;
    // The second byte holds the cell count in bit 0 and the info length above it: 0x0D gives 6
    // info bytes and one cell, so the cell byte is data[8] and the code starts at data[9].
    size_t n_info = (sizes >> 1) & 0x3f;
    size_t n_cell = sizes & 1;
    auto *code_state = static_cast<om_code_state_t *>(om_pystack_alloc(om_code_state_size(n_state, n_exc)));
    code_state->fun_bc = fun;
    code_state->n_state = static_cast<uint16_t>(n_state);
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    om_obj_t *fastn = &code_state->state[n_state - 1];
    for (size_t i = 0; i < n_args; i++) {
        fastn[-static_cast<int>(i)] = args[i];
    }
    // The remaining locals and the stack words are cleared, so each state word is written once
    // before any cell is made.
    for (size_t i = n_args; i < n_state; i++) {
        fastn[-static_cast<int>(i)] = OM_NO_OBJ;
    }
    const uint8_t *cells = data + 2 + n_info;
    if (n_cell != 0) {
        om_obj_t *slot = &fastn[-static_cast<int>(*cells)];
        *slot = om_obj_new_cell(*slot);
    }
    code_state->ip = cells + n_cell;
    return code_state;
}

om_code_state_t *om_fun_bc_push_frame(om_obj_fun_bc_t *fun, size_t n_closed, size_t n_args, size_t n_kw,
                                      const om_obj_t *args) {
    // n_closed is not needed here: cells are simply the leading positional arguments, and this
    // path matches no keywords and reports no counts.
    if (om_code_state_t *simple = push_simple_frame(fun, n_args, n_kw, args)) {
        return simple;
    }
    om_bc_signature_t sig;
    // The frame size must be known before allocation, so the signature is decoded on its own
    // first; the setup then decodes the full prelude.
    om_bc_decode_signature(fun->bytecode, &sig);
    auto *code_state = static_cast<om_code_state_t *>(om_pystack_alloc(om_code_state_size(sig.n_state, sig.n_exc_stack)));
    code_state->fun_bc = fun;
    code_state->n_state = static_cast<uint16_t>(sig.n_state);
    om_setup_code_state_closed(code_state, n_closed, n_args, n_kw, args);
    return code_state;
}

om_obj_t om_fun_bc_call_closed(om_obj_t self_in, size_t n_closed, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_cstack_check();
    auto *self = om_obj_to_ptr<om_obj_fun_bc_t>(self_in);
    om_code_state_t *code_state = om_fun_bc_push_frame(self, n_closed, n_args, n_kw, args);
    // The globals are switched only after the frame is bound, so an argument error raised while
    // binding leaves the caller's globals in place.
    code_state->old_globals = OM_STATE_THREAD(dict_globals);
    OM_STATE_THREAD(dict_globals) = self->context->module.globals;
    om_vm_return_kind_t kind = om_execute_bytecode(code_state, OM_NO_OBJ);
    OM_STATE_THREAD(dict_globals) = code_state->old_globals;
    // A normal result is on top of the stack, an exception in state[0]. Either must be read before
    // the frame is freed.
    om_obj_t result = kind == OM_VM_RETURN_NORMAL ? *code_state->sp : code_state->state[0];
    om_pystack_free(code_state);
    if (kind != OM_VM_RETURN_NORMAL) {
        om_assert(kind == OM_VM_RETURN_EXCEPTION);
        // The exception is raised again only now, because the jump out of this function would skip
        // restoring the globals and freeing the frame.
        nlr_raise(result);
    }
    return result;
}

static om_obj_t fun_bc_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    return om_fun_bc_call_closed(self_in, 0, n_args, n_kw, args);
}

static void fun_bc_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    om_printf(print, "<function %q at %p>", om_obj_fun_get_name(self_in), self_in);
}

static void fun_bc_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    // A load arrives with OM_NO_OBJ in dest[0]; an unknown name leaves it that way.
    if (dest[0] != OM_NO_OBJ) {
        return;  // nothing can be stored
    }
    auto *self = om_obj_to_ptr<om_obj_fun_bc_t>(self_in);
    if (attr == OM_QSTR___name__) {
        dest[0] = om_obj_new_qstr(om_obj_fun_get_name(self_in));
    } else if (attr == OM_QSTR___globals__) {
        dest[0] = self->context->module.globals;
    }
}

OM_DEFINE_TYPE(om_type_fun_bc, OM_QSTR_function, OM_TYPE_FLAG_METHOD_BINDS, om_slot_print(fun_bc_print),
               om_slot_attr(fun_bc_attr), om_slot_call(fun_bc_call));

// ---- Closures ---------------------------------------------------------------------------

om_obj_t om_obj_new_closure(om_obj_t fun, size_t n_closed, const om_obj_t *closed) {
    auto *o = static_cast<om_obj_closure_t *>(
        om_obj_malloc_helper(sizeof(om_obj_closure_t) + n_closed * sizeof(om_obj_t), &om_type_closure));
    o->fun = fun;
    o->n_closed = n_closed;
    // This copies references to the cells, not their contents, so the closure and the enclosing
    // function keep sharing the same variables.
    memcpy(o->closed, closed, n_closed * sizeof(om_obj_t));
    return o;
}

// Calls a bytecode or generator function whose first n_closed arguments are cells.
static om_obj_t call_with_cells(om_obj_t fun, size_t n_closed, size_t n_args, size_t n_kw, const om_obj_t *args) {
    if (om_obj_is_type(fun, &om_type_fun_bc)) {
        return om_fun_bc_call_closed(fun, n_closed, n_args, n_kw, args);
    }
    if (om_obj_is_type(fun, &om_type_gen_wrap) || om_obj_is_type(fun, &om_type_coro_wrap)) {
        return om_gen_wrap_call_closed(fun, n_closed, n_args, n_kw, args);
    }
    // Any other callable gets the cells as ordinary leading arguments and is not told how many
    // there are.
    return om_call_function_n_kw(fun, n_args, n_kw, args);
}

static om_obj_t closure_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    auto *self = om_obj_to_ptr<om_obj_closure_t>(self_in);
    // The cells come first, then the caller's arguments.
    size_t n_total = self->n_closed + n_args + 2 * n_kw;
    // A keyword takes two words, its name and its value: two cells, one positional argument and
    // one keyword make 2 + 1 + 2 = 5 and still fit the local buffer.
    if (n_total <= 5) {
        om_obj_t buf[5];
        memcpy(buf, self->closed, self->n_closed * sizeof(om_obj_t));
        memcpy(buf + self->n_closed, args, (n_args + 2 * n_kw) * sizeof(om_obj_t));
        // The positional count passed on includes the cells; n_closed lets the binding subtract
        // them again in its messages.
        return call_with_cells(self->fun, self->n_closed, self->n_closed + n_args, n_kw, buf);
    }
    om_obj_t *buf = m_new<om_obj_t>(n_total);
    memcpy(buf, self->closed, self->n_closed * sizeof(om_obj_t));
    memcpy(buf + self->n_closed, args, (n_args + 2 * n_kw) * sizeof(om_obj_t));
    om_obj_t result = call_with_cells(self->fun, self->n_closed, self->n_closed + n_args, n_kw, buf);
    m_free(buf);
    return result;
}

static void closure_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    // Attribute loads on a closure are those of its function.
    om_obj_t fun = om_obj_to_ptr<om_obj_closure_t>(self_in)->fun;
    om_attr_fun_t attr_fun = om_type_attr(om_obj_get_type(fun));
    if (attr_fun != nullptr) {
        // The handler receives the inner function, not the closure, because it casts its first
        // argument to its own type.
        attr_fun(fun, attr, dest);
    }
}

static void closure_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    auto *self = om_obj_to_ptr<om_obj_closure_t>(self_in);
    om_printf(print, "<closure %q at %p>", om_obj_fun_get_name(self->fun), self_in);
}

OM_DEFINE_TYPE(om_type_closure, OM_QSTR_closure, OM_TYPE_FLAG_METHOD_BINDS, om_slot_print(closure_print),
               om_slot_attr(closure_attr), om_slot_call(closure_call));
