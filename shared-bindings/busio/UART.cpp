// shared-bindings/busio/UART.cpp: busio.UART. UARTs come from the board
// (board.UART3(), board.UART9()); the constructor refuses before looking at
// its arguments. A board UART is a byte stream: read, readinto and readline
// take bytes from the receive queue, each waiting at most `timeout` seconds
// (None: without limit); write sends at once; in_waiting counts the queued
// bytes and reset_input_buffer drops them.
#include "shared-bindings/busio/UART.h"

#include "py/errno.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/util/attr.h"
#include "shared-bindings/util/deinit.h"

namespace {

om_obj_t uart_make_new(const om_obj_type_t *, size_t, size_t, const om_obj_t *) {
    om_raise_msg(&om_type_NotImplementedError, nullptr);
}

busio_uart_obj_t *live(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<busio_uart_obj_t>(self_in);
    if (common_hal_busio_uart_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

om_uint_t uart_read(om_obj_t self, void *buf, om_uint_t size, int *) {
    busio_uart_obj_t *uart = live(self);
    return size == 0 ? 0 : common_hal_busio_uart_read(uart, static_cast<uint8_t *>(buf), size);
}

om_uint_t uart_write(om_obj_t self, const void *buf, om_uint_t size, int *) {
    return common_hal_busio_uart_write(live(self), static_cast<const uint8_t *>(buf), size);
}

om_uint_t uart_ioctl(om_obj_t self, om_uint_t request, uintptr_t arg, int *errcode) {
    busio_uart_obj_t *uart = live(self);
    switch (request) {
    case OM_STREAM_FLUSH:
        return 0;  // writes go out at once
    case OM_STREAM_POLL: {
        om_uint_t ready = arg & OM_STREAM_POLL_WR;
        if ((arg & OM_STREAM_POLL_RD) != 0 && common_hal_busio_uart_rx_characters_available(uart) > 0) {
            ready |= OM_STREAM_POLL_RD;
        }
        return ready;
    }
    default:
        *errcode = OM_EINVAL;
        return OM_STREAM_ERROR;
    }
}

constinit const om_stream_p_t uart_stream_p = {0, uart_read, uart_write, uart_ioctl, 0};

// The board's UARTs are never taken apart.
om_obj_t uart_deinit(om_obj_t) { return OM_NONE; }
om_obj_t uart_exit(size_t, const om_obj_t *) { return OM_NONE; }

om_obj_t uart_reset_input_buffer(om_obj_t self) {
    common_hal_busio_uart_clear_rx_buffer(live(self));
    return OM_NONE;
}

om_obj_t get_in_waiting(om_obj_t self) {
    return om_obj_new_int_from_uint(common_hal_busio_uart_rx_characters_available(live(self)));
}

// None is kept as a negative timeout.
om_obj_t get_timeout(om_obj_t self) {
    float seconds = common_hal_busio_uart_get_timeout(live(self));
    return seconds < 0 ? OM_NONE : om_obj_new_float(seconds);
}

void set_timeout(om_obj_t self, om_obj_t value) {
    busio_uart_obj_t *uart = live(self);
    float seconds = -1.0f;
    if (value != OM_NONE) {
        seconds = static_cast<float>(om_obj_get_float(value));
        // NaN and negative times have no meaning; an infinite one is None.
        if (!(seconds >= 0)) {
            om_raise_ValueError_varg(OM_ERROR_TEXT("%q must be >= %d"), OM_QSTR_timeout, 0);
        }
        if (seconds > 1e9f) {
            seconds = -1.0f;
        }
    }
    common_hal_busio_uart_set_timeout(uart, seconds);
}

constexpr tv_attr_t UART_ATTRS[] = {
    {OM_QSTR_in_waiting, get_in_waiting, nullptr},
    {OM_QSTR_timeout, get_timeout, set_timeout},
};

void uart_attr(om_obj_t self, qstr attr, om_obj_t *dest) {
    tv_attr_lookup(UART_ATTRS, om_array_len(UART_ATTRS), self, attr, dest);
}

constinit const om_obj_fun_builtin_fixed_t deinit_obj = om_fun_1(uart_deinit);
constinit const om_obj_fun_builtin_fixed_t enter_obj = om_fun_1(om_identity);
constinit const om_obj_fun_builtin_var_t exit_obj = om_fun_var(4, 4, uart_exit);
constinit const om_obj_fun_builtin_fixed_t reset_input_buffer_obj = om_fun_1(uart_reset_input_buffer);

constinit const om_rom_map_elem_t uart_locals_table[] = {
    {om_rom_qstr(OM_QSTR_deinit), om_rom_ptr(&deinit_obj)},
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&enter_obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&exit_obj)},
    {om_rom_qstr(OM_QSTR_read), om_rom_ptr(&om_stream_read_obj)},
    {om_rom_qstr(OM_QSTR_readinto), om_rom_ptr(&om_stream_readinto_obj)},
    {om_rom_qstr(OM_QSTR_readline), om_rom_ptr(&om_stream_unbuffered_readline_obj)},
    {om_rom_qstr(OM_QSTR_write), om_rom_ptr(&om_stream_write_obj)},
    {om_rom_qstr(OM_QSTR_reset_input_buffer), om_rom_ptr(&reset_input_buffer_obj)},
};
constinit const om_obj_dict_t uart_locals = om_rom_dict(uart_locals_table);

}  // namespace

OM_DEFINE_TYPE(busio_uart_type, OM_QSTR_UART, OM_TYPE_ITER_STREAM, om_slot_make_new(uart_make_new), om_slot_attr(uart_attr),
               om_slot_protocol(&uart_stream_p), om_slot_locals_dict(&uart_locals));
