// zephyr/storage/flash_map.h: flash areas, the partitions of the board's
// flash devices. The board configuration's fixed partitions cover the internal
// code flash (boot loader, firmware image slots, scratch); the OSPI NOR flash is
// deliberately left outside every partition, so the internal drive's flash
// layer finds it as an uncovered device and builds its own area over it from
// offset 0. A caller may also fill in a flash_area of its own and use it with
// the calls below: they only read fa_dev, fa_off and fa_size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include <zephyr/device.h>

struct flash_area {
    uint8_t fa_id;
    uint8_t fa_device_id;
    uint16_t pad16;
    off_t fa_off;
    size_t fa_size;
    const device *fa_dev;
};

struct flash_sector {
    off_t fs_off;
    size_t fs_size;
};

// Fixed partitions of the board, by id.
#define FIXED_PARTITION_ID(label) DT_CAT(FIXED_PARTITION_ID_, label)
#define FIXED_PARTITION_ID_boot_partition 0
#define FIXED_PARTITION_ID_slot0_partition 1
#define FIXED_PARTITION_ID_slot1_partition 2
#define FIXED_PARTITION_ID_scratch_partition 3

typedef void (*flash_area_cb_t)(const flash_area *fa, void *user_data);

// 0, or -ENOENT for an unknown id.
int flash_area_open(uint8_t id, const flash_area **fa);
void flash_area_close(const flash_area *fa);
void flash_area_foreach(flash_area_cb_t user_cb, void *user_data);
// Offsets are relative to the area; a range outside it is -EINVAL.
int flash_area_read(const flash_area *fa, off_t off, void *dst, size_t len);
int flash_area_write(const flash_area *fa, off_t off, const void *src, size_t len);
int flash_area_erase(const flash_area *fa, off_t off, size_t len);
uint32_t flash_area_align(const flash_area *fa);
uint8_t flash_area_erased_val(const flash_area *fa);
const device *flash_area_get_device(const flash_area *fa);
// The erase pages of area `fa_id`: in, *count is the room in `sectors`; out,
// the number of pages. -ENOMEM when they do not fit, -ENOENT for an unknown id.
int flash_area_get_sectors(int fa_id, uint32_t *count, flash_sector *sectors);
