// lib/zephyr/flash_nor.cpp: the board's flash devices. One driver serves both:
// the OSPI NOR flash that holds the internal drive (its image is the
// --flash file or shared memory, flash_sim.h) and the internal code flash
// (always an erased in-memory image; the firmware partitions live there).
// NOR semantics: a read returns the image; programming ANDs the data into
// it, so it can only clear bits; erasing sets whole pages to 0xFF. Every
// call is checked against the device's bounds and pages first, then against
// the injected faults, and only then touches the image.
// Per-page counters: each call counts once for every page its range touches.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "py/errno.h"
#include <zephyr/drivers/flash.h>
#include <zephyr/sim/flash_sim.h>
#include <zephyr/sys/printk.h>

namespace {

// Simulates two flash chips with one set of functions, each call reaching its chip's state through
// the device record's data pointer. Reads, programs and erases arrive through the driver table,
// check the fixed page layout without locking, then take the chip's mutex to work on a
// memory-mapped image. The sim_flash_ functions attach that image and control the counters,
// injected faults and strict checking under the same mutex. Attaching first is optional, since the
// first operation creates an erased image if none is there.
constexpr uint8_t ERASED = 0xFF;
constexpr uint32_t MAX_PAGES = 320;

// A run of equal pages in a device's layout.
struct page_run {
    uint32_t count;
    uint32_t size;
};

// A one-shot failure: the operation that brings countdown to zero gets error, and the zero then
// leaves the slot disarmed.
struct fault {
    uint32_t countdown;  // 0: none armed
    int error;
};

// The lock guards the image, fd, counters, faults and strict-mode fields. The layout, size and
// params stay as initialised, which is why they are read without it.
struct nor_flash {
    pthread_mutex_t lock;
    const page_run *runs;
    size_t run_count;
    size_t size;
    flash_parameters params;
    uint8_t *image;      // null until attached
    int fd;              // image file, or -1
    sim_flash_counters counters[MAX_PAGES];
    // Indexed by the numeric value of sim_flash_op, so those values must stay within 0 to 2.
    fault faults[3];
    bool strict;
    // Counts offending write calls, not bytes.
    uint32_t violations;
};

// 128 KiB of small pages, one 128 KiB page and 255 pages of 256 KiB add up to 64 MiB in 288 pages.
constexpr page_run OSPI_LAYOUT[] = {{32, 4096}, {1, 128 * 1024}, {255, 256 * 1024}};
constexpr page_run CODE_FLASH_LAYOUT[] = {{8, 8 * 1024}, {62, 32 * 1024}};

// Being constexpr, it serves both the size assertion and the constant initialisers of the two
// chips.
constexpr size_t layout_size(const page_run *runs, size_t n) {
    size_t total = 0;
    for (size_t i = 0; i < n; i++) {
        total += size_t{runs[i].count} * runs[i].size;
    }
    return total;
}
static_assert(layout_size(OSPI_LAYOUT, 3) == SIM_OSPI_FLASH_SIZE);
// Page indexes are used unchecked on the counters array, so these literal counts must be updated
// along with the layouts.
static_assert(32 + 1 + 255 <= MAX_PAGES && 8 + 62 <= MAX_PAGES);

nor_flash ospi{PTHREAD_MUTEX_INITIALIZER, OSPI_LAYOUT, 3, layout_size(OSPI_LAYOUT, 3), {1, ERASED},
               nullptr, -1, {}, {}, false, 0};
// The 8 is the write block size: this chip takes programs only in aligned 8-byte units, the OSPI
// one in single bytes.
nor_flash code_flash{PTHREAD_MUTEX_INITIALIZER, CODE_FLASH_LAYOUT, 2, layout_size(CODE_FLASH_LAYOUT, 2),
                     {8, ERASED}, nullptr, -1, {}, {}, false, 0};

nor_flash *flash_of(const device *dev) { return static_cast<nor_flash *>(dev->data); }

uint32_t page_count(const nor_flash *f) {
    uint32_t n = 0;
    for (size_t i = 0; i < f->run_count; i++) {
        n += f->runs[i].count;
    }
    return n;
}

// Finds the page at `index` (by_index) or holding byte `offset`.
bool find_page(const nor_flash *f, bool by_index, uint64_t key, flash_pages_info *info) {
    // Walks the runs, keeping the byte offset and page index at which the current run starts. For
    // OSPI offset 0x90000 the third run starts at 0x40000 with index 33; (0x90000 - 0x40000) /
    // 0x40000 is 1, so the result is page 34, starting at 0x80000.
    uint64_t start = 0;
    uint32_t index = 0;
    for (size_t i = 0; i < f->run_count; i++) {
        const page_run &r = f->runs[i];
        uint64_t run_bytes = uint64_t{r.count} * r.size;
        bool here = by_index ? key < index + r.count : key < start + run_bytes;
        if (here) {
            uint32_t k = by_index ? static_cast<uint32_t>(key - index)
                                  : static_cast<uint32_t>((key - start) / r.size);
            info->index = index + k;
            info->size = r.size;
            info->start_offset = static_cast<off_t>(start + uint64_t{k} * r.size);
            return true;
        }
        start += run_bytes;
        index += r.count;
    }
    // The key lies past the last page.
    return false;
}

bool in_bounds(const nor_flash *f, off_t offset, size_t len) {
    return offset >= 0 && static_cast<uint64_t>(offset) <= f->size &&
           len <= f->size - static_cast<size_t>(offset);
}

// The member pointer selects which counter goes up. The caller holds the lock and has checked the
// bounds.
void count_pages(nor_flash *f, off_t offset, size_t len, uint32_t sim_flash_counters::*field) {
    flash_pages_info info;
    // A zero-length call is treated as touching one byte, so it counts on the page at its offset;
    // at the very end of the flash no page is found and nothing is counted.
    uint64_t end = static_cast<uint64_t>(offset) + (len > 0 ? len : 1);
    // On the code flash, 0x200 bytes at 0x1F00 end at 0x2100 and so count once each for pages 0
    // and 1.
    for (uint64_t at = static_cast<uint64_t>(offset); at < end && find_page(f, false, at, &info);
         at = static_cast<uint64_t>(info.start_offset) + info.size) {
        f->counters[info.index].*field += 1;
    }
}

// With the lock held: true when an armed fault fires for this operation.
bool fault_fires(nor_flash *f, sim_flash_op op, int *error) {
    fault &ft = f->faults[static_cast<int>(op)];
    // With a countdown of 3, two operations pass and the third fires. The zero test must come
    // first, or a disarmed slot would wrap around.
    if (ft.countdown == 0 || --ft.countdown != 0) {
        return false;
    }
    *error = ft.error;
    return true;
}

bool attach_memory_locked(nor_flash *f) {
    // The mapping is shared so that writes made in a forked firmware process stay visible to its
    // parent and to processes forked later; a private one would lose them at a reset.
    void *m = mmap(nullptr, f->size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        return false;
    }
    // Anonymous memory starts as zeros, which on NOR would mean fully programmed.
    memset(m, ERASED, f->size);
    f->image = static_cast<uint8_t *>(m);
    return true;
}

// With the lock held: an image to work on, erased memory if none was attached.
bool ensure_image(nor_flash *f) { return f->image != nullptr || attach_memory_locked(f); }

// Needs the lock held. The descriptor stays open as long as the image is mapped because the file
// lock hangs on it.
void release_image(nor_flash *f) {
    if (f->image != nullptr) {
        munmap(f->image, f->size);
        f->image = nullptr;
    }
    if (f->fd >= 0) {
        close(f->fd);
        f->fd = -1;
    }
}

int api_read(const device *dev, off_t offset, void *data, size_t len) {
    nor_flash *f = flash_of(dev);
    if (!in_bounds(f, offset, len)) {
        return -OM_EINVAL;
    }
    pthread_mutex_lock(&f->lock);
    int error = 0;
    if (!ensure_image(f)) {
        error = -OM_EIO;
    } else if (!fault_fires(f, sim_flash_op::read, &error)) {
        // An injected fault skips both steps, leaving the caller's buffer untouched and the page
        // uncounted.
        memcpy(data, f->image + offset, len);
        count_pages(f, offset, len, &sim_flash_counters::reads);
    }
    pthread_mutex_unlock(&f->lock);
    return error;
}

void check_strict(nor_flash *f, const device *dev, off_t offset, const uint8_t *src, size_t len) {
    size_t bad = 0;
    for (size_t i = 0; i < len; i++) {
        // Clearing bits of a programmed byte is what NOR allows; the strict
        // check flags any program of a byte that is not erased at all.
        if (f->image[offset + i] != ERASED && src[i] != ERASED) {
            bad++;
        }
    }
    if (bad > 0) {
        f->violations++;
        printk("flash %s: programming %u non-erased bytes at 0x%08lx (%u bytes written)\n", dev->name,
               static_cast<unsigned>(bad), static_cast<unsigned long>(offset), static_cast<unsigned>(len));
    }
}

int api_write(const device *dev, off_t offset, const void *data, size_t len) {
    nor_flash *f = flash_of(dev);
    if (!in_bounds(f, offset, len) || offset % f->params.write_block_size != 0 ||
        len % f->params.write_block_size != 0) {
        return -OM_EINVAL;
    }
    const uint8_t *src = static_cast<const uint8_t *>(data);
    pthread_mutex_lock(&f->lock);
    int error = 0;
    if (!ensure_image(f)) {
        error = -OM_EIO;
    } else if (!fault_fires(f, sim_flash_op::program, &error)) {
        if (f->strict) {
            // Has to run before the loop below, as it judges the bytes' old contents.
            check_strict(f, dev, offset, src, len);
        }
        uint8_t *dst = f->image + offset;
        for (size_t i = 0; i < len; i++) {
            // Programming 0x3C over 0xF0 leaves 0x30; over an erased 0xFF it leaves 0x3C.
            dst[i] &= src[i];
        }
        count_pages(f, offset, len, &sim_flash_counters::programs);
    }
    pthread_mutex_unlock(&f->lock);
    return error;
}

int api_erase(const device *dev, off_t offset, size_t size) {
    nor_flash *f = flash_of(dev);
    flash_pages_info first, last;
    // The range must start where a page starts and end where a page ends, though the pages may
    // differ in size. On the OSPI flash, 0x2000 bytes at 0x1000 erase pages 1 and 2, while 0x1800
    // bytes are refused. The zero-size test precedes the lookup of the last byte, whose offset
    // would otherwise fall before the range.
    if (!in_bounds(f, offset, size) || size == 0 || !find_page(f, false, static_cast<uint64_t>(offset), &first) ||
        first.start_offset != offset || !find_page(f, false, static_cast<uint64_t>(offset) + size - 1, &last) ||
        static_cast<uint64_t>(last.start_offset) + last.size != static_cast<uint64_t>(offset) + size) {
        return -OM_EINVAL;
    }
    pthread_mutex_lock(&f->lock);
    int error = 0;
    if (!ensure_image(f)) {
        error = -OM_EIO;
    } else if (!fault_fires(f, sim_flash_op::erase, &error)) {
        memset(f->image + offset, ERASED, size);
        count_pages(f, offset, size, &sim_flash_counters::erases);
    }
    pthread_mutex_unlock(&f->lock);
    return error;
}

const flash_parameters *api_get_parameters(const device *dev) { return &flash_of(dev)->params; }

size_t api_get_page_count(const device *dev) { return page_count(flash_of(dev)); }

int api_get_page_info(const device *dev, bool by_index, uint32_t key, flash_pages_info *info) {
    return find_page(flash_of(dev), by_index, key, info) ? 0 : -OM_EINVAL;
}

const flash_driver_api nor_api = {api_read, api_write, api_erase, api_get_parameters, api_get_page_count,
                                  api_get_page_info};

// Returns false so that callers can report and return in one statement; err 0 leaves out the
// system's error text.
bool fail(std::string *error, const char *what, const char *path, int err) {
    if (error != nullptr) {
        *error = std::string(what) + " " + path + (err != 0 ? std::string(": ") + strerror(err) : "");
    }
    return false;
}

// Fills [from, to) of the file with erased bytes.
bool fill_erased(int fd, off_t from, off_t to) {
    static const std::string chunk(1 << 16, static_cast<char>(ERASED));
    while (from < to) {
        size_t n = std::min<off_t>(to - from, static_cast<off_t>(chunk.size()));
        ssize_t w = pwrite(fd, chunk.data(), n, from);
        // A short write is not an error: the loop goes on from where it stopped.
        if (w <= 0) {
            return false;
        }
        from += w;
    }
    return true;
}

}  // namespace

// Without extern a const object at namespace scope would be private to this source, and the device
// list could not refer to it.
extern const device DEVICE_DT_NAME_GET(DT_NODELABEL(s28hl512t)) = {"s28hl512t", &nor_api, &ospi, nullptr};
extern const device DEVICE_DT_NAME_GET(DT_NODELABEL(flash_hp)) = {"flash_hp", &nor_api, &code_flash,
                                                                 nullptr};

bool sim_flash_attach_file(const device *dev, const char *path, std::string *error) {
    nor_flash *f = flash_of(dev);
    // The old image (and its lock) goes first: it may be this very file.
    pthread_mutex_lock(&f->lock);
    // If a later step fails, the device is left without an image and its next operation starts on
    // fresh erased memory.
    release_image(f);
    pthread_mutex_unlock(&f->lock);
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail(error, "cannot open flash image", path, errno);
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail(error, "flash image is not a regular file:", path, 0);
    }
    if (static_cast<uint64_t>(st.st_size) > f->size) {
        close(fd);
        return fail(error, "flash image is larger than the 64 MiB flash:", path, 0);
    }
    // The lock is taken before the file is grown or mapped, and does not wait if another process
    // holds it. errno is saved first because close may overwrite it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        return fail(error, err == EWOULDBLOCK ? "flash image is in use by another simulator:"
                                              : "cannot lock flash image", path,
                    err == EWOULDBLOCK ? 0 : err);
    }
    // Growing a file fills it with zeros, so the new part is overwritten with erased bytes.
    // Existing contents are kept; a new file is filled from offset 0.
    if (static_cast<uint64_t>(st.st_size) < f->size &&
        (ftruncate(fd, static_cast<off_t>(f->size)) != 0 ||
         !fill_erased(fd, st.st_size, static_cast<off_t>(f->size)))) {
        int err = errno;
        close(fd);
        return fail(error, "cannot write flash image", path, err);
    }
    void *m = mmap(nullptr, f->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        int err = errno;
        close(fd);
        return fail(error, "cannot map flash image", path, err);
    }
    pthread_mutex_lock(&f->lock);
    // The lock was free while the file was prepared, so another operation may have created a
    // memory image in the meantime.
    release_image(f);
    f->image = static_cast<uint8_t *>(m);
    f->fd = fd;
    pthread_mutex_unlock(&f->lock);
    return true;
}

bool sim_flash_attach_memory(const device *dev, std::string *error) {
    nor_flash *f = flash_of(dev);
    pthread_mutex_lock(&f->lock);
    release_image(f);
    bool ok = attach_memory_locked(f);
    pthread_mutex_unlock(&f->lock);
    return ok || fail(error, "cannot allocate the in-memory flash image", dev->name, errno);
}

sim_flash_counters sim_flash_page_counters(const device *dev, uint32_t page) {
    nor_flash *f = flash_of(dev);
    pthread_mutex_lock(&f->lock);
    // A page number beyond the array reads as all-zero counters.
    sim_flash_counters c = page < MAX_PAGES ? f->counters[page] : sim_flash_counters{};
    pthread_mutex_unlock(&f->lock);
    return c;
}

void sim_flash_reset_counters(const device *dev) {
    nor_flash *f = flash_of(dev);
    pthread_mutex_lock(&f->lock);
    std::fill(std::begin(f->counters), std::end(f->counters), sim_flash_counters{});
    pthread_mutex_unlock(&f->lock);
}

void sim_flash_fail_nth(const device *dev, sim_flash_op op, uint32_t n, int error) {
    nor_flash *f = flash_of(dev);
    pthread_mutex_lock(&f->lock);
    // An n of 1 fails the next such operation and 0 disarms the slot. The error is returned to the
    // caller unchanged, so it needs the sign callers expect.
    f->faults[static_cast<int>(op)] = {n, error};
    pthread_mutex_unlock(&f->lock);
}

void sim_flash_clear_faults(const device *dev) {
    nor_flash *f = flash_of(dev);
    pthread_mutex_lock(&f->lock);
    std::fill(std::begin(f->faults), std::end(f->faults), fault{});
    pthread_mutex_unlock(&f->lock);
}

void sim_flash_set_strict(const device *dev, bool strict) {
    nor_flash *f = flash_of(dev);
    pthread_mutex_lock(&f->lock);
    f->strict = strict;
    // Setting either mode restarts the count.
    f->violations = 0;
    pthread_mutex_unlock(&f->lock);
}

uint32_t sim_flash_strict_violations(const device *dev) {
    nor_flash *f = flash_of(dev);
    pthread_mutex_lock(&f->lock);
    uint32_t v = f->violations;
    pthread_mutex_unlock(&f->lock);
    return v;
}
