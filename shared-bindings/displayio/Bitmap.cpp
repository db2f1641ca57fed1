// shared-bindings/displayio/Bitmap.cpp: displayio.Bitmap from Python:
// construction, element access by index or (x, y), fill, dirty, deinit,
// and the buffer interface over the raw storage words.
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/displayio/properties.h"
#include "shared-module/displayio/Bitmap.h"

namespace {

// Exposes a pixel store to Python by checking arguments here and leaving the storage work to the
// common_hal functions. Operations on an existing bitmap pass self through bitmap_of, which
// unwraps the native object and raises once the bitmap has been deinited; deinit alone unwraps
// without that check. Item access turns an index into x and y with position_of, then reads or
// writes one pixel. The buffer interface hands out the storage itself, so code that writes through
// it has to report its changes with dirty.
displayio_bitmap_t *bitmap_of(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<displayio_bitmap_t>(displayio_native_or_raise(self_in, &displayio_bitmap_type));
    if (common_hal_displayio_bitmap_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Width and height stop at 32767 so that coordinates fit int16_t. The value count only selects a
// pixel size and is not passed on, so later value checks go by the bits per value instead.
om_obj_t bitmap_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 3, 3, false);
    om_int_t width = displayio_arg_int_range(args[0], 0, 32767, OM_QSTR_width);
    om_int_t height = displayio_arg_int_range(args[1], 0, 32767, OM_QSTR_height);
    om_int_t value_count = displayio_arg_int_range(args[2], 1, 65536, OM_QSTR_value_count);
    auto *self = om_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(self, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                          displayio_bitmap_bits_for_value_count(static_cast<uint32_t>(value_count)));
    return self;
}

// The position an index names: i row by row, or an (x, y) pair.
void position_of(displayio_bitmap_t *self, om_obj_t index, int16_t *x, int16_t *y) {
    if (om_obj_is_type(index, &om_type_slice)) {
        om_raise_NotImplementedError(OM_ERROR_TEXT("Slices not supported"));
    }
    if (om_obj_is_type(index, &om_type_tuple)) {
        size_t len;
        om_obj_t *items;
        om_obj_tuple_get(index, &len, &items);
        if (len != 2) {
            om_raise_ValueError_varg(OM_ERROR_TEXT("requested length %d but object has length %d"), 2,
                                     static_cast<int>(len));
        }
        om_int_t vx = om_obj_get_int(items[0]);
        om_int_t vy = om_obj_get_int(items[1]);
        *x = static_cast<int16_t>(displayio_index_range(vx, 0, self->width - 1, OM_QSTR_x));
        *y = static_cast<int16_t>(displayio_index_range(vy, 0, self->height - 1, OM_QSTR_y));
        return;
    }
    om_int_t i = om_obj_get_int(index);
    // At the largest size, 32767 * 32767 = 1073676289 still fits int32_t. In an empty bitmap the
    // range checked below is 0 to -1, which holds no index, so the check has to stop the call
    // before the division by width.
    int32_t count = static_cast<int32_t>(self->width) * self->height;
    // Pixels are numbered row by row: with width 3, index 7 gives x = 7 % 3 = 1 and y = 7 / 3 = 2.
    // The range starts at 0, so negative indices do not count from the end.
    displayio_index_range(i, 0, count - 1, OM_QSTR_index);
    *x = static_cast<int16_t>(i % self->width);
    *y = static_cast<int16_t>(i / self->width);
}

// One slot serves loads, stores and deletes, told apart by value: OM_MARKER_OBJ means load,
// OM_NO_OBJ means delete, and other objects are stored. None is refused along with delete, before
// the index is looked at.
om_obj_t bitmap_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    displayio_bitmap_t *self = bitmap_of(self_in);
    if (value == OM_NO_OBJ || value == OM_NONE) {
        om_raise_AttributeError(OM_ERROR_TEXT("Cannot delete values"));
    }
    int16_t x, y;
    position_of(self, index, &x, &y);
    if (value == OM_MARKER_OBJ) {
        return om_obj_new_int_from_uint(common_hal_displayio_bitmap_get_pixel(self, x, y));
    }
    // The largest value the pixel size holds: 4 bits give (1 << 4) - 1 = 15. From 31 bits on, the
    // shift could overflow a 32-bit om_int_t, so the small-integer limit is used instead.
    om_int_t max = self->bits_per_value >= 31 ? OM_SMALL_INT_MAX : (om_int_t{1} << self->bits_per_value) - 1;
    om_int_t v = displayio_arg_int_range(value, 0, max, OM_QSTR_value);
    common_hal_displayio_bitmap_set_pixel(self, x, y, static_cast<uint32_t>(v));
    return OM_NONE;
}

// Returns 0 on success and 1 to refuse, here for a writable view of a read-only bitmap.
int bitmap_get_buffer(om_obj_t self_in, om_buffer_info_t *info, unsigned flags) {
    displayio_bitmap_t *self = bitmap_of(self_in);
    if ((flags & OM_BUFFER_WRITE) && self->read_only) {
        return 1;
    }
    info->buf = self->data;
    // stride counts 32-bit words, hence the factor 4: stride 2 and height 3 give 24 bytes. The
    // typecode below matches the pixel size for 16 and 32 bits; smaller pixels are seen as raw
    // bytes, so an item need not be one pixel.
    info->len = static_cast<size_t>(self->stride) * self->height * 4;
    info->typecode = self->bits_per_value == 16 ? 'H' : self->bits_per_value == 32 ? 'I' : 'B';
    return 0;
}

om_obj_t width_get(om_obj_t self) { return om_obj_new_small_int(bitmap_of(self)->width); }
om_obj_t height_get(om_obj_t self) { return om_obj_new_small_int(bitmap_of(self)->height); }
om_obj_t bits_per_value_get(om_obj_t self) { return om_obj_new_small_int(bitmap_of(self)->bits_per_value); }
constinit const om_obj_fun_builtin_fixed_t width_get_obj = om_fun_1(width_get);
constinit const om_obj_fun_builtin_fixed_t height_get_obj = om_fun_1(height_get);
constinit const om_obj_fun_builtin_fixed_t bits_per_value_get_obj = om_fun_1(bits_per_value_get);
constinit const displayio_rom_property_t width_obj = om_rom_property_get(&width_get_obj);
constinit const displayio_rom_property_t height_obj = om_rom_property_get(&height_get_obj);
constinit const displayio_rom_property_t bits_per_value_obj = om_rom_property_get(&bits_per_value_get_obj);

om_obj_t fill(om_obj_t self_in, om_obj_t value) {
    displayio_bitmap_t *self = bitmap_of(self_in);
    om_int_t max = self->bits_per_value >= 31 ? OM_SMALL_INT_MAX : (om_int_t{1} << self->bits_per_value) - 1;
    common_hal_displayio_bitmap_fill(self, static_cast<uint32_t>(displayio_arg_int_range(value, 0, max, OM_QSTR_value)));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t fill_obj = om_fun_2(fill);

om_obj_t dirty(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    enum { ARG_self, ARG_x1, ARG_y1, ARG_x2, ARG_y2 };
    static const om_arg_t allowed[] = {
        {OM_QSTR_self, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_x1, OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_y1, OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_x2, OM_ARG_INT, {.u_int = -1}},
        {OM_QSTR_y2, OM_ARG_INT, {.u_int = -1}},
    };
    om_arg_val_t vals[5];
    om_arg_parse_all(n_args, args, kw_args, 5, allowed, vals);
    displayio_bitmap_t *self = bitmap_of(vals[ARG_self].u_obj);
    // -1 stands for the far edge, so dirty() without arguments covers the whole bitmap: a 10 by 5
    // bitmap gives the area 0, 0, 10, 5. An explicit -1 means the same.
    om_int_t x2 = vals[ARG_x2].u_int == -1 ? self->width : vals[ARG_x2].u_int;
    om_int_t y2 = vals[ARG_y2].u_int == -1 ? self->height : vals[ARG_y2].u_int;
    displayio_area_t area = {displayio_area_clamp_coord(vals[ARG_x1].u_int), displayio_area_clamp_coord(vals[ARG_y1].u_int),
                             displayio_area_clamp_coord(x2), displayio_area_clamp_coord(y2), nullptr};
    displayio_bitmap_set_dirty_area(self, &area);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t dirty_obj = om_fun_kw(1, dirty);

// Goes around bitmap_of so that a repeated deinit does not raise the deinited error here.
om_obj_t deinit(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<displayio_bitmap_t>(displayio_native_or_raise(self_in, &displayio_bitmap_type));
    common_hal_displayio_bitmap_deinit(self);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t deinit_obj = om_fun_1(deinit);

constinit const om_rom_map_elem_t bitmap_locals_table[] = {
    {om_rom_qstr(OM_QSTR_bits_per_value), om_rom_ptr(&bits_per_value_obj)},
    {om_rom_qstr(OM_QSTR_deinit), om_rom_ptr(&deinit_obj)},
    {om_rom_qstr(OM_QSTR_dirty), om_rom_ptr(&dirty_obj)},
    {om_rom_qstr(OM_QSTR_fill), om_rom_ptr(&fill_obj)},
    {om_rom_qstr(OM_QSTR_height), om_rom_ptr(&height_obj)},
    {om_rom_qstr(OM_QSTR_width), om_rom_ptr(&width_obj)},
};
constinit const om_obj_dict_t bitmap_locals = om_rom_dict(bitmap_locals_table);

}  // namespace

OM_DEFINE_TYPE(displayio_bitmap_type, OM_QSTR_Bitmap, OM_TYPE_FLAG_HAS_ACCESSORS, om_slot_make_new(bitmap_make_new),
               om_slot_subscr(bitmap_subscr), om_slot_buffer(bitmap_get_buffer),
               om_slot_locals_dict(&bitmap_locals));
