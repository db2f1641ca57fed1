// py/binary.h: the binary value codec shared by the struct module and the
// array types (array, bytearray, memoryview): sizes and alignment of every
// type code, reading and writing one value in a chosen byte order, the
// integer and half-precision helpers, and the element accessors of arrays.
//
// Struct types (the byte-order character): '<' little-endian, '>' big-endian,
// '@' native (little-endian, each value aligned to its size measured from the
// record's start). Value types: b B h H i I l L q Q (integers; upper case is
// unsigned), e f d (half, single, double floats), x (pad byte), s (one byte of
// a byte string); arrays also know OM_BYTEARRAY_TYPECODE, which behaves as B.
// Sizes come from a fixed table (l and L are 4 bytes on every host).
//
// Array elements are stored native little-endian at items + index * size.
// Values are range-checked before anything is written, so a store that raises
// leaves the destination unchanged.
#pragma once

#include "py/obj.h"

// The element type code of bytearray (and of a view of one).
constexpr char OM_BYTEARRAY_TYPECODE = 1;

// Size in bytes of one value of `val_type`; with `palign`, also its alignment
// (its size in native mode, 1 otherwise). ValueError "bad typecode" for a
// character that is no value type.
size_t om_binary_get_size(char struct_type, char val_type, size_t *palign);
// True when `c` is a type code that an array can hold (b B h H i I l L q Q f d).
bool om_binary_is_array_typecode(char c);

// Reads the value of `val_type` at *ptr (after aligning *ptr relative to
// `p_base` in native mode) and moves *ptr past it. Not for 'x' or 's'.
om_obj_t om_binary_get_val(char struct_type, char val_type, const uint8_t *p_base, const uint8_t **ptr);
// Writes `value` as `val_type` at *ptr (aligned as above) and moves *ptr past
// it. Integers are range-checked (OverflowError "value must fit in %d
// byte(s)"); float types convert the value to a float first.
void om_binary_set_val(char struct_type, char val_type, om_obj_t value, uint8_t *p_base, uint8_t **ptr);

// The `size`-byte integer at `src` (size 1..8), sign-extended when signed,
// as the low 64 bits.
uint64_t om_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src);
// Writes the low `size` bytes (1..8) of `value` to `dest`.
void om_binary_set_int(size_t size, bool big_endian, uint8_t *dest, uint64_t value);

// Array elements (native little-endian).
om_obj_t om_binary_get_val_array(char typecode, const void *items, size_t index);
void om_binary_set_val_array(char typecode, void *items, size_t index, om_obj_t value);
// Stores a machine integer without a range check (the caller knows it fits).
void om_binary_set_val_array_from_int(char typecode, void *items, size_t index, om_int_t value);

// IEEE 754 binary16. Packing rounds on the first dropped bit, ties away from
// zero (at every exponent, subnormals included); magnitudes beyond the half
// range become infinity. Unpacking is exact.
uint16_t om_binary_float_to_half(float f);
float om_binary_half_to_float(uint16_t h);
