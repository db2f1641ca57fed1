// py/objlist.h: the list record: a growable array of object words on the
// collected heap.
// Invariants: len <= alloc; alloc >= 4 (the minimum); items[len..alloc) hold
// OM_NO_OBJ, so that the collector keeps no removed element alive.
#pragma once

#include "py/obj.h"

struct om_map_t;

struct om_obj_list_t {
    om_obj_base_t base;
    size_t alloc;
    size_t len;
    om_obj_t *items;
};

// A new list of n elements copied from items (null: left for the caller to fill).
om_obj_t om_obj_new_list(size_t n, const om_obj_t *items);
// Makes `o` (memory the caller provides) an empty-storage list of length n:
// max(n, 4) cleared slots, the first n for the caller to fill.
void om_obj_list_init(om_obj_list_t *o, size_t n);
om_obj_t om_obj_list_append(om_obj_t self, om_obj_t arg);
// Appends every element of an iterable (a list in one block).
om_obj_t om_obj_list_extend(om_obj_t self, om_obj_t arg);
void om_obj_list_get(om_obj_t self, size_t *len, om_obj_t **items);
// Sets len without touching the storage (starred unpacking shortens a list it just filled).
void om_obj_list_set_len(om_obj_t self, size_t len);
// self[index] = value, with the index checked as for element access.
void om_obj_list_store(om_obj_t self, om_obj_t index, om_obj_t value);
// Removes and answers the element at an index already checked against len.
om_obj_t om_obj_list_pop(om_obj_t self, size_t index);
// Inserts before an index already clamped to 0..len.
void om_obj_list_insert(om_obj_t self, size_t index, om_obj_t item);
om_obj_t om_obj_list_remove(om_obj_t self, om_obj_t value);
om_obj_t om_obj_list_clear(om_obj_t self);
// list.sort(*, key=None, reverse=False) with args[0] the list.
om_obj_t om_obj_list_sort(size_t n_args, const om_obj_t *args, om_map_t *kw);

// The built-in sorted(iterable, *, key=None, reverse=False).
extern const om_obj_fun_builtin_var_t om_builtin_sorted_obj;
