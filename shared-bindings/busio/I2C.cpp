// shared-bindings/busio/I2C.cpp: the argument layer of busio.I2C. Buses come
// from the board's hardware description (board.I2C()); the constructor
// checks its pins and refuses. Every transfer method first checks that the
// caller holds the lock, and only then parses its arguments.
#include "shared-bindings/busio/I2C.h"

#include "py/objdict.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/deinit.h"
#include "shared/runtime/buffer_helper.h"

namespace {

constexpr om_int_t END_DEFAULT = 2147483647;

om_obj_t i2c_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const om_arg_t allowed[] = {
        {OM_QSTR_scl, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_sda, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_frequency, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 100000}},
        {OM_QSTR_timeout, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 255}},
    };
    om_arg_val_t vals[4];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 4, allowed, vals);
    validate_obj_is_free_pin(vals[ARG_scl].u_obj, OM_QSTR_scl);
    validate_obj_is_free_pin(vals[ARG_sda].u_obj, OM_QSTR_sda);
    om_raise_NotImplementedError_varg(OM_ERROR_TEXT("Use device tree to define %q devices"), OM_QSTR_I2C);
}

busio_i2c_obj_t *i2c_of(om_obj_t self) { return om_obj_to_ptr<busio_i2c_obj_t>(self); }

// The bus, once it is known to be live and locked by the caller.
busio_i2c_obj_t *locked(om_obj_t self_in) {
    busio_i2c_obj_t *self = i2c_of(self_in);
    if (common_hal_busio_i2c_deinited(self)) {
        raise_deinited_error();
    }
    if (!common_hal_busio_i2c_has_lock(self)) {
        om_raise_RuntimeError(OM_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

void check(int result) {
    if (result != 0) {
        om_raise_OSError(-result);
    }
}

uint16_t address_of(om_obj_t arg) { return static_cast<uint16_t>(static_cast<uint8_t>(om_obj_get_int(arg))); }

om_obj_t i2c_deinit(om_obj_t self) {
    common_hal_busio_i2c_deinit(i2c_of(self));
    return OM_NONE;
}

om_obj_t i2c_exit(size_t, const om_obj_t *args) { return i2c_deinit(args[0]); }

om_obj_t i2c_try_lock(om_obj_t self) { return om_obj_new_bool(common_hal_busio_i2c_try_lock(i2c_of(self))); }

om_obj_t i2c_unlock(om_obj_t self) {
    common_hal_busio_i2c_unlock(i2c_of(self));
    return OM_NONE;
}

om_obj_t i2c_probe(om_obj_t self_in, om_obj_t address) {
    busio_i2c_obj_t *self = locked(self_in);
    return om_obj_new_bool(common_hal_busio_i2c_probe(self, static_cast<uint8_t>(om_obj_get_int(address))));
}

om_obj_t i2c_scan(om_obj_t self_in) {
    busio_i2c_obj_t *self = locked(self_in);
    om_obj_t list = om_obj_new_list(0, nullptr);
    for (uint8_t addr = 0x08; addr <= 0x77; addr++) {
        if (common_hal_busio_i2c_probe(self, addr)) {
            om_obj_list_append(list, om_obj_new_small_int(addr));
        }
    }
    return list;
}

om_obj_t i2c_readfrom_into(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const om_arg_t allowed[] = {
        {OM_QSTR_address, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_buffer, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_start, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_end, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = END_DEFAULT}},
    };
    busio_i2c_obj_t *self = locked(pos_args[0]);
    om_arg_val_t a[4];
    om_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 4, allowed, a);
    buffer_slice_t s = buffer_slice_of(a[ARG_buffer].u_obj, OM_BUFFER_WRITE, a[ARG_start].u_int, a[ARG_end].u_int);
    om_arg_validate_length_min(static_cast<om_int_t>(s.elements), 1, OM_QSTR_buffer);
    check(common_hal_busio_i2c_read(self, address_of(a[ARG_address].u_obj), s.data, s.len));
    return OM_NONE;
}

om_obj_t i2c_writeto(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const om_arg_t allowed[] = {
        {OM_QSTR_address, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_buffer, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_start, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_end, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = END_DEFAULT}},
    };
    busio_i2c_obj_t *self = locked(pos_args[0]);
    om_arg_val_t a[4];
    om_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 4, allowed, a);
    buffer_slice_t s = buffer_slice_of(a[ARG_buffer].u_obj, OM_BUFFER_READ, a[ARG_start].u_int, a[ARG_end].u_int);
    check(common_hal_busio_i2c_write(self, address_of(a[ARG_address].u_obj), s.data, s.len));
    return OM_NONE;
}

om_obj_t i2c_writeto_then_readfrom(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_address, ARG_out, ARG_in, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const om_arg_t allowed[] = {
        {OM_QSTR_address, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_out_buffer, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_in_buffer, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_out_start, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_out_end, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = END_DEFAULT}},
        {OM_QSTR_in_start, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_in_end, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = END_DEFAULT}},
    };
    busio_i2c_obj_t *self = locked(pos_args[0]);
    om_arg_val_t a[7];
    om_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 7, allowed, a);
    buffer_slice_t out =
        buffer_slice_of(a[ARG_out].u_obj, OM_BUFFER_READ, a[ARG_out_start].u_int, a[ARG_out_end].u_int);
    buffer_slice_t in = buffer_slice_of(a[ARG_in].u_obj, OM_BUFFER_WRITE, a[ARG_in_start].u_int, a[ARG_in_end].u_int);
    om_arg_validate_length_min(static_cast<om_int_t>(in.elements), 1, OM_QSTR_in_buffer);
    check(common_hal_busio_i2c_write_read(self, address_of(a[ARG_address].u_obj), out.data, out.len, in.data,
                                          in.len));
    return OM_NONE;
}

constinit const om_obj_fun_builtin_fixed_t deinit_obj = om_fun_1(i2c_deinit);
constinit const om_obj_fun_builtin_fixed_t enter_obj = om_fun_1(om_identity);
constinit const om_obj_fun_builtin_var_t exit_obj = om_fun_var(4, 4, i2c_exit);
constinit const om_obj_fun_builtin_fixed_t try_lock_obj = om_fun_1(i2c_try_lock);
constinit const om_obj_fun_builtin_fixed_t unlock_obj = om_fun_1(i2c_unlock);
constinit const om_obj_fun_builtin_fixed_t probe_obj = om_fun_2(i2c_probe);
constinit const om_obj_fun_builtin_fixed_t scan_obj = om_fun_1(i2c_scan);
constinit const om_obj_fun_builtin_var_t readfrom_into_obj = om_fun_kw(1, i2c_readfrom_into);
constinit const om_obj_fun_builtin_var_t writeto_obj = om_fun_kw(1, i2c_writeto);
constinit const om_obj_fun_builtin_var_t writeto_then_readfrom_obj = om_fun_kw(1, i2c_writeto_then_readfrom);

constinit const om_rom_map_elem_t i2c_locals_table[] = {
    {om_rom_qstr(OM_QSTR_deinit), om_rom_ptr(&deinit_obj)},
    {om_rom_qstr(OM_QSTR___del__), om_rom_ptr(&deinit_obj)},
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&enter_obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&exit_obj)},
    {om_rom_qstr(OM_QSTR_try_lock), om_rom_ptr(&try_lock_obj)},
    {om_rom_qstr(OM_QSTR_unlock), om_rom_ptr(&unlock_obj)},
    {om_rom_qstr(OM_QSTR_probe), om_rom_ptr(&probe_obj)},
    {om_rom_qstr(OM_QSTR_scan), om_rom_ptr(&scan_obj)},
    {om_rom_qstr(OM_QSTR_readfrom_into), om_rom_ptr(&readfrom_into_obj)},
    {om_rom_qstr(OM_QSTR_writeto), om_rom_ptr(&writeto_obj)},
    {om_rom_qstr(OM_QSTR_writeto_then_readfrom), om_rom_ptr(&writeto_then_readfrom_obj)},
};
constinit const om_obj_dict_t i2c_locals = om_rom_dict(i2c_locals_table);

}  // namespace

OM_DEFINE_TYPE(busio_i2c_type, OM_QSTR_I2C, 0, om_slot_make_new(i2c_make_new), om_slot_locals_dict(&i2c_locals));
