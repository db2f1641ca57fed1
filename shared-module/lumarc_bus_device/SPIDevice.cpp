// shared-module/lumarc_bus_device/SPIDevice.cpp: entering and leaving an
// SPIDevice's `with` block, through the bus object's own methods.
#include "shared-module/lumarc_bus_device/SPIDevice.h"

#include "py/objarray.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"

namespace {

// Brackets the use of one chip on a shared SPI bus: enter locks and configures the bus and selects
// the chip, and exit undoes this in reverse. Each enter needs its exit, because the bus stays
// locked in between. Bus methods are looked up by name for each call, while the chip select is
// driven directly and may be absent.
om_obj_t call_bus(om_obj_t bus, qstr method, size_t n_args, size_t n_kw, const om_obj_t *args) {
    // Two slots for the method and its self, and eight for the largest call here, configure with
    // four keyword pairs.
    om_obj_t call[2 + 8];
    om_load_method(bus, method, call);
    // A keyword argument takes two slots, its name and its value.
    for (size_t i = 0; i < n_args + 2 * n_kw; i++) {
        call[2 + i] = args[i];
    }
    return om_call_method_n_kw(n_args, n_kw, call);
}

}  // namespace

void common_hal_lumarc_bus_device_spidevice_construct(lumarc_bus_device_spidevice_obj_t *self, om_obj_t spi,
                                                      digitalio_digitalinout_obj_t *cs, bool cs_active_value,
                                                      uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                                      uint8_t extra_clocks) {
    self->spi = spi;
    self->baudrate = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->extra_clocks = extra_clocks;
    self->chip_select = cs;
    self->cs_active_value = cs_active_value;
    if (cs != nullptr) {
        common_hal_digitalio_digitalinout_switch_to_output(cs, true, DRIVE_MODE_PUSH_PULL);
    }
}

om_obj_t common_hal_lumarc_bus_device_spidevice_enter(lumarc_bus_device_spidevice_obj_t *self) {
    while (!om_obj_is_true(call_bus(self->spi, OM_QSTR_try_lock, 0, 0, nullptr))) {
        background_callback_run_all();
        // May raise, which is harmless to the bus at this point because the lock is not held yet.
        om_handle_pending_internal(OM_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    const om_obj_t kw[] = {
        om_obj_new_qstr(OM_QSTR_baudrate), om_obj_new_int_from_uint(self->baudrate),
        om_obj_new_qstr(OM_QSTR_polarity), om_obj_new_small_int(self->polarity),
        om_obj_new_qstr(OM_QSTR_phase),    om_obj_new_small_int(self->phase),
        om_obj_new_qstr(OM_QSTR_bits),     om_obj_new_small_int(8),
    };
    // Done under the lock and before the chip is selected, so the clock settings do not change
    // while the chip is listening.
    call_bus(self->spi, OM_QSTR_configure, 0, 4, kw);
    if (self->chip_select != nullptr) {
        common_hal_digitalio_digitalinout_set_value(self->chip_select, self->cs_active_value);
    }
    return self->spi;
}

void common_hal_lumarc_bus_device_spidevice_exit(lumarc_bus_device_spidevice_obj_t *self) {
    if (self->chip_select != nullptr) {
        common_hal_digitalio_digitalinout_set_value(self->chip_select, !self->cs_active_value);
    }
    if (self->extra_clocks > 0) {
        uint8_t ff = 0xff;
        om_obj_t byte = om_obj_new_bytearray(1, &ff);
        // Rounds up to whole bytes: 1 to 8 clocks send one byte, 9 send two.
        for (unsigned i = 0; i < (self->extra_clocks + 7u) / 8u; i++) {
            call_bus(self->spi, OM_QSTR_write, 1, 0, &byte);
        }
    }
    // Comes last, so the extra clocks go out while this device still owns the bus.
    call_bus(self->spi, OM_QSTR_unlock, 0, 0, nullptr);
}
