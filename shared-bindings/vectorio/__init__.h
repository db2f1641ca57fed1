// shared-bindings/vectorio/__init__.h: the vectorio types and what the three
// shape bindings share: the making of a shape's drawing object, the
// properties every shape has (x, y, location, hidden, pixel_shader,
// contains) and the checks of sizes and colour indices.
#pragma once

#include "py/objmodule.h"
#include "shared-bindings/displayio/properties.h"
#include "shared-module/vectorio/VectorShape.h"

extern const om_obj_type_t vectorio_circle_type;
extern const om_obj_type_t vectorio_rectangle_type;
extern const om_obj_type_t vectorio_polygon_type;
extern const om_obj_module_t vectorio_module;

// Checks the shader (TypeError "unsupported %q type" for anything but a
// Palette or ColorConverter) and gives `shape` its drawing object.
vectorio_vector_shape_t *vectorio_vector_shape_make_new(om_obj_t shape, om_obj_t pixel_shader, int32_t x, int32_t y);

// The drawing object of a shape (or of a subclass instance's shape).
vectorio_vector_shape_t *vectorio_shape_drawing_object(om_obj_t shape);

// A size of at least 1 ("%q must be >= %d") and at most max ("%q must be
// %d-%d").
uint16_t vectorio_arg_size(om_int_t value, om_int_t max, qstr name);

extern const displayio_rom_property_t vectorio_x_obj;
extern const displayio_rom_property_t vectorio_y_obj;
extern const displayio_rom_property_t vectorio_location_obj;
extern const displayio_rom_property_t vectorio_hidden_obj;
extern const displayio_rom_property_t vectorio_pixel_shader_obj;
extern const om_obj_fun_builtin_fixed_t vectorio_contains_obj;
