// lib/zephyr/hwinfo.cpp: the chip's device id, fixed per simulated board
// (--uid), so that everything derived from it (boot_out.txt) is stable.
#include <algorithm>
#include <cstring>

#include "sim_config.h"
#include <zephyr/drivers/hwinfo.h>

ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    const std::vector<uint8_t> &uid = sim_config_state().uid;
    size_t n = std::min(length, uid.size());
    memcpy(buffer, uid.data(), n);
    return static_cast<ssize_t>(n);
}
