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
