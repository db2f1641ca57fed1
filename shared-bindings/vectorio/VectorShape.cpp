// shared-bindings/vectorio/VectorShape.cpp: the drawing object of a shape
// from Python: its making (shader check, the shape kind's functions), the
// draw protocol lookup groups use, and the properties every shape shares,
// which act on the shape's drawing object.
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/vectorio/__init__.h"
#include "shared-module/vectorio/Circle.h"
#include "shared-module/vectorio/Polygon.h"
#include "shared-module/vectorio/Rectangle.h"
#include "shared-module/vectorio/draw_protocol.h"

namespace {

// The shape kinds: their type, functions and the place of their fields.
struct shape_kind_t {
    // Serves twice: as the target of the native cast in native_shape and as the key by which
    // vectorio_vector_shape_make_new finds the row again.
    const om_obj_type_t *type;
    vectorio_get_area_fun get_area;
    vectorio_get_pixel_fun get_pixel;
};

// A new kind needs a row here and also its own branch in instance_slot and set_on_dirty, since
// both treat whatever is neither circle nor rectangle as a polygon.
const shape_kind_t shape_kinds[] = {
    {&vectorio_circle_type, common_hal_vectorio_circle_get_area, common_hal_vectorio_circle_get_pixel},
    {&vectorio_rectangle_type, common_hal_vectorio_rectangle_get_area, common_hal_vectorio_rectangle_get_pixel},
    {&vectorio_polygon_type, common_hal_vectorio_polygon_get_area, common_hal_vectorio_polygon_get_pixel},
};

// The native shape in obj (itself or a subclass instance's part), or null.
om_obj_t native_shape(om_obj_t obj, const om_obj_type_t **type) {
    for (const shape_kind_t &kind : shape_kinds) {
        om_obj_t native = om_obj_cast_to_native_base(obj, kind.type);
        // A placeholder counts as no match, so a subclass instance that holds only a placeholder
        // is not read as a shape record.
        if (native != nullptr && !om_obj_is_native_placeholder(native)) {
            *type = kind.type;
            return native;
        }
    }
    // The type output is left unset here, so callers must test the result for null before they use
    // it.
    return nullptr;
}

// Returns the address of the field rather than its value, so that making a shape can both test the
// slot and fill it. The type must be the one native_shape reported for this object, because the
// last case casts without a test.
om_obj_t *instance_slot(om_obj_t native, const om_obj_type_t *type) {
    if (type == &vectorio_circle_type) {
        return &om_obj_to_ptr<vectorio_circle_t>(native)->draw_protocol_instance;
    }
    if (type == &vectorio_rectangle_type) {
        return &om_obj_to_ptr<vectorio_rectangle_t>(native)->draw_protocol_instance;
    }
    return &om_obj_to_ptr<vectorio_polygon_t>(native)->draw_protocol_instance;
}

// Each kind has its own setter, so the type picks the function; the event pairs the drawing object
// with the function to call on it.
void set_on_dirty(om_obj_t native, const om_obj_type_t *type, vectorio_event_t event) {
    if (type == &vectorio_circle_type) {
        common_hal_vectorio_circle_set_on_dirty(om_obj_to_ptr<vectorio_circle_t>(native), event);
    } else if (type == &vectorio_rectangle_type) {
        common_hal_vectorio_rectangle_set_on_dirty(om_obj_to_ptr<vectorio_rectangle_t>(native), event);
    } else {
        common_hal_vectorio_polygon_set_on_dirty(om_obj_to_ptr<vectorio_polygon_t>(native), event);
    }
}

// Returns the native palette or converter, so a subclass instance is reduced to its native part
// before it reaches the drawing object. The native part must be initialised, which is asserted
// before it is returned.
om_obj_t shader_arg(om_obj_t shader) {
    const om_obj_type_t *const shader_types[] = {&displayio_palette_type, &displayio_colorconverter_type};
    for (const om_obj_type_t *type : shader_types) {
        om_obj_t native = om_obj_cast_to_native_base(shader, type);
        if (native != nullptr) {
            om_obj_assert_native_inited(native);
            return native;
        }
    }
    om_raise_TypeError_varg(OM_ERROR_TEXT("unsupported %q type"), OM_QSTR_pixel_shader);
}

}  // namespace

// Gives null in three cases: the layer is not a shape, its type has no draw protocol, or the shape
// has no drawing object yet. Only a non-null result means that self can be used.
const vectorio_draw_protocol_t *vectorio_draw_protocol_of(om_obj_t layer, void **self) {
    const om_obj_type_t *type;
    om_obj_t native = native_shape(layer, &type);
    if (native == nullptr) {
        return nullptr;
    }
    // The protocol is looked up on the native object, not on layer, because the getter behind it
    // casts its argument straight to the shape record.
    auto *proto = static_cast<const vectorio_draw_protocol_t *>(om_proto_get(OM_QSTR_protocol_draw, native));
    if (proto == nullptr) {
        return nullptr;
    }
    *self = proto->draw_get_protocol_self(native);
    return *self != nullptr ? proto : nullptr;
}

// The checks that raise for a bad shader, a wrong shape or a filled slot run before anything is
// allocated or written, so a rejected call leaves the shape as it was. Callers must have checked
// that x and y fit 16 bits, since they are narrowed here without a test.
vectorio_vector_shape_t *vectorio_vector_shape_make_new(om_obj_t shape, om_obj_t pixel_shader, int32_t x,
                                                        int32_t y) {
    om_obj_t shader = shader_arg(pixel_shader);
    const om_obj_type_t *type;
    om_obj_t native = native_shape(shape, &type);
    if (native == nullptr) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("unsupported %q type"), OM_QSTR_shape);
    }
    om_obj_t *slot = instance_slot(native, type);
    // A shape has one drawing object for life; a second call for the same shape raises instead of
    // replacing it.
    if (*slot != OM_NONE) {
        om_raise_TypeError(OM_ERROR_TEXT("can only have one parent"));
    }
    const shape_kind_t *kind = &shape_kinds[0];
    // Needs no end test, because native_shape takes its type from this same table. For a polygon
    // the pointer steps from row 0 to row 2 and stops.
    while (kind->type != type) {
        kind++;
    }
    auto *self = om_obj_malloc<vectorio_vector_shape_t>(&vectorio_vector_shape_type);
    common_hal_vectorio_vector_shape_construct(self, native, kind->get_area, kind->get_pixel, shader,
                                               static_cast<int16_t>(x), static_cast<int16_t>(y));
    *slot = self;
    // Connects the two halves: the shape's dirty event now calls set_dirty on its new drawing
    // object.
    set_on_dirty(native, type, {self, common_hal_vectorio_vector_shape_set_dirty});
    return self;
}

// The slot must already have been filled by vectorio_vector_shape_make_new, as its content is cast
// as it stands.
vectorio_vector_shape_t *vectorio_shape_drawing_object(om_obj_t shape) {
    const om_obj_type_t *type;
    om_obj_t native = native_shape(shape, &type);
    if (native == nullptr) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("unsupported %q type"), OM_QSTR_shape);
    }
    return om_obj_to_ptr<vectorio_vector_shape_t>(*instance_slot(native, type));
}

// The first check exists for its message: 0 is reported as below the minimum of 1, while max + 1
// passes it and gets the range message from the second. The given max must fit in 16 bits for the
// cast to keep the value.
uint16_t vectorio_arg_size(om_int_t value, om_int_t max, qstr name) {
    om_arg_validate_int_min(value, 1, name);
    return static_cast<uint16_t>(om_arg_validate_int_range(value, 1, max, name));
}

namespace {

vectorio_vector_shape_t *drawing(om_obj_t self) { return vectorio_shape_drawing_object(self); }

om_obj_t x_get(om_obj_t self) { return om_obj_new_small_int(common_hal_vectorio_vector_shape_get_x(drawing(self))); }
om_obj_t x_set(om_obj_t self, om_obj_t v) {
    common_hal_vectorio_vector_shape_set_x(drawing(self), displayio_arg_coord(v, OM_QSTR_x));
    return OM_NONE;
}
om_obj_t y_get(om_obj_t self) { return om_obj_new_small_int(common_hal_vectorio_vector_shape_get_y(drawing(self))); }
om_obj_t y_set(om_obj_t self, om_obj_t v) {
    common_hal_vectorio_vector_shape_set_y(drawing(self), displayio_arg_coord(v, OM_QSTR_y));
    return OM_NONE;
}

om_obj_t location_get(om_obj_t self) {
    vectorio_vector_shape_t *d = drawing(self);
    om_obj_t items[2] = {om_obj_new_small_int(d->x), om_obj_new_small_int(d->y)};
    return om_obj_new_tuple(2, items);
}
// Takes a tuple of exactly two integers; a list is refused with a TypeError that names its type.
om_obj_t location_set(om_obj_t self, om_obj_t v) {
    vectorio_vector_shape_t *d = drawing(self);
    if (!om_obj_is_type(v, &om_type_tuple)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_location, OM_QSTR_tuple,
                                om_obj_get_type_qstr(v));
    }
    size_t len;
    om_obj_t *items;
    om_obj_tuple_get(v, &len, &items);
    om_arg_validate_length(static_cast<om_int_t>(len), 2, OM_QSTR_location);
    om_int_t x = om_arg_validate_type_int(items[0], OM_QSTR_x);
    om_int_t y = om_arg_validate_type_int(items[1], OM_QSTR_y);
    // Both coordinates are checked before either is stored, so (5, 40000) raises and x keeps its
    // old value too.
    om_arg_validate_int_range(x, INT16_MIN, INT16_MAX, OM_QSTR_x);
    om_arg_validate_int_range(y, INT16_MIN, INT16_MAX, OM_QSTR_y);
    // A single call moves both axes, so the shape does not pass through a position with the new x
    // and the old y.
    common_hal_vectorio_vector_shape_set_location(d, static_cast<int16_t>(x), static_cast<int16_t>(y));
    return OM_NONE;
}

om_obj_t hidden_get(om_obj_t self) {
    return om_obj_new_bool(common_hal_vectorio_vector_shape_get_hidden(drawing(self)));
}
// Takes the truth value of the object given, so 0 hides nothing and 1 hides the shape just as
// False and True do.
om_obj_t hidden_set(om_obj_t self, om_obj_t v) {
    common_hal_vectorio_vector_shape_set_hidden(drawing(self), om_obj_is_true(v));
    return OM_NONE;
}

om_obj_t pixel_shader_get(om_obj_t self) { return common_hal_vectorio_vector_shape_get_pixel_shader(drawing(self)); }
// Uses the same check as construction, so a shader refused there is refused here and the current
// one stays.
om_obj_t pixel_shader_set(om_obj_t self, om_obj_t v) {
    common_hal_vectorio_vector_shape_set_pixel_shader(drawing(self), shader_arg(v));
    return OM_NONE;
}

// The coordinates are converted before the drawing object is looked up, so a bad coordinate is the
// first error raised.
om_obj_t contains(om_obj_t self, om_obj_t x, om_obj_t y) {
    int16_t px = displayio_arg_coord(x, OM_QSTR_x);
    int16_t py = displayio_arg_coord(y, OM_QSTR_y);
    return om_obj_new_bool(common_hal_vectorio_vector_shape_contains(drawing(self), px, py));
}

constinit const om_obj_fun_builtin_fixed_t x_get_obj = om_fun_1(x_get);
constinit const om_obj_fun_builtin_fixed_t x_set_obj = om_fun_2(x_set);
constinit const om_obj_fun_builtin_fixed_t y_get_obj = om_fun_1(y_get);
constinit const om_obj_fun_builtin_fixed_t y_set_obj = om_fun_2(y_set);
constinit const om_obj_fun_builtin_fixed_t location_get_obj = om_fun_1(location_get);
constinit const om_obj_fun_builtin_fixed_t location_set_obj = om_fun_2(location_set);
constinit const om_obj_fun_builtin_fixed_t hidden_get_obj = om_fun_1(hidden_get);
constinit const om_obj_fun_builtin_fixed_t hidden_set_obj = om_fun_2(hidden_set);
constinit const om_obj_fun_builtin_fixed_t pixel_shader_get_obj = om_fun_1(pixel_shader_get);
constinit const om_obj_fun_builtin_fixed_t pixel_shader_set_obj = om_fun_2(pixel_shader_set);

}  // namespace

// These sit outside the unnamed namespace because the locals tables of the shape bindings take
// their addresses. A const object would have internal linkage by default; the extern declarations
// in the header give these external linkage.
constinit const displayio_rom_property_t vectorio_x_obj = om_rom_property_getset(&x_get_obj, &x_set_obj);
constinit const displayio_rom_property_t vectorio_y_obj = om_rom_property_getset(&y_get_obj, &y_set_obj);
constinit const displayio_rom_property_t vectorio_location_obj =
    om_rom_property_getset(&location_get_obj, &location_set_obj);
constinit const displayio_rom_property_t vectorio_hidden_obj =
    om_rom_property_getset(&hidden_get_obj, &hidden_set_obj);
constinit const displayio_rom_property_t vectorio_pixel_shader_obj =
    om_rom_property_getset(&pixel_shader_get_obj, &pixel_shader_set_obj);
// A method object rather than a property: its three arguments are self, x and y.
constinit const om_obj_fun_builtin_fixed_t vectorio_contains_obj = om_fun_3(contains);
