// shared-bindings/supervisor/__init__.cpp: the supervisor module: reloading,
// the file to run next, the supervisor's clock, the last traceback, typed
// settings, the display terminal, and the runtime and status-bar objects.
#include <cstring>

#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/os/os.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/next_code.h"
#include "supervisor/reload.h"
#include "supervisor/settings.h"
#include "supervisor/tick.h"
#include "supervisor/workflow.h"

namespace {

// Implements the functions of the supervisor module and collects them, with the RunReason type and
// the two constant objects, in the module table. The functions check their Python arguments and
// then hand over to the reload, tick, settings, terminal or next-code layer. The longest path is
// supervisor_set_next_code_file, which converts paths with path_or_none, confirms them with
// stat_mode and packs the keywords into option bits before registering the request.
constexpr uint32_t TICKS_OFFSET = 0x1FFF0000;  // the counter wraps 65,536 ms after power-up
constexpr uint32_t TICKS_MASK = 0x1FFFFFFF;    // 29 bits: a small int on every port
constexpr uint16_t STAT_DIRECTORY = 0x4000;

om_obj_t supervisor_reload() {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return OM_NONE;
}

om_obj_t supervisor_ticks_ms() {
    // At 0 ms this gives 0x1FFF0000 (536,805,376), at 65,535 ms 0x1FFFFFFF and at 65,536 ms 0.
    // After that it wraps each 2^29 ms, about 6.2 days, so callers must take differences modulo
    // 2^29 rather than compare two readings directly.
    return om_obj_new_small_int(static_cast<om_int_t>((supervisor_ticks_ms64() + TICKS_OFFSET) & TICKS_MASK));
}

om_obj_t supervisor_get_previous_traceback() {
    // No text and empty text both count as no traceback, so Python needs to test for None alone.
    if (prev_traceback_string == nullptr || prev_traceback_string[0] == '\0') {
        return OM_NONE;
    }
    // The text stays on the port heap until the end of this run.
    const auto *text = reinterpret_cast<const uint8_t *>(prev_traceback_string);
    // The str is built over the existing buffer, so releasing prev_traceback_string earlier in the
    // run would leave Python holding a dangling string.
    return om_obj_new_str_sharing(&om_type_str, text, strlen(prev_traceback_string));
}

om_obj_t supervisor_get_setting(size_t n_args, const om_obj_t *args) {
    if (!om_obj_is_str(args[0])) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_key, OM_QSTR_str,
                                om_obj_get_type_qstr(args[0]));
    }
    om_obj_t value = OM_NO_OBJ;
    switch (settings_get_obj(om_obj_str_get_str(args[0]), &value)) {
    case SETTINGS_OK:
        return value;
    // A settings file that cannot be opened and a key that is not in it both give the caller's
    // default, or None without one. The remaining error results raise ValueError even when a
    // default was passed, so a bad value is not mistaken for an absent one.
    case SETTINGS_ERR_OPEN:
    case SETTINGS_ERR_NOT_FOUND:
        return n_args > 1 ? args[1] : OM_NONE;
    default:
        om_raise_ValueError_varg(OM_ERROR_TEXT("Invalid %q"), OM_QSTR_value);
    }
}

om_obj_t supervisor_reset_terminal(om_obj_t x_pixels, om_obj_t y_pixels) {
    // Both sizes are checked before the terminal is stopped, so a refused size leaves the running
    // terminal alone. The upper limit of 0xFFFF also lets the uint16_t casts below keep the value.
    om_int_t width = om_arg_validate_int_range(om_obj_get_int(x_pixels), 0, 0xFFFF, OM_QSTR_x_pixels);
    om_int_t height = om_arg_validate_int_range(om_obj_get_int(y_pixels), 0, 0xFFFF, OM_QSTR_y_pixels);
    supervisor_stop_terminal();
    supervisor_start_terminal(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    return OM_NONE;
}

om_obj_t supervisor_set_usb_identification(size_t, const om_obj_t *, om_map_t *) {
    om_raise_NotImplementedError(nullptr);
}

// A path argument: str, bytes or None (null); anything else is a TypeError.
const char *path_or_none(om_obj_t arg, qstr name) {
    if (arg == OM_NONE) {
        return nullptr;
    }
    if (!om_obj_is_str_or_bytes(arg)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q or %q, not %q"), name, OM_QSTR_str,
                                OM_QSTR_None, om_obj_get_type_qstr(arg));
    }
    return om_obj_str_get_str(arg);
}

// os.stat's mode of `path`, or -1 when it does not exist.
om_int_t stat_mode(const char *path) {
    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is set up; if os.stat raises, control comes back here
    // with a non-zero result and the function ends in -1. The exception is dropped, so whatever
    // made os.stat fail, the path counts as missing.
    if (nlr_push(&nlr) == 0) {
        om_obj_t st = common_hal_os_stat(path);
        // The handler must be removed before this function returns, or a later raise would jump
        // into a dead stack frame. After a raise it is already off the chain, so that path has no
        // pop.
        nlr_pop();
        size_t n;
        om_obj_t *items;
        om_obj_tuple_get(st, &n, &items);
        return om_obj_get_int(items[0]);
    }
    return -1;
}

om_obj_t supervisor_set_next_code_file(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    // The order must match the allowed table. The five flags must also stay together and in the
    // order of option_bits, because the loop below reaches them by adding an offset to
    // ARG_reload_on_success.
    enum {
        ARG_filename,
        ARG_working_directory,
        ARG_reload_on_success,
        ARG_reload_on_error,
        ARG_sticky_on_success,
        ARG_sticky_on_error,
        ARG_sticky_on_reload,
    };
    static const om_arg_t allowed[] = {
        {OM_QSTR_filename, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_working_directory, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_reload_on_success, OM_ARG_BOOL | OM_ARG_KW_ONLY, {.u_bool = false}},
        {OM_QSTR_reload_on_error, OM_ARG_BOOL | OM_ARG_KW_ONLY, {.u_bool = false}},
        {OM_QSTR_sticky_on_success, OM_ARG_BOOL | OM_ARG_KW_ONLY, {.u_bool = false}},
        {OM_QSTR_sticky_on_error, OM_ARG_BOOL | OM_ARG_KW_ONLY, {.u_bool = false}},
        {OM_QSTR_sticky_on_reload, OM_ARG_BOOL | OM_ARG_KW_ONLY, {.u_bool = false}},
    };
    om_arg_val_t args[om_array_len(allowed)];
    om_arg_parse_all(n_args, pos_args, kw_args, om_array_len(allowed), allowed, args);
    const char *filename = path_or_none(args[ARG_filename].u_obj, OM_QSTR_filename);
    const char *working_directory = path_or_none(args[ARG_working_directory].u_obj, OM_QSTR_working_directory);
    // None skips the existence check, while a given filename must be found by os.stat.
    if (filename == nullptr) {
        filename = "";
    } else if (stat_mode(filename) < 0) {
        om_raise_ValueError(OM_ERROR_TEXT("File not found"));
    }
    if (working_directory != nullptr) {
        om_int_t mode = stat_mode(working_directory);
        // The negative test is needed by itself: -1 has the directory bit set in two's complement,
        // so a missing path would pass the mask test alone.
        if (mode < 0 || (mode & STAT_DIRECTORY) == 0) {
            om_raise_ValueError_varg(OM_ERROR_TEXT("Invalid %q"), OM_QSTR_working_directory);
        }
    }
    // The option bits follow the keyword order.
    static constexpr uint8_t option_bits[] = {
        SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS, SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR,
        SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS, SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR,
        SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD,
    };
    uint8_t options = 0;
    // For example, sticky_on_error is args index 2 + 3 = 5 and takes its bit from option_bits[3].
    // A new flag needs a row in both tables at the same relative position.
    for (size_t i = 0; i < om_array_len(option_bits); i++) {
        if (args[ARG_reload_on_success + i].u_bool) {
            options |= option_bits[i];
        }
    }
    // Both paths have been checked by now, so a false result is reported as a MemoryError.
    if (!supervisor_set_next_code(filename, working_directory, options)) {
        om_raise_msg(&om_type_MemoryError, nullptr);
    }
    return OM_NONE;
}

constinit const om_obj_fun_builtin_fixed_t reload_obj = om_fun_0(supervisor_reload);
constinit const om_obj_fun_builtin_fixed_t ticks_ms_obj = om_fun_0(supervisor_ticks_ms);
constinit const om_obj_fun_builtin_fixed_t get_previous_traceback_obj = om_fun_0(supervisor_get_previous_traceback);
// One to two arguments: the key, then the optional default that the n_args test in
// supervisor_get_setting looks for.
constinit const om_obj_fun_builtin_var_t get_setting_obj = om_fun_var(1, 2, supervisor_get_setting);
constinit const om_obj_fun_builtin_fixed_t reset_terminal_obj = om_fun_2(supervisor_reset_terminal);
constinit const om_obj_fun_builtin_var_t set_usb_identification_obj = om_fun_kw(0, supervisor_set_usb_identification);
constinit const om_obj_fun_builtin_var_t set_next_code_file_obj = om_fun_kw(1, supervisor_set_next_code_file);

// SafeModeReason is present as None, so looking up the name succeeds although there is no such
// type behind it.
constinit const om_rom_map_elem_t supervisor_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_supervisor)},
    {om_rom_qstr(OM_QSTR_RunReason), om_rom_ptr(&supervisor_run_reason_type)},
    {om_rom_qstr(OM_QSTR_SafeModeReason), OM_ROM_NONE},
    {om_rom_qstr(OM_QSTR_get_previous_traceback), om_rom_ptr(&get_previous_traceback_obj)},
    {om_rom_qstr(OM_QSTR_get_setting), om_rom_ptr(&get_setting_obj)},
    {om_rom_qstr(OM_QSTR_reload), om_rom_ptr(&reload_obj)},
    {om_rom_qstr(OM_QSTR_reset_terminal), om_rom_ptr(&reset_terminal_obj)},
    {om_rom_qstr(OM_QSTR_runtime), om_rom_ptr(&supervisor_runtime_obj)},
    {om_rom_qstr(OM_QSTR_set_next_code_file), om_rom_ptr(&set_next_code_file_obj)},
    {om_rom_qstr(OM_QSTR_set_usb_identification), om_rom_ptr(&set_usb_identification_obj)},
    {om_rom_qstr(OM_QSTR_status_bar), om_rom_ptr(&supervisor_status_bar_obj)},
    {om_rom_qstr(OM_QSTR_ticks_ms), om_rom_ptr(&ticks_ms_obj)},
};
constinit const om_obj_dict_t supervisor_globals = om_rom_dict(supervisor_globals_table);

}  // namespace

// Without this extern declaration the const definition would have internal linkage and could not
// be linked from elsewhere.
extern const om_obj_module_t om_module_supervisor;
constinit const om_obj_module_t om_module_supervisor = om_rom_module(&supervisor_globals);
