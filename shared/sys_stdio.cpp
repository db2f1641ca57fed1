// shared/sys_stdio.cpp: the console's standard streams, on the stream
// protocol with the generic stream methods. Reading is allowed on descriptor
// 0 only and takes exactly the bytes asked for from the console (carriage
// return read as line feed); writing is allowed on 1 and 2 and goes out cooked
// (a lone LF becomes CR LF). Anything else is EPERM. Of the control requests
// only poll and close are served; close does nothing, so the console stays.
#include "shared/sys_stdio.h"

#include "py/errno.h"
#include "py/objdict.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/serial.h"

namespace {

int fd_of(om_obj_t self) { return om_obj_to_ptr<sys_stdio_obj_t>(self)->fd; }

om_uint_t stdio_read(om_obj_t self, void *buf_in, om_uint_t size, int *errcode) {
    if (fd_of(self) != 0) {
        *errcode = OM_EPERM;
        return OM_STREAM_ERROR;
    }
    auto *buf = static_cast<uint8_t *>(buf_in);
    for (om_uint_t i = 0; i < size; i++) {
        int c = om_hal_stdin_rx_chr();
        buf[i] = static_cast<uint8_t>(c == '\r' ? '\n' : c);
    }
    return size;
}

om_uint_t stdio_write(om_obj_t self, const void *buf, om_uint_t size, int *errcode) {
    int fd = fd_of(self);
    if (fd != 1 && fd != 2) {
        *errcode = OM_EPERM;
        return OM_STREAM_ERROR;
    }
    om_hal_stdout_tx_strn_cooked(static_cast<const char *>(buf), size);
    return size;
}

om_uint_t stdio_ioctl(om_obj_t, om_uint_t request, uintptr_t arg, int *errcode) {
    switch (request) {
        case OM_STREAM_POLL:
            return om_hal_stdio_poll(arg);
        case OM_STREAM_CLOSE:
            return 0;
        default:
            *errcode = OM_EINVAL;
            return OM_STREAM_ERROR;
    }
}

constinit const om_stream_p_t stdio_stream_p = {0, stdio_read, stdio_write, stdio_ioctl, 1};

void stdio_print(const om_print_t *print, om_obj_t self, om_print_kind_t) {
    om_printf(print, "<io.%s %d>", qstr_str(OM_QSTR_TextIOWrapper), fd_of(self));
}

constinit const om_rom_map_elem_t stdio_locals_table[] = {
    {om_rom_qstr(OM_QSTR_read), om_rom_ptr(&om_stream_read_obj)},
    {om_rom_qstr(OM_QSTR_readinto), om_rom_ptr(&om_stream_readinto_obj)},
    {om_rom_qstr(OM_QSTR_readline), om_rom_ptr(&om_stream_unbuffered_readline_obj)},
    {om_rom_qstr(OM_QSTR_readlines), om_rom_ptr(&om_stream_unbuffered_readlines_obj)},
    {om_rom_qstr(OM_QSTR_write), om_rom_ptr(&om_stream_write_obj)},
    {om_rom_qstr(OM_QSTR_close), om_rom_ptr(&om_stream_close_obj)},
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&om_stream___enter___obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&om_stream___exit___obj)},
};
constinit const om_obj_dict_t stdio_locals = om_rom_dict(stdio_locals_table);

}  // namespace

OM_DEFINE_TYPE(sys_stdio_type, OM_QSTR_TextIOWrapper, 0, om_slot_print(stdio_print),
               om_slot_protocol(&stdio_stream_p), om_slot_locals_dict(&stdio_locals));

constinit const sys_stdio_obj_t om_sys_stdin_obj = {{&sys_stdio_type}, 0};
constinit const sys_stdio_obj_t om_sys_stdout_obj = {{&sys_stdio_type}, 1};
constinit const sys_stdio_obj_t om_sys_stderr_obj = {{&sys_stdio_type}, 2};
