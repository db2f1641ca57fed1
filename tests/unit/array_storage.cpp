// tests/unit/array_storage.cpp: the storage of bytearrays, arrays and views,
// which Python cannot see: the spare slots of append, storage that a view
// refers to staying allocated when its object grows elsewhere, foreign
// storage wrapped by reference and copied on the first growth, buffers taken
// over from a vstr, writable and read-only views made by native code, and
// subscripts through a slice built on the native stack.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "py/gc.h"
#include "py/objarray.h"
#include "py/objstr.h"

namespace {

// The fixture adds shortcuts that read the object records directly, because the spare count, the
// storage pointer and the flag have no Python view. The cast in rec is unchecked, so it is valid
// just for objects laid out as om_obj_array_t: the bytearrays and memoryviews built here.
class ArrayStorage : public InterpTest {
protected:
    static om_obj_array_t *rec(om_obj_t o) { return static_cast<om_obj_array_t *>(o); }
    static std::string repr(om_obj_t o) { return printed(o, PRINT_REPR); }
    // The bound method takes up the first two slots of dest and the argument goes in the third, so
    // the call passes one positional and no keyword argument.
    static om_obj_t call_method(om_obj_t self, qstr name, om_obj_t arg) {
        om_obj_t dest[3];
        om_load_method(self, name, dest);
        dest[2] = arg;
        return om_call_method_n_kw(1, 0, dest);
    }
    static void append(om_obj_t self, om_int_t v) { call_method(self, OM_QSTR_append, om_obj_new_small_int(v)); }
    // Two readings differ by the net change in heap use, so a collection between them would
    // distort the comparison.
    static size_t used_bytes() {
        gc_info_t info;
        gc_info(&info);
        return info.used;
    }
};

TEST_F(ArrayStorage, AppendReservesEightSlotsAtATime) {
    om_obj_t b = om_obj_new_bytearray_of_zeros(0);
    EXPECT_EQ(rec(b)->free, 0u);
    // The first append finds no room, reserves 8 slots and uses one, leaving 7. The ninth again
    // finds 0 spare, so the count returns to 7 rather than falling.
    const unsigned spare_after[] = {7, 6, 5, 4, 3, 2, 1, 0, 7, 6};
    int growths = 0;
    for (size_t i = 0; i < std::size(spare_after); i++) {
        unsigned before = rec(b)->free;
        append(b, static_cast<om_int_t>(i));
        // An append into spare room lowers free by one; a higher count than before therefore means
        // new storage was reserved.
        growths += rec(b)->free > before;
        EXPECT_EQ(rec(b)->free, spare_after[i]) << "after append " << i + 1;
        EXPECT_EQ(rec(b)->len, i + 1);
        // The spare slots are zero.
        for (size_t k = rec(b)->len; k < rec(b)->len + rec(b)->free; k++) {
            EXPECT_EQ(static_cast<uint8_t *>(rec(b)->items)[k], 0) << k;
        }
    }
    EXPECT_EQ(growths, 2) << "nine appends grow the storage twice";
    EXPECT_EQ(repr(b), "bytearray(b'\\x00\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\t')");
}

// A view made before its bytearray grew into a new block keeps the old one:
// still allocated after a collection, its bytes unchanged.
TEST_F(ArrayStorage, GrowthLeavesTheViewsStorageAllocated) {
    om_obj_t b = om_obj_new_bytearray(16, "0123456789abcdef");
    // The record is allocated right behind its storage, so the storage cannot grow in place.
    void *old_items = rec(b)->items;
    // The test rests on this layout: if a free block followed the storage, growth could extend it
    // in place and the view would never be left behind.
    ASSERT_EQ(static_cast<uint8_t *>(old_items) + BYTES_PER_BLOCK, b);
    om_obj_t view = om_type_make_new(&om_type_memoryview)(&om_type_memoryview, 1, 0, &b);
    // The appends bring the length from 16 to 56 bytes, far past the one block the storage had.
    for (int i = 0; i < 40; i++) {
        append(b, i);
    }
    ASSERT_NE(rec(b)->items, old_items) << "the bytearray moved";
    EXPECT_EQ(rec(view)->items, old_items);
    // By now the bytearray's record points at the new block, while the view's record still holds
    // the old address, which must be enough to keep the old block.
    gc_collect();
    EXPECT_GE(gc_nbytes(old_items), 16u) << "the view's storage was freed";
    EXPECT_EQ(memcmp(old_items, "0123456789abcdef", 16), 0);
    EXPECT_EQ(memcmp(rec(b)->items, "0123456789abcdef", 16), 0);
    // Filling the heap does not reuse the view's storage.
    for (int i = 0; i < 200; i++) {
        // Had the old block been freed, one of these same-sized allocations would be likely to
        // land in it and overwrite the digits with '#'.
        om_obj_new_bytearray(16, "################");
    }
    EXPECT_EQ(memcmp(old_items, "0123456789abcdef", 16), 0);
}

TEST_F(ArrayStorage, ForeignStorageIsCopiedOnTheFirstGrowth) {
    // The array lives on the native stack, so gc_ptr_on_heap can tell it apart from storage the
    // bytearray allocated itself.
    uint8_t foreign[4] = {1, 2, 3, 4};
    om_obj_t b = om_obj_new_bytearray_by_ref(4, foreign);
    EXPECT_EQ(rec(b)->items, foreign);
    om_obj_t zero = om_obj_new_small_int(0);
    om_obj_subscr(b, zero, om_obj_new_small_int(9));
    EXPECT_EQ(foreign[0], 9) << "stores before growth go to the caller's storage";
    // A wrapped buffer has no spare slots, so even one more byte forces the move to heap storage.
    append(b, 5);
    EXPECT_NE(rec(b)->items, foreign);
    EXPECT_TRUE(gc_ptr_on_heap(rec(b)->items));
    EXPECT_EQ(rec(b)->flag, 0u);
    EXPECT_EQ(repr(b), "bytearray(b'\\t\\x02\\x03\\x04\\x05')");
    // The first element is now 7 in the copy while foreign[0] keeps the 9 stored earlier, which
    // proves the two no longer share memory.
    om_obj_subscr(b, zero, om_obj_new_small_int(7));
    const uint8_t untouched[4] = {9, 2, 3, 4};
    EXPECT_EQ(memcmp(foreign, untouched, 4), 0) << "after the copy the caller's storage is left alone";
    // Slice growth and repetition copy alike.
    uint8_t other[2] = {'a', 'b'};
    om_obj_t c = om_obj_new_bytearray_by_ref(2, other);
    om_obj_t times = om_obj_new_small_int(3);
    // The result is dropped on purpose: the in-place operator must change c itself, from 2 bytes
    // to 6.
    om_binary_op(OM_BINARY_OP_INPLACE_MULTIPLY, c, times);
    EXPECT_EQ(repr(c), "bytearray(b'ababab')");
    EXPECT_TRUE(gc_ptr_on_heap(rec(c)->items));
    EXPECT_EQ(other[0], 'a');
}

TEST_F(ArrayStorage, BytearrayTakesOverAVstrBuffer) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    vstr_add_str(&vstr, "abc");
    char *buf = vstr.buf;
    om_obj_t b = om_obj_new_str_type_from_vstr(&om_type_bytearray, &vstr);
    EXPECT_EQ(rec(b)->items, buf);
    EXPECT_EQ(rec(b)->len, 3u);
    // The spare count comes from the vstr's allocation: 32 bytes reserved less the 3 in use.
    EXPECT_EQ(rec(b)->free, 29u);
    // Ownership has moved to the bytearray, and the cleared pointer keeps the vstr from referring
    // to the same buffer.
    EXPECT_EQ(vstr.buf, nullptr);
    append(b, 'd');
    EXPECT_EQ(rec(b)->items, buf) << "the spare room is used";
    EXPECT_EQ(repr(b), "bytearray(b'abcd')");
}

TEST_F(ArrayStorage, NativeViewsAreWritableOnlyWhenAsked) {
    uint8_t mem[4] = {1, 2, 3, 4};
    om_obj_t ro = om_obj_new_memoryview('B', 4, mem);
    // Write permission travels as a flag ORed into the typecode; the buffer query below must
    // report plain 'B' without it.
    om_obj_t rw = om_obj_new_memoryview('B' | OM_ARRAY_TYPECODE_FLAG_RW, 4, mem);
    om_buffer_info_t info;
    EXPECT_FALSE(om_get_buffer(ro, &info, OM_BUFFER_WRITE));
    ASSERT_TRUE(om_get_buffer(rw, &info, OM_BUFFER_WRITE));
    EXPECT_EQ(info.buf, mem);
    EXPECT_EQ(info.len, 4u);
    EXPECT_EQ(info.typecode, 'B');
    om_obj_subscr(rw, om_obj_new_small_int(3), om_obj_new_small_int(40));
    EXPECT_EQ(mem[3], 40);
    om_obj_t exc = raised_by([&] { om_obj_subscr(ro, om_obj_new_small_int(0), om_obj_new_small_int(0)); });
    EXPECT_EQ(exception_text(exc), "TypeError: 'memoryview' object doesn't support item assignment");
    om_obj_t h = om_obj_new_memoryview('H' | OM_ARRAY_TYPECODE_FLAG_RW, 2, mem);
    // Element 1 of the 'H' view covers bytes 2 and 3 of mem, which hold 3 and the 40 stored above.
    // Read low byte first, that is 3 + 40 * 256 = 10243.
    EXPECT_EQ(repr(om_obj_subscr(h, om_obj_new_small_int(1), OM_MARKER_OBJ)), std::to_string(3 | 40 << 8));
}

TEST_F(ArrayStorage, SubscriptsWithAStackSliceAllocateNoSlice) {
    om_obj_t b = om_obj_new_bytearray(6, "abcdef");
    om_obj_t one = om_obj_new_small_int(1);
    om_obj_t three = om_obj_new_small_int(3);
    // OM_MARKER_OBJ as the last argument asks for a load, here b[1:3]; another object in that
    // place is the value to store.
    om_obj_t part = om_subscr_with_stack_slice(b, one, three, OM_NONE, OM_MARKER_OBJ);
    EXPECT_EQ(repr(part), "bytearray(b'bc')");
    om_obj_t src = om_obj_new_bytes(reinterpret_cast<const uint8_t *>("XY"), 2);
    // The reading is taken after src exists, so that its allocation is not counted against the
    // store.
    size_t before = used_bytes();
    om_subscr_with_stack_slice(b, one, three, OM_NONE, src);
    EXPECT_EQ(used_bytes(), before) << "a store of equal length allocates nothing";
    EXPECT_EQ(repr(b), "bytearray(b'aXYdef')");
    om_obj_t view = om_type_make_new(&om_type_memoryview)(&om_type_memoryview, 1, 0, &b);
    om_obj_t tail = om_subscr_with_stack_slice(view, three, OM_NONE, OM_NONE, OM_MARKER_OBJ);
    // For a view the free field holds the start offset in elements instead of spare slots:
    // view[3:] of six bytes has offset 3 and length 3.
    EXPECT_EQ(rec(tail)->free, 3u) << "a view's slice is a view at an offset";
    EXPECT_EQ(rec(tail)->len, 3u);
    om_obj_t two = om_obj_new_small_int(2);
    om_obj_t exc = raised_by([&] { om_subscr_with_stack_slice(b, OM_NONE, OM_NONE, two, OM_MARKER_OBJ); });
    EXPECT_EQ(exception_text(exc), "NotImplementedError: only slices with step=1 (aka None) are supported");
}

}  // namespace
