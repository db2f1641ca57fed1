// ports/zephyr/internal_flash.cpp: the flash layer under the internal drive
// (see internal_flash.h). The drive's area is the first flash device in the
// search list that no flash partition covers and whose leading run of equal
// pages holds at least 64 KiB; its last page is the scratch page and the
// blocks before it are the drive's.
//
// A write outside the current page programs the block in place when the flash
// there still reads as erased; otherwise the current page is written back and
// the block's page becomes current. Row flags, one byte per block of the
// current page: VALID (the row's current content is in the cache, or in the
// scratch page without cache), DIRTY (written since the page was loaded),
// ERASED (the cached row is all erase value, so it needs no programming).
// A page is saved in the write-back journal (the erase page after the area)
// before it is erased, so a power cut in the middle of a rewrite is repaired
// at the next start-up.
// Invariants: with a cache, the current page is cached; without one, a
// current page means scratch mode and its VALID rows are programmed in the
// scratch page, each exactly once since the scratch page was erased. A
// write-back that fails keeps every row it has not finished, so nothing
// written is lost to a failing flash.
#include "ports/zephyr/internal_flash.h"

#include <cstring>

#include <zephyr/device.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/kernel.h>
#include <zephyr/logging/log.h>
#include <zephyr/storage/flash_map.h>

#include "ports/zephyr/flash_journal.h"
#include "ports/zephyr/port.h"
#include "py/config.h"

LOG_MODULE_REGISTER(internal_flash);

namespace {

constexpr uint8_t ROW_VALID = 0x01;
constexpr uint8_t ROW_DIRTY = 0x02;
constexpr uint8_t ROW_ERASED = 0x04;
constexpr off_t NO_PAGE = -1;
// The smallest area worth a drive.
constexpr size_t MIN_AREA_SIZE = 0x10000;
constexpr size_t MAX_COVERED_DEVICES = 8;

// The flash devices that may hold the drive, in the order they are tried.
const device *const search_list[] = {
    DEVICE_DT_GET(DT_NODELABEL(s28hl512t)),
    DEVICE_DT_GET(DT_NODELABEL(flash_hp)),
};

struct flash_layer_t {
    bool initialized;
    const flash_area *area;  // null when no flash was found
    flash_area dynamic_area;
    uint32_t page_size;
    uint32_t blocks_per_page;
    uint32_t page_mask;
    uint8_t erase_value;
    off_t scratch_page_address;
    off_t current_page_address;  // NO_PAGE when none
    uint8_t *row_flags;          // blocks_per_page bytes
    uint8_t **cache;             // blocks_per_page buffers, or null
    bool has_journal;
    flash_journal_t journal;     // in the page after the area, when the device has one
    k_mutex mutex;
};
flash_layer_t flash = {false, nullptr, {}, 0, 0, 0, 0xff, 0, NO_PAGE, nullptr, nullptr, false, {}, {}};

// ---- Flash access, with the failures logged --------------------------------------

bool read_at(off_t address, void *dest, size_t len) {
    int err = flash_area_read(flash.area, address, dest, len);
    if (err != 0) {
        LOG_ERR("flash read failed: %d", err);
        LOG_ERR("  address %x length %d", static_cast<unsigned>(address), static_cast<int>(len));
        return false;
    }
    return true;
}

bool program_at(off_t address, const uint8_t *src) {
    int err = flash_area_write(flash.area, address, src, FILESYSTEM_BLOCK_SIZE);
    if (err != 0) {
        LOG_ERR("flash write failed: %d", err);
        LOG_ERR("  address %x length %d", static_cast<unsigned>(address), static_cast<int>(FILESYSTEM_BLOCK_SIZE));
        return false;
    }
    return true;
}

bool erase_page(off_t address) {
    int err = flash_area_erase(flash.area, address, flash.page_size);
    if (err != 0) {
        LOG_ERR("Erase of %d failed: %d", static_cast<int>(address), err);
        return false;
    }
    return true;
}

bool is_all(const uint8_t *data, size_t len, uint8_t value) {
    for (size_t i = 0; i < len; i++) {
        if (data[i] != value) {
            return false;
        }
    }
    return true;
}

// The first four bytes settle most blocks; only a block that starts erased is read whole.
bool block_reads_erased(off_t address) {
    uint8_t head[4];
    if (!read_at(address, head, sizeof(head)) || !is_all(head, sizeof(head), flash.erase_value)) {
        return false;
    }
    uint8_t block[FILESYSTEM_BLOCK_SIZE];
    return read_at(address, block, sizeof(block)) && is_all(block, sizeof(block), flash.erase_value);
}

off_t row_address(off_t page, uint32_t row) { return page + static_cast<off_t>(row * FILESYSTEM_BLOCK_SIZE); }

// ---- The cache ----------------------------------------------------------------

void cache_free() {
    if (flash.cache == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < flash.blocks_per_page; i++) {
        port_free(flash.cache[i]);
    }
    port_free(flash.cache);
    flash.cache = nullptr;
}

bool cache_allocate() {
    flash.cache = static_cast<uint8_t **>(port_malloc(flash.blocks_per_page * sizeof(uint8_t *), false));
    if (flash.cache == nullptr) {
        LOG_ERR("Unable to allocate ram cache table");
        return false;
    }
    memset(flash.cache, 0, flash.blocks_per_page * sizeof(uint8_t *));
    for (uint32_t i = 0; i < flash.blocks_per_page; i++) {
        flash.cache[i] = static_cast<uint8_t *>(port_malloc(FILESYSTEM_BLOCK_SIZE, false));
        if (flash.cache[i] == nullptr) {
            LOG_ERR("Unable to allocate ram cache pages");
            cache_free();
            return false;
        }
    }
    return true;
}

void forget_page() {
    flash.current_page_address = NO_PAGE;
    memset(flash.row_flags, 0, flash.blocks_per_page);
}

bool any_row_dirty() {
    for (uint32_t i = 0; i < flash.blocks_per_page; i++) {
        if (flash.row_flags[i] & ROW_DIRTY) {
            return true;
        }
    }
    return false;
}

bool pending_writes() {
    if (flash.current_page_address == NO_PAGE) {
        return false;
    }
    return flash.cache == nullptr || any_row_dirty();
}

// ---- Write-back -----------------------------------------------------------------
// Each page is saved in the journal before it is erased, so a power cut in
// the middle of its rewrite loses nothing (see flash_journal.h).

bool cache_row(void *, uint32_t row, uint8_t *buf) {
    memcpy(buf, flash.cache[row], FILESYSTEM_BLOCK_SIZE);
    return true;
}

bool scratch_row(void *, uint32_t row, uint8_t *buf) {
    return read_at(row_address(flash.scratch_page_address, row), buf, FILESYSTEM_BLOCK_SIZE);
}

// Cached page: complete the cache from flash, erase the page, program every
// row that is not blank. A failure returns at once with the dirty bits kept,
// so the next attempt starts again from the cache, which by then holds the
// whole page.
bool write_back_cached(bool keep) {
    off_t page = flash.current_page_address;
    if (page != NO_PAGE && any_row_dirty()) {
        for (uint32_t row = 0; row < flash.blocks_per_page; row++) {
            uint8_t &f = flash.row_flags[row];
            if (f & ROW_VALID) {
                continue;
            }
            if (!read_at(row_address(page, row), flash.cache[row], FILESYSTEM_BLOCK_SIZE)) {
                return false;
            }
            f = ROW_VALID;
            if (is_all(flash.cache[row], FILESYSTEM_BLOCK_SIZE, flash.erase_value)) {
                f |= ROW_ERASED;
            }
        }
        uint32_t slot = 0;
        if (flash.has_journal && !flash_journal_save(&flash.journal, static_cast<uint32_t>(page), cache_row, nullptr,
                                                     &slot)) {
            return false;
        }
        if (!erase_page(page)) {
            return false;
        }
        for (uint32_t row = 0; row < flash.blocks_per_page; row++) {
            if (!(flash.row_flags[row] & ROW_ERASED) && !program_at(row_address(page, row), flash.cache[row])) {
                return false;
            }
        }
        if (flash.has_journal) {
            flash_journal_done(&flash.journal, slot);
        }
        for (uint32_t row = 0; row < flash.blocks_per_page; row++) {
            flash.row_flags[row] &= static_cast<uint8_t>(~ROW_DIRTY);
        }
    }
    if (!keep) {
        cache_free();
        forget_page();
    }
    return true;
}

// Scratch mode: copy the rows not written from the page into the scratch
// page, so that it holds the whole new page, then erase the page and copy it
// back. Rows copied stay VALID across a failure, so a retry copies nothing
// twice. Afterwards the page is no longer current: the scratch page is full
// and must be erased before it takes writes again.
bool write_back_scratch() {
    off_t page = flash.current_page_address;
    if (page == NO_PAGE) {
        return true;
    }
    uint8_t row_buf[FILESYSTEM_BLOCK_SIZE];
    for (uint32_t row = 0; row < flash.blocks_per_page; row++) {
        uint8_t &f = flash.row_flags[row];
        if (f & ROW_VALID) {
            continue;
        }
        if (!read_at(row_address(page, row), row_buf, sizeof(row_buf))) {
            return false;
        }
        // A blank row needs no programming: the scratch row is still erased.
        if (!is_all(row_buf, sizeof(row_buf), flash.erase_value) &&
            !program_at(row_address(flash.scratch_page_address, row), row_buf)) {
            return false;
        }
        f = ROW_VALID;
    }
    uint32_t slot = 0;
    if (flash.has_journal &&
        !flash_journal_save(&flash.journal, static_cast<uint32_t>(page), scratch_row, nullptr, &slot)) {
        return false;
    }
    if (!erase_page(page)) {
        return false;
    }
    for (uint32_t row = 0; row < flash.blocks_per_page; row++) {
        if (!scratch_row(nullptr, row, row_buf)) {
            return false;
        }
        if (!is_all(row_buf, sizeof(row_buf), flash.erase_value) && !program_at(row_address(page, row), row_buf)) {
            return false;
        }
    }
    if (flash.has_journal) {
        flash_journal_done(&flash.journal, slot);
    }
    forget_page();
    return true;
}

bool write_back(bool keep) { return flash.cache != nullptr ? write_back_cached(keep) : write_back_scratch(); }

// ---- Blocks ---------------------------------------------------------------------

// Makes `page` current with no row known: cached when the port heap gives a
// cache, else through a freshly erased scratch page.
bool begin_page(off_t page) {
    if (flash.cache == nullptr && !cache_allocate() && !erase_page(flash.scratch_page_address)) {
        return false;
    }
    flash.current_page_address = page;
    memset(flash.row_flags, 0, flash.blocks_per_page);
    return true;
}

bool write_block(const uint8_t *src, uint32_t block) {
    off_t address = static_cast<off_t>(block * FILESYSTEM_BLOCK_SIZE);
    off_t page = static_cast<off_t>(static_cast<uint32_t>(address) & flash.page_mask);
    uint32_t row = static_cast<uint32_t>(address - page) / FILESYSTEM_BLOCK_SIZE;
    // A scratch row is programmed once only: a second write of it waits for
    // the page to be written back.
    if (page == flash.current_page_address && flash.cache == nullptr && (flash.row_flags[row] & ROW_VALID) &&
        !write_back_scratch()) {
        return false;
    }
    if (page != flash.current_page_address) {
        if (block_reads_erased(address)) {
            return program_at(address, src);
        }
        if (!write_back(true) || !begin_page(page)) {
            return false;
        }
    }
    if (flash.cache != nullptr) {
        memcpy(flash.cache[row], src, FILESYSTEM_BLOCK_SIZE);
    } else if (!program_at(row_address(flash.scratch_page_address, row), src)) {
        return false;
    }
    // Assigned, not or-ed: a row that was blank before is blank no longer.
    flash.row_flags[row] = ROW_VALID | ROW_DIRTY;
    return true;
}

bool read_block(uint8_t *dest, uint32_t block) {
    off_t address = static_cast<off_t>(block * FILESYSTEM_BLOCK_SIZE);
    off_t page = static_cast<off_t>(static_cast<uint32_t>(address) & flash.page_mask);
    uint32_t row = static_cast<uint32_t>(address - page) / FILESYSTEM_BLOCK_SIZE;
    if (page == flash.current_page_address && (flash.row_flags[row] & ROW_VALID)) {
        if (flash.cache != nullptr) {
            memcpy(dest, flash.cache[row], FILESYSTEM_BLOCK_SIZE);
            return true;
        }
        return read_at(row_address(flash.scratch_page_address, row), dest, FILESYSTEM_BLOCK_SIZE);
    }
    return read_at(address, dest, FILESYSTEM_BLOCK_SIZE);
}

// ---- Finding the area -----------------------------------------------------------------

struct covered_t {
    const device *devices[MAX_COVERED_DEVICES];
    size_t count;
};

bool is_covered(const covered_t &covered, const device *dev) {
    for (size_t i = 0; i < covered.count; i++) {
        if (covered.devices[i] == dev) {
            return true;
        }
    }
    return false;
}

void note_area(const flash_area *fa, void *data) {
    auto *covered = static_cast<covered_t *>(data);
    flash_sector sectors[64];
    uint32_t count = om_array_len(sectors);
    if (flash_area_get_sectors(fa->fa_id, &count, sectors) != 0) {
        count = 0;
    }
    LOG_INF("flash area %d on %s: offset 0x%x size 0x%x, %u pages", fa->fa_id, fa->fa_dev->name,
            static_cast<unsigned>(fa->fa_off), static_cast<unsigned>(fa->fa_size), static_cast<unsigned>(count));
    if (!is_covered(*covered, fa->fa_dev) && covered->count < MAX_COVERED_DEVICES) {
        covered->devices[covered->count++] = fa->fa_dev;
    }
}

// Bytes of the leading run of pages as large as page 0; 0 without pages.
size_t uniform_region_size(const device *dev) {
    size_t pages = flash_get_page_count(dev);
    flash_pages_info first, info;
    if (pages == 0 || flash_get_page_info_by_idx(dev, 0, &first) != 0) {
        return 0;
    }
    size_t uniform = pages;
    if (flash_get_page_info_by_idx(dev, static_cast<uint32_t>(pages - 1), &info) == 0 && info.size != first.size) {
        for (uniform = 1; uniform < pages; uniform++) {
            if (flash_get_page_info_by_idx(dev, static_cast<uint32_t>(uniform), &info) != 0 ||
                info.size != first.size) {
                break;
            }
        }
    }
    return uniform * first.size;
}

bool find_area() {
    covered_t covered = {};
    flash_area_foreach(note_area, &covered);
    for (const device *dev : search_list) {
        if (!device_is_ready(dev) || is_covered(covered, dev) || dev->api == nullptr ||
            flash_get_page_count(dev) == 0) {
            continue;
        }
        size_t size = uniform_region_size(dev);
        if (size >= MIN_AREA_SIZE) {
            flash.dynamic_area = {0, 0, 0, 0, size, dev};
            flash.area = &flash.dynamic_area;
            return true;
        }
        LOG_WRN("Uniform region too small");
    }
    LOG_ERR("no flash found for filesystem");
    return false;
}

// The journal takes the erase page that follows the area, when there is one,
// and first puts back any page whose rewrite a power cut interrupted.
void open_journal(const device *dev) {
    flash_pages_info info;
    off_t end = flash.area->fa_off + static_cast<off_t>(flash.area->fa_size);
    if (flash_get_page_info_by_offs(dev, end, &info) != 0 || info.start_offset != end) {
        return;
    }
    flash_area journal_area = {1, 0, 0, end, info.size, dev};
    flash.has_journal = flash_journal_open(&flash.journal, journal_area, flash.page_size, flash.erase_value);
    if (flash.has_journal) {
        flash_journal_replay(&flash.journal, flash.area);
    }
}

bool setup_geometry() {
    const device *dev = flash_area_get_device(flash.area);
    const flash_parameters *params = flash_get_parameters(dev);
    flash.erase_value = params != nullptr ? params->erase_value : 0xff;
    flash_pages_info info;
    if (flash_get_page_info_by_offs(dev, flash.area->fa_off, &info) != 0) {
        return false;
    }
    flash.page_size = info.size > FILESYSTEM_BLOCK_SIZE ? static_cast<uint32_t>(info.size) : FILESYSTEM_BLOCK_SIZE;
    flash.blocks_per_page = flash.page_size / FILESYSTEM_BLOCK_SIZE;
    flash.page_mask = ~(flash.page_size - 1);
    off_t last_block = flash.area->fa_off + static_cast<off_t>(flash.area->fa_size - FILESYSTEM_BLOCK_SIZE);
    if (flash_get_page_info_by_offs(dev, last_block, &info) != 0) {
        return false;
    }
    flash.scratch_page_address = info.start_offset - flash.area->fa_off;
    open_journal(dev);
    flash.row_flags = static_cast<uint8_t *>(port_malloc(flash.blocks_per_page, false));
    if (flash.row_flags == nullptr) {
        LOG_ERR("Unable to allocate row flags (%d bytes)", static_cast<int>(flash.blocks_per_page));
        return false;
    }
    forget_page();
    return true;
}

uint32_t block_count() {
    return flash.area != nullptr ? static_cast<uint32_t>(flash.scratch_page_address) / FILESYSTEM_BLOCK_SIZE : 0;
}

}  // namespace

void supervisor_flash_init() {
    if (flash.initialized) {
        return;
    }
    flash.initialized = true;
    k_mutex_init(&flash.mutex);
    if (find_area() && !setup_geometry()) {
        flash.area = nullptr;
    }
}

void supervisor_flash_lock() {
    if (flash.initialized) {
        k_mutex_lock(&flash.mutex, K_FOREVER);
    }
}

void supervisor_flash_unlock() {
    if (flash.initialized) {
        k_mutex_unlock(&flash.mutex);
    }
}

uint32_t supervisor_flash_get_block_size() { return FILESYSTEM_BLOCK_SIZE; }

uint32_t supervisor_flash_get_block_count() { return block_count(); }

int supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks) {
    supervisor_flash_lock();
    int result = 0;
    for (uint32_t i = 0; i < num_blocks; i++) {
        if (block + i >= block_count() || block + i < block) {
            LOG_ERR("error reading block %04d", static_cast<int>(block + i));
            result = 1;
            break;
        }
        if (!read_block(dest + i * FILESYSTEM_BLOCK_SIZE, block + i)) {
            result = 1;
            break;
        }
    }
    supervisor_flash_unlock();
    return result;
}

int supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks) {
    supervisor_flash_lock();
    int result = 0;
    for (uint32_t i = 0; i < num_blocks; i++) {
        if (block + i >= block_count() || block + i < block) {
            LOG_ERR("error writing block %04d", static_cast<int>(block + i));
            result = 1;
            break;
        }
        if (!write_block(src + i * FILESYSTEM_BLOCK_SIZE, block + i)) {
            result = 1;
            break;
        }
    }
    supervisor_flash_unlock();
    return result;
}

bool port_internal_flash_flush() {
    if (flash.area == nullptr) {
        return true;
    }
    supervisor_flash_lock();
    bool ok = write_back(true);
    supervisor_flash_unlock();
    return ok;
}

bool supervisor_flash_release_cache() {
    if (flash.area == nullptr) {
        return true;
    }
    supervisor_flash_lock();
    bool ok = write_back(false);
    supervisor_flash_unlock();
    return ok;
}

bool supervisor_flash_has_pending_writes() {
    supervisor_flash_lock();
    bool pending = flash.area != nullptr && pending_writes();
    supervisor_flash_unlock();
    return pending;
}
