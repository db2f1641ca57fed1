// py/objset.cpp: set and frozenset: construction, the set algebra as
// methods and operators, comparisons (subset and superset), hashing of
// frozensets, printing and iteration in table order.
//
// The operators take only sets and frozensets (exact types) on both sides;
// the methods take any iterable. Results of the non-mutating operations have
// the type of the left operand (of self). The in-place operators change a set
// in place; on a frozenset they build a new object, as the plain ones do.
//
// Walks over a table read the table afresh at every step: hashing or
// comparing an element can run Python code, which may change the set.
#include <cstring>

#include "py/misc.h"
#include "py/objdict.h"
#include "py/objset.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// Objects are unwrapped to their table here, and elements are found, added and removed mainly
// through om_set_lookup, where the lookup kind says what to do with a match or a miss. Methods and
// operators are thin layers over the same helpers. Operations that return a new set mostly copy
// self and run the updating helper on the copy, while intersection builds its result from empty.
// Comparisons reduce to one subset test, with the element counts deciding strictness and equality.
// An operand that is the same object as self often takes a shortcut, which keeps a table from
// being emptied while it is being walked.
static inline om_obj_set_t *as_set(om_obj_t o) { return om_obj_to_ptr<om_obj_set_t>(o); }

// Exact type tests: an instance of a subclass fails both. The subset helpers and
// symmetric_difference_update then treat it as a plain iterable, and the operators decline it on
// the right-hand side.
static bool is_set_or_frozenset(om_obj_t o) {
    return om_obj_is_type(o, &om_type_set) || om_obj_is_type(o, &om_type_frozenset);
}

// The type may be set or frozenset. A frozenset made here is still filled by its builder before it
// is handed out.
static om_obj_t new_empty(const om_obj_type_t *type) {
    auto *o = om_obj_malloc<om_obj_set_t>(type);
    om_set_init(&o->set, 0);
    return o;
}

om_obj_t om_obj_new_set(size_t n_args, om_obj_t *items) {
    auto *o = om_obj_malloc<om_obj_set_t>(&om_type_set);
    // The table is sized from n_args up front. Duplicates make used smaller than that, so items
    // {1, 1, 2} leave two elements.
    om_set_init(&o->set, n_args);
    for (size_t i = 0; i < n_args; i++) {
        om_set_lookup(&o->set, items[i], OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return o;
}

// No type check is made, so the caller must pass a set, or a frozenset still under construction as
// intersection does. An item already present is not added again.
void om_obj_set_store(om_obj_t self_in, om_obj_t item) {
    om_set_lookup(&as_set(self_in)->set, item, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// A plain lookup returns OM_NO_OBJ for a miss, so that value can never be an element. The item is
// hashed, so an unhashable one raises rather than answering false.
static bool contains(om_obj_t self_in, om_obj_t item) {
    return om_set_lookup(&as_set(self_in)->set, item, OM_MAP_LOOKUP) != OM_NO_OBJ;
}

// Applies the lookup `kind` to self for every item of `iterable`.
static void apply_each(om_obj_t self_in, om_obj_t iterable, om_map_lookup_kind_t kind) {
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(iterable, &iter_buf);
    om_obj_t item;
    while ((item = om_iternext(iter)) != OM_NO_OBJ) {
        // The table is reached through self_in on each round because the previous item may have
        // made it grow and move. Changes made before an iterator or a hash raises stay in self.
        om_set_lookup(&as_set(self_in)->set, item, kind);
    }
}

// Copies the table slot for slot, so no element is hashed or compared again and no Python code
// runs. The copy keeps the exact type of self, and the elements themselves are shared.
static om_obj_t set_copy(om_obj_t self_in) {
    om_obj_set_t *self = as_set(self_in);
    auto *other = om_obj_malloc<om_obj_set_t>(self->base.type);
    size_t bytes = om_set_table_bytes(&self->set);
    // An unallocated table has no bytes, and the copy then gets a null table and skips the memcpy.
    om_obj_t *table = bytes == 0 ? nullptr : static_cast<om_obj_t *>(m_malloc(bytes));
    // The struct assignment brings over the counts but also self's table pointer. The next line
    // must replace that pointer at once, or both sets would own one table.
    other->set = self->set;
    other->set.table = table;
    if (table != nullptr) {
        memcpy(table, self->set.table, bytes);
    }
    return other;
}

// A temporary set owned by the caller: freed with free_temp once done.
static om_obj_t temp_set_of(om_obj_t iterable) {
    // A plain set is used whatever the operands are, since the temporary is only looked up and
    // walked and never returned to Python.
    om_obj_t tmp = new_empty(&om_type_set);
    apply_each(tmp, iterable, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return tmp;
}

static void free_temp(om_obj_t tmp) {
    // The table is reached through the header, so it has to be cleared before the header is freed.
    // The object must not be used afterwards.
    om_set_clear(&as_set(tmp)->set);
    m_free(tmp);
}

// Every element of set a is in set b.
static bool is_subset(om_obj_t a_in, om_obj_t b_in) {
    for (size_t i = 0; i < as_set(a_in)->set.alloc; i++) {
        om_set_t *a = &as_set(a_in)->set;
        // A miss ends the walk at once. For a = {1, 4} and b = {1, 2, 3}, 1 is found, 4 is not,
        // and the answer is false.
        if (om_set_slot_is_filled(a, i) && !contains(b_in, a->table[i])) {
            return false;
        }
    }
    // An empty a gets here without a single lookup, so the empty set is a subset of every set,
    // itself included.
    return true;
}

// a <= b for any iterables, through temporary sets where they are not sets.
static bool is_subset_of_iterable(om_obj_t a, om_obj_t b) {
    // A real set is used as it stands and only other iterables are gathered. A one-shot iterator
    // is therefore used up by the comparison.
    om_obj_t a_set = is_set_or_frozenset(a) ? a : temp_set_of(a);
    om_obj_t b_set = is_set_or_frozenset(b) ? b : temp_set_of(b);
    bool result = is_subset(a_set, b_set);
    // A handle that differs from the argument marks a temporary made above. Freeing without this
    // test would destroy the caller's own set.
    if (a_set != a) {
        free_temp(a_set);
    }
    if (b_set != b) {
        free_temp(b_set);
    }
    return result;
}

// ---- The algebra ----------------------------------------------------------------------

static void difference_update(om_obj_t self_in, om_obj_t other) {
    // Removing a set from itself leaves nothing, so it is cleared directly. The general path would
    // delete from the very table that its iterator is walking.
    if (other == self_in) {
        om_set_clear(&as_set(self_in)->set);
    } else {
        apply_each(self_in, other, OM_MAP_LOOKUP_REMOVE_IF_FOUND);
    }
}

// Toggling each item of `other` in turn is right only when no item comes
// twice, so any other iterable becomes a temporary set first.
static void symmetric_difference_update(om_obj_t self_in, om_obj_t other) {
    // Every element is in both operands, so the result is empty. As in difference_update, this
    // also avoids toggling entries in the table being walked.
    if (other == self_in) {
        om_set_clear(&as_set(self_in)->set);
        return;
    }
    // Take self = {1, 2} and other = [2, 2]. Toggling the list directly would remove 2 and then
    // add it back, but through the set {2} it is toggled once and self ends as {1}.
    om_obj_t items = is_set_or_frozenset(other) ? other : temp_set_of(other);
    apply_each(self_in, items, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    if (items != other) {
        free_temp(items);
    }
}

// Walks other and looks each item up in self, so other can be any iterable and need not be hashed
// into a set first. {1, 2, 3} with [3, 3, 5] gives {3}: the second 3 collapses in the result and 5
// is dropped. The element stored is the one from other, which may be a different object that
// compares equal.
static om_obj_t intersection(om_obj_t self_in, om_obj_t other) {
    if (other == self_in) {
        return set_copy(self_in);
    }
    om_obj_t result = new_empty(as_set(self_in)->base.type);
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(other, &iter_buf);
    om_obj_t item;
    while ((item = om_iternext(iter)) != OM_NO_OBJ) {
        if (contains(self_in, item)) {
            om_obj_set_store(result, item);
        }
    }
    return result;
}

// The result is built in full before self is touched, so an exception from iterating or hashing
// leaves self as it was.
static void intersection_update(om_obj_t self_in, om_obj_t other) {
    om_obj_t result = intersection(self_in, other);
    // Self's old table is freed and the result's table is moved in by struct assignment. Only the
    // result's header is freed after that, because its table now belongs to self.
    m_free(as_set(self_in)->set.table);
    as_set(self_in)->set = as_set(result)->set;
    m_free(result);
}

// Elements of self go in first through the copy, so where other holds an equal item the one from
// self is kept.
static om_obj_t set_union(om_obj_t self_in, om_obj_t other) {
    om_obj_t result = set_copy(self_in);
    apply_each(result, other, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return result;
}

static om_obj_t set_symmetric_difference(om_obj_t self_in, om_obj_t other) {
    om_obj_t result = set_copy(self_in);
    // When both operands are the same object, the copy is passed as its own operand, which selects
    // the clearing shortcut. The original is never changed.
    symmetric_difference_update(result, other == self_in ? result : other);
    return result;
}

// ---- Methods ---------------------------------------------------------------------------

static om_obj_t set_add(om_obj_t self_in, om_obj_t item) {
    om_obj_set_store(self_in, item);
    return OM_NONE;
}

static om_obj_t set_clear(om_obj_t self_in) {
    om_set_clear(&as_set(self_in)->set);
    return OM_NONE;
}

// Takes any number of iterables and removes them from one copy in turn. With none given the result
// is simply the copy: {1, 2, 3} less [1] and [3] gives {2}.
static om_obj_t set_difference(size_t n_args, const om_obj_t *args) {
    om_obj_t result = set_copy(args[0]);
    for (size_t i = 1; i < n_args; i++) {
        // An argument that is self stands for everything the copy can still hold, so the copy is
        // passed in its place and is cleared.
        difference_update(result, args[i] == args[0] ? result : args[i]);
    }
    return result;
}

// Works on self directly, one argument at a time, so what earlier arguments removed stays removed
// if a later one raises.
static om_obj_t set_difference_update(size_t n_args, const om_obj_t *args) {
    for (size_t i = 1; i < n_args; i++) {
        difference_update(args[0], args[i]);
    }
    return OM_NONE;
}

// The result of the lookup is ignored, so a missing item is no error. set_remove makes the same
// lookup and raises instead.
static om_obj_t set_discard(om_obj_t self_in, om_obj_t item) {
    om_set_lookup(&as_set(self_in)->set, item, OM_MAP_LOOKUP_REMOVE_IF_FOUND);
    return OM_NONE;
}

static om_obj_t set_intersection_update(om_obj_t self_in, om_obj_t other) {
    intersection_update(self_in, other);
    return OM_NONE;
}

// Stops at the first item found in self, so an iterator passed as other may be left partly
// consumed. An empty operand on either side gives True.
static om_obj_t set_isdisjoint(om_obj_t self_in, om_obj_t other) {
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(other, &iter_buf);
    om_obj_t item;
    while ((item = om_iternext(iter)) != OM_NO_OBJ) {
        if (contains(self_in, item)) {
            return OM_FALSE;
        }
    }
    return OM_TRUE;
}

static om_obj_t set_issubset(om_obj_t self_in, om_obj_t other) {
    return om_obj_new_bool(is_subset_of_iterable(self_in, other));
}

// A superset test is the subset test with its operands swapped, so here it is other that may need
// a temporary set.
static om_obj_t set_issuperset(om_obj_t self_in, om_obj_t other) {
    return om_obj_new_bool(is_subset_of_iterable(other, self_in));
}

static om_obj_t set_pop(om_obj_t self_in) {
    // Which element comes out depends on the table, not on insertion order. OM_NO_OBJ means that
    // the set was empty.
    om_obj_t item = om_set_remove_first(&as_set(self_in)->set);
    if (item == OM_NO_OBJ) {
        om_raise_msg_varg(&om_type_KeyError, OM_ERROR_TEXT("pop from empty %q"), OM_QSTR_set);
    }
    return item;
}

static om_obj_t set_remove(om_obj_t self_in, om_obj_t item) {
    if (om_set_lookup(&as_set(self_in)->set, item, OM_MAP_LOOKUP_REMOVE_IF_FOUND) == OM_NO_OBJ) {
        // The KeyError carries the item itself as its argument, so a handler can read which key
        // was missing.
        om_raise_type_arg(&om_type_KeyError, item);
    }
    return OM_NONE;
}

static om_obj_t set_symmetric_difference_update(om_obj_t self_in, om_obj_t other) {
    symmetric_difference_update(self_in, other);
    return OM_NONE;
}

static om_obj_t set_update(size_t n_args, const om_obj_t *args) {
    for (size_t i = 1; i < n_args; i++) {
        // Adding a set to itself changes nothing, so that argument is skipped.
        if (args[i] != args[0]) {
            apply_each(args[0], args[i], OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    return OM_NONE;
}

static om_obj_t set_contains(om_obj_t self_in, om_obj_t item) { return om_obj_new_bool(contains(self_in, item)); }

// ---- Slots ---------------------------------------------------------------------------------

static om_obj_t set_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 0, 1, false);
    // The type passed in may be a subclass, so this asks about descent rather than identity. The
    // object returned still has one of the two exact types.
    bool frozen = om_obj_is_subclass_fast(type, &om_type_frozenset);
    om_obj_t self = new_empty(&om_type_set);
    if (n_args == 1) {
        apply_each(self, args[0], OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    // Both types share one layout, so changing the type pointer is all it takes to turn the filled
    // set into a frozenset.
    as_set(self)->base.type = frozen ? &om_type_frozenset : &om_type_set;
    return self;
}

static void set_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    bool frozen = om_obj_is_type(self_in, &om_type_frozenset);
    // An empty set needs a form of its own, since a bare pair of braces would read as a dict.
    if (as_set(self_in)->set.used == 0) {
        om_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    om_print_str(print, frozen ? "frozenset({" : "{");
    bool first = true;
    for (size_t i = 0; i < as_set(self_in)->set.alloc; i++) {
        om_set_t *set = &as_set(self_in)->set;
        if (om_set_slot_is_filled(set, i)) {
            if (!first) {
                om_print_str(print, ", ");
            }
            first = false;
            // Elements are printed with repr, so strings keep their quotes. A frozenset of 1 and 2
            // prints as frozenset({1, 2}), in whatever order the table holds them.
            om_obj_print_helper(print, set->table[i], PRINT_REPR);
        }
    }
    om_print_str(print, frozen ? "})" : "}");
}

static om_obj_t set_unary_op(om_unary_op_t op, om_obj_t self_in) {
    om_set_t *set = &as_set(self_in)->set;
    switch (op) {
        case OM_UNARY_OP_BOOL:
            // Truth and length come from the used count, not from alloc, which also counts free
            // slots.
            return om_obj_new_bool(set->used != 0);
        case OM_UNARY_OP_LEN:
            return om_obj_new_small_int(static_cast<om_int_t>(set->used));
        case OM_UNARY_OP_HASH: {
            if (!om_obj_is_type(self_in, &om_type_frozenset)) {
                return OM_NO_OBJ;  // a set is unhashable
            }
            // Any fixed seed serves: equal frozensets hold the same elements,
            // and the sum does not depend on their order in the table.
            uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&om_type_frozenset));
            for (size_t i = 0; i < as_set(self_in)->set.alloc; i++) {
                set = &as_set(self_in)->set;
                if (om_set_slot_is_filled(set, i)) {
                    // The sum is unsigned, so it wraps modulo 2**32 without undefined behaviour. A
                    // change that made the mixing depend on order would give equal frozensets
                    // different hashes.
                    hash += static_cast<uint32_t>(om_obj_small_int_value(om_unary_op(OM_UNARY_OP_HASH, set->table[i])));
                }
            }
            return om_obj_new_small_int(static_cast<om_int_t>(hash));
        }
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t set_binary_op(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs) {
    // This must come before the type test below: for `in`, rhs is the element looked for and can
    // be of any type.
    if (op == OM_BINARY_OP_CONTAINS) {
        return om_obj_new_bool(contains(lhs, rhs));
    }
    if (!is_set_or_frozenset(rhs)) {
        return OM_NO_OBJ;
    }
    size_t lhs_len = as_set(lhs)->set.used;
    size_t rhs_len = as_set(rhs)->set.used;
    // Only a plain set may be changed in place. For a frozenset the in-place cases return
    // OM_NO_OBJ and leave lhs alone.
    bool in_place = om_obj_is_type(lhs, &om_type_set);
    switch (op) {
        case OM_BINARY_OP_LESS:
            // The count rejects equal sets before any lookup. {1} < {1, 2} passes 1 < 2 and then
            // the subset test, while {1, 2} < {1, 2} stops at 2 < 2.
            return om_obj_new_bool(lhs_len < rhs_len && is_subset(lhs, rhs));
        case OM_BINARY_OP_MORE:
            return om_obj_new_bool(lhs_len > rhs_len && is_subset(rhs, lhs));
        case OM_BINARY_OP_LESS_EQUAL:
            return om_obj_new_bool(is_subset(lhs, rhs));
        case OM_BINARY_OP_MORE_EQUAL:
            return om_obj_new_bool(is_subset(rhs, lhs));
        case OM_BINARY_OP_EQUAL:
            // Elements are unique, so with equal counts a subset in one direction is enough for
            // equality. A set and a frozenset with the same elements compare equal.
            return om_obj_new_bool(lhs_len == rhs_len && is_subset(lhs, rhs));
        case OM_BINARY_OP_OR:
            return set_union(lhs, rhs);
        case OM_BINARY_OP_XOR:
            return set_symmetric_difference(lhs, rhs);
        case OM_BINARY_OP_AND:
            return intersection(lhs, rhs);
        case OM_BINARY_OP_SUBTRACT: {
            // set_difference takes its arguments as an array with self first, so the two operands
            // are packed to match.
            om_obj_t args[2] = {lhs, rhs};
            return set_difference(2, args);
        }
        case OM_BINARY_OP_INPLACE_OR:
            if (!in_place) {
                return OM_NO_OBJ;
            }
            if (rhs != lhs) {
                apply_each(lhs, rhs, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            }
            // The in-place cases return lhs itself, so the name being assigned stays bound to the
            // same object.
            return lhs;
        case OM_BINARY_OP_INPLACE_XOR:
            if (!in_place) {
                return OM_NO_OBJ;
            }
            symmetric_difference_update(lhs, rhs);
            return lhs;
        case OM_BINARY_OP_INPLACE_AND:
            if (!in_place) {
                return OM_NO_OBJ;
            }
            intersection_update(lhs, rhs);
            return lhs;
        case OM_BINARY_OP_INPLACE_SUBTRACT:
            if (!in_place) {
                return OM_NO_OBJ;
            }
            difference_update(lhs, rhs);
            return lhs;
        default:
            return OM_NO_OBJ;
    }
}

// Iterator state, laid over the caller's buffer rather than allocated. cur is the next slot number
// to examine, not a count of the elements returned.
struct set_it_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_t set;
    size_t cur;
};

static om_obj_t set_it_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<set_it_t>(self_in);
    // The set is looked up again on each call and no table pointer is kept between calls, so a
    // table replaced in the meantime is not read through an old address.
    om_set_t *set = &as_set(self->set)->set;
    while (self->cur < set->alloc) {
        // cur moves on before the slot is tested, so the next call resumes after the element
        // returned here. With slots 0 and 3 filled, the calls return slot 0, then slot 3, then
        // OM_NO_OBJ.
        size_t i = self->cur++;
        if (om_set_slot_is_filled(set, i)) {
            return set->table[i];
        }
    }
    return OM_NO_OBJ;
}

static om_obj_t set_getiter(om_obj_t self_in, om_obj_iter_buf_t *iter_buf) {
    // The iterator must fit in the caller's buffer, so a field added to set_it_t that makes it too
    // large fails to compile.
    static_assert(sizeof(set_it_t) <= sizeof(om_obj_iter_buf_t));
    auto *it = reinterpret_cast<set_it_t *>(iter_buf);
    it->base.type = &om_type_polymorph_iter;
    it->iternext = set_it_iternext;
    it->set = self_in;
    it->cur = 0;
    return it;
}

// ---- The types -------------------------------------------------------------------------------

static constinit const om_obj_fun_builtin_fixed_t set_add_obj = om_fun_2(set_add);
static constinit const om_obj_fun_builtin_fixed_t set_clear_obj = om_fun_1(set_clear);
static constinit const om_obj_fun_builtin_fixed_t set_copy_obj = om_fun_1(set_copy);
// The minimum of one argument is self, so difference can be called with no operand at all.
static constinit const om_obj_fun_builtin_var_t set_difference_obj = om_fun_var(1, OM_OBJ_FUN_ARGS_MAX, set_difference);
static constinit const om_obj_fun_builtin_var_t set_difference_update_obj =
    om_fun_var(1, OM_OBJ_FUN_ARGS_MAX, set_difference_update);
static constinit const om_obj_fun_builtin_fixed_t set_discard_obj = om_fun_2(set_discard);
// The helper already has the shape of a two-argument method and returns an object, so it is
// registered without a wrapper.
static constinit const om_obj_fun_builtin_fixed_t set_intersection_obj = om_fun_2(intersection);
static constinit const om_obj_fun_builtin_fixed_t set_intersection_update_obj = om_fun_2(set_intersection_update);
static constinit const om_obj_fun_builtin_fixed_t set_isdisjoint_obj = om_fun_2(set_isdisjoint);
static constinit const om_obj_fun_builtin_fixed_t set_issubset_obj = om_fun_2(set_issubset);
static constinit const om_obj_fun_builtin_fixed_t set_issuperset_obj = om_fun_2(set_issuperset);
static constinit const om_obj_fun_builtin_fixed_t set_pop_obj = om_fun_1(set_pop);
static constinit const om_obj_fun_builtin_fixed_t set_remove_obj = om_fun_2(set_remove);
static constinit const om_obj_fun_builtin_fixed_t set_symmetric_difference_obj = om_fun_2(set_symmetric_difference);
static constinit const om_obj_fun_builtin_fixed_t set_symmetric_difference_update_obj =
    om_fun_2(set_symmetric_difference_update);
static constinit const om_obj_fun_builtin_fixed_t set_union_obj = om_fun_2(set_union);
static constinit const om_obj_fun_builtin_var_t set_update_obj = om_fun_var(1, OM_OBJ_FUN_ARGS_MAX, set_update);
static constinit const om_obj_fun_builtin_fixed_t set_contains_obj = om_fun_2(set_contains);

static constinit const om_rom_map_elem_t set_locals_table[] = {
    {om_rom_qstr(OM_QSTR_add), om_rom_ptr(&set_add_obj)},
    {om_rom_qstr(OM_QSTR_clear), om_rom_ptr(&set_clear_obj)},
    {om_rom_qstr(OM_QSTR_copy), om_rom_ptr(&set_copy_obj)},
    {om_rom_qstr(OM_QSTR_discard), om_rom_ptr(&set_discard_obj)},
    {om_rom_qstr(OM_QSTR_difference), om_rom_ptr(&set_difference_obj)},
    {om_rom_qstr(OM_QSTR_difference_update), om_rom_ptr(&set_difference_update_obj)},
    {om_rom_qstr(OM_QSTR_intersection), om_rom_ptr(&set_intersection_obj)},
    {om_rom_qstr(OM_QSTR_intersection_update), om_rom_ptr(&set_intersection_update_obj)},
    {om_rom_qstr(OM_QSTR_isdisjoint), om_rom_ptr(&set_isdisjoint_obj)},
    {om_rom_qstr(OM_QSTR_issubset), om_rom_ptr(&set_issubset_obj)},
    {om_rom_qstr(OM_QSTR_issuperset), om_rom_ptr(&set_issuperset_obj)},
    {om_rom_qstr(OM_QSTR_pop), om_rom_ptr(&set_pop_obj)},
    {om_rom_qstr(OM_QSTR_remove), om_rom_ptr(&set_remove_obj)},
    {om_rom_qstr(OM_QSTR_symmetric_difference), om_rom_ptr(&set_symmetric_difference_obj)},
    {om_rom_qstr(OM_QSTR_symmetric_difference_update), om_rom_ptr(&set_symmetric_difference_update_obj)},
    {om_rom_qstr(OM_QSTR_union), om_rom_ptr(&set_union_obj)},
    {om_rom_qstr(OM_QSTR_update), om_rom_ptr(&set_update_obj)},
    {om_rom_qstr(OM_QSTR___contains__), om_rom_ptr(&set_contains_obj)},
};
static constinit const om_obj_dict_t set_locals = om_rom_dict(set_locals_table);

// Leaves out every method that changes self. The entries that remain are the same function objects
// as for set, and return the right type because they take it from self.
static constinit const om_rom_map_elem_t frozenset_locals_table[] = {
    {om_rom_qstr(OM_QSTR_copy), om_rom_ptr(&set_copy_obj)},
    {om_rom_qstr(OM_QSTR_difference), om_rom_ptr(&set_difference_obj)},
    {om_rom_qstr(OM_QSTR_intersection), om_rom_ptr(&set_intersection_obj)},
    {om_rom_qstr(OM_QSTR_isdisjoint), om_rom_ptr(&set_isdisjoint_obj)},
    {om_rom_qstr(OM_QSTR_issubset), om_rom_ptr(&set_issubset_obj)},
    {om_rom_qstr(OM_QSTR_issuperset), om_rom_ptr(&set_issuperset_obj)},
    {om_rom_qstr(OM_QSTR_symmetric_difference), om_rom_ptr(&set_symmetric_difference_obj)},
    {om_rom_qstr(OM_QSTR_union), om_rom_ptr(&set_union_obj)},
    {om_rom_qstr(OM_QSTR___contains__), om_rom_ptr(&set_contains_obj)},
};
static constinit const om_obj_dict_t frozenset_locals = om_rom_dict(frozenset_locals_table);

// Both types use the same slot functions, which test the object's type where behaviour differs.
// Only the method tables and the flags set them apart.
OM_DEFINE_TYPE(om_type_set, OM_QSTR_set, 0, om_slot_make_new(set_make_new), om_slot_print(set_print),
               om_slot_unary_op(set_unary_op), om_slot_binary_op(set_binary_op), om_slot_getiter(set_getiter),
               om_slot_locals_dict(&set_locals));
OM_DEFINE_TYPE(om_type_frozenset, OM_QSTR_frozenset, OM_TYPE_FLAG_EQ_ANY_TYPE, om_slot_make_new(set_make_new),
               om_slot_print(set_print), om_slot_unary_op(set_unary_op), om_slot_binary_op(set_binary_op),
               om_slot_getiter(set_getiter), om_slot_locals_dict(&frozenset_locals));
