// lib/zephyr/flash_map.cpp: the board's fixed flash partitions, all on the
// internal code flash (2 MiB: eight 8 KiB pages, then 32 KiB pages). The OSPI
// NOR flash has no partition: the internal drive's layer claims it whole.
#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>

#include "py/errno.h"

namespace {

// Initialised at load time (addresses of the device records are constants).
const flash_area areas[] = {
    {FIXED_PARTITION_ID(boot_partition), 0, 0, 0x000000, 0x010000, DEVICE_DT_GET(DT_NODELABEL(flash_hp))},
    {FIXED_PARTITION_ID(slot0_partition), 0, 0, 0x010000, 0x0E0000, DEVICE_DT_GET(DT_NODELABEL(flash_hp))},
    {FIXED_PARTITION_ID(slot1_partition), 0, 0, 0x0F0000, 0x0E0000, DEVICE_DT_GET(DT_NODELABEL(flash_hp))},
    {FIXED_PARTITION_ID(scratch_partition), 0, 0, 0x1D0000, 0x030000, DEVICE_DT_GET(DT_NODELABEL(flash_hp))},
};

const flash_area *find(int id) {
    for (const flash_area &fa : areas) {
        if (fa.fa_id == id) {
            return &fa;
        }
    }
    return nullptr;
}

bool in_area(const flash_area *fa, off_t off, size_t len) {
    // Subtracting instead of adding off and len keeps a huge len from wrapping past the check, and
    // the middle test keeps the subtraction from going below zero. A zero length exactly at the
    // end passes.
    return off >= 0 && static_cast<size_t>(off) <= fa->fa_size && len <= fa->fa_size - static_cast<size_t>(off);
}

}  // namespace

int flash_area_open(uint8_t id, const flash_area **fa) {
    const flash_area *found = find(id);
    if (found == nullptr) {
        return -OM_ENOENT;
    }
    *fa = found;
    return 0;
}

// Opening only hands out a pointer into the constant table, so there is nothing to release.
void flash_area_close(const flash_area *) {}

void flash_area_foreach(flash_area_cb_t user_cb, void *user_data) {
    for (const flash_area &fa : areas) {
        user_cb(&fa, user_data);
    }
}

int flash_area_read(const flash_area *fa, off_t off, void *dst, size_t len) {
    // Offsets are relative to the partition: offset 0x1000 in slot1_partition reads device offset
    // 0xF1000.
    return in_area(fa, off, len) ? flash_read(fa->fa_dev, fa->fa_off + off, dst, len) : -OM_EINVAL;
}

int flash_area_write(const flash_area *fa, off_t off, const void *src, size_t len) {
    return in_area(fa, off, len) ? flash_write(fa->fa_dev, fa->fa_off + off, src, len) : -OM_EINVAL;
}

int flash_area_erase(const flash_area *fa, off_t off, size_t len) {
    // Only the partition's bounds are checked here; the driver also demands whole pages.
    return in_area(fa, off, len) ? flash_erase(fa->fa_dev, fa->fa_off + off, len) : -OM_EINVAL;
}

uint32_t flash_area_align(const flash_area *fa) {
    return static_cast<uint32_t>(flash_get_write_block_size(fa->fa_dev));
}

uint8_t flash_area_erased_val(const flash_area *fa) {
    const flash_parameters *p = flash_get_parameters(fa->fa_dev);
    return p != nullptr ? p->erase_value : 0xFF;
}

const device *flash_area_get_device(const flash_area *fa) { return fa->fa_dev; }

int flash_area_get_sectors(int fa_id, uint32_t *count, flash_sector *sectors) {
    const flash_area *fa = find(fa_id);
    if (fa == nullptr) {
        return -OM_ENOENT;
    }
    // On entry *count is the capacity of sectors, on success the number filled in. On failure it
    // keeps its old value, though some entries may already be written.
    uint32_t room = *count;
    uint32_t n = 0;
    off_t end = fa->fa_off + static_cast<off_t>(fa->fa_size);
    flash_pages_info info;
    // Each step jumps to the end of the page just found, so mixed page sizes work: boot_partition
    // yields eight 8 KiB sectors, slot0_partition twenty-eight of 32 KiB.
    for (off_t at = fa->fa_off; at < end; at = info.start_offset + static_cast<off_t>(info.size)) {
        if (flash_get_page_info_by_offs(fa->fa_dev, at, &info) != 0) {
            return -OM_EINVAL;
        }
        // Tested only when another sector is due, so an exact fit succeeds.
        if (n == room) {
            return -OM_ENOMEM;
        }
        // The stored offset is relative to the partition, which must start on a page boundary or
        // the first one would be negative.
        sectors[n++] = {info.start_offset - fa->fa_off, info.size};
    }
    *count = n;
    return 0;
}
