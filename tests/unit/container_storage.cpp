// Container storage that Python cannot see: the list's slot counts under
// append, pop, extend, slice assignment, insert and clear, with every spare
// slot cleared; the shared empty tuple; range arithmetic at the ends of the
// 32-bit span; attribute tuples.
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "py/objlist.h"
#include "py/objnamedtuple.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/objtuple.h"

namespace {

class Containers : public InterpTest {};

om_obj_list_t *as_list(om_obj_t o) { return static_cast<om_obj_list_t *>(o); }
om_obj_t small(om_int_t v) { return om_obj_new_small_int(v); }

// Slots len .. alloc-1 hold nothing, so the collector keeps no removed element.
bool spares_clear(om_obj_t list) {
    for (size_t i = as_list(list)->len; i < as_list(list)->alloc; i++) {
        if (as_list(list)->items[i] != OM_NO_OBJ) {
            return false;
        }
    }
    return true;
}

om_obj_t list_of(std::initializer_list<om_int_t> values) {
    om_obj_t list = om_obj_new_list(0, nullptr);
    for (om_int_t v : values) {
        om_obj_list_append(list, small(v));
    }
    return list;
}

std::vector<om_int_t> values_of(om_obj_t seq) {
    size_t len;
    om_obj_t *items;
    om_obj_get_array(seq, &len, &items);
    std::vector<om_int_t> out;
    for (size_t i = 0; i < len; i++) {
        out.push_back(om_obj_small_int_value(items[i]));
    }
    return out;
}

TEST_F(Containers, AppendDoublesAndPopHalvesNeverBelowFour) {
    om_obj_t list = om_obj_new_list(0, nullptr);
    const size_t alloc_after_append[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
    for (size_t i = 0; i < std::size(alloc_after_append); i++) {
        om_obj_list_append(list, small(static_cast<om_int_t>(i)));
        EXPECT_EQ(as_list(list)->alloc, alloc_after_append[i]) << "after append " << i + 1;
        EXPECT_TRUE(spares_clear(list));
    }
    // Popping from 9 elements: halve whenever fewer than half the slots are used.
    const size_t alloc_after_pop[] = {16, 8, 8, 8, 8, 4, 4, 4, 4};
    for (size_t i = 0; i < std::size(alloc_after_pop); i++) {
        om_obj_list_pop(list, as_list(list)->len - 1);
        EXPECT_EQ(as_list(list)->alloc, alloc_after_pop[i]) << "at length " << as_list(list)->len;
        EXPECT_TRUE(spares_clear(list));
    }
    // Popping from the front moves the tail down and clears the last slot.
    list = list_of({1, 2, 3});
    EXPECT_EQ(om_obj_small_int_value(om_obj_list_pop(list, 0)), 1);
    EXPECT_EQ(values_of(list), (std::vector<om_int_t>{2, 3}));
    EXPECT_TRUE(spares_clear(list));
}

TEST_F(Containers, PoppingAnEmptyListNatively) {
    om_obj_t list = om_obj_new_list(0, nullptr);
    om_obj_t exc = raised_by([&] { om_obj_list_pop(list, 0); });
    EXPECT_EQ(exception_text(exc), "IndexError: pop from empty list");
}

TEST_F(Containers, ExtendTakesWhatItNeedsPlusFour) {
    om_obj_t list = list_of({1, 2, 3, 4});
    om_obj_list_extend(list, list_of({5, 6, 7}));
    EXPECT_EQ(as_list(list)->alloc, 11u);
    EXPECT_TRUE(spares_clear(list));
    // Room enough: nothing moves.
    om_obj_list_extend(list, list_of({8, 9}));
    EXPECT_EQ(as_list(list)->alloc, 11u);
    // By itself: what it held before, once.
    om_obj_list_extend(list, list);
    EXPECT_EQ(as_list(list)->len, 18u);
    EXPECT_EQ(as_list(list)->alloc, 22u);
    EXPECT_EQ(values_of(list), (std::vector<om_int_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Any other iterable is appended item by item (doubling).
    om_obj_t items[5] = {small(0), small(0), small(0), small(0), small(0)};
    om_obj_list_extend(list, om_obj_new_tuple(5, items));
    EXPECT_EQ(as_list(list)->alloc, 44u);
    EXPECT_TRUE(spares_clear(list));
}

TEST_F(Containers, SliceAssignmentGrowsExactlyAndClearsWhatItFrees) {
    om_obj_t list = list_of({0, 1, 2, 3});
    om_obj_t one_two = om_obj_new_slice(small(1), small(2), OM_NONE);
    om_obj_subscr(list, one_two, list_of({10, 11, 12, 13, 14}));
    EXPECT_EQ(values_of(list), (std::vector<om_int_t>{0, 10, 11, 12, 13, 14, 2, 3}));
    EXPECT_EQ(as_list(list)->alloc, 8u);
    om_obj_subscr(list, om_obj_new_slice(small(0), small(0), OM_NONE), list_of({-1}));
    EXPECT_EQ(as_list(list)->alloc, 9u);
    // Shrinking keeps the storage and clears the freed slots.
    om_obj_subscr(list, om_obj_new_slice(small(1), OM_NONE, OM_NONE), OM_NO_OBJ);
    EXPECT_EQ(values_of(list), (std::vector<om_int_t>{-1}));
    EXPECT_EQ(as_list(list)->alloc, 9u);
    EXPECT_TRUE(spares_clear(list));
}

TEST_F(Containers, InsertGrowsLikeAppendAndClearGoesBackToFour) {
    om_obj_t list = list_of({1, 2, 3, 4});
    om_obj_list_insert(list, 0, small(0));
    EXPECT_EQ(as_list(list)->alloc, 8u);
    EXPECT_EQ(values_of(list), (std::vector<om_int_t>{0, 1, 2, 3, 4}));
    om_obj_list_insert(list, 5, small(5));
    EXPECT_EQ(values_of(list), (std::vector<om_int_t>{0, 1, 2, 3, 4, 5}));
    om_obj_list_clear(list);
    EXPECT_EQ(as_list(list)->len, 0u);
    EXPECT_EQ(as_list(list)->alloc, 4u);
    EXPECT_TRUE(spares_clear(list));
}

TEST_F(Containers, ListRecordInCallerMemory) {
    om_obj_list_t record;
    memset(&record, 0xa5, sizeof(record));
    om_obj_list_init(&record, 2);
    EXPECT_EQ(record.len, 2u);
    EXPECT_EQ(record.alloc, 4u);
    EXPECT_EQ(record.items[2], OM_NO_OBJ);
    EXPECT_EQ(record.items[3], OM_NO_OBJ);
    om_obj_list_init(&record, 6);
    EXPECT_EQ(record.alloc, 6u);
}

TEST_F(Containers, EmptyTuplesAreTheSharedConstant) {
    EXPECT_EQ(om_obj_new_tuple(0, nullptr), OM_CONST_EMPTY_TUPLE);
    om_obj_t empty_list = om_obj_new_list(0, nullptr);
    om_obj_t tuple_type = om_obj_from_ptr(&om_type_tuple);
    EXPECT_EQ(om_call_function_1(tuple_type, empty_list), OM_CONST_EMPTY_TUPLE);
    om_obj_t pair[2] = {small(1), small(2)};
    om_obj_t t = om_obj_new_tuple(2, pair);
    EXPECT_EQ(om_call_function_1(tuple_type, t), t);
    EXPECT_EQ(om_binary_op(OM_BINARY_OP_MULTIPLY, t, small(0)), OM_CONST_EMPTY_TUPLE);
    om_obj_tuple_del(OM_CONST_EMPTY_TUPLE);  // a no-op on the constant
    EXPECT_EQ(om_obj_new_tuple(0, nullptr), OM_CONST_EMPTY_TUPLE);
}

// A range record with machine-int bounds that Python could only make with
// integers beyond the small range.
om_obj_t make_range(om_int_t start, om_int_t stop, om_int_t step) {
    auto *r = om_obj_malloc<om_obj_range_t>(&om_type_range);
    r->start = start;
    r->stop = stop;
    r->step = step;
    return r;
}

std::vector<om_int_t> walk(om_obj_t range, size_t limit) {
    om_obj_iter_buf_t buf;
    om_obj_t it = om_getiter(range, &buf);
    std::vector<om_int_t> out;
    om_obj_t v;
    while (out.size() < limit && (v = om_iternext(it)) != OM_NO_OBJ) {
        out.push_back(om_obj_small_int_value(v));
    }
    return out;
}

TEST_F(Containers, RangesAtTheEndsOfTheMachineSpanNeitherWrapNorRunOn) {
    struct {
        om_int_t start, stop, step;
        std::vector<om_int_t> values;
    } cases[] = {
        // cur + step passes INT32_MAX: the walk ends instead of wrapping negative.
        {1000, INT32_MAX, INT32_MAX - 500, {1000}},
        {-1000, INT32_MIN, INT32_MIN + 500, {-1000}},
        {5, 1000, INT32_MAX, {5}},
    };
    for (const auto &c : cases) {
        om_obj_t r = make_range(c.start, c.stop, c.step);
        EXPECT_EQ(walk(r, 10), c.values) << c.start << " " << c.stop << " " << c.step;
        EXPECT_EQ(om_obj_small_int_value(om_obj_len(r)), static_cast<om_int_t>(c.values.size()));
    }
    // Lengths are worked out in 64 bits: one beyond the small range is refused, not wrapped.
    om_obj_t wide = make_range(OM_SMALL_INT_MIN, OM_SMALL_INT_MAX, 1);
    EXPECT_TRUE(om_obj_is_true(wide));
    EXPECT_EQ(exception_text(raised_by([&] { om_obj_len(wide); })), "OverflowError: small int overflow");
    om_obj_t last = om_obj_subscr(wide, small(-1), OM_MARKER_OBJ);
    EXPECT_EQ(om_obj_small_int_value(last), OM_SMALL_INT_MAX - 1);
    EXPECT_EQ(printed(make_range(INT32_MIN, INT32_MAX, 3)), "range(-2147483648, 2147483647, 3)");
}

TEST_F(Containers, AttributeTuplesAreTuplesWithNamedFields) {
    static const qstr fields[] = {OM_QSTR_start, OM_QSTR_stop};
    om_obj_t items[2] = {small(1), small(2)};
    om_obj_t t = om_obj_new_attrtuple(fields, 2, items);
    EXPECT_EQ(printed(t, PRINT_REPR), "(start=1, stop=2)");
    EXPECT_EQ(om_load_attr(t, OM_QSTR_stop), small(2));
    EXPECT_EQ(om_obj_len(t), small(2));
    EXPECT_EQ(om_obj_subscr(t, small(-2), OM_MARKER_OBJ), small(1));
    EXPECT_EQ(values_of(t), (std::vector<om_int_t>{1, 2}));
    EXPECT_TRUE(om_obj_equal(t, om_obj_new_tuple(2, items)));
    EXPECT_TRUE(om_obj_equal(om_obj_new_tuple(2, items), t));
    EXPECT_EQ(exception_text(raised_by([&] { om_store_attr(t, OM_QSTR_start, small(5)); })),
              "AttributeError: can't set attribute");
    EXPECT_EQ(exception_text(raised_by([&] { om_load_attr(t, OM_QSTR_step); })),
              "AttributeError: 'tuple' object has no attribute 'step'");
}

}  // namespace
