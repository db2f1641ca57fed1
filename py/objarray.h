// py/objarray.h: the buffer types array.array, bytearray and memoryview, which
// share one record and one set of operations. Elements are read and written
// through the binary value codec (py/binary.h).
//
// Record fields: `typecode` is the element type code (an array code, or
// OM_BYTEARRAY_TYPECODE for bytearray and views of one); `flag` means, for a
// memoryview, that the viewed buffer is writable, and for an array or
// bytearray, that `items` is foreign storage wrapped by reference (never
// reallocated or freed: the first growth copies it to the heap); `free` is,
// for an array or bytearray, the number of spare element slots after `len`,
// and for a memoryview, the offset of its first element in `items`.
//
// Invariants: an array's storage holds len + free elements and the spare
// ones are zero; storage is never freed or shrunk in place once made, so a
// memoryview keeps seeing valid memory after its object grew into a new
// block (it then shows the contents as they were); a memoryview's `items` is
// the start of the viewed storage (so the collector keeps it), its elements
// start `free` elements in.
#pragma once

#include "py/binary.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/objmodule.h"

struct om_obj_array_t {
    om_obj_base_t base;
    uint32_t typecode : 7;
    uint32_t flag : 1;
    uint32_t free : 24;
    size_t len;
    void *items;
};
static_assert(sizeof(om_obj_array_t) == 16);

// The largest value of the 24-bit `free` field (spare count or view offset).
constexpr size_t OM_ARRAY_FREE_MAX = 0xffffff;
// Or'ed into the type code given to om_obj_new_memoryview: the view may write.
constexpr int OM_ARRAY_TYPECODE_FLAG_RW = 0x80;

extern const om_obj_type_t om_type_array;
extern const om_obj_module_t om_module_array;

// A bytearray holding a copy of n bytes.
om_obj_t om_obj_new_bytearray(size_t n, const void *items);
om_obj_t om_obj_new_bytearray_of_zeros(size_t n);
// A bytearray over storage that stays the caller's (no copy); growing it
// first copies the bytes into heap storage.
om_obj_t om_obj_new_bytearray_by_ref(size_t n, void *items);
// A bytearray that takes over the buffer of `vstr` (left empty).
om_obj_t om_obj_new_bytearray_from_vstr(vstr_t *vstr);
// A view of n elements of `typecode` at `items`; read-only unless the code
// carries OM_ARRAY_TYPECODE_FLAG_RW.
om_obj_t om_obj_new_memoryview(int typecode, size_t n, void *items);

// The subscript obj[start:stop:step] (load when value is OM_MARKER_OBJ, else
// store) with the slice record built in this frame instead of the heap, for
// types with OM_TYPE_FLAG_STACK_SLICE, whose subscript never keeps the slice.
om_obj_t om_subscr_with_stack_slice(om_obj_t obj, om_obj_t start, om_obj_t stop, om_obj_t step, om_obj_t value);

// Methods that bytearray's method table (py/objstr_methods.cpp) takes from here.
extern const om_obj_fun_builtin_fixed_t om_obj_array_append_obj;
extern const om_obj_fun_builtin_fixed_t om_obj_array_extend_obj;
