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

// ---- Slot index -------------------------------------------------------------------
// A large hashed table whose keys are all numbers (ints, floats, bools) carries
// an index after its slots: for each key, the slot that holds it, found by a
// hash of its own with a load of at most two thirds. A lookup then answers a
// miss or a hit without walking a cluster, and an insertion only searches for
// the first free slot from the key's start slot. The slots themselves are
// chosen exactly as by the plain probe (the first empty or deleted slot from
// the start), so tables, their order and every result are the same with or
// without an index; only the work differs.
//
// Tables of INDEX_MIN_ALLOC slots or more carry one trailer word after their
// slots: 0 when there is no index, else the index header (deleted entries in
// the low bits, INDEX_LIVE set while the index is kept up to date). The index
// entries (slot + 1; 0 free; INDEX_DELETED removed) follow the header. A key
// that is not a number turns the index off until the next rehash.

constexpr size_t INDEX_MIN_ALLOC = 64;
constexpr uint32_t INDEX_LIVE = 0x80000000u;
// Entries are 16 bits wide for tables of up to this many slots, else 32.
constexpr size_t INDEX_NARROW_MAX_ALLOC = 65534;

static bool index_size_ok(size_t alloc) { return alloc >= INDEX_MIN_ALLOC; }
static size_t index_entry_size(size_t alloc) { return alloc <= INDEX_NARROW_MAX_ALLOC ? 2 : 4; }

// A power of two of at least one and a half times the slots, and 128.
static size_t index_cap(size_t alloc) {
    size_t want = alloc + alloc / 2;
    return want <= 128 ? 128 : size_t{1} << (32 - __builtin_clz(static_cast<uint32_t>(want - 1)));
}

static unsigned index_shift(size_t cap) { return 32 - static_cast<unsigned>(__builtin_ctz(cap)); }

// Bytes after `alloc` slots of `elem_size` bytes: the trailer, and the index.
static size_t index_bytes(size_t alloc, bool with_index) {
    if (!index_size_ok(alloc)) {
        return 0;
    }
    if (!with_index) {
        return sizeof(uint32_t);
    }
    return sizeof(uint32_t) + m_size_mul(index_cap(alloc), index_entry_size(alloc)) + (alloc + 31) / 32 * 4;
}

static bool is_number_key(om_obj_t key) {
    return om_obj_is_small_int(key) || om_obj_is_float(key) || om_obj_is_bool(key) ||
           om_obj_is_type(key, &om_type_int);
}

struct slot_index_t {
    uint32_t *header;  // null when the table has no live index
    void *entries;     // cap entries of 16 or 32 bits: slot + 1, 0 free, all ones deleted
    size_t cap;
    bool wide;
    uint32_t *occupied;  // a bit per slot: set while the slot holds a key

    void occupy(size_t slot) const { occupied[slot / 32] |= 1u << (slot % 32); }
    void vacate(size_t slot) const { occupied[slot / 32] &= ~(1u << (slot % 32)); }

    uint32_t get(size_t i) const {
        return wide ? static_cast<uint32_t *>(entries)[i] : static_cast<uint16_t *>(entries)[i];
    }
    void set(size_t i, uint32_t v) const {
        if (wide) {
            static_cast<uint32_t *>(entries)[i] = v;
        } else {
            static_cast<uint16_t *>(entries)[i] = static_cast<uint16_t>(v);
        }
    }
    uint32_t deleted() const { return wide ? 0xffffffffu : 0xffffu; }
};

static inline slot_index_t index_at(uint32_t *header, size_t alloc) {
    size_t cap = index_cap(alloc);
    size_t width = index_entry_size(alloc);
    auto *occupied = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(header + 1) + cap * width);
    return {header, header + 1, cap, width == 4, occupied};
}

static inline slot_index_t index_of(void *table, size_t alloc, size_t elem_size) {
    if (table != nullptr && index_size_ok(alloc)) {
        auto *header = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(table) + alloc * elem_size);
        if (*header & INDEX_LIVE) {
            return index_at(header, alloc);
        }
    }
    return {nullptr, nullptr, 0, false, nullptr};
}

static inline size_t index_home(const slot_index_t &idx, size_t hash) {
    return (static_cast<uint32_t>(hash) * 2654435761u) >> index_shift(idx.cap);
}

static void index_insert(const slot_index_t &idx, size_t hash, size_t slot) {
    for (size_t i = index_home(idx, hash);; i = (i + 1) & (idx.cap - 1)) {
        uint32_t e = idx.get(i);
        if (e == 0 || e == idx.deleted()) {
            if (e != 0) {
                (*idx.header)--;
            }
            idx.set(i, static_cast<uint32_t>(slot + 1));
            return;
        }
    }
}

// Drops the entry of `slot`; many dropped entries are cleared by a rebuild.
static void index_remove(const slot_index_t &idx, size_t hash, size_t slot) {
    for (size_t i = index_home(idx, hash);; i = (i + 1) & (idx.cap - 1)) {
        uint32_t e = idx.get(i);
        if (e == slot + 1) {
            idx.set(i, idx.deleted());
            (*idx.header)++;
            return;
        }
        om_assert(e != 0);
    }
}

static size_t key_hash(om_obj_t key);

// The entries of the keys in `table` (slot i holds key_at(i), or a free mark).
template <typename KeyAt> static void index_fill(const slot_index_t &idx, size_t alloc, KeyAt key_at) {
    memset(idx.entries, 0, idx.cap * (idx.wide ? 4 : 2));
    *idx.header = INDEX_LIVE;
    for (size_t i = 0; i < alloc; i++) {
        om_obj_t key = key_at(i);
        if (key != OM_NO_OBJ && key != OM_MARKER_OBJ) {
            index_insert(idx, key_hash(key), i);
        }
    }
}

// The slot holding `key` (a number), or SIZE_MAX.
template <typename KeyAt> static size_t index_find(const slot_index_t &idx, om_obj_t key, size_t hash, KeyAt key_at) {
    for (size_t i = index_home(idx, hash);; i = (i + 1) & (idx.cap - 1)) {
        uint32_t e = idx.get(i);
        if (e == 0) {
            return SIZE_MAX;
        }
        if (e != idx.deleted()) {
            om_obj_t stored = key_at(e - 1);
            if (stored == key || om_obj_equal(stored, key)) {
                return e - 1;
            }
        }
    }
}

// Keeps deleted entries from filling the index: rebuilds past a quarter.
template <typename KeyAt> static void index_tidy(const slot_index_t &idx, size_t alloc, KeyAt key_at) {
    if ((*idx.header & ~INDEX_LIVE) > idx.cap / 4) {
        index_fill(idx, alloc, key_at);
    }
}

// The first free (empty or deleted) slot from `start`, wrapping, or SIZE_MAX:
// the occupancy bits are read a word at a time.
static size_t first_free_slot(const slot_index_t &idx, size_t alloc, size_t start) {
    size_t n_words = (alloc + 31) / 32;
    auto free_bits = [&](size_t w) {
        uint32_t f = ~idx.occupied[w];
        if (w == n_words - 1 && alloc % 32 != 0) {
            f &= (1u << (alloc % 32)) - 1;  // no slots past the end
        }
        return f;
    };
    size_t w0 = start / 32;
    uint32_t below_start = (1u << (start % 32)) - 1;
    uint32_t f = free_bits(w0) & ~below_start;
    if (f != 0) {
        return w0 * 32 + static_cast<size_t>(__builtin_ctz(f));
    }
    size_t w = w0;
    for (size_t k = 1; k < n_words; k++) {
        w = w + 1 == n_words ? 0 : w + 1;
        f = free_bits(w);
        if (f != 0) {
            return w * 32 + static_cast<size_t>(__builtin_ctz(f));
        }
    }
    f = free_bits(w0) & below_start;  // wrapped round to the start's own word
    return f != 0 ? w0 * 32 + static_cast<size_t>(__builtin_ctz(f)) : SIZE_MAX;
}

// ---- Maps -----------------------------------------------------------------------

// A zeroed table of n slots (with its trailer word, zero: no index yet).
static om_map_elem_t *new_map_table(size_t n, bool with_index) {
    if (n == 0) {
        return nullptr;
    }
    return static_cast<om_map_elem_t *>(m_malloc(m_size_add(m_size_mul(n, sizeof(om_map_elem_t)), index_bytes(n, with_index))));
}

size_t om_map_table_bytes(const om_map_t *map) {
    if (map->table == nullptr || map->is_fixed) {
        return 0;
    }
    if (map->is_ordered) {
        return map->alloc * sizeof(om_map_elem_t);  // packed, no trailer is ever read
    }
    slot_index_t idx = index_of(map->table, map->alloc, sizeof(om_map_elem_t));
    return map->alloc * sizeof(om_map_elem_t) + index_bytes(map->alloc, idx.header != nullptr);
}

static om_obj_t map_key_at(const om_map_t *map, size_t i) { return map->table[i].key; }

void om_map_init(om_map_t *map, size_t n) {
    map->alloc = n;
    map->table = new_map_table(n, false);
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
    bool numbers_only = index_size_ok(new_alloc) && map->used > 0 && !map->is_ordered;
    for (size_t i = 0; numbers_only && i < old_alloc; i++) {
        om_obj_t key = old_table[i].key;
        numbers_only = key == OM_NO_OBJ || key == OM_MARKER_OBJ || is_number_key(key);
    }
    om_map_elem_t *new_table = new_map_table(new_alloc, numbers_only);
    if (numbers_only) {
        *reinterpret_cast<uint32_t *>(new_table + new_alloc) = INDEX_LIVE;
    }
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
    slot_index_t idx = index_of(map->table, map->alloc, sizeof(om_map_elem_t));
    if (idx.header != nullptr) {
        index_remove(idx, key_hash(map->table[pos].key), pos);
        index_tidy(idx, map->alloc, [map](size_t i) { return map_key_at(map, i); });
        idx.vacate(pos);
    }
    map->used--;
    size_t next = pos + 1 == map->alloc ? 0 : pos + 1;
    map->table[pos].key = map->table[next].key == OM_NO_OBJ ? OM_NO_OBJ : OM_MARKER_OBJ;
}

void om_map_remove_slot_as_deleted(om_map_t *map, size_t pos) {
    slot_index_t idx = index_of(map->table, map->alloc, sizeof(om_map_elem_t));
    if (idx.header != nullptr && !map->is_ordered) {
        index_remove(idx, key_hash(map->table[pos].key), pos);
        index_tidy(idx, map->alloc, [map](size_t i) { return map_key_at(map, i); });
        idx.vacate(pos);
    }
    map->table[pos].key = OM_MARKER_OBJ;
    map->table[pos].value = OM_NO_OBJ;
    map->used--;
}

// A key was just stored in `slot`: keep the index up to date, or turn it off
// for a key that is not a number.
static void map_note_added(om_map_t *map, size_t slot, om_obj_t key, size_t hash) {
    slot_index_t idx = index_of(map->table, map->alloc, sizeof(om_map_elem_t));
    if (idx.header != nullptr) {
        if (is_number_key(key)) {
            index_insert(idx, hash, slot);
            idx.occupy(slot);
        } else {
            *idx.header = 0;
        }
    }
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
    if (om_obj_is_small_int(key)) {
        return static_cast<size_t>(om_obj_small_int_value(key));
    }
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
    if (slot_index_t idx = index_of(table, alloc, sizeof(om_map_elem_t)); idx.header != nullptr && is_number_key(index)) {
        auto key_at = [map](size_t i) { return map_key_at(map, i); };
        size_t found = index_find(idx, index, hash, key_at);
        if (found != SIZE_MAX) {
            if (kind == OM_MAP_LOOKUP_REMOVE_IF_FOUND) {
                hashed_remove(map, found);
            }
            return &table[found];
        }
        if (kind != OM_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        size_t slot = first_free_slot(idx, alloc, hash % alloc);
        if (slot == SIZE_MAX) {
            om_map_rehash(map);
            goto restart;
        }
        map->used++;
        table[slot].key = index;
        table[slot].value = OM_NO_OBJ;
        map->all_keys_are_qstrs = 0;
        index_insert(idx, hash, slot);
        idx.occupy(slot);
        return &table[slot];
    }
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
                map_note_added(map, static_cast<size_t>(elem - table), index, hash);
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
                    map_note_added(map, static_cast<size_t>(tombstone - table), index, hash);
                    return tombstone;
                }
                om_map_rehash(map);
                goto restart;
            }
        }
    }
}

// ---- Sets -----------------------------------------------------------------------

static om_obj_t *new_set_table(size_t n, bool with_index) {
    if (n == 0) {
        return nullptr;
    }
    om_obj_t *table = static_cast<om_obj_t *>(
        m_malloc(m_size_add(m_size_mul(n, sizeof(om_obj_t)), index_bytes(n, with_index))));
    if (with_index) {
        *reinterpret_cast<uint32_t *>(table + n) = INDEX_LIVE;
    }
    return table;
}

size_t om_set_table_bytes(const om_set_t *set) {
    if (set->table == nullptr) {
        return 0;
    }
    slot_index_t idx = index_of(set->table, set->alloc, sizeof(om_obj_t));
    return set->alloc * sizeof(om_obj_t) + index_bytes(set->alloc, idx.header != nullptr);
}

void om_set_init(om_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = new_set_table(n, false);
}

void om_set_rehash(om_set_t *set) {
    size_t old_alloc = set->alloc;
    om_obj_t *old_table = set->table;
    set->alloc = get_hash_alloc_greater_or_equal_to(set->alloc + 1);
    bool numbers_only = index_size_ok(set->alloc) && set->used > 0;
    for (size_t i = 0; numbers_only && i < old_alloc; i++) {
        numbers_only = old_table[i] == OM_NO_OBJ || old_table[i] == OM_MARKER_OBJ || is_number_key(old_table[i]);
    }
    set->used = 0;
    set->table = new_set_table(set->alloc, numbers_only);
    for (size_t i = 0; i < old_alloc; i++) {
        if (old_table[i] != OM_NO_OBJ && old_table[i] != OM_MARKER_OBJ) {
            om_set_lookup(set, old_table[i], OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    m_free(old_table);
}

static void set_remove_at(om_set_t *set, size_t pos) {
    slot_index_t idx = index_of(set->table, set->alloc, sizeof(om_obj_t));
    if (idx.header != nullptr) {
        index_remove(idx, key_hash(set->table[pos]), pos);
        index_tidy(idx, set->alloc, [set](size_t i) { return set->table[i]; });
        idx.vacate(pos);
    }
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
        size_t hash = om_obj_is_small_int(index)
                          ? static_cast<size_t>(om_obj_small_int_value(index))
                          : static_cast<size_t>(om_obj_small_int_value(om_unary_op(OM_UNARY_OP_HASH, index)));
        om_obj_t *table = set->table;
        size_t alloc = set->alloc;
        slot_index_t idx = index_of(table, alloc, sizeof(om_obj_t));
        if (idx.header != nullptr) {
            if (is_number_key(index)) {
                auto key_at = [set](size_t i) { return set->table[i]; };
                size_t found = index_find(idx, index, hash, key_at);
                if (found != SIZE_MAX) {
                    om_obj_t stored = table[found];
                    if (remove) {
                        set_remove_at(set, found);
                    }
                    return stored;
                }
                if (!add) {
                    return OM_NO_OBJ;
                }
                size_t slot = first_free_slot(idx, alloc, hash % alloc);
                if (slot == SIZE_MAX) {
                    om_set_rehash(set);
                    goto restart;
                }
                set->used++;
                table[slot] = index;
                index_insert(idx, hash, slot);
                idx.occupy(slot);
                return index;
            }
            if (add) {
                // A key that is not a number may be added: the index stops here.
                *idx.header = 0;
            }
        }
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
