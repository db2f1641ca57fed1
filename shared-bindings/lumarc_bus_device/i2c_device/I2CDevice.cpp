// shared-bindings/lumarc_bus_device/i2c_device/I2CDevice.cpp: the argument
// layer of I2CDevice. The transfer methods pass the device's address and
// their buffers on to the bus's methods, with `end` (and `out_end`,
// `in_end`) only when given, so that the bus's own default applies
// otherwise. They take no lock: they are meant for a `with device:` block.
#include "shared-bindings/lumarc_bus_device/i2c_device/I2CDevice.h"

#include "py/objdict.h"
#include "py/objint.h"
#include "py/runtime.h"

namespace {

// Parses the Python arguments of an I2C device and replays each transfer as a method call on the
// bus object. Construction hands the bus and address to the common_hal layer and may probe for the
// device; entering and leaving a `with` block lock and unlock through the same layer. Reads and
// writes share buffer_call, and the combined transfer has its own parser; both fill a bus_call
// with positional arguments, then keywords, and run it. END_DEFAULT marks an end that was not
// given, and an end keyword with that value is left out of the call.
constexpr om_int_t END_DEFAULT = 2147483647;

om_obj_t i2cdevice_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_i2c, ARG_device_address, ARG_probe };
    static const om_arg_t allowed[] = {
        {OM_QSTR_i2c, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_device_address, OM_ARG_REQUIRED | OM_ARG_INT, {}},
        {OM_QSTR_probe, OM_ARG_BOOL, {.u_bool = true}},
    };
    om_arg_val_t vals[3];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    auto *self = om_obj_malloc<lumarc_bus_device_i2cdevice_obj_t>(type);
    common_hal_lumarc_bus_device_i2cdevice_construct(self, vals[ARG_i2c].u_obj,
                                                     static_cast<uint8_t>(vals[ARG_device_address].u_int));
    // Probing is on by default and has to follow construction, since it works on the finished
    // object. An exception from it leaves the constructor, and the caller then gets no device.
    if (vals[ARG_probe].u_bool) {
        common_hal_lumarc_bus_device_i2cdevice_probe_for_device(self);
    }
    return self;
}

lumarc_bus_device_i2cdevice_obj_t *device_of(om_obj_t self) {
    return om_obj_to_ptr<lumarc_bus_device_i2cdevice_obj_t>(self);
}

// Returning self makes `with device as d` bind the device.
om_obj_t i2cdevice_enter(om_obj_t self) {
    common_hal_lumarc_bus_device_i2cdevice_lock(device_of(self));
    return self;
}

// Only self is used; the exception details that Python passes after it are ignored. The None
// result is false, so an exception raised in the block carries on after the unlock.
om_obj_t i2cdevice_exit(size_t, const om_obj_t *args) {
    common_hal_lumarc_bus_device_i2cdevice_unlock(device_of(args[0]));
    return OM_NONE;
}

// A call of the bus's `method` with the address and `n_pos` objects, then
// keyword pairs: each (name, value) whose value is not `END_DEFAULT` for an
// end keyword.
struct bus_call {
    // Two slots for the loaded method, three for positional arguments (the address and up to two
    // buffers) and eight for four keyword pairs. A combined transfer with both ends given fills
    // all 13. Nothing checks the bounds, so a call with more arguments needs a larger array.
    om_obj_t items[2 + 3 + 8];
    size_t n_pos = 0;
    size_t n_kw = 0;

    // The address goes in at once, which makes it the first positional argument of every bus
    // method called this way.
    bus_call(lumarc_bus_device_i2cdevice_obj_t *self, qstr method) {
        om_load_method(self->i2c, method, items);
        pos(om_obj_new_small_int(self->device_address));
    }
    // All positional arguments must be added before the first keyword. Keyword slots are counted
    // from n_pos, so a later positional would overwrite the first keyword's name.
    void pos(om_obj_t o) { items[2 + n_pos++] = o; }
    void kw(qstr name, om_int_t value) {
        // With the address and one buffer, n_pos is 2, so the first pair takes items[4] and
        // items[5] and the next takes items[6] and items[7].
        items[2 + n_pos + 2 * n_kw] = om_obj_new_qstr(name);
        items[2 + n_pos + 2 * n_kw + 1] = om_obj_new_int(value);
        n_kw++;
    }
    // An end given explicitly as 2147483647 is dropped just like an omitted one.
    void end_kw(qstr name, om_int_t value) {
        if (value != END_DEFAULT) {
            kw(name, value);
        }
    }
    // n_kw counts pairs, not slots, and n_pos leaves out the two method slots.
    om_obj_t run() { return om_call_method_n_kw(n_pos, n_kw, items); }
};

// Shared by readinto and write, which differ only in the bus method they name.
om_obj_t buffer_call(qstr method, size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end };
    static const om_arg_t allowed[] = {
        {OM_QSTR_buffer, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_start, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_end, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = END_DEFAULT}},
    };
    om_arg_val_t a[3];
    // self is cut off the front, so the table starts at the buffer and the count drops by one.
    om_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 3, allowed, a);
    bus_call call(device_of(pos_args[0]), method);
    call.pos(a[ARG_buffer].u_obj);
    // The start is sent even when it is 0; only an end can be left out.
    call.kw(OM_QSTR_start, a[ARG_start].u_int);
    call.end_kw(OM_QSTR_end, a[ARG_end].u_int);
    // What the bus method returns is dropped, and Python gets None.
    call.run();
    return OM_NONE;
}

om_obj_t i2cdevice_readinto(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    return buffer_call(OM_QSTR_readfrom_into, n_args, pos_args, kw_args);
}

om_obj_t i2cdevice_write(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    return buffer_call(OM_QSTR_writeto, n_args, pos_args, kw_args);
}

// Works like buffer_call with two buffers, each with its own range. With neither end given, two
// keyword pairs remain, and the call fills 2 + 3 + 4 = 9 slots.
om_obj_t i2cdevice_write_then_readinto(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_out, ARG_in, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const om_arg_t allowed[] = {
        {OM_QSTR_out_buffer, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_in_buffer, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_out_start, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_out_end, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = END_DEFAULT}},
        {OM_QSTR_in_start, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_in_end, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = END_DEFAULT}},
    };
    om_arg_val_t a[6];
    om_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 6, allowed, a);
    bus_call call(device_of(pos_args[0]), OM_QSTR_writeto_then_readfrom);
    // The bus method takes its buffers by position, so the outgoing one must be added first.
    call.pos(a[ARG_out].u_obj);
    call.pos(a[ARG_in].u_obj);
    call.kw(OM_QSTR_out_start, a[ARG_out_start].u_int);
    call.end_kw(OM_QSTR_out_end, a[ARG_out_end].u_int);
    call.kw(OM_QSTR_in_start, a[ARG_in_start].u_int);
    call.end_kw(OM_QSTR_in_end, a[ARG_in_end].u_int);
    call.run();
    return OM_NONE;
}

constinit const om_obj_fun_builtin_fixed_t enter_obj = om_fun_1(i2cdevice_enter);
// One to four arguments: self alone, or self with the exception type, value and traceback.
constinit const om_obj_fun_builtin_var_t exit_obj = om_fun_var(1, 4, i2cdevice_exit);
constinit const om_obj_fun_builtin_var_t readinto_obj = om_fun_kw(2, i2cdevice_readinto);
constinit const om_obj_fun_builtin_var_t write_obj = om_fun_kw(2, i2cdevice_write);
// The minimum of 3 counts self and both buffers.
constinit const om_obj_fun_builtin_var_t write_then_readinto_obj = om_fun_kw(3, i2cdevice_write_then_readinto);

constinit const om_rom_map_elem_t i2cdevice_locals_table[] = {
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&enter_obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&exit_obj)},
    {om_rom_qstr(OM_QSTR_readinto), om_rom_ptr(&readinto_obj)},
    {om_rom_qstr(OM_QSTR_write), om_rom_ptr(&write_obj)},
    {om_rom_qstr(OM_QSTR_write_then_readinto), om_rom_ptr(&write_then_readinto_obj)},
};
constinit const om_obj_dict_t i2cdevice_locals = om_rom_dict(i2cdevice_locals_table);

}  // namespace

OM_DEFINE_TYPE(lumarc_bus_device_i2cdevice_type, OM_QSTR_I2CDevice, 0, om_slot_make_new(i2cdevice_make_new),
               om_slot_locals_dict(&i2cdevice_locals));
