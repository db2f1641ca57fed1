// shared-bindings/microcontroller/__init__.cpp: the microcontroller module:
// the processor, interrupt masking, short delays, reset and the run mode of
// the next start, and the pin types. No non-volatile memory and no watchdog
// on this board: `nvm` and `watchdog` are None.
#include "ports/zephyr/common_hal_mcu.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "shared-bindings/microcontroller/RunMode.h"
#include "shared-bindings/microcontroller/__init__.h"

namespace {

// Gives scripts the processor object, the pin names and a few low-level controls. The functions
// are thin wrappers: they check or convert an argument if there is one, call the matching
// common_hal_mcu function and return None, except that reset does not come back. Here a negative
// delay is refused before the cast to uint32_t, which would otherwise turn it into a very long
// wait.
om_obj_t mcu_delay_us(om_obj_t delay_obj) {
    om_int_t delay = om_arg_validate_int_min(om_obj_get_int(delay_obj), 0, OM_QSTR_delay);
    common_hal_mcu_delay_us(static_cast<uint32_t>(delay));
    return OM_NONE;
}

// This wrapper does not undo the masking; the script has to call enable_interrupts itself.
om_obj_t mcu_disable_interrupts() {
    common_hal_mcu_disable_interrupts();
    return OM_NONE;
}

om_obj_t mcu_enable_interrupts() {
    common_hal_mcu_enable_interrupts();
    return OM_NONE;
}

om_obj_t mcu_on_next_reset(om_obj_t run_mode_obj) {
    mcu_runmode_t run_mode;
    if (!mcu_runmode_from_obj(run_mode_obj, &run_mode)) {
        // run_mode is still unset on this path, so this call must raise and not return.
        om_arg_error_invalid(OM_QSTR_run_mode);
    }
    common_hal_mcu_on_next_reset(run_mode);
    return OM_NONE;
}

// Has no return statement because common_hal_mcu_reset does not return.
om_obj_t mcu_reset() { common_hal_mcu_reset(); }

constinit const om_obj_fun_builtin_fixed_t delay_us_obj = om_fun_1(mcu_delay_us);
constinit const om_obj_fun_builtin_fixed_t disable_interrupts_obj = om_fun_0(mcu_disable_interrupts);
constinit const om_obj_fun_builtin_fixed_t enable_interrupts_obj = om_fun_0(mcu_enable_interrupts);
constinit const om_obj_fun_builtin_fixed_t on_next_reset_obj = om_fun_1(mcu_on_next_reset);
constinit const om_obj_fun_builtin_fixed_t reset_obj = om_fun_0(mcu_reset);

// Some names differ only in case: Pin is the type and pin the submodule. cpu is the processor
// object itself, while Processor is its type. nvm and watchdog are present as None so that a
// script can test them without an AttributeError.
constinit const om_rom_map_elem_t mcu_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_microcontroller)},
    {om_rom_qstr(OM_QSTR_cpu), om_rom_ptr(&common_hal_mcu_processor_obj)},
    {om_rom_qstr(OM_QSTR_delay_us), om_rom_ptr(&delay_us_obj)},
    {om_rom_qstr(OM_QSTR_disable_interrupts), om_rom_ptr(&disable_interrupts_obj)},
    {om_rom_qstr(OM_QSTR_enable_interrupts), om_rom_ptr(&enable_interrupts_obj)},
    {om_rom_qstr(OM_QSTR_on_next_reset), om_rom_ptr(&on_next_reset_obj)},
    {om_rom_qstr(OM_QSTR_reset), om_rom_ptr(&reset_obj)},
    {om_rom_qstr(OM_QSTR_nvm), OM_ROM_NONE},
    {om_rom_qstr(OM_QSTR_watchdog), OM_ROM_NONE},
    {om_rom_qstr(OM_QSTR_ResetReason), om_rom_ptr(&mcu_reset_reason_type)},
    {om_rom_qstr(OM_QSTR_RunMode), om_rom_ptr(&mcu_runmode_type)},
    {om_rom_qstr(OM_QSTR_Pin), om_rom_ptr(&mcu_pin_type)},
    {om_rom_qstr(OM_QSTR_pin), om_rom_ptr(&mcu_pin_module)},
    {om_rom_qstr(OM_QSTR_Processor), om_rom_ptr(&mcu_processor_type)},
};
constinit const om_obj_dict_t mcu_module_globals = om_rom_dict(mcu_module_globals_table);

}  // namespace

// A const object at namespace scope has internal linkage in C++; declaring it extern first lets
// other sources link to it.
extern const om_obj_module_t om_module_microcontroller;
constinit const om_obj_module_t om_module_microcontroller = om_rom_module(&mcu_module_globals);
