// shared-bindings/tilepalettemapper/TilePaletteMapper.cpp: the
// tilepalettemapper module and its one type from Python: construction, the
// bound grid's size, and each tile's table by index or (x, y).
#include "py/misc.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/displayio/properties.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

namespace {

// Lets Python build a mapper over a palette or colour converter and then read or replace the table
// of a single tile. Indexing passes through mapper_subscr, which resolves the object with
// mapper_of, finds the tile with tile_of and calls get_mapping or set_mapping. Positions are
// checked against the current width and height at each access, so a mapper whose width or height
// is zero accepts no index. The table values themselves are stored by the shared module.
tilepalettemapper_tilepalettemapper_t *mapper_of(om_obj_t self_in) {
    return om_obj_to_ptr<tilepalettemapper_tilepalettemapper_t>(
        displayio_native_or_raise(self_in, &tilepalettemapper_tilepalettemapper_type));
}

om_obj_t mapper_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_pixel_shader, ARG_input_color_count };
    static const om_arg_t allowed[] = {
        {OM_QSTR_pixel_shader, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_input_color_count, OM_ARG_INT | OM_ARG_REQUIRED, {.u_int = 0}},
    };
    om_arg_val_t vals[2];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    om_obj_t shader = nullptr;
    const om_obj_type_t *const shader_types[] = {&displayio_palette_type, &displayio_colorconverter_type};
    // Tries both accepted shader types. A match yields the native object, also when a Python
    // subclass was passed, and that object must be initialised before the mapper may hold it; if
    // neither type fits, shader stays null.
    for (const om_obj_type_t *type : shader_types) {
        om_obj_t native = om_obj_cast_to_native_base(vals[ARG_pixel_shader].u_obj, type);
        if (native != nullptr) {
            om_obj_assert_native_inited(native);
            shader = native;
        }
    }
    if (shader == nullptr) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("unsupported %q type"), OM_QSTR_pixel_shader);
    }
    // No tile table may be empty: a count of 0 maps nothing.
    om_int_t count = om_arg_validate_int_range(vals[ARG_input_color_count].u_int, 1, TILEPALETTEMAPPER_MAX_COLORS,
                                               OM_QSTR_input_color_count);
    // The colour count and shader are settled before the allocation, so a failed check leaves no
    // partly constructed mapper behind.
    auto *self = om_obj_malloc<tilepalettemapper_tilepalettemapper_t>(&tilepalettemapper_tilepalettemapper_type);
    common_hal_tilepalettemapper_tilepalettemapper_construct(self, shader, static_cast<uint32_t>(count));
    return self;
}

// The tile an index names: i row by row, or an (x, y) pair.
void tile_of(tilepalettemapper_tilepalettemapper_t *self, om_obj_t index, uint16_t *x, uint16_t *y) {
    // Slices are caught first, so they get their own message rather than a failed integer
    // conversion.
    if (om_obj_is_type(index, &om_type_slice)) {
        om_raise_NotImplementedError(OM_ERROR_TEXT("Slices not supported"));
    }
    om_int_t tx, ty;
    // Only a tuple is read as a pair, and it must hold exactly two items; other index types go
    // through integer conversion below.
    if (om_obj_is_type(index, &om_type_tuple)) {
        om_obj_t *items;
        om_obj_get_array_fixed_n(index, 2, &items);
        tx = om_obj_get_int(items[0]);
        ty = om_obj_get_int(items[1]);
    } else {
        om_int_t i = om_obj_get_int(index);
        // The zero-width test protects the division below. Negative indexes are refused rather
        // than counted from the end as Python sequences do.
        if (i < 0 || self->width_in_tiles == 0) {
            om_raise_IndexError(OM_ERROR_TEXT("Tile index out of bounds"));
        }
        // With a width of 10, index 23 gives x = 23 % 10 = 3 and y = 23 / 10 = 2. An index past
        // the last row shows up as a y that is too large, which the shared check below catches.
        tx = i % self->width_in_tiles;
        ty = i / self->width_in_tiles;
    }
    // For an (x, y) pair this is the first range check, and for a plain index it supplies the
    // missing upper limit.
    if (tx < 0 || ty < 0 || tx >= self->width_in_tiles || ty >= self->height_in_tiles) {
        om_raise_IndexError(OM_ERROR_TEXT("Tile index out of bounds"));
    }
    *x = static_cast<uint16_t>(tx);
    *y = static_cast<uint16_t>(ty);
}

om_obj_t get_mapping(tilepalettemapper_tilepalettemapper_t *self, uint16_t x, uint16_t y) {
    const uint32_t *table = common_hal_tilepalettemapper_tilepalettemapper_get_mapping(self, x, y);
    // The result has one item per input colour, however short the list last assigned. It is a
    // snapshot: later changes to the tile's table do not alter a tuple already returned.
    om_obj_t tuple = om_obj_new_tuple(self->input_color_count, nullptr);
    om_obj_t *items;
    size_t len;
    om_obj_tuple_get(tuple, &len, &items);
    for (size_t i = 0; i < len; i++) {
        items[i] = om_obj_new_int_from_uint(table[i]);
    }
    return tuple;
}

void set_mapping(tilepalettemapper_tilepalettemapper_t *self, uint16_t x, uint16_t y, om_obj_t value) {
    // The value must be a list; a tuple is refused, even though reading the same tile returns one.
    if (!om_obj_is_type(value, &om_type_list)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_mapping, OM_QSTR_list,
                                om_obj_get_type_qstr(value));
    }
    size_t len;
    om_obj_t *items;
    om_obj_get_array(value, &len, &items);
    // A list may be shorter than the colour count but not longer. With a count of 4, lengths 0 to
    // 4 pass and 5 raises.
    om_arg_validate_int_range(static_cast<om_int_t>(len), 0, static_cast<om_int_t>(self->input_color_count),
                              OM_QSTR_mapping_length);
    om_int_t max = static_cast<om_int_t>(tilepalettemapper_tilepalettemapper_max_value(self));
    // Checked into a copy first, so a refused item changes nothing.
    uint32_t *checked = m_new<uint32_t>(len > 0 ? len : 1);
    for (size_t i = 0; i < len; i++) {
        // Each item must first be an integer and then lie between 0 and max, both included; the
        // limit is asked from the mapper rather than fixed here.
        om_int_t v = om_arg_validate_type_int(items[i], OM_QSTR_mapping_value);
        checked[i] = static_cast<uint32_t>(om_arg_validate_int_range(v, 0, max, OM_QSTR_mapping_value));
    }
    // The table is touched only now, after the whole list has passed. An empty list arrives with
    // len 0 and a one-element buffer, so the pointer still refers to a real allocation.
    common_hal_tilepalettemapper_tilepalettemapper_set_mapping(self, x, y, len, checked);
    m_free(checked);
}

om_obj_t mapper_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    tilepalettemapper_tilepalettemapper_t *self = mapper_of(self_in);
    // One slot serves three operations: an empty value means delete, the marker object means read,
    // and another value is the one to store. Deletion is refused before the index is examined, so
    // it gives the same error even for a tile that does not exist.
    if (value == OM_NO_OBJ) {
        om_raise_AttributeError(OM_ERROR_TEXT("Cannot delete values"));
    }
    uint16_t x, y;
    tile_of(self, index, &x, &y);
    if (value == OM_MARKER_OBJ) {
        return get_mapping(self, x, y);
    }
    set_mapping(self, x, y, value);
    return OM_NONE;
}

// These getters go through mapper_of like the subscript does, so a subclass instance is resolved
// to its native object before a field is read.
om_obj_t width_get(om_obj_t self) { return om_obj_new_small_int(mapper_of(self)->width_in_tiles); }
om_obj_t height_get(om_obj_t self) { return om_obj_new_small_int(mapper_of(self)->height_in_tiles); }
om_obj_t pixel_shader_get(om_obj_t self) { return mapper_of(self)->pixel_shader; }
om_obj_t tilegrid_get(om_obj_t self) { return mapper_of(self)->tilegrid; }
constinit const om_obj_fun_builtin_fixed_t width_get_obj = om_fun_1(width_get);
constinit const om_obj_fun_builtin_fixed_t height_get_obj = om_fun_1(height_get);
constinit const om_obj_fun_builtin_fixed_t pixel_shader_get_obj = om_fun_1(pixel_shader_get);
constinit const om_obj_fun_builtin_fixed_t tilegrid_get_obj = om_fun_1(tilegrid_get);
constinit const displayio_rom_property_t width_obj = om_rom_property_get(&width_get_obj);
constinit const displayio_rom_property_t height_obj = om_rom_property_get(&height_get_obj);
constinit const displayio_rom_property_t pixel_shader_obj = om_rom_property_get(&pixel_shader_get_obj);
constinit const displayio_rom_property_t tilegrid_obj = om_rom_property_get(&tilegrid_get_obj);

// The item methods are listed by name as well, so an explicit call such as super().__getitem__ in
// a subclass can find them.
constinit const om_rom_map_elem_t mapper_locals_table[] = {
    {om_rom_qstr(OM_QSTR_height), om_rom_ptr(&height_obj)},
    {om_rom_qstr(OM_QSTR_pixel_shader), om_rom_ptr(&pixel_shader_obj)},
    {om_rom_qstr(OM_QSTR_tilegrid), om_rom_ptr(&tilegrid_obj)},
    {om_rom_qstr(OM_QSTR_width), om_rom_ptr(&width_obj)},
    {om_rom_qstr(OM_QSTR___getitem__), om_rom_ptr(&om_op_getitem_obj)},
    {om_rom_qstr(OM_QSTR___setitem__), om_rom_ptr(&om_op_setitem_obj)},
};
constinit const om_obj_dict_t mapper_locals = om_rom_dict(mapper_locals_table);

constinit const om_rom_map_elem_t module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_tilepalettemapper)},
    {om_rom_qstr(OM_QSTR_TilePaletteMapper), om_rom_ptr(&tilepalettemapper_tilepalettemapper_type)},
};
constinit const om_obj_dict_t module_globals = om_rom_dict(module_globals_table);

}  // namespace

// The accessor flag belongs with the four property objects in the locals table; the subscript slot
// handles square brackets.
OM_DEFINE_TYPE(tilepalettemapper_tilepalettemapper_type, OM_QSTR_TilePaletteMapper, OM_TYPE_FLAG_HAS_ACCESSORS,
               om_slot_make_new(mapper_make_new), om_slot_subscr(mapper_subscr),
               om_slot_locals_dict(&mapper_locals));

// The extern declaration keeps the const module object from being local to this source file.
extern const om_obj_module_t tilepalettemapper_module;
constinit const om_obj_module_t tilepalettemapper_module = om_rom_module(&module_globals);
