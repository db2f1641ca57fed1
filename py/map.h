// py/map.h: om_map_t, the one key/value table (dicts, globals, instance
// members, keyword arguments), and om_set_t, its key-only variant for sets.
// Hashed maps use open addressing with linear probing and tombstones and grow
// only when every slot is taken; ordered maps are packed arrays in insertion
// order, searched linearly; fixed maps are read-only tables (in flash) that
// are never written, grown or freed.
// Invariants: used <= alloc; a fixed map is never written; an ordered map stays
// dense and in insertion order; all_keys_are_qstrs is cleared by any non-qstr
// key and set again only by a rehash or a clear.
#pragma once

#include "py/obj.h"

struct om_map_elem_t {
    om_obj_t key;
    om_obj_t value;
};

// The read-only form of a map element, buildable at compile time.
struct om_rom_map_elem_t {
    om_rom_obj_t key;
    om_rom_obj_t value;
};
static_assert(sizeof(om_rom_map_elem_t) == sizeof(om_map_elem_t));

struct om_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;
    size_t is_ordered : 1;
    size_t used : 29;
    size_t alloc;
    union {
        om_map_elem_t *table;
        const om_rom_map_elem_t *rom_table;  // only for building fixed maps at compile time
    };
};
static_assert(sizeof(om_map_t) == 12);

struct om_set_t {
    size_t alloc;
    size_t used;
    om_obj_t *table;
};

enum om_map_lookup_kind_t {
    OM_MAP_LOOKUP = 0,
    OM_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    OM_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    OM_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,  // sets only
};

// A fixed, ordered, all-qstr map over a read-only table, as built-in module
// globals and type dictionaries are.
template <size_t N> constexpr om_map_t om_rom_map(const om_rom_map_elem_t (&table)[N]) {
    om_map_t m{};
    m.all_keys_are_qstrs = 1;
    m.is_fixed = 1;
    m.is_ordered = 1;
    m.used = N;
    m.alloc = N;
    m.rom_table = table;
    return m;
}

inline bool om_map_slot_is_filled(const om_map_t *map, size_t pos) {
    return map->table[pos].key != OM_NO_OBJ && map->table[pos].key != OM_MARKER_OBJ;
}
inline bool om_set_slot_is_filled(const om_set_t *set, size_t pos) {
    return set->table[pos] != OM_NO_OBJ && set->table[pos] != OM_MARKER_OBJ;
}

void om_map_init(om_map_t *map, size_t n);
void om_map_init_fixed_table(om_map_t *map, size_t n, const om_obj_t *table);
void om_map_deinit(om_map_t *map);
void om_map_clear(om_map_t *map);
void om_map_rehash(om_map_t *map);
om_map_elem_t *om_map_lookup(om_map_t *map, om_obj_t index, om_map_lookup_kind_t lookup_kind);
// Bytes of a hashed map's table block (its slots and what the map keeps after
// them), for copying a table whole; 0 for no table or a fixed one.
size_t om_map_table_bytes(const om_map_t *map);
// Turns slot `pos` into a deleted slot (key deleted, value null), used - 1.
void om_map_remove_slot_as_deleted(om_map_t *map, size_t pos);

void om_set_init(om_set_t *set, size_t n);
om_obj_t om_set_lookup(om_set_t *set, om_obj_t index, om_map_lookup_kind_t lookup_kind);
// Bytes of a set's table block, for copying it whole; 0 for no table.
size_t om_set_table_bytes(const om_set_t *set);
void om_set_rehash(om_set_t *set);
om_obj_t om_set_remove_first(om_set_t *set);
void om_set_clear(om_set_t *set);

size_t get_hash_alloc_greater_or_equal_to(size_t x);
