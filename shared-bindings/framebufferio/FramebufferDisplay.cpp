// shared-bindings/framebufferio/FramebufferDisplay.cpp: the framebufferio
// module and its FramebufferDisplay type, which takes the display slot.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/display_common.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"

namespace {

// Binds FramebufferDisplay to Python and defines the framebufferio module. The thin wrappers below
// cast the object and forward to the common_hal functions; gathered in the ops table, they let the
// shared displayio_display functions handle refresh, fill_row and the common attributes.
// Construction differs from that of an ordinary object: the display lives in a slot obtained from
// allocate_display_or_raise, and the slot's type field marks whether it is taken.
framebufferio_framebufferdisplay_obj_t *display_of(om_obj_t self) {
    return om_obj_to_ptr<framebufferio_framebufferdisplay_obj_t>(self);
}

displayio_display_core_t *core_of(om_obj_t self) { return &display_of(self)->core; }
bool refresh(om_obj_t self, uint32_t target, uint32_t max) {
    return common_hal_framebufferio_framebufferdisplay_refresh(display_of(self), target, max);
}
bool get_auto_refresh(om_obj_t self) {
    return common_hal_framebufferio_framebufferdisplay_get_auto_refresh(display_of(self));
}
void set_auto_refresh(om_obj_t self, bool on) {
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(display_of(self), on);
}
void set_rotation(om_obj_t self, int rotation) {
    common_hal_framebufferio_framebufferdisplay_set_rotation(display_of(self), rotation);
}
bool get_brightness(om_obj_t self, om_float_t *value) {
    return common_hal_framebufferio_framebufferdisplay_get_brightness(display_of(self), value);
}
bool set_brightness(om_obj_t self, om_float_t value) {
    return common_hal_framebufferio_framebufferdisplay_set_brightness(display_of(self), value);
}

// The entries are positional and must follow the field order of displayio_display_ops_t. The final
// true makes fill_row insist on a bytearray for this kind of display.
constexpr displayio_display_ops_t ops = {&framebufferio_framebufferdisplay_type, core_of, refresh, get_auto_refresh,
                                         set_auto_refresh, set_rotation, get_brightness, set_brightness, true};

om_obj_t display_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_framebuffer, ARG_rotation, ARG_auto_refresh };
    static const om_arg_t allowed[] = {
        {OM_QSTR_framebuffer, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_rotation, OM_ARG_INT | OM_ARG_KW_ONLY, {.u_int = 0}},
        {OM_QSTR_auto_refresh, OM_ARG_BOOL | OM_ARG_KW_ONLY, {.u_bool = true}},
    };
    om_arg_val_t vals[3];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    om_int_t rotation = vals[ARG_rotation].u_int;
    // Negative multiples pass as well, since -90 % 90 is 0 in C++; 45 is refused. Checking before
    // a slot is requested means that a bad rotation claims nothing.
    if (rotation % 90 != 0) {
        om_raise_ValueError(OM_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    primary_display_t *slot = allocate_display_or_raise();
    // The object is a member of the display slot, not a heap allocation, so a failed construction
    // has to be undone by hand.
    framebufferio_framebufferdisplay_obj_t *self = &slot->framebuffer_display;
    self->base.type = &framebufferio_framebufferdisplay_type;
    nlr_buf_t nlr;
    // Construction may raise, and without this frame the exception would pass by the code that
    // releases the slot.
    if (nlr_push(&nlr) == 0) {
        // The double remainder brings the angle into 0 to 359 before the unsigned cast: -90 gives
        // -90, then 270, then 270, and 450 gives 90, then 450, then 90.
        common_hal_framebufferio_framebufferdisplay_construct(self, vals[ARG_framebuffer].u_obj,
                                                              static_cast<uint16_t>(((rotation % 360) + 360) % 360),
                                                              vals[ARG_auto_refresh].u_bool);
        // The frame must be popped on the normal path, because it lives on this function's stack
        // and must not remain registered after the return.
        nlr_pop();
    } else {
        // A refused framebuffer leaves the slot free again.
        self->base.type = &om_type_NoneType;
        // Raises the caught exception again, so the caller sees the original error.
        nlr_jump(nlr.ret_val);
    }
    return self;
}

om_obj_t refresh_fn(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    return displayio_display_refresh(&ops, n_args, args, kw_args);
}
constinit const om_obj_fun_builtin_var_t refresh_obj = om_fun_kw(1, refresh_fn);

// Kept in the method table so that a call to show reaches the shared function that raises. That
// function does not return, which is why no value is returned here.
om_obj_t show_fn(om_obj_t, om_obj_t) { displayio_display_show_removed(); }
constinit const om_obj_fun_builtin_fixed_t show_obj = om_fun_2(show_fn);

om_obj_t fill_row_fn(om_obj_t self, om_obj_t y, om_obj_t buffer) {
    return displayio_display_fill_row(&ops, self, y, buffer);
}
constinit const om_obj_fun_builtin_fixed_t fill_row_obj = om_fun_3(fill_row_fn);

void display_attr(om_obj_t self, qstr attr, om_obj_t *dest) {
    // An empty dest[0] means the attribute is being read. Writes to framebuffer, and all other
    // names, go on to the shared handler.
    if (dest[0] == OM_NO_OBJ && attr == OM_QSTR_framebuffer) {
        dest[0] = common_hal_framebufferio_framebufferdisplay_get_framebuffer(display_of(self));
        return;
    }
    displayio_display_attr(&ops, self, attr, dest);
}

constinit const om_rom_map_elem_t display_locals_table[] = {
    {om_rom_qstr(OM_QSTR_fill_row), om_rom_ptr(&fill_row_obj)},
    {om_rom_qstr(OM_QSTR_refresh), om_rom_ptr(&refresh_obj)},
    {om_rom_qstr(OM_QSTR_show), om_rom_ptr(&show_obj)},
};
constinit const om_obj_dict_t display_locals = om_rom_dict(display_locals_table);

constinit const om_rom_map_elem_t framebufferio_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_framebufferio)},
    {om_rom_qstr(OM_QSTR_FramebufferDisplay), om_rom_ptr(&framebufferio_framebufferdisplay_type)},
};
constinit const om_obj_dict_t framebufferio_module_globals = om_rom_dict(framebufferio_module_globals_table);

}  // namespace

// The flags are 0 because the dictionary holds plain methods and no properties; values such as
// width and rotation are answered by the attr slot.
OM_DEFINE_TYPE(framebufferio_framebufferdisplay_type, OM_QSTR_FramebufferDisplay, 0,
               om_slot_make_new(display_make_new), om_slot_attr(display_attr),
               om_slot_locals_dict(&display_locals));

// A const object at namespace scope has internal linkage in C++, so this extern declaration is
// needed for other source files to link to the module.
extern const om_obj_module_t framebufferio_module;
constinit const om_obj_module_t framebufferio_module = om_rom_module(&framebufferio_module_globals);
