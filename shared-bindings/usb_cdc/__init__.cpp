// shared-bindings/usb_cdc/__init__.cpp: the usb_cdc module. `console` and
// `data` are the serial objects of the functions USB offers (None when a
// function is off); enable()/disable() record which functions USB will offer
// when it next starts.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/usb_cdc/usb_cdc.h"

namespace {

om_obj_t usb_cdc_enable(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_console, ARG_data };
    static const om_arg_t allowed[] = {
        {OM_QSTR_console, OM_ARG_KW_ONLY | OM_ARG_BOOL, {.u_bool = true}},
        {OM_QSTR_data, OM_ARG_KW_ONLY | OM_ARG_BOOL, {.u_bool = false}},
    };
    om_arg_val_t args[2];
    om_arg_parse_all(n_args, pos_args, kw_args, 2, allowed, args);
    if (!common_hal_usb_cdc_enable(args[ARG_console].u_bool, args[ARG_data].u_bool)) {
        om_raise_RuntimeError(OM_ERROR_TEXT("Cannot change USB devices now"));
    }
    return OM_NONE;
}

om_obj_t usb_cdc_disable() {
    if (!common_hal_usb_cdc_disable()) {
        om_raise_RuntimeError(OM_ERROR_TEXT("Cannot change USB devices now"));
    }
    return OM_NONE;
}

constinit const om_obj_fun_builtin_var_t enable_obj = om_fun_kw(0, usb_cdc_enable);
constinit const om_obj_fun_builtin_fixed_t disable_obj = om_fun_0(usb_cdc_disable);

}  // namespace

// The module's table is fixed, except for the two serial entries, which USB
// fills in when it starts (usb_cdc_module_set_serials).
static constinit om_rom_map_elem_t usb_cdc_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_usb_cdc)},
    {om_rom_qstr(OM_QSTR_Serial), om_rom_ptr(&usb_cdc_serial_type)},
    {om_rom_qstr(OM_QSTR_console), OM_ROM_NONE},
    {om_rom_qstr(OM_QSTR_data), OM_ROM_NONE},
    {om_rom_qstr(OM_QSTR_disable), om_rom_ptr(&disable_obj)},
    {om_rom_qstr(OM_QSTR_enable), om_rom_ptr(&enable_obj)},
};
static constinit const om_obj_dict_t usb_cdc_globals = om_rom_dict(usb_cdc_globals_table);
extern const om_obj_module_t om_module_usb_cdc;
constinit const om_obj_module_t om_module_usb_cdc = om_rom_module(&usb_cdc_globals);

void usb_cdc_module_set_serials(busio_uart_obj_t *console, busio_uart_obj_t *data) {
    usb_cdc_globals_table[2].value = console != nullptr ? om_rom_ptr(console) : OM_ROM_NONE;
    usb_cdc_globals_table[3].value = data != nullptr ? om_rom_ptr(data) : OM_ROM_NONE;
}
