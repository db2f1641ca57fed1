// shared-bindings/usb_cdc/Serial.cpp: usb_cdc.Serial, a USB serial function
// as a byte stream: reads take bytes from the receive queue with the read
// timeout, writes go out at once. Not constructible from Python.
#include "py/errno.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/usb_cdc/usb_cdc.h"

namespace {

// Joins the runtime's generic stream functions to a UART-style object. Python's read, readline and
// write calls pass through the stream protocol table to the handlers here, which unwrap self with
// serial_of and call the common_hal UART layer. Properties take another path: serial_attr answers
// loads, stores the two timeouts and sends other names on to the locals dict. The receive queue
// and the timeouts belong to the UART object, so nothing is kept here.
busio_uart_obj_t *serial_of(om_obj_t self) { return om_obj_to_ptr<busio_uart_obj_t>(self); }

om_uint_t serial_read(om_obj_t self, void *buf, om_uint_t size, int *) {
    // Returns before the UART layer is entered, so a request for no bytes cannot wait for the read
    // timeout.
    if (size == 0) {
        return 0;
    }
    return common_hal_busio_uart_read(serial_of(self), static_cast<uint8_t *>(buf), size);
}

om_uint_t serial_write(om_obj_t self, const void *buf, om_uint_t size, int *) {
    return common_hal_busio_uart_write(serial_of(self), static_cast<const uint8_t *>(buf), size);
}

// Writes go out at once, so flush has nothing to do; poll reports waiting
// input and room to write; any other request fails.
om_uint_t serial_ioctl(om_obj_t self, om_uint_t request, uintptr_t arg, int *errcode) {
    switch (request) {
    case OM_STREAM_FLUSH:
        return 0;
    case OM_STREAM_POLL: {
        om_uint_t ready = 0;
        // Reading is reported only when the caller asked for it and bytes are queued. Writing is
        // granted below whenever asked for: a poll for both on an empty queue returns just
        // OM_STREAM_POLL_WR.
        if ((arg & OM_STREAM_POLL_RD) != 0 && common_hal_busio_uart_rx_characters_available(serial_of(self)) > 0) {
            ready |= OM_STREAM_POLL_RD;
        }
        return ready | (arg & OM_STREAM_POLL_WR);
    }
    default:
        *errcode = OM_EINVAL;
        // The return value signals the failure and *errcode holds the reason, so the two go
        // together.
        return OM_STREAM_ERROR;
    }
}

constinit const om_stream_p_t serial_stream_p = {0, serial_read, serial_write, serial_ioctl, 0};

om_obj_t reset_input_buffer_fn(om_obj_t self) {
    common_hal_busio_uart_clear_rx_buffer(serial_of(self));
    return OM_NONE;
}
// No output is held back, so there is nothing to discard; out_waiting is a constant 0 for the same
// reason.
om_obj_t reset_output_buffer_fn(om_obj_t) { return OM_NONE; }

constinit const om_obj_fun_builtin_fixed_t reset_input_buffer_obj = om_fun_1(reset_input_buffer_fn);
constinit const om_obj_fun_builtin_fixed_t reset_output_buffer_obj = om_fun_1(reset_output_buffer_fn);

// The unbuffered readline takes one byte at a time and stops at the newline, so the bytes after it
// stay queued for the next read.
constinit const om_rom_map_elem_t serial_locals_table[] = {
    {om_rom_qstr(OM_QSTR_flush), om_rom_ptr(&om_stream_flush_obj)},
    {om_rom_qstr(OM_QSTR_read), om_rom_ptr(&om_stream_read_obj)},
    {om_rom_qstr(OM_QSTR_readinto), om_rom_ptr(&om_stream_readinto_obj)},
    {om_rom_qstr(OM_QSTR_readline), om_rom_ptr(&om_stream_unbuffered_readline_obj)},
    {om_rom_qstr(OM_QSTR_readlines), om_rom_ptr(&om_stream_unbuffered_readlines_obj)},
    {om_rom_qstr(OM_QSTR_reset_input_buffer), om_rom_ptr(&reset_input_buffer_obj)},
    {om_rom_qstr(OM_QSTR_reset_output_buffer), om_rom_ptr(&reset_output_buffer_obj)},
    {om_rom_qstr(OM_QSTR_write), om_rom_ptr(&om_stream_write_obj)},
};
constinit const om_obj_dict_t serial_locals = om_rom_dict(serial_locals_table);

// None is kept as a negative timeout.
om_obj_t timeout_obj(float seconds) { return seconds < 0 ? OM_NONE : om_obj_new_float(seconds); }
float timeout_arg(om_obj_t value) {
    if (value == OM_NONE) {
        return -1.0f;
    }
    float seconds = static_cast<float>(om_obj_get_float(value));
    // Negative numbers are refused because -1 inside stands for None: without this test, assigning
    // -1 would quietly turn the timeout off. Zero is accepted.
    if (seconds < 0) {
        om_raise_ValueError(OM_ERROR_TEXT("Invalid argument"));
    }
    return seconds;
}

void serial_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    busio_uart_obj_t *self = serial_of(self_in);
    // An empty dest[0] means a load. The cases put their result there, and all of them return, so
    // the code after this block sees only stores and deletes.
    if (dest[0] == OM_NO_OBJ) {
        switch (attr) {
        case OM_QSTR_in_waiting:
            dest[0] = om_obj_new_int_from_uint(common_hal_busio_uart_rx_characters_available(self));
            return;
        case OM_QSTR_out_waiting:
            dest[0] = om_obj_new_small_int(0);
            return;
        case OM_QSTR_connected:
            dest[0] = om_obj_new_bool(!common_hal_busio_uart_deinited(self));
            return;
        case OM_QSTR_timeout:
            dest[0] = timeout_obj(common_hal_busio_uart_get_timeout(self));
            return;
        case OM_QSTR_write_timeout:
            dest[0] = timeout_obj(common_hal_busio_uart_get_write_timeout(self));
            return;
        default:
            dest[1] = OM_MARKER_OBJ;  // go on to the methods
            return;
        }
    }
    // dest[1] holds the new value and is empty for a delete. Clearing dest[0] tells the runtime
    // that the store is done; for a delete or another name dest stays as it was, and the runtime
    // treats the request as not handled. timeout_arg raises before the setter runs, so a bad value
    // keeps the old timeout.
    if (dest[1] != OM_NO_OBJ && attr == OM_QSTR_timeout) {
        common_hal_busio_uart_set_timeout(self, timeout_arg(dest[1]));
        dest[0] = OM_NO_OBJ;
    } else if (dest[1] != OM_NO_OBJ && attr == OM_QSTR_write_timeout) {
        common_hal_busio_uart_set_write_timeout(self, timeout_arg(dest[1]));
        dest[0] = OM_NO_OBJ;
    }
}

}  // namespace

// The stream iteration flag lets a for loop take lines from the object through the same protocol
// table.
OM_DEFINE_TYPE(usb_cdc_serial_type, OM_QSTR_Serial, OM_TYPE_ITER_STREAM, om_slot_attr(serial_attr),
               om_slot_protocol(&serial_stream_p), om_slot_locals_dict(&serial_locals));
