// shared-bindings/vectorio/Circle.cpp: vectorio.Circle(*, pixel_shader,
// radius, x=0, y=0, color_index=0) and its radius and colour index.
#include "py/runtime.h"
#include "shared-bindings/vectorio/__init__.h"
#include "shared-module/vectorio/Circle.h"
#include "shared-module/vectorio/draw_protocol.h"

namespace {

// Gives Python a circle shape. The constructor checks its arguments, allocates the object and
// passes it to the shared vector shape setup; afterwards the radius and colour accessors unwrap
// self with circle_of and go to the common_hal layer. Position, visibility and pixel shader use
// property objects common to the vectorio shapes, entered in the locals table. Colour indices are
// converted on the way in and back on the way out, so the stored number is not to be taken for the
// one Python sees.
vectorio_circle_t *circle_of(om_obj_t self_in) {
    return om_obj_to_ptr<vectorio_circle_t>(displayio_native_or_raise(self_in, &vectorio_circle_type));
}

// None is an object too, so converting it would give a non-null pointer to something that is no
// shape. The test turns it into nullptr. Self is converted directly here, without the check that
// circle_of makes.
void *get_protocol_self(om_obj_t self_in) {
    om_obj_t instance = om_obj_to_ptr<vectorio_circle_t>(self_in)->draw_protocol_instance;
    return instance == OM_NONE ? nullptr : om_obj_to_ptr<void>(instance);
}

// Drawing is handed to the common vector shape implementation, working on the instance that
// get_protocol_self returns.
constinit const vectorio_draw_protocol_t circle_draw_protocol = {OM_QSTR_protocol_draw, get_protocol_self,
                                                                  &vectorio_vector_shape_draw_protocol_impl};

om_obj_t color_index_get(om_obj_t self) {
    return om_obj_new_small_int(vectorio_color_index_of(common_hal_vectorio_circle_get_color_index(circle_of(self))));
}
om_obj_t color_index_set(om_obj_t self, om_obj_t v) {
    // Both arguments are worked out before the call, so a value that is not an integer raises with
    // the circle unchanged.
    common_hal_vectorio_circle_set_color_index(circle_of(self), vectorio_stored_color_index(om_obj_get_int(v)));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t color_index_get_obj = om_fun_1(color_index_get);
constinit const om_obj_fun_builtin_fixed_t color_index_set_obj = om_fun_2(color_index_set);
constinit const displayio_rom_property_t color_index_obj =
    om_rom_property_getset(&color_index_get_obj, &color_index_set_obj);

om_obj_t radius_get(om_obj_t self) { return om_obj_new_small_int(common_hal_vectorio_circle_get_radius(circle_of(self))); }
om_obj_t radius_set(om_obj_t self, om_obj_t v) {
    // Uses the same limit as the constructor, so a radius assigned later obeys the same rule as
    // the first one.
    common_hal_vectorio_circle_set_radius(circle_of(self),
                                          vectorio_arg_size(om_obj_get_int(v), VECTORIO_MAX_RADIUS, OM_QSTR_radius));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t radius_get_obj = om_fun_1(radius_get);
constinit const om_obj_fun_builtin_fixed_t radius_set_obj = om_fun_2(radius_set);
constinit const displayio_rom_property_t radius_obj = om_rom_property_getset(&radius_get_obj, &radius_set_obj);

om_obj_t circle_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    // Parsed values land in vals by their position in the table, so this order, the table's rows
    // and the two 5s below must agree.
    enum { ARG_pixel_shader, ARG_radius, ARG_x, ARG_y, ARG_color_index };
    static const om_arg_t allowed[] = {
        {OM_QSTR_pixel_shader, OM_ARG_OBJ | OM_ARG_KW_ONLY | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_radius, OM_ARG_INT | OM_ARG_KW_ONLY | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_x, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_y, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_color_index, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
    };
    om_arg_val_t vals[5];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 5, allowed, vals);
    // The range is checked before narrowing: cast straight to int16_t, 40000 would turn into
    // -25536.
    int16_t x = static_cast<int16_t>(om_arg_validate_int_range(vals[ARG_x].u_int, INT16_MIN, INT16_MAX, OM_QSTR_x));
    int16_t y = static_cast<int16_t>(om_arg_validate_int_range(vals[ARG_y].u_int, INT16_MIN, INT16_MAX, OM_QSTR_y));
    uint16_t color_index = vectorio_stored_color_index(vals[ARG_color_index].u_int);
    uint16_t radius = vectorio_arg_size(vals[ARG_radius].u_int, VECTORIO_MAX_RADIUS, OM_QSTR_radius);
    // Allocation waits until the numbers have been checked, so a bad one raises before there is an
    // object. The type passed in is not used: the object gets the native type, which circle_of
    // asks for.
    auto *self = om_obj_malloc<vectorio_circle_t>(&vectorio_circle_type);
    common_hal_vectorio_circle_construct(self, radius, color_index);
    // The circle's own fields are set first; this step then adds the pixel shader and the
    // position.
    vectorio_vector_shape_make_new(self, vals[ARG_pixel_shader].u_obj, x, y);
    return self;
}

constinit const om_rom_map_elem_t circle_locals_table[] = {
    {om_rom_qstr(OM_QSTR_radius), om_rom_ptr(&radius_obj)},
    {om_rom_qstr(OM_QSTR_color_index), om_rom_ptr(&color_index_obj)},
    {om_rom_qstr(OM_QSTR_contains), om_rom_ptr(&vectorio_contains_obj)},
    {om_rom_qstr(OM_QSTR_hidden), om_rom_ptr(&vectorio_hidden_obj)},
    {om_rom_qstr(OM_QSTR_location), om_rom_ptr(&vectorio_location_obj)},
    {om_rom_qstr(OM_QSTR_pixel_shader), om_rom_ptr(&vectorio_pixel_shader_obj)},
    {om_rom_qstr(OM_QSTR_x), om_rom_ptr(&vectorio_x_obj)},
    {om_rom_qstr(OM_QSTR_y), om_rom_ptr(&vectorio_y_obj)},
};
constinit const om_obj_dict_t circle_locals = om_rom_dict(circle_locals_table);

}  // namespace

// The accessor flag tells the runtime that the locals dict holds properties, so that loading or
// assigning radius runs its getter or setter.
OM_DEFINE_TYPE(vectorio_circle_type, OM_QSTR_Circle, OM_TYPE_FLAG_HAS_ACCESSORS,
               om_slot_make_new(circle_make_new), om_slot_protocol(&circle_draw_protocol),
               om_slot_locals_dict(&circle_locals));
