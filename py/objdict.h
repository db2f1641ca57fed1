// py/objdict.h: dict and OrderedDict (an object header over a map), and the
// three dictionary views with their iterator.
// A plain dict iterates in the order of its hash table, an OrderedDict in
// insertion order (its map is ordered). A dict whose map is fixed (a table in
// read-only memory) refuses every change with TypeError.
#pragma once

#include "py/map.h"

struct om_obj_dict_t {
    om_obj_base_t base;
    om_map_t map;
};

// A dictionary over a read-only table: `static const om_obj_dict_t d = om_rom_dict(table);`
template <size_t N> constexpr om_obj_dict_t om_rom_dict(const om_rom_map_elem_t (&table)[N]) {
    return {{&om_type_dict}, om_rom_map(table)};
}

// A fixed empty dict.
extern const om_obj_dict_t om_const_empty_dict_obj;

// A new dict (om_obj_dict_init: in memory the caller provides) with a table of n slots.
om_obj_t om_obj_new_dict(size_t n_args);
void om_obj_dict_init(om_obj_dict_t *dict, size_t n_args);
size_t om_obj_dict_len(om_obj_t self_in);
// The value stored under key, or KeyError(key).
om_obj_t om_obj_dict_get(om_obj_t self_in, om_obj_t key);
// Inserts or replaces; TypeError for a fixed dict. Answers the dict.
om_obj_t om_obj_dict_store(om_obj_t self_in, om_obj_t key, om_obj_t value);
// Removes key, or KeyError(key); TypeError for a fixed dict. Answers the dict.
om_obj_t om_obj_dict_delete(om_obj_t self_in, om_obj_t key);
// A shallow copy of the same type, never fixed.
om_obj_t om_obj_dict_copy(om_obj_t self_in);
om_map_t *om_obj_dict_get_map(om_obj_t self_in);
// True for an object built by the dict constructor: a dict or an OrderedDict.
bool om_obj_is_dict_or_ordereddict(om_obj_t o);

// ---- Views ------------------------------------------------------------------------
// A view holds no copy: it always shows the dictionary as it is now.

enum om_dict_view_kind_t : uint8_t {
    OM_DICT_VIEW_ITEMS = 0,
    OM_DICT_VIEW_KEYS = 1,
    OM_DICT_VIEW_VALUES = 2,
};

struct om_obj_dict_view_t {
    om_obj_base_t base;
    om_obj_t dict;
    om_dict_view_kind_t kind;
};

// Built in the caller's iteration buffer; `cur` is the next table index to look at.
struct om_obj_dict_view_it_t {
    om_obj_base_t base;
    om_dict_view_kind_t kind;
    om_obj_t dict;
    size_t cur;
};

extern const om_obj_type_t om_type_dict_view;
extern const om_obj_type_t om_type_dict_view_it;
