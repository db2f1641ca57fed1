// shared/sys_stdio.cpp: the console's standard streams. Reading is allowed
// on descriptor 0 only and takes exactly the bytes asked for from the console
// (carriage return read as line feed); writing is allowed on 1 and 2 and goes
// out cooked (a lone LF becomes CR LF). Anything else is EPERM.
#include "shared/sys_stdio.h"

#include "py/errno.h"
#include "py/objdict.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared/console_stream_interim.h"
#include "supervisor/serial.h"

namespace {

int fd_of(om_obj_t self) { return om_obj_to_ptr<sys_stdio_obj_t>(self)->fd; }

size_t stdio_read(om_obj_t self, uint8_t *buf, size_t size, int *errcode) {
    if (fd_of(self) != 0) {
        *errcode = OM_EPERM;
        return CONSOLE_STREAM_ERROR;
    }
    for (size_t i = 0; i < size; i++) {
        int c = om_hal_stdin_rx_chr();
        buf[i] = static_cast<uint8_t>(c == '\r' ? '\n' : c);
    }
    return size;
}

size_t stdio_write(om_obj_t self, const uint8_t *buf, size_t size, int *errcode) {
    int fd = fd_of(self);
    if (fd != 1 && fd != 2) {
        *errcode = OM_EPERM;
        return CONSOLE_STREAM_ERROR;
    }
    om_hal_stdout_tx_strn_cooked(reinterpret_cast<const char *>(buf), size);
    return size;
}

constexpr console_stream_ops_t stdio_ops = {stdio_read, stdio_write, true};

void stdio_print(const om_print_t *print, om_obj_t self, om_print_kind_t) {
    om_printf(print, "<io.%s %d>", qstr_str(OM_QSTR_TextIOWrapper), fd_of(self));
}

om_obj_t stdio_read_fn(size_t n_args, const om_obj_t *args) { return console_stream_read(&stdio_ops, n_args, args); }
om_obj_t stdio_readinto_fn(size_t n_args, const om_obj_t *args) {
    return console_stream_readinto(&stdio_ops, n_args, args);
}
om_obj_t stdio_readline_fn(size_t n_args, const om_obj_t *args) {
    return console_stream_readline(&stdio_ops, n_args, args);
}
om_obj_t stdio_readlines_fn(om_obj_t self) { return console_stream_readlines(&stdio_ops, self); }
om_obj_t stdio_write_fn(om_obj_t self, om_obj_t buf) { return console_stream_write(&stdio_ops, self, buf); }
om_obj_t stdio_close_fn(om_obj_t) { return OM_NONE; }
om_obj_t stdio_enter_fn(om_obj_t self) { return self; }
om_obj_t stdio_exit_fn(size_t, const om_obj_t *) { return OM_NONE; }

constinit const om_obj_fun_builtin_var_t stdio_read_obj = om_fun_var(1, 2, stdio_read_fn);
constinit const om_obj_fun_builtin_var_t stdio_readinto_obj = om_fun_var(2, 3, stdio_readinto_fn);
constinit const om_obj_fun_builtin_var_t stdio_readline_obj = om_fun_var(1, 2, stdio_readline_fn);
constinit const om_obj_fun_builtin_fixed_t stdio_readlines_obj = om_fun_1(stdio_readlines_fn);
constinit const om_obj_fun_builtin_fixed_t stdio_write_obj = om_fun_2(stdio_write_fn);
constinit const om_obj_fun_builtin_fixed_t stdio_close_obj = om_fun_1(stdio_close_fn);
constinit const om_obj_fun_builtin_fixed_t stdio_enter_obj = om_fun_1(stdio_enter_fn);
constinit const om_obj_fun_builtin_var_t stdio_exit_obj = om_fun_var(4, 4, stdio_exit_fn);

constinit const om_rom_map_elem_t stdio_locals_table[] = {
    {om_rom_qstr(OM_QSTR_read), om_rom_ptr(&stdio_read_obj)},
    {om_rom_qstr(OM_QSTR_readinto), om_rom_ptr(&stdio_readinto_obj)},
    {om_rom_qstr(OM_QSTR_readline), om_rom_ptr(&stdio_readline_obj)},
    {om_rom_qstr(OM_QSTR_readlines), om_rom_ptr(&stdio_readlines_obj)},
    {om_rom_qstr(OM_QSTR_write), om_rom_ptr(&stdio_write_obj)},
    {om_rom_qstr(OM_QSTR_close), om_rom_ptr(&stdio_close_obj)},
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&stdio_enter_obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&stdio_exit_obj)},
};
constinit const om_obj_dict_t stdio_locals = om_rom_dict(stdio_locals_table);

}  // namespace

OM_DEFINE_TYPE(sys_stdio_type, OM_QSTR_TextIOWrapper, 0, om_slot_print(stdio_print),
               om_slot_locals_dict(&stdio_locals));

constinit const sys_stdio_obj_t om_sys_stdin_obj = {{&sys_stdio_type}, 0};
constinit const sys_stdio_obj_t om_sys_stdout_obj = {{&sys_stdio_type}, 1};
constinit const sys_stdio_obj_t om_sys_stderr_obj = {{&sys_stdio_type}, 2};
