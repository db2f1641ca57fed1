// lib/zephyr/usbd_internal.h: what the USB host side of the simulator (the
// socket link, lib/zephyr/usb_host_link.cpp) asks of the device stack and
// of the mass-storage class. Simulator only.
#pragma once

#include <cstdint>
#include <string>

// ---- Device stack (usbd_device.cpp) ----
// True while the device is enabled and the cable is attached: the host
// sees it.
bool sim_usbd_connected();
// Plugs or unplugs the cable: with bus-power detection the application is
// told (USBD_MSG_VBUS_READY / USBD_MSG_VBUS_REMOVED).
void sim_usbd_set_cable(bool attached);
// Bumped whenever the device leaves the bus or comes back: the host must
// ask the status of its media again.
uint32_t sim_usbd_session();
// One line per fact: the device, its strings, each speed's configuration
// with its classes, the logical units.
void sim_usbd_describe(std::string *out);
// True when `name` was registered in the configuration of any speed.
bool sim_usbd_class_registered(const char *name);

// ---- Mass-storage class "msc_0" (usbd_msc.cpp), LUN 0 ----
// The SCSI outcomes the host sees.
enum class msc_sense : uint8_t {
    ok,
    not_connected,    // the device is not on the bus, or offers no mass storage
    no_media,         // NOT READY, medium not present
    write_protected,  // DATA PROTECT
    medium_error,     // a read failed
    write_error,      // a write or a cache sync failed
    bad_request,      // ILLEGAL REQUEST: malformed, or too long a transfer
};
const char *msc_sense_name(msc_sense s);

// Largest transfer of one READ or WRITE, in sectors.
constexpr uint32_t MSC_MAX_TRANSFER_SECTORS = 128;

// TEST UNIT READY / MODE SENSE: the disk's status; remembers write
// protection for the writes that follow, as a host does from MODE SENSE.
msc_sense sim_msc_status(const char **state);
// READ CAPACITY.
msc_sense sim_msc_capacity(uint32_t *sectors, uint32_t *sector_size);
msc_sense sim_msc_read(uint32_t lba, uint32_t count, std::string *data);
// `data` must be whole sectors.
msc_sense sim_msc_write(uint32_t lba, const std::string &data);
// SYNCHRONIZE CACHE.
msc_sense sim_msc_sync();
// The logical units, for sim_usbd_describe.
void sim_msc_describe(std::string *out);
