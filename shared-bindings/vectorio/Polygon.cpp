// shared-bindings/vectorio/Polygon.cpp: vectorio.Polygon(*, pixel_shader,
// points, x=0, y=0, color_index=0), its points and colour index. New points
// are all checked before any is stored, so a refused assignment leaves the
// polygon as it was (and what the display shows matches it).
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/vectorio/__init__.h"
#include "shared-module/vectorio/Polygon.h"
#include "shared-module/vectorio/draw_protocol.h"

namespace {

// Gives Python a polygon whose corners are held as one flat array of 16-bit numbers, x and y in
// turn, with len counting numbers and not points. The constructor and the points setter both go
// through set_points, which replaces the array and then fires on_dirty so that listeners learn of
// the change. Reading points builds a new list from the array. Drawing is left to the common
// vector shape implementation, reached through the draw protocol.
vectorio_polygon_t *polygon_of(om_obj_t self_in) {
    return om_obj_to_ptr<vectorio_polygon_t>(displayio_native_or_raise(self_in, &vectorio_polygon_type));
}

// Gives the drawing code the shape instance, or nullptr while the field holds None, which must not
// be converted as if it were a shape.
void *get_protocol_self(om_obj_t self_in) {
    om_obj_t instance = om_obj_to_ptr<vectorio_polygon_t>(self_in)->draw_protocol_instance;
    return instance == OM_NONE ? nullptr : om_obj_to_ptr<void>(instance);
}

constinit const vectorio_draw_protocol_t polygon_draw_protocol = {OM_QSTR_protocol_draw, get_protocol_self,
                                                                  &vectorio_vector_shape_draw_protocol_impl};

om_obj_t color_index_get(om_obj_t self) {
    return om_obj_new_small_int(vectorio_color_index_of(common_hal_vectorio_polygon_get_color_index(polygon_of(self))));
}
om_obj_t color_index_set(om_obj_t self, om_obj_t v) {
    // The integer conversion raises before the setter is entered, so a refused value keeps the old
    // colour index.
    common_hal_vectorio_polygon_set_color_index(polygon_of(self), vectorio_stored_color_index(om_obj_get_int(v)));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t color_index_get_obj = om_fun_1(color_index_get);
constinit const om_obj_fun_builtin_fixed_t color_index_set_obj = om_fun_2(color_index_set);
constinit const displayio_rom_property_t color_index_obj =
    om_rom_property_getset(&color_index_get_obj, &color_index_set_obj);

// Checks every point of `points`, then stores them all.
void set_points(vectorio_polygon_t *self, om_obj_t points) {
    // The test is for an exact list; a tuple of points is refused, although each single point has
    // to be a tuple.
    if (!om_obj_is_type(points, &om_type_list)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_points, OM_QSTR_list,
                                om_obj_get_type_qstr(points));
    }
    size_t count;
    om_obj_t *items;
    om_obj_list_get(points, &count, &items);
    if (count < 3) {
        om_raise_TypeError(OM_ERROR_TEXT("Polygon needs at least 3 points"));
    }
    // Too few points were refused above with their own message, so it is the upper limit that
    // matters here: 32767 points make 65534 numbers, which still fits the 16-bit len.
    om_arg_validate_int_range(static_cast<om_int_t>(count), 3, 32767, OM_QSTR_points);
    for (size_t i = 0; i < count; i++) {
        om_obj_t point = items[i];
        if (!om_obj_is_type(point, &om_type_tuple)) {
            om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_point, OM_QSTR_tuple,
                                    om_obj_get_type_qstr(point));
        }
        size_t len;
        om_obj_t *xy;
        om_obj_tuple_get(point, &len, &xy);
        // Must precede the reads of xy[0] and xy[1], since a tuple may be empty or hold a single
        // item.
        om_arg_validate_length(static_cast<om_int_t>(len), 2, OM_QSTR_point);
        // The results are dropped because this pass only checks. It is what lets the second pass
        // narrow to int16_t without changing a value: a coordinate of 40000 or a float has already
        // raised.
        om_arg_validate_int_range(om_arg_validate_type_int(xy[0], OM_QSTR_x), INT16_MIN, INT16_MAX, OM_QSTR_x);
        om_arg_validate_int_range(om_arg_validate_type_int(xy[1], OM_QSTR_y), INT16_MIN, INT16_MAX, OM_QSTR_y);
    }
    // All good: nothing below can fail but the allocation, which leaves the
    // polygon empty and marks nothing.
    common_hal_vectorio_polygon_clear_points(self, count);
    for (size_t i = 0; i < count; i++) {
        om_obj_t *xy;
        om_obj_get_array_fixed_n(items[i], 2, &xy);
        // Point i takes slots 2i and 2i + 1: (0, 0), (10, 0), (10, 5) is stored as 0, 0, 10, 0,
        // 10, 5, and len becomes 6.
        self->points_list[2 * i] = static_cast<int16_t>(om_obj_get_int(xy[0]));
        self->points_list[2 * i + 1] = static_cast<int16_t>(om_obj_get_int(xy[1]));
    }
    // Set after the loop, so len does not cover slots that are still unwritten.
    self->len = static_cast<uint16_t>(2 * count);
    // Comes last so that a listener finds the new points and the new length in place.
    vectorio_event_fire(&self->on_dirty);
}

om_obj_t points_get(om_obj_t self_in) {
    vectorio_polygon_t *self = polygon_of(self_in);
    // Two numbers make one point, so a len of 6 gives 3 points.
    size_t count = self->len / 2;
    // The list is built anew on each read. Appending to it or changing it does not touch the
    // polygon; Python has to assign the list back to points.
    om_obj_t list = om_obj_new_list(0, nullptr);
    for (size_t i = 0; i < count; i++) {
        om_obj_t xy[2] = {om_obj_new_small_int(self->points_list[2 * i]),
                          om_obj_new_small_int(self->points_list[2 * i + 1])};
        om_obj_list_append(list, om_obj_new_tuple(2, xy));
    }
    return list;
}
om_obj_t points_set(om_obj_t self, om_obj_t v) {
    set_points(polygon_of(self), v);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t points_get_obj = om_fun_1(points_get);
constinit const om_obj_fun_builtin_fixed_t points_set_obj = om_fun_2(points_set);
constinit const displayio_rom_property_t points_obj = om_rom_property_getset(&points_get_obj, &points_set_obj);

om_obj_t polygon_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    // The order must match the rows of the table below, because vals is filled by row.
    enum { ARG_pixel_shader, ARG_points, ARG_x, ARG_y, ARG_color_index };
    static const om_arg_t allowed[] = {
        {OM_QSTR_pixel_shader, OM_ARG_OBJ | OM_ARG_KW_ONLY | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_points, OM_ARG_OBJ | OM_ARG_KW_ONLY | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_x, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_y, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_color_index, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
    };
    om_arg_val_t vals[5];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 5, allowed, vals);
    // The position and the colour index are checked before the object is allocated; the points are
    // checked later, in set_points.
    int16_t x = static_cast<int16_t>(om_arg_validate_int_range(vals[ARG_x].u_int, INT16_MIN, INT16_MAX, OM_QSTR_x));
    int16_t y = static_cast<int16_t>(om_arg_validate_int_range(vals[ARG_y].u_int, INT16_MIN, INT16_MAX, OM_QSTR_y));
    uint16_t color_index = vectorio_stored_color_index(vals[ARG_color_index].u_int);
    auto *self = om_obj_malloc<vectorio_polygon_t>(&vectorio_polygon_type);
    // Has to precede set_points, which clears the point storage and fires on_dirty and so needs
    // those fields set up.
    common_hal_vectorio_polygon_construct(self, color_index);
    // If the points are refused, the exception leaves the constructor and Python does not receive
    // the half-built polygon.
    set_points(self, vals[ARG_points].u_obj);
    // Runs once the points are stored, so the shared shape setup is given a polygon that already
    // has its outline.
    vectorio_vector_shape_make_new(self, vals[ARG_pixel_shader].u_obj, x, y);
    return self;
}

// Only points and color_index are the polygon's own; the remaining entries are the property and
// method objects that Circle's table also uses.
constinit const om_rom_map_elem_t polygon_locals_table[] = {
    {om_rom_qstr(OM_QSTR_points), om_rom_ptr(&points_obj)},
    {om_rom_qstr(OM_QSTR_color_index), om_rom_ptr(&color_index_obj)},
    {om_rom_qstr(OM_QSTR_contains), om_rom_ptr(&vectorio_contains_obj)},
    {om_rom_qstr(OM_QSTR_hidden), om_rom_ptr(&vectorio_hidden_obj)},
    {om_rom_qstr(OM_QSTR_location), om_rom_ptr(&vectorio_location_obj)},
    {om_rom_qstr(OM_QSTR_pixel_shader), om_rom_ptr(&vectorio_pixel_shader_obj)},
    {om_rom_qstr(OM_QSTR_x), om_rom_ptr(&vectorio_x_obj)},
    {om_rom_qstr(OM_QSTR_y), om_rom_ptr(&vectorio_y_obj)},
};
constinit const om_obj_dict_t polygon_locals = om_rom_dict(polygon_locals_table);

}  // namespace

// The accessor flag is needed for points and the other properties in the locals dict to run their
// getters and setters.
OM_DEFINE_TYPE(vectorio_polygon_type, OM_QSTR_Polygon, OM_TYPE_FLAG_HAS_ACCESSORS,
               om_slot_make_new(polygon_make_new), om_slot_protocol(&polygon_draw_protocol),
               om_slot_locals_dict(&polygon_locals));
