// shared-bindings/vectorio/Rectangle.cpp: vectorio.Rectangle(*,
// pixel_shader, width, height, x=0, y=0, color_index=0) and its size and
// colour index.
#include "py/runtime.h"
#include "shared-bindings/vectorio/__init__.h"
#include "shared-module/vectorio/Rectangle.h"
#include "shared-module/vectorio/draw_protocol.h"

namespace {

// Exposes a rectangle shape to Python: a keyword-only constructor, accessors for its own size and
// colour index, and a locals table that adds the properties shared by the shape kinds. Accessors
// resolve self through rectangle_of, which yields the native record or raises, then call the
// common_hal function for the value. The constructor builds the record first and then attaches a
// separate drawing object to it. Position, visibility, shader and the draw protocol go through
// that drawing object, while width, height and colour index go to the record itself.
vectorio_rectangle_t *rectangle_of(om_obj_t self_in) {
    return om_obj_to_ptr<vectorio_rectangle_t>(displayio_native_or_raise(self_in, &vectorio_rectangle_type));
}

// Casts self_in directly, so the caller must pass the native record and not a subclass instance;
// vectorio_draw_protocol_of does so. While the slot holds OM_NONE the result is null, which that
// lookup reports as no protocol.
void *get_protocol_self(om_obj_t self_in) {
    om_obj_t instance = om_obj_to_ptr<vectorio_rectangle_t>(self_in)->draw_protocol_instance;
    return instance == OM_NONE ? nullptr : om_obj_to_ptr<void>(instance);
}

// The lookup hands out the drawing object as the protocol's self, not the rectangle, so one
// implementation can be shared between shape kinds.
constinit const vectorio_draw_protocol_t rectangle_draw_protocol = {OM_QSTR_protocol_draw, get_protocol_self,
                                                                  &vectorio_vector_shape_draw_protocol_impl};

om_obj_t color_index_get(om_obj_t self) {
    return om_obj_new_small_int(vectorio_color_index_of(common_hal_vectorio_rectangle_get_color_index(rectangle_of(self))));
}
// Both arguments are evaluated before the call, so a value that raises leaves the old index in
// place. The stored form comes from vectorio_stored_color_index, and the getter converts it back
// with vectorio_color_index_of.
om_obj_t color_index_set(om_obj_t self, om_obj_t v) {
    common_hal_vectorio_rectangle_set_color_index(rectangle_of(self), vectorio_stored_color_index(om_obj_get_int(v)));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t color_index_get_obj = om_fun_1(color_index_get);
constinit const om_obj_fun_builtin_fixed_t color_index_set_obj = om_fun_2(color_index_set);
constinit const displayio_rom_property_t color_index_obj =
    om_rom_property_getset(&color_index_get_obj, &color_index_set_obj);

om_obj_t width_get(om_obj_t self) {
    return om_obj_new_small_int(common_hal_vectorio_rectangle_get_width(rectangle_of(self)));
}
// Accepts 1 to VECTORIO_MAX_SIDE, the same check as in the constructor; a width of 0 raises and
// the old width stays.
om_obj_t width_set(om_obj_t self, om_obj_t v) {
    common_hal_vectorio_rectangle_set_width(rectangle_of(self),
                                            vectorio_arg_size(om_obj_get_int(v), VECTORIO_MAX_SIDE, OM_QSTR_width));
    return OM_NONE;
}
om_obj_t height_get(om_obj_t self) {
    return om_obj_new_small_int(common_hal_vectorio_rectangle_get_height(rectangle_of(self)));
}
om_obj_t height_set(om_obj_t self, om_obj_t v) {
    common_hal_vectorio_rectangle_set_height(rectangle_of(self),
                                             vectorio_arg_size(om_obj_get_int(v), VECTORIO_MAX_SIDE, OM_QSTR_height));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t width_get_obj = om_fun_1(width_get);
constinit const om_obj_fun_builtin_fixed_t width_set_obj = om_fun_2(width_set);
constinit const om_obj_fun_builtin_fixed_t height_get_obj = om_fun_1(height_get);
constinit const om_obj_fun_builtin_fixed_t height_set_obj = om_fun_2(height_set);
constinit const displayio_rom_property_t width_obj = om_rom_property_getset(&width_get_obj, &width_set_obj);
constinit const displayio_rom_property_t height_obj = om_rom_property_getset(&height_get_obj, &height_set_obj);

om_obj_t rectangle_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    // The order must match the rows of allowed, because these names index vals.
    enum { ARG_pixel_shader, ARG_width, ARG_height, ARG_x, ARG_y, ARG_color_index };
    static const om_arg_t allowed[] = {
        {OM_QSTR_pixel_shader, OM_ARG_OBJ | OM_ARG_KW_ONLY | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_width, OM_ARG_INT | OM_ARG_KW_ONLY | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_height, OM_ARG_INT | OM_ARG_KW_ONLY | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_x, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_y, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_color_index, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
    };
    om_arg_val_t vals[6];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 6, allowed, vals);
    // The range check comes before the narrowing: 40000 raises here, where a bare cast would wrap
    // it to -25536.
    int16_t x = static_cast<int16_t>(om_arg_validate_int_range(vals[ARG_x].u_int, INT16_MIN, INT16_MAX, OM_QSTR_x));
    int16_t y = static_cast<int16_t>(om_arg_validate_int_range(vals[ARG_y].u_int, INT16_MIN, INT16_MAX, OM_QSTR_y));
    uint16_t color_index = vectorio_stored_color_index(vals[ARG_color_index].u_int);
    uint16_t width = vectorio_arg_size(vals[ARG_width].u_int, VECTORIO_MAX_SIDE, OM_QSTR_width);
    uint16_t height = vectorio_arg_size(vals[ARG_height].u_int, VECTORIO_MAX_SIDE, OM_QSTR_height);
    auto *self = om_obj_malloc<vectorio_rectangle_t>(&vectorio_rectangle_type);
    // The record must be filled before the next call, which reads its draw_protocol_instance and
    // refuses a shape that already has a drawing object.
    common_hal_vectorio_rectangle_construct(self, width, height, color_index);
    vectorio_vector_shape_make_new(self, vals[ARG_pixel_shader].u_obj, x, y);
    return self;
}

// The entries from contains down, apart from the local ones above them, are defined once in
// VectorShape.cpp and find the drawing object from whichever shape they are called on.
constinit const om_rom_map_elem_t rectangle_locals_table[] = {
    {om_rom_qstr(OM_QSTR_height), om_rom_ptr(&height_obj)},
    {om_rom_qstr(OM_QSTR_width), om_rom_ptr(&width_obj)},
    {om_rom_qstr(OM_QSTR_color_index), om_rom_ptr(&color_index_obj)},
    {om_rom_qstr(OM_QSTR_contains), om_rom_ptr(&vectorio_contains_obj)},
    {om_rom_qstr(OM_QSTR_hidden), om_rom_ptr(&vectorio_hidden_obj)},
    {om_rom_qstr(OM_QSTR_location), om_rom_ptr(&vectorio_location_obj)},
    {om_rom_qstr(OM_QSTR_pixel_shader), om_rom_ptr(&vectorio_pixel_shader_obj)},
    {om_rom_qstr(OM_QSTR_x), om_rom_ptr(&vectorio_x_obj)},
    {om_rom_qstr(OM_QSTR_y), om_rom_ptr(&vectorio_y_obj)},
};
constinit const om_obj_dict_t rectangle_locals = om_rom_dict(rectangle_locals_table);

}  // namespace

OM_DEFINE_TYPE(vectorio_rectangle_type, OM_QSTR_Rectangle, OM_TYPE_FLAG_HAS_ACCESSORS,
               om_slot_make_new(rectangle_make_new), om_slot_protocol(&rectangle_draw_protocol),
               om_slot_locals_dict(&rectangle_locals));
