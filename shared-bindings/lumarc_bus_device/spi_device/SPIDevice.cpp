// shared-bindings/lumarc_bus_device/spi_device/SPIDevice.cpp: the argument
// layer of SPIDevice. The settings are stored as given (polarity, phase and
// extra_clocks keep their low 8 bits); the bus checks them when the device
// configures it on entering a `with` block.
#include "shared-bindings/lumarc_bus_device/spi_device/SPIDevice.h"

#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

namespace {

// Checks the constructor arguments of an SPI device and ties entry and exit of a `with` block to
// the common_hal layer. The constructor vets only the chip select; the bus object and the settings
// are handed on without checks of their own. Entry and exit each make one common_hal call, and the
// type has no transfer methods of its own.
om_obj_t spidevice_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_spi, ARG_chip_select, ARG_cs_active_value, ARG_baudrate, ARG_polarity, ARG_phase, ARG_extra_clocks };
    static const om_arg_t allowed[] = {
        {OM_QSTR_spi, OM_ARG_REQUIRED | OM_ARG_OBJ, {}},
        {OM_QSTR_chip_select, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_cs_active_value, OM_ARG_KW_ONLY | OM_ARG_BOOL, {.u_bool = false}},
        {OM_QSTR_baudrate, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 100000}},
        {OM_QSTR_polarity, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_phase, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
        {OM_QSTR_extra_clocks, OM_ARG_KW_ONLY | OM_ARG_INT, {.u_int = 0}},
    };
    om_arg_val_t a[7];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 7, allowed, a);
    om_obj_t cs_obj = a[ARG_chip_select].u_obj;
    // The type must be settled here, because the conversion below treats the object as a
    // DigitalInOut.
    if (cs_obj != OM_NONE && !om_obj_is_type(cs_obj, &digitalio_digitalinout_type)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q or %q, not %q"), OM_QSTR_chip_select,
                                OM_QSTR_DigitalInOut, OM_QSTR_None, om_obj_get_type_qstr(cs_obj));
    }
    // Without a chip select the pointer is null; that also skips the deinit check, which needs a
    // real object.
    auto *cs = cs_obj == OM_NONE ? nullptr : om_obj_to_ptr<digitalio_digitalinout_obj_t>(cs_obj);
    if (cs != nullptr && common_hal_digitalio_digitalinout_deinited(cs)) {
        // A chip select that is gone cannot be driven.
        om_raise_ValueError(OM_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    // Allocation waits until the chip select has passed, so a refused one leaves no half-built
    // device behind.
    auto *self = om_obj_malloc<lumarc_bus_device_spidevice_obj_t>(type);
    // The 8-bit settings wrap when narrowed: an extra_clocks of 256 arrives as 0, and 257 as 1.
    common_hal_lumarc_bus_device_spidevice_construct(
        self, a[ARG_spi].u_obj, cs, a[ARG_cs_active_value].u_bool, static_cast<uint32_t>(a[ARG_baudrate].u_int),
        static_cast<uint8_t>(a[ARG_polarity].u_int), static_cast<uint8_t>(a[ARG_phase].u_int),
        static_cast<uint8_t>(a[ARG_extra_clocks].u_int));
    return self;
}

lumarc_bus_device_spidevice_obj_t *device_of(om_obj_t self) {
    return om_obj_to_ptr<lumarc_bus_device_spidevice_obj_t>(self);
}

// The result comes from the common_hal call and is not replaced by self, so the `as` name in a
// `with` statement gets whatever object that call returns.
om_obj_t spidevice_enter(om_obj_t self) { return common_hal_lumarc_bus_device_spidevice_enter(device_of(self)); }

// The arguments after self are ignored, and the None result lets an exception from the block carry
// on.
om_obj_t spidevice_exit(size_t, const om_obj_t *args) {
    common_hal_lumarc_bus_device_spidevice_exit(device_of(args[0]));
    return OM_NONE;
}

constinit const om_obj_fun_builtin_fixed_t enter_obj = om_fun_1(spidevice_enter);
// Accepts self alone or with the three exception arguments of a `with` exit.
constinit const om_obj_fun_builtin_var_t exit_obj = om_fun_var(1, 4, spidevice_exit);

constinit const om_rom_map_elem_t spidevice_locals_table[] = {
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&enter_obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&exit_obj)},
};
constinit const om_obj_dict_t spidevice_locals = om_rom_dict(spidevice_locals_table);

}  // namespace

OM_DEFINE_TYPE(lumarc_bus_device_spidevice_type, OM_QSTR_SPIDevice, 0, om_slot_make_new(spidevice_make_new),
               om_slot_locals_dict(&spidevice_locals));
