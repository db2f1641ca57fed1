// Maps and sets: the growth sequence, tombstones and their reuse, the table
// order that dicts show, the all-qstr shortcut, ordered and fixed maps, and a
// key whose __eq__ rebuilds the table during a lookup.
#include <vector>

#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "py/map.h"
#include "py/objstr.h"

namespace {

class Map : public InterpTest {
protected:
    static om_obj_t i(om_int_t v) { return om_obj_new_small_int(v); }
    static void add(om_map_t *map, om_obj_t key, om_obj_t value) {
        om_map_lookup(map, key, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
    // The keys in table order, as a dict iterates them.
    static std::vector<om_int_t> order(om_map_t *map) {
        std::vector<om_int_t> keys;
        for (size_t pos = 0; pos < map->alloc; pos++) {
            if (om_map_slot_is_filled(map, pos)) {
                keys.push_back(om_obj_small_int_value(map->table[pos].key));
            }
        }
        return keys;
    }
};

TEST_F(Map, GrowsOnlyWhenFullThroughTheFixedSizes) {
    om_map_t map;
    om_map_init(&map, 0);
    EXPECT_EQ(map.alloc, 0u);
    const size_t expected[] = {2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 17, 17, 17, 17, 17, 23};
    for (size_t n = 0; n < om_array_len(expected); n++) {
        add(&map, i(static_cast<om_int_t>(n * 7)), i(0));
        EXPECT_EQ(map.alloc, expected[n]) << "after " << n + 1 << " keys";
        EXPECT_EQ(map.used, n + 1);
    }
    EXPECT_EQ(get_hash_alloc_greater_or_equal_to(54908), (54908u + 27454u) | 1u);
}

TEST_F(Map, TableOrderWithNegativeKeysUsesTheUnsignedHash) {
    // BUILD_MAP 7 sizes the table at 7 slots; -1 hashes as 0xffffffff.
    om_map_t map;
    om_map_init(&map, 7);
    for (om_int_t k : {-1, 0, 1, 2, 3, 4, 5}) {
        add(&map, i(k), i(0));
    }
    EXPECT_EQ(order(&map), (std::vector<om_int_t>{0, 1, 2, -1, 3, 4, 5}));
}

TEST_F(Map, RemovalLeavesTombstoneOnlyInsideAProbeChain) {
    om_map_t map;
    om_map_init(&map, 8);
    // 1, 9 and 17 share slot 1 of 8; 2 lands in slot 2... after the chain.
    add(&map, i(1), i(10));
    add(&map, i(9), i(90));
    add(&map, i(17), i(170));
    om_map_elem_t *removed = om_map_lookup(&map, i(9), OM_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(om_obj_small_int_value(removed->value), 90);
    EXPECT_EQ(map.table[2].key, OM_MARKER_OBJ);  // 17 follows in slot 3
    om_map_lookup(&map, i(17), OM_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(map.table[3].key, OM_NO_OBJ);  // nothing follows: empty
    // The tombstone on the probe path is reused by the next insertion.
    add(&map, i(25), i(250));
    EXPECT_EQ(om_obj_small_int_value(map.table[2].key), 25);
    EXPECT_EQ(om_map_lookup(&map, i(9), OM_MAP_LOOKUP), nullptr);
    EXPECT_EQ(map.used, 2u);
}

TEST_F(Map, AllQstrMapsCompareByIdentity) {
    om_map_t map;
    om_map_init(&map, 0);
    om_obj_t key = om_obj_new_qstr(qstr_from_str("some_key"));
    add(&map, key, i(1));
    EXPECT_TRUE(map.all_keys_are_qstrs);
    // An int cannot be present while every key is a qstr.
    EXPECT_EQ(om_map_lookup(&map, i(5), OM_MAP_LOOKUP), nullptr);
    // A heap str equal to the qstr finds it.
    om_obj_t heap_key = om_obj_new_str_copy(&om_type_str, reinterpret_cast<const uint8_t *>("some_key"), 8);
    ASSERT_FALSE(om_obj_is_qstr(heap_key));
    om_map_elem_t *found = om_map_lookup(&map, heap_key, OM_MAP_LOOKUP);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->key, key);
    add(&map, i(5), i(2));
    EXPECT_FALSE(map.all_keys_are_qstrs);
    EXPECT_NE(om_map_lookup(&map, i(5), OM_MAP_LOOKUP), nullptr);
}

TEST_F(Map, OrderedMapsKeepInsertionOrderAndGrowByFour) {
    om_map_t map;
    om_map_init(&map, 0);
    map.is_ordered = 1;
    for (om_int_t k : {30, 10, 20, 40, 50}) {
        add(&map, i(k), i(k));
    }
    EXPECT_EQ(map.alloc, 8u);
    om_map_lookup(&map, i(10), OM_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(order(&map), (std::vector<om_int_t>{30, 20, 40, 50}));
}

TEST_F(Map, FixedMapsAreSearchedInOrder) {
    om_obj_t table[] = {om_obj_new_qstr(OM_QSTR_append), i(1), om_obj_new_qstr(OM_QSTR_append), i(2)};
    om_map_t map;
    om_map_init_fixed_table(&map, 2, table);
    EXPECT_TRUE(map.is_fixed && map.is_ordered);
    om_map_elem_t *elem = om_map_lookup(&map, om_obj_new_qstr(OM_QSTR_append), OM_MAP_LOOKUP);
    ASSERT_NE(elem, nullptr);
    EXPECT_EQ(om_obj_small_int_value(elem->value), 1);  // the first of equal keys
}

TEST_F(Map, SetAddRemoveAndToggle) {
    om_set_t set;
    om_set_init(&set, 0);
    for (om_int_t k = 0; k < 10; k++) {
        om_set_lookup(&set, i(k), OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    EXPECT_EQ(set.used, 10u);
    om_set_lookup(&set, i(3), OM_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    EXPECT_EQ(om_set_lookup(&set, i(3), OM_MAP_LOOKUP), OM_NO_OBJ);
    om_set_lookup(&set, i(3), OM_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    EXPECT_NE(om_set_lookup(&set, i(3), OM_MAP_LOOKUP), OM_NO_OBJ);
    size_t n = 0;
    while (om_set_remove_first(&set) != OM_NO_OBJ) {
        n++;
    }
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(set.used, 0u);
}

// A key type whose equality rebuilds the map being searched, as a user
// __eq__ can. The lookup must not read the freed table.
om_map_t *victim;
om_obj_t mutating_eq(om_binary_op_t op, om_obj_t, om_obj_t) {
    if (op != OM_BINARY_OP_EQUAL) {
        return OM_NO_OBJ;
    }
    if (victim != nullptr) {
        om_map_t *map = victim;
        victim = nullptr;
        for (om_int_t k = 1000; k < 1100; k++) {
            om_map_lookup(map, om_obj_new_small_int(k), OM_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = OM_NONE;
        }
    }
    return OM_FALSE;
}
om_obj_t constant_hash(om_unary_op_t op, om_obj_t) { return op == OM_UNARY_OP_HASH ? om_obj_new_small_int(1) : OM_NO_OBJ; }
constinit const auto mutating_key_type = om_type_def(OM_QSTR_object, OM_TYPE_FLAG_EQ_ANY_TYPE,
                                                     om_slot_binary_op(mutating_eq), om_slot_unary_op(constant_hash));

TEST_F(Map, KeyEqualityThatRehashesTheMapRestartsTheLookup) {
    auto *type = reinterpret_cast<const om_obj_type_t *>(&mutating_key_type);
    om_map_t map;
    om_map_init(&map, 0);
    om_obj_t a = om_obj_malloc<om_obj_base_t>(type);
    om_obj_t b = om_obj_malloc<om_obj_base_t>(type);
    add(&map, a, i(1));
    victim = &map;
    om_map_elem_t *elem = om_map_lookup(&map, b, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    elem->value = i(2);
    EXPECT_EQ(map.used, 102u);
    EXPECT_EQ(om_obj_small_int_value(om_map_lookup(&map, a, OM_MAP_LOOKUP)->value), 1);
    EXPECT_EQ(om_obj_small_int_value(om_map_lookup(&map, b, OM_MAP_LOOKUP)->value), 2);
}

}  // namespace

// Large tables of numbers keep an index beside their slots. Whatever it
// speeds up, every table must stay slot for slot what the plain probe makes:
// a model of that probe runs the same random operations (adds, removals,
// misses, the deleted marking of popitem, an occasional string key that
// turns the index off) and the two tables are compared after each one.
namespace {

constexpr size_t kModelSizes[] = {0,    2,    4,    6,     8,     10,    12,    17,    23,    29,   37,  47,
                                  59,   73,   97,   127,   167,   223,   293,   389,   521,   691, 919, 1223,
                                  1627, 2161, 3229, 4831,  7243,  10861, 16273, 24407, 36607, 54907};

// Slots hold a key word, or 0 (empty) and 4 (deleted) as the table does.
struct ProbeModel {
    std::vector<uintptr_t> slots;
    size_t used = 0;

    static size_t hash_of(uintptr_t word) {
        om_obj_t o = om_obj_from_word(word);
        return om_obj_is_qstr(o) ? qstr_hash(om_obj_qstr_value(o))
                                 : static_cast<size_t>(om_obj_small_int_value(o));
    }
    void grow() {
        size_t next = 0;
        for (size_t s : kModelSizes) {
            if (s >= slots.size() + 1) {
                next = s;
                break;
            }
        }
        if (next == 0) {
            next = (slots.size() + slots.size() / 2) | 1;
        }
        std::vector<uintptr_t> old = slots;
        slots.assign(next, 0);
        used = 0;
        for (uintptr_t k : old) {
            if (k != 0 && k != 4) {
                add(k);
            }
        }
    }
    // The index of the key, or of the slot it goes to; found says which.
    long find(uintptr_t key, bool *found) const {
        *found = false;
        if (slots.empty()) {
            return -1;
        }
        size_t start = hash_of(key) % slots.size();
        long tomb = -1;
        size_t pos = start;
        do {
            if (slots[pos] == 0) {
                return tomb >= 0 ? tomb : static_cast<long>(pos);
            }
            if (slots[pos] == 4) {
                if (tomb < 0) {
                    tomb = static_cast<long>(pos);
                }
            } else if (slots[pos] == key) {
                *found = true;
                return static_cast<long>(pos);
            }
            pos = pos + 1 == slots.size() ? 0 : pos + 1;
        } while (pos != start);
        return tomb;
    }
    void add(uintptr_t key) {
        bool found;
        long at = find(key, &found);
        if (found) {
            return;
        }
        if (at < 0) {
            grow();
            add(key);
            return;
        }
        slots[at] = key;
        used++;
    }
    void remove(uintptr_t key) {
        bool found;
        long at = find(key, &found);
        if (!found) {
            return;
        }
        size_t next = static_cast<size_t>(at) + 1 == slots.size() ? 0 : at + 1;
        slots[at] = slots[next] == 0 ? 0 : 4;
        used--;
    }
};

uint32_t next_random(uint32_t *seed) {
    *seed = *seed * 1103515245u + 12345u;
    return *seed >> 8;
}

}  // namespace

TEST_F(Map, IndexedTablesMatchThePlainProbeSlotForSlot) {
    for (uint32_t seed : {1u, 7u, 99u}) {
        om_map_t map;
        om_map_init(&map, 0);
        ProbeModel model;
        for (int step = 0; step < 4000; step++) {
            uint32_t r = next_random(&seed);
            // Keys crowd into few start slots, so that clusters form.
            om_obj_t key = i(static_cast<om_int_t>((r % 600) * 97) - 20000);
            unsigned op = r % 11;
            if (op < 6) {
                add(&map, key, key);
                model.add(om_obj_word(key));
            } else if (op < 9) {
                om_map_lookup(&map, key, OM_MAP_LOOKUP_REMOVE_IF_FOUND);
                model.remove(om_obj_word(key));
            } else if (op == 9 && map.used > 0) {
                // Marked deleted, as popitem does, at the first used slot.
                size_t pos = 0;
                while (!om_map_slot_is_filled(&map, pos)) {
                    pos++;
                }
                om_map_remove_slot_as_deleted(&map, pos);
                model.slots[pos] = 4;
                model.used--;
            } else {
                bool found;
                model.find(om_obj_word(key), &found);
                EXPECT_EQ(om_map_lookup(&map, key, OM_MAP_LOOKUP) != nullptr, found);
            }
            if (step == 2500 && seed == 7u) {
                // A string key: the table goes on without its index.
                add(&map, om_obj_new_qstr(OM_QSTR___init__), i(0));
                model.add(om_obj_word(om_obj_new_qstr(OM_QSTR___init__)));
            }
            ASSERT_EQ(map.alloc, model.slots.size()) << "seed " << seed << " step " << step;
            ASSERT_EQ(map.used, model.used);
            for (size_t s = 0; s < map.alloc; s++) {
                ASSERT_EQ(om_obj_word(map.table[s].key), model.slots[s]) << "slot " << s << " step " << step;
            }
        }
        // Every key still there is found, through its index or the probe.
        for (size_t s = 0; s < map.alloc; s++) {
            if (om_map_slot_is_filled(&map, s)) {
                EXPECT_EQ(om_map_lookup(&map, map.table[s].key, OM_MAP_LOOKUP), &map.table[s]);
            }
        }
    }
}

TEST_F(Map, IndexedSetsMatchThePlainProbeSlotForSlot) {
    uint32_t seed = 5;
    om_set_t set;
    om_set_init(&set, 0);
    ProbeModel model;
    for (int step = 0; step < 4000; step++) {
        uint32_t r = next_random(&seed);
        om_obj_t key = i(static_cast<om_int_t>((r % 700) * 131));
        switch (r % 7) {
            case 0:
            case 1:
            case 2:
                om_set_lookup(&set, key, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
                model.add(om_obj_word(key));
                break;
            case 3:
            case 4:
                om_set_lookup(&set, key, OM_MAP_LOOKUP_REMOVE_IF_FOUND);
                model.remove(om_obj_word(key));
                break;
            case 5: {
                // Toggle: present keys go, absent ones come.
                bool found;
                model.find(om_obj_word(key), &found);
                om_set_lookup(&set, key, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
                if (found) {
                    model.remove(om_obj_word(key));
                } else {
                    model.add(om_obj_word(key));
                }
                break;
            }
            default: {
                bool found;
                model.find(om_obj_word(key), &found);
                EXPECT_EQ(om_set_lookup(&set, key, OM_MAP_LOOKUP) != OM_NO_OBJ, found);
            }
        }
        ASSERT_EQ(set.alloc, model.slots.size()) << "step " << step;
        ASSERT_EQ(set.used, model.used);
        for (size_t s = 0; s < set.alloc; s++) {
            ASSERT_EQ(om_obj_word(set.table[s]), model.slots[s]) << "slot " << s << " step " << step;
        }
    }
}
