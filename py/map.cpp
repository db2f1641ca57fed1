// py/map.cpp: om_map_t and om_set_t: open addressing with linear probing and
// tombstones for hashed tables (grown only when every slot is taken, through a
// fixed sequence of sizes), packed arrays for ordered maps, read-only tables
// for fixed maps.
// A key comparison may run Python code (__eq__, __hash__) that changes the
// very table being searched; lookups then start again on the new table.
#include <cstring>

#include "py/map.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/runtime.h"

static constexpr size_t hash_allocation_sizes[] = {
    0,    2,    4,     6,    8,     10,    12,    17,    23,    29,    37,    47,
    59,   73,   97,    127,  167,   223,   293,   389,   521,   691,   919,   1223,
    1627, 2161, 3229,  4831, 7243,  10861, 16273, 24407, 36607, 54907,
};
static_assert(om_array_len(hash_allocation_sizes) == 34);

size_t get_hash_alloc_greater_or_equal_to(size_t x) {
    for (size_t size : hash_allocation_sizes) {
        if (size >= x) {
            return size;
        }
    }
    // Beyond the table: half as much again, odd.
    return m_size_add(x, x / 2) | 1;
}

// ---- Maps -----------------------------------------------------------------------

void om_map_init(om_map_t *map, size_t n) {
    map->alloc = n;
    map->table = n == 0 ? nullptr : m_new<om_map_elem_t>(n);
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void om_map_init_fixed_table(om_map_t *map, size_t n, const om_obj_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = reinterpret_cast<om_map_elem_t *>(const_cast<om_obj_t *>(table));
}

void om_map_deinit(om_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->used = 0;
    map->alloc = 0;
}

void om_map_clear(om_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->table = nullptr;
}

void om_map_rehash(om_map_t *map) {
    size_t old_alloc = map->alloc;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(map->alloc + 1);
    om_map_elem_t *old_table = map->table;
    om_map_elem_t *new_table = m_new<om_map_elem_t>(new_alloc);
    map->alloc = new_alloc;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->table = new_table;
    for (size_t i = 0; i < old_alloc; i++) {
        om_obj_t key = old_table[i].key;
        if (key != OM_NO_OBJ && key != OM_MARKER_OBJ) {
            om_map_lookup(map, key, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = old_table[i].value;
        }
    }
    m_free(old_table);
}

// Whether comparing a key of the table with `index` might run Python code.
static bool compare_may_run_code(om_obj_t index) {
    return !om_obj_is_qstr(index) && !om_obj_is_small_int(index) && !om_obj_is_str(index);
}

static bool keys_match(om_obj_t stored, om_obj_t index, bool by_identity) {
    return stored == index || (!by_identity && om_obj_equal(stored, index));
}

// Removal from a hashed table: a tombstone only when the probe chain goes on.
static void hashed_remove(om_map_t *map, size_t pos) {
    map->used--;
    size_t next = pos + 1 == map->alloc ? 0 : pos + 1;
    map->table[pos].key = map->table[next].key == OM_NO_OBJ ? OM_NO_OBJ : OM_MARKER_OBJ;
}

static om_map_elem_t *ordered_lookup(om_map_t *map, om_obj_t index, om_map_lookup_kind_t kind, bool by_identity) {
    for (size_t i = 0; i < map->used; i++) {
        om_map_elem_t *elem = &map->table[i];
        om_map_elem_t *table = map->table;
        if (keys_match(elem->key, index, by_identity)) {
            if (kind == OM_MAP_LOOKUP_REMOVE_IF_FOUND) {
                om_obj_t value = elem->value;
                map->used--;
                memmove(elem, elem + 1, (map->used - i) * sizeof(*elem));
                elem = &map->table[map->used];
                elem->key = OM_NO_OBJ;
                elem->value = value;
            }
            return elem;
        }
        if (map->table != table) {
            return ordered_lookup(map, index, kind, by_identity);
        }
    }
    if (kind != OM_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        size_t grown = m_size_add(map->alloc, 4);
        map->table = m_renew(map->table, grown);
        memset(map->table + map->alloc, 0, 4 * sizeof(om_map_elem_t));
        map->alloc = grown;
    }
    om_map_elem_t *elem = &map->table[map->used++];
    elem->key = index;
    elem->value = OM_NO_OBJ;
    if (!om_obj_is_qstr(index)) {
        map->all_keys_are_qstrs = 0;
    }
    return elem;
}

static size_t key_hash(om_obj_t key) {
    if (om_obj_is_qstr(key)) {
        return qstr_hash(om_obj_qstr_value(key));
    }
    return static_cast<size_t>(om_obj_small_int_value(om_unary_op(OM_UNARY_OP_HASH, key)));
}

om_map_elem_t *om_map_lookup(om_map_t *map, om_obj_t index, om_map_lookup_kind_t kind) {
    om_assert(!map->is_fixed || kind == OM_MAP_LOOKUP);
    bool by_identity = false;
    if (map->all_keys_are_qstrs) {
        if (om_obj_is_qstr(index)) {
            by_identity = true;
        } else if (!om_obj_is_type(index, &om_type_str) && kind != OM_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            // Not a string: it cannot be one of the keys.
            return nullptr;
        }
    }
    if (map->is_ordered) {
        return ordered_lookup(map, index, kind, by_identity);
    }
restart:
    if (map->alloc == 0) {
        if (kind != OM_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        om_map_rehash(map);
    }
    size_t hash = key_hash(index);
    om_map_elem_t *table = map->table;
    size_t alloc = map->alloc;
    {
        size_t start = hash % alloc;
        size_t pos = start;
        om_map_elem_t *tombstone = nullptr;
        bool may_run_code = !by_identity && compare_may_run_code(index);
        for (;;) {
            om_map_elem_t *slot = &table[pos];
            if (slot->key == OM_NO_OBJ) {
                if (kind != OM_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                om_map_elem_t *elem = tombstone != nullptr ? tombstone : slot;
                map->used++;
                elem->key = index;
                elem->value = OM_NO_OBJ;
                if (!om_obj_is_qstr(index)) {
                    map->all_keys_are_qstrs = 0;
                }
                return elem;
            }
            if (slot->key == OM_MARKER_OBJ) {
                if (tombstone == nullptr) {
                    tombstone = slot;
                }
            } else {
                bool match = keys_match(slot->key, index, by_identity);
                if (may_run_code && (map->table != table || map->alloc != alloc)) {
                    // The comparison changed the table under us.
                    goto restart;
                }
                if (match) {
                    if (kind == OM_MAP_LOOKUP_REMOVE_IF_FOUND) {
                        hashed_remove(map, pos);
                    }
                    return slot;
                }
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
            if (pos == start) {
                if (kind != OM_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                if (tombstone != nullptr) {
                    map->used++;
                    tombstone->key = index;
                    tombstone->value = OM_NO_OBJ;
                    if (!om_obj_is_qstr(index)) {
                        map->all_keys_are_qstrs = 0;
                    }
                    return tombstone;
                }
                om_map_rehash(map);
                goto restart;
            }
        }
    }
}

// ---- Sets -----------------------------------------------------------------------

void om_set_init(om_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n == 0 ? nullptr : m_new<om_obj_t>(n);
}

void om_set_rehash(om_set_t *set) {
    size_t old_alloc = set->alloc;
    om_obj_t *old_table = set->table;
    set->alloc = get_hash_alloc_greater_or_equal_to(set->alloc + 1);
    set->used = 0;
    set->table = m_new<om_obj_t>(set->alloc);
    for (size_t i = 0; i < old_alloc; i++) {
        if (old_table[i] != OM_NO_OBJ && old_table[i] != OM_MARKER_OBJ) {
            om_set_lookup(set, old_table[i], OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    m_free(old_table);
}

static void set_remove_at(om_set_t *set, size_t pos) {
    set->used--;
    size_t next = pos + 1 == set->alloc ? 0 : pos + 1;
    set->table[pos] = set->table[next] == OM_NO_OBJ ? OM_NO_OBJ : OM_MARKER_OBJ;
}

om_obj_t om_set_lookup(om_set_t *set, om_obj_t index, om_map_lookup_kind_t kind) {
    bool add = (kind & OM_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    bool remove = (kind & OM_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
restart:
    if (set->alloc == 0) {
        if (!add) {
            return OM_NO_OBJ;
        }
        om_set_rehash(set);
    }
    {
        size_t hash = static_cast<size_t>(om_obj_small_int_value(om_unary_op(OM_UNARY_OP_HASH, index)));
        om_obj_t *table = set->table;
        size_t alloc = set->alloc;
        size_t start = hash % alloc;
        size_t pos = start;
        om_obj_t *tombstone = nullptr;
        bool may_run_code = compare_may_run_code(index);
        for (;;) {
            om_obj_t stored = table[pos];
            if (stored == OM_NO_OBJ) {
                if (!add) {
                    return OM_NO_OBJ;
                }
                om_obj_t *slot = tombstone != nullptr ? tombstone : &table[pos];
                set->used++;
                *slot = index;
                return index;
            }
            if (stored == OM_MARKER_OBJ) {
                if (tombstone == nullptr) {
                    tombstone = &table[pos];
                }
            } else {
                bool match = keys_match(stored, index, false);
                if (may_run_code && (set->table != table || set->alloc != alloc)) {
                    goto restart;
                }
                if (match) {
                    if (remove) {
                        set_remove_at(set, pos);
                    }
                    return stored;
                }
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
            if (pos == start) {
                if (!add) {
                    return OM_NO_OBJ;
                }
                if (tombstone != nullptr) {
                    set->used++;
                    *tombstone = index;
                    return index;
                }
                om_set_rehash(set);
                goto restart;
            }
        }
    }
}

om_obj_t om_set_remove_first(om_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        if (om_set_slot_is_filled(set, pos)) {
            om_obj_t key = set->table[pos];
            set_remove_at(set, pos);
            return key;
        }
    }
    return OM_NO_OBJ;
}

void om_set_clear(om_set_t *set) {
    m_free(set->table);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
