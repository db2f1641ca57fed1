// shared-bindings/busio/SPI.cpp: the argument layer of busio.SPI. As with
// I2C, buses come from the board (board.SPI()) and the constructor only
// checks its pins; transfer methods and configure need the lock first.
#include "shared-bindings/busio/SPI.h"

#include "py/errno.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/attr.h"
#include "shared-bindings/util/deinit.h"
#include "shared/runtime/buffer_helper.h"

namespace {

constexpr om_int_t END_DEFAULT = 2147483647;

om_obj_t spi_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_clock, ARG_MOSI, ARG_MISO, ARG_half_duplex };
    static const om_arg_t allowed[] = {
        {OM_QSTR_clock, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_MOSI, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_MISO, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_half_duplex, OM_ARG_KW_ONLY | OM_ARG_BOOL, {.u_bool = false}},
    };
    om_arg_val_t vals[4];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 4, allowed, vals);
    validate_obj_is_free_pin(vals[ARG_clock].u_obj, OM_QSTR_clock);
    const mcu_pin_obj_t *mosi = validate_obj_is_free_pin_or_none(vals[ARG_MOSI].u_obj, OM_QSTR_MOSI);
    const mcu_pin_obj_t *miso = validate_obj_is_free_pin_or_none(vals[ARG_MISO].u_obj, OM_QSTR_MISO);
    if (mosi == nullptr && miso == nullptr) {
        om_raise_ValueError(OM_ERROR_TEXT("Must provide MISO or MOSI pin"));
    }
    om_raise_NotImplementedError_varg(OM_ERROR_TEXT("Use device tree to define %q devices"), OM_QSTR_SPI);
}

busio_spi_obj_t *spi_of(om_obj_t self) { return om_obj_to_ptr<busio_spi_obj_t>(self); }

busio_spi_obj_t *locked(om_obj_t self_in) {
    busio_spi_obj_t *self = spi_of(self_in);
    if (common_hal_busio_spi_deinited(self)) {
        raise_deinited_error();
    }
    if (!common_hal_busio_spi_has_lock(self)) {
        om_raise_RuntimeError(OM_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// A transfer that a Ctrl-C cut short raises the KeyboardInterrupt itself,
// not the failure it caused.
void check(bool ok) {
    if (!ok) {
        om_handle_pending_internal(OM_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        om_raise_OSError(OM_EIO);
    }
}

om_obj_t spi_deinit(om_obj_t self) {
    common_hal_busio_spi_deinit(spi_of(self));
    return OM_NONE;
}

om_obj_t spi_exit(size_t, const om_obj_t *args) { return spi_deinit(args[0]); }

om_obj_t spi_try_lock(om_obj_t self) { return om_obj_new_bool(common_hal_busio_spi_try_lock(spi_of(self))); }

om_obj_t spi_unlock(om_obj_t self) {
    common_hal_busio_spi_unlock(spi_of(self));
    return OM_NONE;
}

om_obj_t spi_configure(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const om_arg_t allowed[] = {
        {OM_QSTR_baudrate, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 100000}},
        {OM_QSTR_polarity, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_phase, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_bits, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 8}},
    };
    busio_spi_obj_t *self = locked(pos_args[0]);
    om_arg_val_t a[4];
    om_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 4, allowed, a);
    // A clock of 0 Hz (or less) would make every later transfer fail.
    om_int_t baudrate = om_arg_validate_int_min(a[ARG_baudrate].u_int, 1, OM_QSTR_baudrate);
    om_int_t polarity = om_arg_validate_int_range(a[ARG_polarity].u_int, 0, 1, OM_QSTR_polarity);
    om_int_t phase = om_arg_validate_int_range(a[ARG_phase].u_int, 0, 1, OM_QSTR_phase);
    om_int_t bits = om_arg_validate_int_range(a[ARG_bits].u_int, 8, 9, OM_QSTR_bits);
    check(common_hal_busio_spi_configure(self, static_cast<uint32_t>(baudrate), static_cast<uint8_t>(polarity),
                                         static_cast<uint8_t>(phase), static_cast<uint8_t>(bits)));
    return OM_NONE;
}

om_obj_t spi_write(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end };
    static const om_arg_t allowed[] = {
        {OM_QSTR_buffer, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_start, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_end, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = END_DEFAULT}},
    };
    busio_spi_obj_t *self = locked(pos_args[0]);
    om_arg_val_t a[3];
    om_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 3, allowed, a);
    buffer_slice_t s = buffer_slice_of(a[ARG_buffer].u_obj, OM_BUFFER_READ, a[ARG_start].u_int, a[ARG_end].u_int);
    if (s.len > 0) {
        check(common_hal_busio_spi_write(self, s.data, s.len));
    }
    return OM_NONE;
}

om_obj_t spi_readinto(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end, ARG_write_value };
    static const om_arg_t allowed[] = {
        {OM_QSTR_buffer, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_start, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_end, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = END_DEFAULT}},
        {OM_QSTR_write_value, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
    };
    busio_spi_obj_t *self = locked(pos_args[0]);
    om_arg_val_t a[4];
    om_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 4, allowed, a);
    buffer_slice_t s = buffer_slice_of(a[ARG_buffer].u_obj, OM_BUFFER_WRITE, a[ARG_start].u_int, a[ARG_end].u_int);
    if (s.len > 0) {
        check(common_hal_busio_spi_read(self, s.data, s.len, static_cast<uint8_t>(a[ARG_write_value].u_int)));
    }
    return OM_NONE;
}

om_obj_t spi_write_readinto(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_out, ARG_in, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const om_arg_t allowed[] = {
        {OM_QSTR_out_buffer, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_in_buffer, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_out_start, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_out_end, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = END_DEFAULT}},
        {OM_QSTR_in_start, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_in_end, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = END_DEFAULT}},
    };
    busio_spi_obj_t *self = locked(pos_args[0]);
    om_arg_val_t a[6];
    om_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 6, allowed, a);
    buffer_slice_t out =
        buffer_slice_of(a[ARG_out].u_obj, OM_BUFFER_READ, a[ARG_out_start].u_int, a[ARG_out_end].u_int);
    buffer_slice_t in = buffer_slice_of(a[ARG_in].u_obj, OM_BUFFER_WRITE, a[ARG_in_start].u_int, a[ARG_in_end].u_int);
    if (out.len != in.len) {
        om_raise_ValueError(OM_ERROR_TEXT("buffer slices must be of equal length"));
    }
    if (out.len > 0) {
        check(common_hal_busio_spi_transfer(self, out.data, in.data, out.len));
    }
    return OM_NONE;
}

om_obj_t get_frequency(om_obj_t self) {
    return om_obj_new_int_from_uint(common_hal_busio_spi_get_frequency(spi_of(self)));
}

constexpr tv_attr_t SPI_ATTRS[] = {
    {OM_QSTR_frequency, get_frequency, nullptr},
};

void spi_attr(om_obj_t self, qstr attr, om_obj_t *dest) {
    tv_attr_lookup(SPI_ATTRS, om_array_len(SPI_ATTRS), self, attr, dest);
}

constinit const om_obj_fun_builtin_fixed_t deinit_obj = om_fun_1(spi_deinit);
constinit const om_obj_fun_builtin_fixed_t enter_obj = om_fun_1(om_identity);
constinit const om_obj_fun_builtin_var_t exit_obj = om_fun_var(4, 4, spi_exit);
constinit const om_obj_fun_builtin_fixed_t try_lock_obj = om_fun_1(spi_try_lock);
constinit const om_obj_fun_builtin_fixed_t unlock_obj = om_fun_1(spi_unlock);
constinit const om_obj_fun_builtin_var_t configure_obj = om_fun_kw(1, spi_configure);
constinit const om_obj_fun_builtin_var_t write_obj = om_fun_kw(1, spi_write);
constinit const om_obj_fun_builtin_var_t readinto_obj = om_fun_kw(1, spi_readinto);
constinit const om_obj_fun_builtin_var_t write_readinto_obj = om_fun_kw(1, spi_write_readinto);

constinit const om_rom_map_elem_t spi_locals_table[] = {
    {om_rom_qstr(OM_QSTR_deinit), om_rom_ptr(&deinit_obj)},
    {om_rom_qstr(OM_QSTR___del__), om_rom_ptr(&deinit_obj)},
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&enter_obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&exit_obj)},
    {om_rom_qstr(OM_QSTR_try_lock), om_rom_ptr(&try_lock_obj)},
    {om_rom_qstr(OM_QSTR_unlock), om_rom_ptr(&unlock_obj)},
    {om_rom_qstr(OM_QSTR_configure), om_rom_ptr(&configure_obj)},
    {om_rom_qstr(OM_QSTR_write), om_rom_ptr(&write_obj)},
    {om_rom_qstr(OM_QSTR_readinto), om_rom_ptr(&readinto_obj)},
    {om_rom_qstr(OM_QSTR_write_readinto), om_rom_ptr(&write_readinto_obj)},
};
constinit const om_obj_dict_t spi_locals = om_rom_dict(spi_locals_table);

}  // namespace

OM_DEFINE_TYPE(busio_spi_type, OM_QSTR_SPI, 0, om_slot_make_new(spi_make_new), om_slot_attr(spi_attr),
               om_slot_locals_dict(&spi_locals));
