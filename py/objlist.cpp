// py/objlist.cpp: list: growth and shrinkage of the storage, element and slice
// access, the operators, the methods, the in-place quicksort and sorted().
//
// Storage sizes follow fixed rules: append doubles; extending from a list or
// from a slice assignment allocates what is needed (plus 4 slots for extend);
// pop halves the storage once it is less than half used; clear goes back to
// 4 slots. Every slot from len to alloc holds OM_NO_OBJ.
//
// Code that runs Python (a key function, __eq__, __lt__) can change the list
// it was called for. Loops here therefore read len and items afresh after
// each such call, and the sort refuses to go on once the list has changed.
#include <algorithm>
#include <cstring>

#include "py/misc.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"

constexpr size_t LIST_MIN_ALLOC = 4;

static inline om_obj_list_t *as_list(om_obj_t o) { return om_obj_to_ptr<om_obj_list_t>(o); }

// Moves the storage to `alloc` slots and clears every slot past len.
static void list_resize(om_obj_list_t *self, size_t alloc) {
    self->items = m_renew(self->items, alloc);
    if (alloc > self->len) {
        memset(self->items + self->len, 0, (alloc - self->len) * sizeof(om_obj_t));
    }
    self->alloc = alloc;
}

// ---- Native interface ---------------------------------------------------------------

void om_obj_list_init(om_obj_list_t *o, size_t n) {
    o->base.type = &om_type_list;
    o->alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->len = n;
    o->items = m_new<om_obj_t>(o->alloc);
}

om_obj_t om_obj_new_list(size_t n, const om_obj_t *items) {
    om_obj_list_t *o = om_obj_malloc<om_obj_list_t>(&om_type_list);
    om_obj_list_init(o, n);
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(om_obj_t));
    }
    return o;
}

void om_obj_list_get(om_obj_t self_in, size_t *len, om_obj_t **items) {
    om_obj_list_t *self = as_list(self_in);
    *len = self->len;
    *items = self->items;
}

void om_obj_list_set_len(om_obj_t self_in, size_t len) {
    om_assert(len <= as_list(self_in)->alloc);
    as_list(self_in)->len = len;
}

om_obj_t om_obj_list_append(om_obj_t self_in, om_obj_t arg) {
    om_obj_list_t *self = as_list(self_in);
    if (self->len >= self->alloc) {
        list_resize(self, m_size_mul(self->alloc, 2));
    }
    self->items[self->len++] = arg;
    return OM_NONE;
}

static void extend_from_iter(om_obj_t self_in, om_obj_t iterable) {
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(iterable, &iter_buf);
    om_obj_t item;
    while ((item = om_iternext(iter)) != OM_NO_OBJ) {
        om_obj_list_append(self_in, item);
    }
}

om_obj_t om_obj_list_extend(om_obj_t self_in, om_obj_t arg) {
    if (!om_obj_is_type(arg, &om_type_list)) {
        extend_from_iter(self_in, arg);
        return OM_NONE;
    }
    om_obj_list_t *self = as_list(self_in);
    om_obj_list_t *other = as_list(arg);
    // Read before growing: extending a list by itself copies what it held once.
    size_t n = other->len;
    size_t len = m_size_add(self->len, n);
    if (len > self->alloc) {
        list_resize(self, m_size_add(len, 4));
    }
    memcpy(self->items + self->len, other->items, n * sizeof(om_obj_t));
    self->len = len;
    return OM_NONE;
}

void om_obj_list_store(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    om_obj_list_t *self = as_list(self_in);
    self->items[om_get_index(&om_type_list, self->len, index, false)] = value;
}

om_obj_t om_obj_list_pop(om_obj_t self_in, size_t index) {
    om_obj_list_t *self = as_list(self_in);
    if (self->len == 0) {
        om_raise_IndexError_varg(OM_ERROR_TEXT("pop from empty %q"), OM_QSTR_list);
    }
    om_assert(index < self->len);
    om_obj_t item = self->items[index];
    self->len--;
    memmove(self->items + index, self->items + index + 1, (self->len - index) * sizeof(om_obj_t));
    self->items[self->len] = OM_NO_OBJ;
    if (self->alloc > LIST_MIN_ALLOC && self->alloc > 2 * self->len) {
        list_resize(self, self->alloc / 2);
    }
    return item;
}

void om_obj_list_insert(om_obj_t self_in, size_t index, om_obj_t item) {
    om_obj_list_append(self_in, OM_NONE);
    om_obj_list_t *self = as_list(self_in);
    om_assert(index < self->len);
    memmove(self->items + index + 1, self->items + index, (self->len - 1 - index) * sizeof(om_obj_t));
    self->items[index] = item;
}

om_obj_t om_obj_list_remove(om_obj_t self_in, om_obj_t value) {
    om_obj_t args[2] = {self_in, value};
    size_t index = om_obj_small_int_value(om_seq_index_view(&om_type_list, om_seq_view(self_in), 2, args));
    if (index >= as_list(self_in)->len) {
        // The comparison that matched shortened the list: the element is gone.
        om_raise_ValueError(OM_ERROR_TEXT("object not in sequence"));
    }
    om_obj_list_pop(self_in, index);
    return OM_NONE;
}

om_obj_t om_obj_list_clear(om_obj_t self_in) {
    om_obj_list_t *self = as_list(self_in);
    self->len = 0;
    list_resize(self, LIST_MIN_ALLOC);
    return OM_NONE;
}

// ---- Slices -------------------------------------------------------------------------

// self[slice] = value (a tuple or list), or deletion when value is OM_NO_OBJ.
static void list_assign_slice(om_obj_t self_in, om_obj_t slice, om_obj_t value) {
    om_obj_list_t *self = as_list(self_in);
    om_bound_slice_t b;
    if (!om_seq_get_fast_slice_indexes(self->len, slice, &b)) {
        om_raise_NotImplementedError(nullptr);
    }
    // A list assigned into itself is copied first: the moves below would
    // overwrite its elements, and growing would free the storage they are in.
    om_obj_t copy = OM_NO_OBJ;
    if (value == OM_NO_OBJ) {
        value = OM_CONST_EMPTY_TUPLE;
    } else if (value == self_in) {
        copy = om_obj_new_tuple(self->len, self->items);
        value = copy;
    }
    size_t value_len;
    om_obj_t *value_items;
    om_obj_get_array(value, &value_len, &value_items);
    size_t start = b.start;
    size_t stop = b.stop;
    size_t tail = self->len - stop;
    if (value_len <= stop - start) {
        size_t shrink = stop - start - value_len;
        memcpy(self->items + start, value_items, value_len * sizeof(om_obj_t));
        memmove(self->items + start + value_len, self->items + stop, tail * sizeof(om_obj_t));
        self->len -= shrink;
        memset(self->items + self->len, 0, shrink * sizeof(om_obj_t));
    } else {
        size_t grow = value_len - (stop - start);
        size_t len = m_size_add(self->len, grow);
        if (len > self->alloc) {
            list_resize(self, len);
        }
        memmove(self->items + stop + grow, self->items + stop, tail * sizeof(om_obj_t));
        memcpy(self->items + start, value_items, value_len * sizeof(om_obj_t));
        self->len = len;
    }
    if (copy != OM_NO_OBJ) {
        om_obj_tuple_del(copy);
    }
}

static om_obj_t list_load_slice(om_obj_list_t *self, om_obj_t slice) {
    om_bound_slice_t b;
    if (om_seq_get_fast_slice_indexes(self->len, slice, &b)) {
        return om_obj_new_list(b.stop - b.start, self->items + b.start);
    }
    return om_seq_extract_slice(self->items, &b);
}

static om_obj_t list_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    om_obj_list_t *self = as_list(self_in);
    if (om_obj_is_type(index, &om_type_slice)) {
        if (value == OM_MARKER_OBJ) {
            return list_load_slice(self, index);
        }
        list_assign_slice(self_in, index, value);
        return OM_NONE;
    }
    size_t i = om_get_index(&om_type_list, self->len, index, false);
    if (value == OM_MARKER_OBJ) {
        return self->items[i];
    }
    if (value == OM_NO_OBJ) {
        om_obj_list_pop(self_in, i);
    } else {
        self->items[i] = value;
    }
    return OM_NONE;
}

// ---- Printing, operators, construction ----------------------------------------------

static void list_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind) {
    if (kind == PRINT_STR) {
        kind = PRINT_REPR;
    }
    om_print_str(print, "[");
    // The list is read afresh for each element: printing one can run Python code.
    for (size_t i = 0; i < as_list(self_in)->len; i++) {
        if (i > 0) {
            om_print_str(print, ", ");
        }
        om_obj_print_helper(print, as_list(self_in)->items[i], kind);
    }
    om_print_str(print, "]");
}

static om_obj_t list_unary_op(om_unary_op_t op, om_obj_t self_in) {
    om_obj_list_t *self = as_list(self_in);
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(self->len != 0);
        case OM_UNARY_OP_LEN:
            return om_obj_new_small_int(static_cast<om_int_t>(self->len));
        default:
            return OM_NO_OBJ;  // lists are unhashable
    }
}

// self * times as a new list.
static om_obj_t list_repeat(om_obj_list_t *self, om_int_t times) {
    size_t n = om_seq_multiply_len(sizeof(om_obj_t), self->len, times < 0 ? 0 : times);
    om_obj_t result = om_obj_new_list(n, nullptr);
    om_seq_multiply(self->items, sizeof(om_obj_t), self->len, n == 0 ? 0 : n / self->len,
                    as_list(result)->items);
    return result;
}

static om_obj_t list_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    om_obj_list_t *lhs = as_list(lhs_in);
    bool rhs_is_list = om_obj_is_type(rhs_in, &om_type_list);
    om_int_t times;
    switch (op) {
        case OM_BINARY_OP_EQUAL:
            if (!rhs_is_list) {
                return OM_FALSE;
            }
            [[fallthrough]];
        case OM_BINARY_OP_LESS:
        case OM_BINARY_OP_MORE:
        case OM_BINARY_OP_LESS_EQUAL:
        case OM_BINARY_OP_MORE_EQUAL:
            if (!rhs_is_list) {
                return OM_NO_OBJ;
            }
            return om_obj_new_bool(om_seq_cmp_views(op, om_seq_view(lhs_in), om_seq_view(rhs_in)));
        case OM_BINARY_OP_ADD: {
            if (!rhs_is_list) {
                return OM_NO_OBJ;
            }
            om_obj_list_t *rhs = as_list(rhs_in);
            om_obj_t result = om_obj_new_list(m_size_add(lhs->len, rhs->len), nullptr);
            memcpy(as_list(result)->items, lhs->items, lhs->len * sizeof(om_obj_t));
            memcpy(as_list(result)->items + lhs->len, rhs->items, rhs->len * sizeof(om_obj_t));
            return result;
        }
        case OM_BINARY_OP_INPLACE_ADD:
            om_obj_list_extend(lhs_in, rhs_in);
            return lhs_in;
        case OM_BINARY_OP_MULTIPLY:
        case OM_BINARY_OP_REVERSE_MULTIPLY:
            if (!om_obj_get_int_maybe(rhs_in, &times)) {
                return OM_NO_OBJ;
            }
            return list_repeat(lhs, times);
        case OM_BINARY_OP_INPLACE_MULTIPLY: {
            // In place, as `+=` is: other names of the list see the repetition.
            if (!om_obj_get_int_maybe(rhs_in, &times)) {
                return OM_NO_OBJ;
            }
            // The repetition's storage becomes this list's.
            om_obj_list_t *repeated = as_list(list_repeat(lhs, times));
            lhs->items = repeated->items;
            lhs->alloc = repeated->alloc;
            lhs->len = repeated->len;
            repeated->items = nullptr;
            repeated->alloc = repeated->len = 0;
            return lhs_in;
        }
        case OM_BINARY_OP_CONTAINS: {
            om_seq_view_t v = om_seq_view(lhs_in);
            for (size_t i = 0; i < v.len; i++) {
                bool equal = om_obj_equal(v.items[i], rhs_in);
                v.len = lhs->len;
                v.items = lhs->items;
                if (equal) {
                    return OM_TRUE;
                }
            }
            return OM_FALSE;
        }
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t list_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 0, 1, false);
    om_obj_t list = om_obj_new_list(0, nullptr);
    if (n_args == 1) {
        extend_from_iter(list, args[0]);
    }
    return list;
}

// The iterator lives in the caller's buffer; it reads the list afresh at each
// step, so a list changed during iteration is walked as it now is.
struct list_it_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_t list;
    size_t cur;
};

static om_obj_t list_it_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<list_it_t>(self_in);
    om_obj_list_t *list = as_list(self->list);
    if (self->cur < list->len) {
        return list->items[self->cur++];
    }
    return OM_NO_OBJ;
}

static om_obj_t list_getiter(om_obj_t self_in, om_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(list_it_t) <= sizeof(om_obj_iter_buf_t));
    auto *it = reinterpret_cast<list_it_t *>(iter_buf);
    it->base.type = &om_type_polymorph_iter;
    it->iternext = list_it_iternext;
    it->list = self_in;
    it->cur = 0;
    return it;
}

// ---- Sort -----------------------------------------------------------------------------
// A quicksort in place, not stable: the pivot is the last element of each
// range; scans from both ends swap what lies on the wrong side; the smaller
// part is sorted by recursion and the larger by the loop, so the depth stays
// logarithmic. Keys are computed at every comparison, never cached.

struct sort_t {
    om_obj_list_t *list;
    // The storage as the sort found it; a key function or comparison that
    // changes it ends the sort with ValueError.
    om_obj_t *items;
    size_t len;
    size_t alloc;
    om_obj_t key;          // OM_NONE: the elements are their own keys
    om_obj_t less_result;  // what `a < b` answers when a goes first
};

static void sort_check_unchanged(const sort_t *s) {
    if (s->list->items != s->items || s->list->len != s->len || s->list->alloc != s->alloc) {
        om_raise_ValueError(OM_ERROR_TEXT("list modified during sort"));
    }
}

static om_obj_t sort_key(const sort_t *s, om_obj_t element) {
    if (s->key == OM_NONE) {
        return element;
    }
    om_obj_t k = om_call_function_1(s->key, element);
    sort_check_unchanged(s);
    return k;
}

static bool sort_goes_first(const sort_t *s, om_obj_t a, om_obj_t b) {
    if (om_obj_is_small_int(a) && om_obj_is_small_int(b)) {
        // What `<` answers for two small ints, without the call; no Python code runs.
        bool less = om_obj_small_int_value(a) < om_obj_small_int_value(b);
        return less == (s->less_result == OM_TRUE);
    }
    bool first = om_binary_op(OM_BINARY_OP_LESS, a, b) == s->less_result;
    sort_check_unchanged(s);
    return first;
}

static void sort_swap(om_obj_t *items, ptrdiff_t i, ptrdiff_t j) {
    om_obj_t t = items[i];
    items[i] = items[j];
    items[j] = t;
}

// Sorts items (head, tail]: head is one before the first element, tail the last.
static void quicksort(const sort_t *s, ptrdiff_t head, ptrdiff_t tail) {
    om_cstack_check();
    om_obj_t *items = s->items;
    while (tail - head > 1) {
        om_obj_t pivot = sort_key(s, items[tail]);
        ptrdiff_t h = head;
        ptrdiff_t t = tail;
        for (;;) {
            do {
                h++;
            } while (h < t && sort_goes_first(s, sort_key(s, items[h]), pivot));
            do {
                t--;
            } while (h < t && sort_goes_first(s, pivot, sort_key(s, items[t])));
            if (h >= t) {
                break;
            }
            sort_swap(items, h, t);
        }
        sort_swap(items, h, tail);
        if (t - head < tail - h) {
            quicksort(s, head, t);
            head = h;
        } else {
            quicksort(s, h, tail);
            tail = t;
        }
    }
}

// True when every element is a small int. Equal small ints are the same
// word, so for such a list without a key every correct sort gives the
// quicksort's result, and comparing them runs no Python code: any ordering
// algorithm may stand in, one that is not quadratic on ordered input.
static bool all_small_ints(const om_obj_t *items, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (!om_obj_is_small_int(items[i])) {
            return false;
        }
    }
    return true;
}

static void sort_small_ints(om_obj_t *items, size_t len, bool reverse) {
    if (reverse) {
        std::sort(items, items + len,
                  [](om_obj_t a, om_obj_t b) { return om_obj_small_int_value(a) > om_obj_small_int_value(b); });
    } else {
        std::sort(items, items + len,
                  [](om_obj_t a, om_obj_t b) { return om_obj_small_int_value(a) < om_obj_small_int_value(b); });
    }
}

om_obj_t om_obj_list_sort(size_t n_args, const om_obj_t *args, om_map_t *kw) {
    enum { ARG_key, ARG_reverse };
    static const om_arg_t allowed[] = {
        {OM_QSTR_key, OM_ARG_KW_ONLY | OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_reverse, OM_ARG_KW_ONLY | OM_ARG_BOOL, {.u_bool = false}},
    };
    om_arg_val_t vals[2];
    om_arg_parse_all(n_args - 1, args + 1, kw, 2, allowed, vals);
    om_obj_list_t *self = as_list(args[0]);
    if (self->len > 1 && vals[ARG_key].u_obj == OM_NONE && all_small_ints(self->items, self->len)) {
        sort_small_ints(self->items, self->len, vals[ARG_reverse].u_bool);
    } else if (self->len > 1) {
        sort_t s = {self, self->items, self->len, self->alloc, vals[ARG_key].u_obj,
                    vals[ARG_reverse].u_bool ? OM_FALSE : OM_TRUE};
        quicksort(&s, -1, static_cast<ptrdiff_t>(self->len) - 1);
    }
    return OM_NONE;
}

static om_obj_t builtin_sorted(size_t n_args, const om_obj_t *args, om_map_t *kw) {
    if (n_args > 1) {
        om_raise_TypeError(OM_ERROR_TEXT("must use keyword argument for key function"));
    }
    om_obj_t list = om_obj_new_list(0, nullptr);
    extend_from_iter(list, args[0]);
    om_obj_list_sort(1, &list, kw);
    return list;
}
constinit const om_obj_fun_builtin_var_t om_builtin_sorted_obj = om_fun_kw(1, builtin_sorted);

// ---- Methods ----------------------------------------------------------------------------

static om_obj_t list_copy(om_obj_t self_in) {
    return om_obj_new_list(as_list(self_in)->len, as_list(self_in)->items);
}

static om_obj_t list_count(om_obj_t self_in, om_obj_t value) { return om_seq_count_view(om_seq_view(self_in), value); }

static om_obj_t list_index(size_t n_args, const om_obj_t *args) {
    return om_seq_index_view(&om_type_list, om_seq_view(args[0]), n_args, args);
}

static om_obj_t list_insert(om_obj_t self_in, om_obj_t index_in, om_obj_t value) {
    om_int_t len = static_cast<om_int_t>(as_list(self_in)->len);
    om_int_t index = om_obj_get_int(index_in);
    if (index < 0) {
        index += len;
        if (index < 0) {
            index = 0;
        }
    } else if (index > len) {
        index = len;
    }
    om_obj_list_insert(self_in, static_cast<size_t>(index), value);
    return OM_NONE;
}

static om_obj_t list_pop(size_t n_args, const om_obj_t *args) {
    om_obj_list_t *self = as_list(args[0]);
    om_obj_t index = n_args == 2 ? args[1] : om_obj_new_small_int(-1);
    return om_obj_list_pop(args[0], om_get_index(&om_type_list, self->len, index, false));
}

static om_obj_t list_reverse(om_obj_t self_in) {
    om_obj_list_t *self = as_list(self_in);
    for (size_t i = 0, j = self->len; i + 1 < j; i++, j--) {
        sort_swap(self->items, static_cast<ptrdiff_t>(i), static_cast<ptrdiff_t>(j - 1));
    }
    return OM_NONE;
}

static constinit const om_obj_fun_builtin_fixed_t list_append_obj = om_fun_2(om_obj_list_append);
static constinit const om_obj_fun_builtin_fixed_t list_clear_obj = om_fun_1(om_obj_list_clear);
static constinit const om_obj_fun_builtin_fixed_t list_copy_obj = om_fun_1(list_copy);
static constinit const om_obj_fun_builtin_fixed_t list_count_obj = om_fun_2(list_count);
static constinit const om_obj_fun_builtin_fixed_t list_extend_obj = om_fun_2(om_obj_list_extend);
static constinit const om_obj_fun_builtin_var_t list_index_obj = om_fun_var(2, 4, list_index);
static constinit const om_obj_fun_builtin_fixed_t list_insert_obj = om_fun_3(list_insert);
static constinit const om_obj_fun_builtin_var_t list_pop_obj = om_fun_var(1, 2, list_pop);
static constinit const om_obj_fun_builtin_fixed_t list_remove_obj = om_fun_2(om_obj_list_remove);
static constinit const om_obj_fun_builtin_fixed_t list_reverse_obj = om_fun_1(list_reverse);
static constinit const om_obj_fun_builtin_var_t list_sort_obj = om_fun_kw(1, om_obj_list_sort);

static constinit const om_rom_map_elem_t list_locals_table[] = {
    {om_rom_qstr(OM_QSTR_append), om_rom_ptr(&list_append_obj)},
    {om_rom_qstr(OM_QSTR_clear), om_rom_ptr(&list_clear_obj)},
    {om_rom_qstr(OM_QSTR_copy), om_rom_ptr(&list_copy_obj)},
    {om_rom_qstr(OM_QSTR_count), om_rom_ptr(&list_count_obj)},
    {om_rom_qstr(OM_QSTR_extend), om_rom_ptr(&list_extend_obj)},
    {om_rom_qstr(OM_QSTR_index), om_rom_ptr(&list_index_obj)},
    {om_rom_qstr(OM_QSTR_insert), om_rom_ptr(&list_insert_obj)},
    {om_rom_qstr(OM_QSTR_pop), om_rom_ptr(&list_pop_obj)},
    {om_rom_qstr(OM_QSTR_remove), om_rom_ptr(&list_remove_obj)},
    {om_rom_qstr(OM_QSTR_reverse), om_rom_ptr(&list_reverse_obj)},
    {om_rom_qstr(OM_QSTR_sort), om_rom_ptr(&list_sort_obj)},
};
static constinit const om_obj_dict_t list_locals = om_rom_dict(list_locals_table);

OM_DEFINE_TYPE(om_type_list, OM_QSTR_list, OM_TYPE_FLAG_JSON, om_slot_make_new(list_make_new),
               om_slot_print(list_print), om_slot_unary_op(list_unary_op), om_slot_binary_op(list_binary_op),
               om_slot_subscr(list_subscr), om_slot_getiter(list_getiter), om_slot_locals_dict(&list_locals));
