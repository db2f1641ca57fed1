// supervisor/filesystem.cpp: the internal drive QUELLO: its volume and root
// mount record (both static: they outlive every interpreter), creating it
// with the starter files, the permission setters, whole-file access for the
// supervisor, and the flush timing.
// Flush timing: while written data is pending the 1 ms supervisor tick runs
// (supervisor/flash.cpp turns it on); the tick counts the interval down and,
// at its end, asks the background work for a write-back. So data reaches
// flash about a second after the first write of a burst, and at every
// filesystem_flush().
// Invariant: the root record's len is 0 exactly while there is no drive.
#include "supervisor/filesystem.h"

#include <atomic>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "ports/zephyr/internal_flash.h"
#include "py/state.h"
#include "supervisor/flash.h"

namespace {

constexpr int FLUSH_INTERVAL_MS = 1000;

struct filesystem_state_t {
    fs_user_mount_t quello;
    om_vfs_mount_t root;
    std::atomic<int> flush_interval_ms{FLUSH_INTERVAL_MS};  // counted down by the tick
    std::atomic<bool> flush_requested{false};
};
constinit filesystem_state_t state{};

// The starter files of a new drive, in the order they are made.
struct starter_file_t {
    const char *path;
    const char *contents;
};
constexpr starter_file_t starter_files_before_lib[] = {
    {"/.fseventsd/no_log", ""},
    {"/.metadata_never_index", ""},
    {"/.Trashes", ""},
    {"/.Trash-1000", ""},
};
constexpr starter_file_t starter_files_in_sd[] = {
    {"/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n"},
    {"/settings.toml", ""},
    {"/code.py", "print(\"Hello World!\")\n"},
};

// Writes a whole file, replacing one of the same name.
FRESULT write_file(FATFS *fs, const char *path, const char *data, size_t len) {
    FIL fil;
    FRESULT res = f_open(fs, &fil, path, FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        return res;
    }
    UINT written = 0;
    res = f_write(&fil, data, static_cast<UINT>(len), &written);
    FRESULT closed = f_close(&fil);
    if (res == FR_OK && written != len) {
        res = FR_DENIED;
    }
    return res != FR_OK ? res : closed;
}

// Formats partition 1 as QUELLO and makes the starter files. Only the
// format, the label and the two directories the drive must have decide
// success; the files are best effort.
bool make_drive(fs_user_mount_t *vfs) {
    FATFS *fs = &vfs->fatfs;
    uint8_t work[FF_MAX_SS];
    if (f_mkfs(fs, FM_ANY, 0, work, sizeof(work)) != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    if (f_setlabel(fs, "QUELLO") != FR_OK || f_mkdir(fs, "/.fseventsd") != FR_OK) {
        return false;
    }
    for (const starter_file_t &f : starter_files_before_lib) {
        write_file(fs, f.path, f.contents, strlen(f.contents));
    }
    f_mkdir(fs, "/sd");
    for (const starter_file_t &f : starter_files_in_sd) {
        write_file(fs, f.path, f.contents, strlen(f.contents));
    }
    if (f_mkdir(fs, "/lib") != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    return true;
}

}  // namespace

bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vfs = &state.quello;
    vfs->blockdev.flags = 0;
    supervisor_flash_init_vfs(vfs);
    state.root.len = 0;
    FRESULT res = f_mount(&vfs->fatfs);
    bool create = force_create;
    if (res == FR_NO_FILESYSTEM) {
        if (!create_allowed && !force_create) {
            return false;
        }
        create = true;
    } else if (res != FR_OK && !force_create) {
        return false;
    }
    if (create && !make_drive(vfs)) {
        return false;
    }
    state.root = {"/", 1, vfs, nullptr};
    OM_STATE_VM(vfs_mount_table) = &state.root;
    OM_STATE_VM(vfs_cur) = &state.root;
    return true;
}

void filesystem_restore_root_mount() {
    if (!filesystem_present()) {
        return;
    }
    om_vfs_mount_t **link = &OM_STATE_VM(vfs_mount_table);
    while (*link != nullptr && *link != &state.root) {
        link = &(*link)->next;
    }
    if (*link == nullptr) {
        state.root.next = nullptr;
        *link = &state.root;
    }
}

void filesystem_flush() {
    state.flush_interval_ms = FLUSH_INTERVAL_MS;
    supervisor_flash_flush();
    supervisor_flash_release_cache();
}

bool filesystem_present() { return state.root.len != 0; }

fs_user_mount_t *filesystem_quello() { return filesystem_present() ? &state.quello : nullptr; }

void filesystem_tick() {
    int left = state.flush_interval_ms.load();
    if (left == 1) {
        state.flush_requested = true;
        state.flush_interval_ms = FLUSH_INTERVAL_MS;
    } else if (left > 0) {
        state.flush_interval_ms = left - 1;
    }
}

void filesystem_background() {
    if (state.flush_requested.exchange(false)) {
        supervisor_flash_flush();
        state.flush_interval_ms = FLUSH_INTERVAL_MS;
    }
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(&state.quello, usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(&state.quello, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection_internal(bool ignore) {
    filesystem_set_ignore_write_protection(&state.quello, ignore);
}

bool filesystem_read_internal_file(const char *path, char *buf, size_t size, size_t *read) {
    *read = 0;
    if (!filesystem_present()) {
        return false;
    }
    FIL fil;
    if (f_open(&state.quello.fatfs, &fil, path, FA_READ) != FR_OK) {
        return false;
    }
    UINT got = 0;
    FRESULT res = f_read(&fil, buf, static_cast<UINT>(size), &got);
    f_close(&fil);
    *read = got;
    return res == FR_OK;
}

bool filesystem_write_internal_file(const char *path, const char *buf, size_t len) {
    return filesystem_present() && write_file(&state.quello.fatfs, path, buf, len) == FR_OK;
}
