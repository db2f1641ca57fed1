// shared-bindings/digitalio/DriveMode.h: digitalio.DriveMode, how an output
// drives its pin: both levels (PUSH_PULL) or only low (OPEN_DRAIN).
#pragma once

#include "shared-bindings/util/enum.h"

enum digitalio_drive_mode_t : uint8_t {
    DRIVE_MODE_PUSH_PULL = 0,
    DRIVE_MODE_OPEN_DRAIN = 1,
};

extern const om_obj_type_t digitalio_drive_mode_type;
extern const tv_enum_obj_t digitalio_drive_mode_push_pull_obj;
extern const tv_enum_obj_t digitalio_drive_mode_open_drain_obj;
