// shared-module/lumarc_bus_device/I2CDevice.cpp: the lock loop and the probe
// of I2CDevice, through the bus object's own methods.
#include "shared-module/lumarc_bus_device/I2CDevice.h"

#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/serial.h"

namespace {

// Reaches a chip through whatever bus object it was given, by looking up the bus's methods by name
// for each call. Locking, unlocking and probing go through this helper; a probe takes the lock,
// asks for the address, releases the lock and raises only then. The method and its self take the
// first two slots of the call array, which leaves room for two arguments.
om_obj_t call_bus(om_obj_t bus, qstr method, size_t n_args, const om_obj_t *args) {
    om_obj_t call[4];
    om_load_method(bus, method, call);
    for (size_t i = 0; i < n_args; i++) {
        call[2 + i] = args[i];
    }
    return om_call_method_n_kw(n_args, 0, call);
}

}  // namespace

void common_hal_lumarc_bus_device_i2cdevice_construct(lumarc_bus_device_i2cdevice_obj_t *self, om_obj_t i2c,
                                                      uint8_t device_address) {
    self->i2c = i2c;
    self->device_address = device_address;
}

void common_hal_lumarc_bus_device_i2cdevice_lock(lumarc_bus_device_i2cdevice_obj_t *self) {
    for (;;) {
        if (om_obj_is_true(call_bus(self->i2c, OM_QSTR_try_lock, 0, nullptr))) {
            return;
        }
        // Lets background work proceed while something else holds the bus.
        background_callback_run_all();
        if (om_hal_is_interrupted()) {
            return;
        }
    }
}

void common_hal_lumarc_bus_device_i2cdevice_unlock(lumarc_bus_device_i2cdevice_obj_t *self) {
    call_bus(self->i2c, OM_QSTR_unlock, 0, nullptr);
}

void common_hal_lumarc_bus_device_i2cdevice_probe_for_device(lumarc_bus_device_i2cdevice_obj_t *self) {
    common_hal_lumarc_bus_device_i2cdevice_lock(self);
    om_obj_t addr = om_obj_new_small_int(self->device_address);
    om_obj_t found = call_bus(self->i2c, OM_QSTR_probe, 1, &addr);
    // Released before the result is judged, so a missing device does not leave the bus locked
    // behind the exception.
    common_hal_lumarc_bus_device_i2cdevice_unlock(self);
    if (!om_obj_is_true(found)) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("No I2C device at address: 0x%x"), self->device_address);
    }
}
