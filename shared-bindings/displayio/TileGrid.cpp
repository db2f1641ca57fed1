// shared-bindings/displayio/TileGrid.cpp: displayio.TileGrid from Python:
// construction with its size checks, the tile indices by index or (x, y),
// position, flips, transposition, hiding, bitmap and shader.
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/displayio/properties.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

namespace {

// Every method, property and subscript below unwraps self here before it touches a field of the
// grid.
displayio_tilegrid_t *grid_of(om_obj_t self_in) {
    return om_obj_to_ptr<displayio_tilegrid_t>(displayio_native_or_raise(self_in, &displayio_tilegrid_type));
}

// Accepts a Bitmap or an instance of a subclass and gives back the native part. The constructor
// and the bitmap setter both use it, so the same objects are refused in both places.
displayio_bitmap_t *bitmap_arg(om_obj_t bitmap) {
    om_obj_t native = om_obj_cast_to_native_base(bitmap, &displayio_bitmap_type);
    if (native == nullptr) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("unsupported %q type"), OM_QSTR_bitmap);
    }
    // Must come before the struct is read: a subclass instance can exist before its native part
    // has been initialised.
    om_obj_assert_native_inited(native);
    auto *b = om_obj_to_ptr<displayio_bitmap_t>(native);
    // A bitmap that was already released is refused here, before the callers read its width and
    // height.
    if (common_hal_displayio_bitmap_deinited(b)) {
        raise_deinited_error();
    }
    return b;
}

// Gives back the native shader object rather than the subclass instance it may be wrapped in. None
// is a valid answer and means that no shader is set.
om_obj_t shader_arg(om_obj_t shader) {
    if (shader == OM_NONE) {
        return shader;
    }
    const om_obj_type_t *const shader_types[] = {&displayio_palette_type, &displayio_colorconverter_type,
                                                 &tilepalettemapper_tilepalettemapper_type};
    // Tries each supported type in turn and takes the first that matches. To support another kind
    // of shader, add its type to the array above.
    for (const om_obj_type_t *type : shader_types) {
        om_obj_t native = om_obj_cast_to_native_base(shader, type);
        if (native != nullptr) {
            om_obj_assert_native_inited(native);
            return native;
        }
    }
    // Reached only when none of the types matched.
    om_raise_TypeError_varg(OM_ERROR_TEXT("unsupported %q type"), OM_QSTR_pixel_shader);
}

// Checks run from the bitmap outwards: bitmap, shader, tile size, grid size, tile count, default
// tile, position. Later checks divide by or count with values that earlier ones have bounded, so
// their order matters.
om_obj_t tilegrid_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    // These names index both allowed and vals, so the order here must match the table below, and
    // the array size and the count passed to the parser must follow any change.
    enum { ARG_bitmap, ARG_pixel_shader, ARG_width, ARG_height, ARG_tile_width, ARG_tile_height, ARG_default_tile,
           ARG_x, ARG_y };
    static const om_arg_t allowed[] = {
        {OM_QSTR_bitmap, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_pixel_shader, OM_ARG_OBJ | OM_ARG_KW_ONLY | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_width, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 1}},
        {OM_QSTR_height, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 1}},
        {OM_QSTR_tile_width, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_tile_height, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_default_tile, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_x, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_y, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
    };
    om_arg_val_t vals[9];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 9, allowed, vals);
    om_obj_t bitmap_obj = vals[ARG_bitmap].u_obj;
    displayio_bitmap_t *bitmap = bitmap_arg(bitmap_obj);
    om_obj_t shader = shader_arg(vals[ARG_pixel_shader].u_obj);
    // A tile size of 0, the default, stands for the whole bitmap in that direction: a 64x32 bitmap
    // with no tile size given is one 64x32 tile.
    om_int_t tile_width = vals[ARG_tile_width].u_int == 0 ? bitmap->width : vals[ARG_tile_width].u_int;
    om_int_t tile_height = vals[ARG_tile_height].u_int == 0 ? bitmap->height : vals[ARG_tile_height].u_int;
    // A tile of no pixels (an empty bitmap, or 0 asked for) divides nothing.
    om_arg_validate_int_range(tile_width, 1, 32767, OM_QSTR_tile_width);
    om_arg_validate_int_range(tile_height, 1, 32767, OM_QSTR_tile_height);
    // Only whole tiles are allowed: a bitmap 64 wide can be cut into tiles of 16, but tiles of 24
    // would leave 16 columns over and raise.
    if (bitmap->width % tile_width != 0) {
        om_raise_ValueError(OM_ERROR_TEXT("Tile width must exactly divide bitmap width"));
    }
    if (bitmap->height % tile_height != 0) {
        om_raise_ValueError(OM_ERROR_TEXT("Tile height must exactly divide bitmap height"));
    }
    // The limit keeps the full pixel width of the grid within 32767. With tiles 16 wide at most
    // 2047 columns fit, which is 32752 pixels; one more would make 32768. The height is bounded in
    // the same way.
    om_int_t width = om_arg_validate_int_range(vals[ARG_width].u_int, 1, 32767 / tile_width, OM_QSTR_width);
    om_int_t height = om_arg_validate_int_range(vals[ARG_height].u_int, 1, 32767 / tile_height, OM_QSTR_height);
    // The tiles are counted across and down the bitmap: 64x32 pixels in tiles of 16x16 give 4 * 2
    // = 8.
    uint32_t tiles = static_cast<uint32_t>(bitmap->width / tile_width) * static_cast<uint32_t>(bitmap->height / tile_height);
    // The lower bound matters for an empty bitmap with an explicit tile size: 0 % 8 is 0, so it
    // passes the division checks above and is refused only here, with 0 tiles.
    om_arg_validate_int_range(static_cast<om_int_t>(tiles), 1, DISPLAYIO_TILEGRID_MAX_TILES, OM_QSTR_tiles);
    // With 8 tiles the valid numbers are 0 to 7. The check above guarantees at least one tile, so
    // the upper bound cannot be negative.
    om_int_t default_tile = om_arg_validate_int_range(vals[ARG_default_tile].u_int, 0,
                                                      static_cast<om_int_t>(tiles) - 1, OM_QSTR_default_tile);
    // The range is tested at full width before the cast, so 40000 raises rather than turning into
    // a negative position.
    int16_t x = static_cast<int16_t>(om_arg_validate_int_range(vals[ARG_x].u_int, INT16_MIN, INT16_MAX, OM_QSTR_x));
    int16_t y = static_cast<int16_t>(om_arg_validate_int_range(vals[ARG_y].u_int, INT16_MIN, INT16_MAX, OM_QSTR_y));
    // Allocated only after every check has passed, so an argument error leaves no half-built grid
    // behind.
    auto *self = om_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    // width and height count tiles, while tile_width and tile_height count pixels. All four were
    // bounded to at most 32767 above, so the casts to uint16_t keep their values.
    common_hal_displayio_tilegrid_construct(self, bitmap, bitmap->width, bitmap->height, shader,
                                            static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                            static_cast<uint16_t>(tile_width), static_cast<uint16_t>(tile_height),
                                            x, y, static_cast<uint16_t>(default_tile));
    return self;
}

// Translates a Python index into a column and a row. A single int counts along the rows: in a grid
// 5 tiles wide, 7 gives column 7 % 5 = 2 and row 7 / 5 = 1. The outputs are written only when the
// cell lies inside the grid.
void cell_of(displayio_tilegrid_t *self, om_obj_t index, uint16_t *x, uint16_t *y) {
    if (om_obj_is_type(index, &om_type_slice)) {
        om_raise_NotImplementedError(OM_ERROR_TEXT("Slices not supported"));
    }
    om_int_t cx, cy;
    // Only a tuple is read as (x, y), and it must have exactly two items. A list goes to the other
    // branch, where it is treated as a single int.
    if (om_obj_is_type(index, &om_type_tuple)) {
        om_obj_t *items;
        om_obj_get_array_fixed_n(index, 2, &items);
        cx = om_obj_get_int(items[0]);
        cy = om_obj_get_int(items[1]);
    } else {
        om_int_t i = om_obj_get_int(index);
        // Negative numbers do not count back from the end as they do for a Python list: -1 is an
        // IndexError.
        if (i < 0) {
            om_raise_IndexError(OM_ERROR_TEXT("Tile index out of bounds"));
        }
        cx = i % self->width_in_tiles;
        cy = i / self->width_in_tiles;
    }
    // Compared before the narrowing below, so a column of 65536 is refused instead of wrapping to
    // 0. This also catches an int index past the last row.
    if (cx < 0 || cy < 0 || cx >= self->width_in_tiles || cy >= self->height_in_tiles) {
        om_raise_IndexError(OM_ERROR_TEXT("Tile index out of bounds"));
    }
    *x = static_cast<uint16_t>(cx);
    *y = static_cast<uint16_t>(cy);
}

// Reads or stores the tile number of one cell. As with Palette, value selects the operation:
// OM_NO_OBJ deletes, OM_MARKER_OBJ reads, anything else is stored.
om_obj_t tilegrid_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    displayio_tilegrid_t *self = grid_of(self_in);
    if (value == OM_NO_OBJ) {
        om_raise_AttributeError(OM_ERROR_TEXT("Cannot delete values"));
    }
    uint16_t x, y;
    // Done for reads and stores alike, so a cell outside the grid raises before the new tile
    // number is examined.
    cell_of(self, index, &x, &y);
    if (value == OM_MARKER_OBJ) {
        return om_obj_new_small_int(common_hal_displayio_tilegrid_get_tile(self, x, y));
    }
    // Tile numbers refer to the bitmap, not the grid: the limit is the number of tiles cut from
    // the bitmap, however many cells the grid has.
    om_int_t tile = displayio_arg_int_range(value, 0, static_cast<om_int_t>(self->tiles_in_bitmap) - 1, OM_QSTR_tile);
    common_hal_displayio_tilegrid_set_tile(self, x, y, static_cast<uint16_t>(tile));
    return OM_NONE;
}

// Tests whether a point falls on the grid. The point must have exactly three items, of which only
// the first two, x and y, are used.
om_obj_t contains(om_obj_t self_in, om_obj_t point) {
    displayio_tilegrid_t *self = grid_of(self_in);
    om_obj_t *items;
    om_obj_get_array_fixed_n(point, 3, &items);
    om_int_t x = om_obj_get_int(items[0]);
    om_int_t y = om_obj_get_int(items[1]);
    // A point that does not fit in int16_t is simply not inside. Without this test the casts below
    // would wrap, so 40000 would be looked up as -25536.
    if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX) {
        return OM_FALSE;
    }
    return om_obj_new_bool(common_hal_displayio_tilegrid_contains(self, static_cast<int16_t>(x), static_cast<int16_t>(y)));
}
constinit const om_obj_fun_builtin_fixed_t contains_obj = om_fun_2(contains);

// ---- Properties ----

om_obj_t hidden_get(om_obj_t self) { return om_obj_new_bool(common_hal_displayio_tilegrid_get_hidden(grid_of(self))); }
// Like the flip and transpose setters below, this goes by truthiness and accepts any object that
// has a truth value.
om_obj_t hidden_set(om_obj_t self, om_obj_t v) {
    common_hal_displayio_tilegrid_set_hidden(grid_of(self), om_obj_is_true(v));
    return OM_NONE;
}
om_obj_t x_get(om_obj_t self) { return om_obj_new_small_int(common_hal_displayio_tilegrid_get_x(grid_of(self))); }
// The value goes through displayio_arg_coord before the grid is changed; the constructor does its
// own int16_t range check instead.
om_obj_t x_set(om_obj_t self, om_obj_t v) {
    common_hal_displayio_tilegrid_set_x(grid_of(self), displayio_arg_coord(v, OM_QSTR_x));
    return OM_NONE;
}
om_obj_t y_get(om_obj_t self) { return om_obj_new_small_int(common_hal_displayio_tilegrid_get_y(grid_of(self))); }
om_obj_t y_set(om_obj_t self, om_obj_t v) {
    common_hal_displayio_tilegrid_set_y(grid_of(self), displayio_arg_coord(v, OM_QSTR_y));
    return OM_NONE;
}
om_obj_t flip_x_get(om_obj_t self) { return om_obj_new_bool(common_hal_displayio_tilegrid_get_flip_x(grid_of(self))); }
om_obj_t flip_x_set(om_obj_t self, om_obj_t v) {
    common_hal_displayio_tilegrid_set_flip_x(grid_of(self), om_obj_is_true(v));
    return OM_NONE;
}
om_obj_t flip_y_get(om_obj_t self) { return om_obj_new_bool(common_hal_displayio_tilegrid_get_flip_y(grid_of(self))); }
om_obj_t flip_y_set(om_obj_t self, om_obj_t v) {
    common_hal_displayio_tilegrid_set_flip_y(grid_of(self), om_obj_is_true(v));
    return OM_NONE;
}
om_obj_t transpose_xy_get(om_obj_t self) {
    return om_obj_new_bool(common_hal_displayio_tilegrid_get_transpose_xy(grid_of(self)));
}
om_obj_t transpose_xy_set(om_obj_t self, om_obj_t v) {
    common_hal_displayio_tilegrid_set_transpose_xy(grid_of(self), om_obj_is_true(v));
    return OM_NONE;
}
// The grid size and the tile size have getters but no setters, because the tile numbers and the
// limits checked at construction depend on them.
om_obj_t width_get(om_obj_t self) { return om_obj_new_small_int(common_hal_displayio_tilegrid_get_width(grid_of(self))); }
om_obj_t height_get(om_obj_t self) {
    return om_obj_new_small_int(common_hal_displayio_tilegrid_get_height(grid_of(self)));
}
om_obj_t tile_width_get(om_obj_t self) {
    return om_obj_new_small_int(common_hal_displayio_tilegrid_get_tile_width(grid_of(self)));
}
om_obj_t tile_height_get(om_obj_t self) {
    return om_obj_new_small_int(common_hal_displayio_tilegrid_get_tile_height(grid_of(self)));
}
om_obj_t pixel_shader_get(om_obj_t self) { return common_hal_displayio_tilegrid_get_pixel_shader(grid_of(self)); }
// Uses the same check as the constructor: None removes the shader, and an unsupported object
// raises before the grid is changed.
om_obj_t pixel_shader_set(om_obj_t self, om_obj_t v) {
    common_hal_displayio_tilegrid_set_pixel_shader(grid_of(self), shader_arg(v));
    return OM_NONE;
}
om_obj_t bitmap_get(om_obj_t self) { return common_hal_displayio_tilegrid_get_bitmap(grid_of(self)); }
// Swaps the pixels under an existing grid. The tile layout is not worked out again here, which is
// why the new bitmap has to match the old one in size.
om_obj_t bitmap_set(om_obj_t self_in, om_obj_t v) {
    displayio_tilegrid_t *self = grid_of(self_in);
    displayio_bitmap_t *bitmap = bitmap_arg(v);
    auto *old = om_obj_to_ptr<displayio_bitmap_t>(self->bitmap);
    // Each dimension must match, not just the area: replacing a 64x32 bitmap with a 32x64 one is
    // refused. With equal sizes the tile count and the stored tile numbers remain valid.
    if (bitmap->width != old->width || bitmap->height != old->height) {
        om_raise_ValueError(OM_ERROR_TEXT("New bitmap must be same size as old bitmap"));
    }
    common_hal_displayio_tilegrid_set_bitmap(self, bitmap);
    return OM_NONE;
}

// Wraps a C++ function in a callable object named after it, so hidden_get becomes hidden_get_obj.
// Getters take self alone and use TG_FUN1; setters take self and the value and use TG_FUN2.
#define TG_FUN1(name) constinit const om_obj_fun_builtin_fixed_t name##_obj = om_fun_1(name)
#define TG_FUN2(name) constinit const om_obj_fun_builtin_fixed_t name##_obj = om_fun_2(name)
// A new getter or setter needs an entry here, since the property objects below take the address of
// its _obj.
TG_FUN1(hidden_get); TG_FUN2(hidden_set); TG_FUN1(x_get); TG_FUN2(x_set); TG_FUN1(y_get); TG_FUN2(y_set);
TG_FUN1(flip_x_get); TG_FUN2(flip_x_set); TG_FUN1(flip_y_get); TG_FUN2(flip_y_set);
TG_FUN1(transpose_xy_get); TG_FUN2(transpose_xy_set); TG_FUN1(width_get); TG_FUN1(height_get);
TG_FUN1(tile_width_get); TG_FUN1(tile_height_get); TG_FUN1(pixel_shader_get); TG_FUN2(pixel_shader_set);
TG_FUN1(bitmap_get); TG_FUN2(bitmap_set);
#undef TG_FUN1
#undef TG_FUN2

// Each pair joins a getter and a setter into one attribute, in that order.
constinit const displayio_rom_property_t hidden_obj = om_rom_property_getset(&hidden_get_obj, &hidden_set_obj);
constinit const displayio_rom_property_t x_obj = om_rom_property_getset(&x_get_obj, &x_set_obj);
constinit const displayio_rom_property_t y_obj = om_rom_property_getset(&y_get_obj, &y_set_obj);
constinit const displayio_rom_property_t flip_x_obj = om_rom_property_getset(&flip_x_get_obj, &flip_x_set_obj);
constinit const displayio_rom_property_t flip_y_obj = om_rom_property_getset(&flip_y_get_obj, &flip_y_set_obj);
constinit const displayio_rom_property_t transpose_xy_obj =
    om_rom_property_getset(&transpose_xy_get_obj, &transpose_xy_set_obj);
// Built from a getter alone, so Python code can read these four but not assign them.
constinit const displayio_rom_property_t width_obj = om_rom_property_get(&width_get_obj);
constinit const displayio_rom_property_t height_obj = om_rom_property_get(&height_get_obj);
constinit const displayio_rom_property_t tile_width_obj = om_rom_property_get(&tile_width_get_obj);
constinit const displayio_rom_property_t tile_height_obj = om_rom_property_get(&tile_height_get_obj);
constinit const displayio_rom_property_t pixel_shader_obj =
    om_rom_property_getset(&pixel_shader_get_obj, &pixel_shader_set_obj);
constinit const displayio_rom_property_t bitmap_obj = om_rom_property_getset(&bitmap_get_obj, &bitmap_set_obj);

// The names that TileGrid instances offer. Attributes point at the property objects, not at the
// getters. The last two entries make the indexing operations available by name as well.
constinit const om_rom_map_elem_t tilegrid_locals_table[] = {
    {om_rom_qstr(OM_QSTR_bitmap), om_rom_ptr(&bitmap_obj)},
    {om_rom_qstr(OM_QSTR_contains), om_rom_ptr(&contains_obj)},
    {om_rom_qstr(OM_QSTR_flip_x), om_rom_ptr(&flip_x_obj)},
    {om_rom_qstr(OM_QSTR_flip_y), om_rom_ptr(&flip_y_obj)},
    {om_rom_qstr(OM_QSTR_height), om_rom_ptr(&height_obj)},
    {om_rom_qstr(OM_QSTR_hidden), om_rom_ptr(&hidden_obj)},
    {om_rom_qstr(OM_QSTR_pixel_shader), om_rom_ptr(&pixel_shader_obj)},
    {om_rom_qstr(OM_QSTR_tile_height), om_rom_ptr(&tile_height_obj)},
    {om_rom_qstr(OM_QSTR_tile_width), om_rom_ptr(&tile_width_obj)},
    {om_rom_qstr(OM_QSTR_transpose_xy), om_rom_ptr(&transpose_xy_obj)},
    {om_rom_qstr(OM_QSTR_width), om_rom_ptr(&width_obj)},
    {om_rom_qstr(OM_QSTR_x), om_rom_ptr(&x_obj)},
    {om_rom_qstr(OM_QSTR_y), om_rom_ptr(&y_obj)},
    {om_rom_qstr(OM_QSTR___getitem__), om_rom_ptr(&om_op_getitem_obj)},
    {om_rom_qstr(OM_QSTR___setitem__), om_rom_ptr(&om_op_setitem_obj)},
};
constinit const om_obj_dict_t tilegrid_locals = om_rom_dict(tilegrid_locals_table);

}  // namespace

// Only construction, indexing and named attributes are provided. Unlike Palette, there is no unary
// slot, so this type supplies no len() of its own.
OM_DEFINE_TYPE(displayio_tilegrid_type, OM_QSTR_TileGrid, OM_TYPE_FLAG_HAS_ACCESSORS,
               om_slot_make_new(tilegrid_make_new), om_slot_subscr(tilegrid_subscr),
               om_slot_locals_dict(&tilegrid_locals));
