// shared-bindings/displayio/Palette.cpp: displayio.Palette from Python:
// colours by index (an int, or 3 or 4 bytes R, G, B[, pad] as a buffer,
// tuple or list), transparency per entry, dithering.
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/displayio/properties.h"
#include "shared-module/displayio/Palette.h"

namespace {

// The accessors, the subscript and the unary operators all unwrap self here, so the cast is
// applied only to what displayio_native_or_raise accepted as a Palette.
displayio_palette_t *palette_of(om_obj_t self_in) {
    return om_obj_to_ptr<displayio_palette_t>(displayio_native_or_raise(self_in, &displayio_palette_type));
}

// The requested type is ignored: the object made here carries displayio_palette_type itself.
om_obj_t palette_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_color_count, ARG_dither };
    static const om_arg_t allowed[] = {
        {OM_QSTR_color_count, OM_ARG_INT | OM_ARG_REQUIRED, {.u_int = 0}},
        {OM_QSTR_dither, OM_ARG_BOOL | OM_ARG_KW_ONLY, {.u_bool = false}},
    };
    om_arg_val_t vals[2];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    // Checked before anything is allocated. The count is at least 1, so a palette has an entry 0,
    // and the cast to uint32_t below loses nothing.
    om_int_t count = om_arg_validate_int_range(vals[ARG_color_count].u_int, 1, 32767, OM_QSTR_color_count);
    auto *self = om_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(self, static_cast<uint32_t>(count), vals[ARG_dither].u_bool);
    return self;
}

// Packs red, green and blue into 0xRRGGBB: the bytes 0x12, 0x34, 0x56 give 0x123456. A fourth byte
// is allowed but not read. The length is tested before any byte is touched.
uint32_t color_from_bytes(const uint8_t *b, size_t len) {
    if (len != 3 && len != 4) {
        om_raise_ValueError(OM_ERROR_TEXT("color buffer must be 3 bytes (RGB) or 4 bytes (RGB + pad byte)"));
    }
    return static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
}

// Turns any accepted colour form into 0xRRGGBB. Tuples and lists are copied element by element,
// buffers are read in place, and ints are taken as they are; anything else ends at the TypeError
// on the last line.
uint32_t color_arg(om_obj_t value) {
    if (om_obj_is_type(value, &om_type_tuple) || om_obj_is_type(value, &om_type_list)) {
        // As bytes(value) would: every element an int from 0 to 255.
        size_t len;
        om_obj_t *items;
        om_obj_get_array(value, &len, &items);
        uint8_t bytes[4];
        // The local array holds four bytes, so the length must be settled before the copy loop.
        // The call is made only for its ValueError: it raises before reading the array, which is
        // still unset here.
        if (len != 3 && len != 4) {
            color_from_bytes(bytes, len);
        }
        for (size_t i = 0; i < len; i++) {
            // Kept as a wide integer until the range test is done, so 256 or -1 raises instead of
            // wrapping to 0 or 255 in the cast.
            om_int_t v = om_obj_get_int(items[i]);
            if (v < 0 || v > 255) {
                om_raise_ValueError(OM_ERROR_TEXT("bytes must be in range(0, 256)"));
            }
            bytes[i] = static_cast<uint8_t>(v);
        }
        return color_from_bytes(bytes, len);
    }
    om_buffer_info_t info;
    // A str lends its UTF-8 bytes as a buffer here, but text is no colour.
    if (!om_obj_is_str(value) && om_get_buffer(value, &info, OM_BUFFER_READ)) {
        // Signed and unsigned byte arrays both pass because the data is read as uint8_t: a signed
        // -1 counts as 255. Arrays of wider elements are refused, even when their byte length
        // happens to be 3 or 4.
        if (info.typecode != 'B' && info.typecode != 'b' && !displayio_is_bytearray(value)) {
            om_raise_ValueError(OM_ERROR_TEXT("color buffer must be a bytearray or array of type 'b' or 'B'"));
        }
        return color_from_bytes(static_cast<const uint8_t *>(info.buf), info.len);
    }
    om_int_t v;
    // Bools are let in with the ints, so True means 0x000001. A float matches none of the three
    // tests and falls through to the TypeError.
    if (om_obj_is_small_int(value) || om_obj_is_bool(value) || om_obj_get_type(value) == &om_type_int) {
        // The conversion comes first in the chain, so v is compared only once it has been set.
        // 0xFFFFFF is the largest value accepted; 0x1000000 raises.
        if (!om_obj_get_int_maybe(value, &v) || v < 0 || v > 0xFFFFFF) {
            om_raise_TypeError(OM_ERROR_TEXT("color must be between 0x000000 and 0xffffff"));
        }
        return static_cast<uint32_t>(v);
    }
    om_raise_TypeError(OM_ERROR_TEXT("color buffer must be a buffer, tuple, list, or int"));
}

// One function serves all three subscript operations, told apart by value: OM_NO_OBJ deletes,
// OM_MARKER_OBJ reads, and any other object is the colour to store.
om_obj_t palette_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    displayio_palette_t *self = palette_of(self_in);
    if (om_obj_is_type(index, &om_type_slice)) {
        om_raise_NotImplementedError(OM_ERROR_TEXT("Slices not supported"));
    }
    if (value == OM_NO_OBJ) {
        om_raise_AttributeError(OM_ERROR_TEXT("Cannot delete values"));
    }
    // Resolved before the colour is looked at, so a bad index is reported ahead of a bad colour.
    size_t i = om_get_index(&displayio_palette_type, self->color_count, index, false);
    if (value == OM_MARKER_OBJ) {
        return om_obj_new_small_int(static_cast<om_int_t>(common_hal_displayio_palette_get_color(self, i)));
    }
    // color_arg may raise, and it runs before the set call, so a rejected colour leaves the entry
    // as it was.
    common_hal_displayio_palette_set_color(self, i, color_arg(value));
    return OM_NONE;
}

// A palette is true whatever its colours are, and its length is the number of entries. OM_NO_OBJ
// tells the caller that the operator is not handled here.
om_obj_t palette_unary_op(om_unary_op_t op, om_obj_t self_in) {
    displayio_palette_t *self = palette_of(self_in);
    switch (op) {
    case OM_UNARY_OP_BOOL: return OM_TRUE;
    case OM_UNARY_OP_LEN: return om_obj_new_small_int(static_cast<om_int_t>(self->color_count));
    default: return OM_NO_OBJ;
    }
}

// Shared by the three transparency methods. With 4 entries the range handed over is 0 to 3.
uint32_t palette_index_arg(displayio_palette_t *self, om_obj_t index) {
    return static_cast<uint32_t>(
        displayio_arg_int_range(index, 0, static_cast<om_int_t>(self->color_count) - 1, OM_QSTR_palette_index));
}

om_obj_t make_transparent(om_obj_t self_in, om_obj_t index) {
    displayio_palette_t *self = palette_of(self_in);
    common_hal_displayio_palette_make_transparent(self, palette_index_arg(self, index));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t make_transparent_obj = om_fun_2(make_transparent);

om_obj_t make_opaque(om_obj_t self_in, om_obj_t index) {
    displayio_palette_t *self = palette_of(self_in);
    common_hal_displayio_palette_make_opaque(self, palette_index_arg(self, index));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t make_opaque_obj = om_fun_2(make_opaque);

om_obj_t is_transparent(om_obj_t self_in, om_obj_t index) {
    displayio_palette_t *self = palette_of(self_in);
    return om_obj_new_bool(common_hal_displayio_palette_is_transparent(self, palette_index_arg(self, index)));
}
constinit const om_obj_fun_builtin_fixed_t is_transparent_obj = om_fun_2(is_transparent);

om_obj_t dither_get(om_obj_t self) { return om_obj_new_bool(common_hal_displayio_palette_get_dither(palette_of(self))); }
// Goes by truthiness, so any object with a truth value can be assigned, not just a bool.
om_obj_t dither_set(om_obj_t self, om_obj_t value) {
    common_hal_displayio_palette_set_dither(palette_of(self), om_obj_is_true(value));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t dither_get_obj = om_fun_1(dither_get);
constinit const om_obj_fun_builtin_fixed_t dither_set_obj = om_fun_2(dither_set);
constinit const displayio_rom_property_t dither_obj = om_rom_property_getset(&dither_get_obj, &dither_set_obj);

// The names that Palette instances offer. dither is a property built from the getter and setter
// above, while the others are plain methods.
constinit const om_rom_map_elem_t palette_locals_table[] = {
    {om_rom_qstr(OM_QSTR_dither), om_rom_ptr(&dither_obj)},
    {om_rom_qstr(OM_QSTR_is_transparent), om_rom_ptr(&is_transparent_obj)},
    {om_rom_qstr(OM_QSTR_make_opaque), om_rom_ptr(&make_opaque_obj)},
    {om_rom_qstr(OM_QSTR_make_transparent), om_rom_ptr(&make_transparent_obj)},
};
constinit const om_obj_dict_t palette_locals = om_rom_dict(palette_locals_table);

}  // namespace

// Indexing and len() arrive through the slots given here, while named attributes are found through
// the locals table.
OM_DEFINE_TYPE(displayio_palette_type, OM_QSTR_Palette, OM_TYPE_FLAG_HAS_ACCESSORS, om_slot_make_new(palette_make_new),
               om_slot_subscr(palette_subscr), om_slot_unary_op(palette_unary_op),
               om_slot_locals_dict(&palette_locals));
