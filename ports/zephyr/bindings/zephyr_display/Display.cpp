// ports/zephyr/bindings/zephyr_display/Display.cpp: zephyr_display.Display,
// the type of board.DISPLAY. Python cannot make one; the board display is
// built at start-up into the display slot.
#include "ports/zephyr/common-hal/zephyr_display/Display.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/display_common.h"

namespace {

// Connects the Python-visible display type to the port's display driver, with displayio's shared
// code in the middle. A Python call such as refresh or fill_row, or an attribute access, enters a
// small wrapper that passes the shared code the ops table and the object. The shared code reaches
// the hardware side through that table, whose callbacks turn the object into the port's own struct
// and call common_hal. No state is kept here; the tables are constants, and the display's state
// lives in the object itself.
zephyr_display_display_obj_t *display_of(om_obj_t self) { return om_obj_to_ptr<zephyr_display_display_obj_t>(self); }

displayio_display_core_t *core_of(om_obj_t self) { return &display_of(self)->core; }
bool refresh(om_obj_t self, uint32_t target, uint32_t max) {
    return common_hal_zephyr_display_display_refresh(display_of(self), target, max);
}
bool get_auto_refresh(om_obj_t self) { return common_hal_zephyr_display_display_get_auto_refresh(display_of(self)); }
void set_auto_refresh(om_obj_t self, bool on) { common_hal_zephyr_display_display_set_auto_refresh(display_of(self), on); }
void set_rotation(om_obj_t self, int rotation) {
    common_hal_zephyr_display_display_set_rotation(display_of(self), rotation);
}
// The board's panel reports no brightness and takes none.
bool get_brightness(om_obj_t, om_float_t *) { return false; }
bool set_brightness(om_obj_t, om_float_t) { return false; }

// The initialisers are positional, so their order has to follow the fields of
// displayio_display_ops_t. One table serves every instance, since each callback gets the object as
// its first argument.
constexpr displayio_display_ops_t ops = {&zephyr_display_display_type, core_of, refresh, get_auto_refresh,
                                         set_auto_refresh, set_rotation, get_brightness, set_brightness, true};

// Filling the make_new slot makes Display(...) raise NotImplementedError whatever the arguments,
// none of which are read.
om_obj_t display_make_new(const om_obj_type_t *, size_t, size_t, const om_obj_t *) {
    om_raise_NotImplementedError(nullptr);
}

om_obj_t refresh_fn(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    return displayio_display_refresh(&ops, n_args, args, kw_args);
}
constinit const om_obj_fun_builtin_var_t refresh_obj = om_fun_kw(1, refresh_fn);

// Both arguments are ignored. With no return statement here, the shared call has to leave by
// raising.
om_obj_t show_fn(om_obj_t, om_obj_t) { displayio_display_show_removed(); }
constinit const om_obj_fun_builtin_fixed_t show_obj = om_fun_2(show_fn);

om_obj_t fill_row_fn(om_obj_t self, om_obj_t y, om_obj_t buffer) {
    return displayio_display_fill_row(&ops, self, y, buffer);
}
constinit const om_obj_fun_builtin_fixed_t fill_row_obj = om_fun_3(fill_row_fn);

void display_attr(om_obj_t self, qstr attr, om_obj_t *dest) { displayio_display_attr(&ops, self, attr, dest); }

// Holds only the callable methods; other attribute names are left to display_attr, which shares
// the same ops table.
constinit const om_rom_map_elem_t display_locals_table[] = {
    {om_rom_qstr(OM_QSTR_fill_row), om_rom_ptr(&fill_row_obj)},
    {om_rom_qstr(OM_QSTR_refresh), om_rom_ptr(&refresh_obj)},
    {om_rom_qstr(OM_QSTR_show), om_rom_ptr(&show_obj)},
};
constinit const om_obj_dict_t display_locals = om_rom_dict(display_locals_table);

constinit const om_rom_map_elem_t zephyr_display_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_zephyr_display)},
    {om_rom_qstr(OM_QSTR_Display), om_rom_ptr(&zephyr_display_display_type)},
};
constinit const om_obj_dict_t zephyr_display_module_globals = om_rom_dict(zephyr_display_module_globals_table);

}  // namespace

OM_DEFINE_TYPE(zephyr_display_display_type, OM_QSTR_Display, 0, om_slot_make_new(display_make_new),
               om_slot_attr(display_attr), om_slot_locals_dict(&display_locals));

// A const object at namespace scope has internal linkage in C++, so without this earlier extern
// declaration other source files could not link to the module.
extern const om_obj_module_t zephyr_display_module;
constinit const om_obj_module_t zephyr_display_module = om_rom_module(&zephyr_display_module_globals);
