// extmod/vfs_fat.cpp: the VfsFat type, a FAT volume over a block device:
// construction and formatting, directory and name operations, stat and
// statvfs, times, the label, and the write permissions that decide whether
// Python or a USB host may change the volume.
// Paths reach the engine as given: the virtual filesystem hands a mount the
// part of an absolute path below its mount point.
#include "extmod/vfs_fat.h"

#include <cstring>

#include "py/errno.h"
#include "py/gc.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// ---- Permissions ----------------------------------------------------------------------

static bool has_flag(const fs_user_mount_t *vfs, uint16_t flag) {
    // The acquire load pairs with the atomic updates in set_flag and blockdev_lock: code that sees
    // a bit changed there also sees the writes made before the change.
    return (__atomic_load_n(&vfs->blockdev.flags, __ATOMIC_ACQUIRE) & flag) != 0;
}

// Each change is one atomic read-modify-write of the shared flags word, so changing one bit here
// cannot undo a change that another context makes to a different bit through the same calls.
static void set_flag(fs_user_mount_t *vfs, uint16_t flag, bool on) {
    if (on) {
        __atomic_fetch_or(&vfs->blockdev.flags, flag, __ATOMIC_ACQ_REL);
    } else {
        __atomic_fetch_and(&vfs->blockdev.flags, static_cast<uint16_t>(~flag), __ATOMIC_ACQ_REL);
    }
}

// Python is shut out in one case: concurrent protection is on, the override is off and the USB
// side holds the right to write. With protection off or the override on, the USB_WRITABLE bit has
// no effect and both sides may write.
bool filesystem_is_writable_by_python(const fs_user_mount_t *vfs) {
    return has_flag(vfs, OM_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION) ||
           !has_flag(vfs, OM_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED) ||
           !has_flag(vfs, OM_BLOCKDEV_FLAG_USB_WRITABLE);
}

// Differs from the Python test in the last term alone. With protection on and no override, exactly
// one side may write: USB_WRITABLE set gives it to the host, clear gives it to Python.
bool filesystem_is_writable_by_usb(const fs_user_mount_t *vfs) {
    return has_flag(vfs, OM_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION) ||
           !has_flag(vfs, OM_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED) ||
           has_flag(vfs, OM_BLOCKDEV_FLAG_USB_WRITABLE);
}

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    set_flag(vfs, OM_BLOCKDEV_FLAG_USB_WRITABLE, usb_writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, OM_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore) {
    set_flag(vfs, OM_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION, ignore);
}

// The flags as they were before the OR decide the result: the caller that turned the bit from 0 to
// 1 gets true, and later callers get false until blockdev_unlock. No owner is recorded, so a
// caller that got false must not unlock.
bool blockdev_lock(fs_user_mount_t *vfs) {
    uint16_t before = __atomic_fetch_or(&vfs->blockdev.flags, OM_BLOCKDEV_FLAG_LOCKED, __ATOMIC_ACQ_REL);
    return (before & OM_BLOCKDEV_FLAG_LOCKED) == 0;
}

// Records that blocks start to start + count - 1 were written from outside. The bits are ORed in,
// so several writes add up until other code clears them.
void filesystem_note_outside_write(fs_user_mount_t *vfs, uint32_t start, uint32_t count) {
    uint8_t bits = OUTSIDE_WRITE_DATA;
    LBA_t boot = vfs->fatfs.volbase;
    // Tests whether the volume's first sector lies in the range. Comparing boot - start with count
    // avoids start + count, which could overflow, and the check start <= boot keeps the
    // subtraction from wrapping. With boot 1, a write of 8 blocks at 0 matches (1 < 8), and a
    // write at 2 does not.
    if (count > 0 && start <= boot && boot - start < count) {
        bits |= OUTSIDE_WRITE_BOOT_SECTOR;
    }
    __atomic_fetch_or(&vfs->outside_writes, bits, __ATOMIC_ACQ_REL);
}

void blockdev_unlock(fs_user_mount_t *vfs) { set_flag(vfs, OM_BLOCKDEV_FLAG_LOCKED, false); }

// ---- Results ------------------------------------------------------------------------------

namespace {

// Indexed directly by the engine's result code, so the order of the entries must follow the
// FRESULT enumeration.
constexpr uint8_t fresult_errno[] = {
    0,              // FR_OK
    OM_EIO,         // FR_DISK_ERR
    OM_EIO,         // FR_INT_ERR
    OM_EBUSY,       // FR_NOT_READY
    OM_ENOENT,      // FR_NO_FILE
    OM_ENOENT,      // FR_NO_PATH
    OM_EINVAL,      // FR_INVALID_NAME
    OM_EACCES,      // FR_DENIED
    OM_EEXIST,      // FR_EXIST
    OM_EINVAL,      // FR_INVALID_OBJECT
    OM_EROFS,       // FR_WRITE_PROTECTED
    OM_ENODEV,      // FR_INVALID_DRIVE
    OM_ENODEV,      // FR_NOT_ENABLED
    OM_ENODEV,      // FR_NO_FILESYSTEM
    OM_EIO,         // FR_MKFS_ABORTED
    OM_EIO,         // FR_TIMEOUT
    OM_EIO,         // FR_LOCKED
    OM_ENOMEM,      // FR_NOT_ENOUGH_CORE
    OM_EMFILE,      // FR_TOO_MANY_OPEN_FILES
    OM_EINVAL,      // FR_INVALID_PARAMETER
};
// Catches a missing or extra entry when the engine's enumeration changes; it does not catch
// entries in the wrong order.
static_assert(om_array_len(fresult_errno) == FR_INVALID_PARAMETER + 1, "one errno per engine result");

}  // namespace

// A code outside the table becomes EIO. The cast to an unsigned type makes a negative value fail
// the range test too.
int om_fresult_to_errno(FRESULT res) {
    return static_cast<size_t>(res) < om_array_len(fresult_errno) ? fresult_errno[res] : OM_EIO;
}

void om_raise_OSError_fresult(FRESULT res) { om_raise_OSError(om_fresult_to_errno(res)); }

// ---- Times ----------------------------------------------------------------------------------
// FAT stores local date and time in two words; the firmware treats them as
// seconds since 1970 without a zone.

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t SECONDS_2000 = 946684800;  // 2000-01-01 00:00:00: the time of a volume's root

// Days since 1970-01-01 of a civil date (the proleptic Gregorian calendar).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February are counted as the last months of the year before, which puts the leap
    // day at the very end of the counted year.
    y -= m <= 2;
    // Groups of 400 years, rounded down also for negative years, so that the year within the group
    // stays in 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. (153 * n + 2) / 5 gives the days before the n-th month from March: 0,
    // 31, 61 and so on, following the 31 and 30 day pattern without a table.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A group of 400 years has 146097 days, and 719468 is the distance from 0000-03-01 to
    // 1970-01-01. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 +
    // 135080 - 719468 is 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct civil_t {
    int64_t year;
    unsigned month, day;
};

// The inverse of days_from_civil, with the same years that begin in March and the same groups of
// 400 years.
civil_t civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. Day 1460 is the 29 February that ends the
    // fourth year: 1460 - 1 = 1459 gives year 3, where a plain division would give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // The month counted from March as 0, found by reversing the formula for the days before a
    // month; values 10 and 11 are January and February.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next calendar year, so the year that was taken off for
    // them is added back.
    return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// The date word holds the year since 1980 in the top 7 bits, then 4 bits of month and 5 of day;
// the time word holds 5 bits of hour, 6 of minute and 5 of seconds in steps of two. Date 0x5821 is
// 2024-01-01 and time 0x63C5 is 12:30:10.
int64_t fat_to_seconds(WORD fdate, WORD ftime) {
    int64_t days = days_from_civil(1980 + (fdate >> 9), (fdate >> 5) & 0xf, fdate & 0x1f);
    return days * SECONDS_PER_DAY + (ftime >> 11) * 3600 + ((ftime >> 5) & 0x3f) * 60 + (ftime & 0x1f) * 2;
}

// FAT dates run from 1980-01-01 to 2107-12-31; outside that the fields would wrap.
bool seconds_to_fat(int64_t seconds, WORD *fdate, WORD *ftime) {
    // Refusing earlier times first also means that the division and remainder below work on
    // positive numbers, where truncation is the same as rounding down.
    constexpr int64_t FIRST = 315532800;  // 1980-01-01 00:00:00
    if (seconds < FIRST) {
        return false;
    }
    int64_t days = seconds / SECONDS_PER_DAY;
    int64_t in_day = seconds % SECONDS_PER_DAY;
    civil_t c = civil_from_days(days);
    // Seven bits of year reach 1980 + 127 = 2107. The outputs are written after this test, so a
    // refused time leaves them unchanged.
    if (c.year > 2107) {
        return false;
    }
    *fdate = static_cast<WORD>((c.year - 1980) << 9 | c.month << 5 | c.day);
    *ftime = static_cast<WORD>((in_day / 3600) << 11 | ((in_day / 60) % 60) << 5 | (in_day % 60) / 2);
    // Odd seconds are rounded down on the way: 11 is stored as 5 and reads back as 10.
    return true;
}

// ---- Helpers --------------------------------------------------------------------------

fs_user_mount_t *vfs_of(om_obj_t self) { return om_obj_to_ptr<fs_user_mount_t>(self); }

// Does not return on failure, so callers can write engine calls one after another and rely on each
// having succeeded.
void check_result(FRESULT res) {
    if (res != FR_OK) {
        om_raise_OSError_fresult(res);
    }
}

// Python's side of the write protection. The operations here that change an existing volume call
// it before the engine call that writes; the engine is not asked to tell Python and USB apart.
void check_writable(const fs_user_mount_t *vfs) {
    if (!filesystem_is_writable_by_python(vfs)) {
        om_raise_OSError(OM_EROFS);
    }
}

// Accepts str and nothing else; a bytes path raises TypeError here, although ilistdir takes one.
const char *path_of(om_obj_t path) {
    if (!om_obj_is_str(path)) {
        om_raise_TypeError(OM_ERROR_TEXT("path must be a str"));
    }
    return om_obj_str_get_str(path);
}

// The root has no directory entry of its own for f_stat to find, so the stat functions test for it
// first and answer by themselves.
bool is_root(const char *path) { return path[0] == '\0' || (path[0] == '/' && path[1] == '\0'); }

// Formats the device of `vfs` as one FAT volume without a partition table;
// FAT32 when the device is too large for FAT12/16.
FRESULT format(fs_user_mount_t *vfs) {
    // The formatter's working memory, one sector of the largest supported size, lies on the stack
    // and needs that much room there.
    uint8_t work[FF_MAX_SS];
    FRESULT res = f_mkfs(&vfs->fatfs, FM_FAT | FM_SFD, 0, work, sizeof(work));
    // Only an aborted format, the engine's answer when the size does not suit the requested type,
    // leads to the FAT32 attempt. A disk error is returned at once.
    if (res == FR_MKFS_ABORTED) {
        res = f_mkfs(&vfs->fatfs, FM_FAT32 | FM_SFD, 0, work, sizeof(work));
    }
    return res;
}

// The order is that of os.stat: mode, inode, device, links, uid, gid, size, then access,
// modification and change time. The one time passed in fills all three places.
om_obj_t stat_tuple(uint32_t mode, FSIZE_t size, int64_t seconds) {
    om_obj_t t = om_obj_new_int_from_ll(seconds);
    om_obj_t items[10] = {om_obj_new_int_from_uint(mode), om_obj_new_small_int(0), om_obj_new_small_int(0),
                          om_obj_new_small_int(0),       om_obj_new_small_int(0), om_obj_new_small_int(0),
                          om_obj_new_int_from_uint(size), t, t, t};
    return om_obj_new_tuple(10, items);
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------

fs_user_mount_t *om_vfs_fat_new(om_obj_t device) {
    // The volume, its engine state and its device record are one heap object. Nothing is read from
    // the medium here; the caller goes on to mount or format it.
    auto *vfs = om_obj_malloc<fs_user_mount_t>(&om_type_vfs_fat);
    // Must be set before the first transfer, because the length of the buffer given to a Python
    // device is the number of blocks times this size.
    vfs->blockdev.block_size = FF_MIN_SS;
    om_vfs_blockdev_init(&vfs->blockdev, device);
    // The link back from the engine's state to the volume object that contains it.
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 0;
    return vfs;
}

static om_obj_t vfs_fat_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 1, false);
    fs_user_mount_t *vfs = om_vfs_fat_new(args[0]);
    vfs->blockdev.flags |= OM_BLOCKDEV_FLAG_FREE_OBJ;
    FRESULT res = f_mount(&vfs->fatfs);
    // A device without a filesystem still gives a usable object, marked so that mount() can format
    // it or refuse it. Other mount errors raise, and no object is returned.
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= OM_BLOCKDEV_FLAG_NO_FILESYSTEM;
    } else {
        check_result(res);
    }
    return vfs;
}

// Takes a device, not a volume: the volume object made here serves the formatting alone and is
// dropped afterwards. A new VfsFat has to be made to use the result.
static om_obj_t vfs_fat_mkfs(om_obj_t device) {
    fs_user_mount_t *vfs = om_vfs_fat_new(device);
    check_result(format(vfs));
    return OM_NONE;
}
static constinit const om_obj_fun_builtin_fixed_t vfs_fat_mkfs_fun_obj = om_fun_1(vfs_fat_mkfs);

// A static method in read-only memory: the layout of the core's staticmethod record.
struct rom_staticmethod_t {
    om_obj_base_t base;
    const void *fun;
};
// The staticmethod wrapper keeps the lookup from binding a self, so VfsFat.mkfs(device) passes
// just the device.
static constinit const rom_staticmethod_t vfs_fat_mkfs_obj = {{&om_type_staticmethod}, &vfs_fat_mkfs_fun_obj};

// Reached when the volume is mounted. readonly is meant from Python's side: true hands the right
// to write to USB, which blocks Python as long as concurrent protection is on. An unformatted
// device raises ENODEV unless mkfs is true.
static om_obj_t vfs_fat_mount(om_obj_t self_in, om_obj_t readonly, om_obj_t mkfs) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    filesystem_set_writable_by_usb(vfs, om_obj_is_true(readonly));
    if (has_flag(vfs, OM_BLOCKDEV_FLAG_NO_FILESYSTEM)) {
        if (!om_obj_is_true(mkfs)) {
            om_raise_OSError(OM_ENODEV);
        }
        check_result(format(vfs));
        // Cleared after a successful format only, since check_result raises otherwise; after a
        // failure the next mount() finds the volume still marked as unformatted.
        vfs->blockdev.flags &= static_cast<uint16_t>(~OM_BLOCKDEV_FLAG_NO_FILESYSTEM);
    }
    return OM_NONE;
}
static constinit const om_obj_fun_builtin_fixed_t vfs_fat_mount_obj = om_fun_3(vfs_fat_mount);

// Does nothing, but has to exist because unmounting calls umount() on the mounted object.
static om_obj_t vfs_fat_umount(om_obj_t) { return OM_NONE; }
static constinit const om_obj_fun_builtin_fixed_t vfs_fat_umount_obj = om_fun_1(vfs_fat_umount);

static om_obj_t vfs_fat_open(size_t n_args, const om_obj_t *args) {
    om_obj_t mode = n_args > 2 ? args[2] : om_obj_new_qstr(OM_QSTR_r);
    // Called for its type check; the result is dropped because the file code takes the path object
    // itself.
    path_of(args[1]);
    return om_vfs_fat_file_open(args[0], args[1], mode);
}
static constinit const om_obj_fun_builtin_var_t vfs_fat_open_obj = om_fun_var(2, 3, vfs_fat_open);

// ---- Directory listing --------------------------------------------------------------------

namespace {

// The iterator record: the polymorphic iterator with finaliser, then its own fields.
struct ilistdir_it_t {
    // These first three fields must lie as in the core's iterator record, through which the core
    // finds the two callbacks. The assertion below checks the offset of the last one.
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_t (*finaliser)(om_obj_t self);
    om_obj_t vfs;  // keeps the volume alive while the directory is open
    bool names_are_str;
    FF_DIR dir;
};
static_assert(offsetof(ilistdir_it_t, finaliser) == offsetof(om_obj_polymorph_iter_with_finaliser_t, finaliser));

// Can be called repeatedly: a null dir.obj.fs marks the directory as closed. It runs at the end of
// the listing, on a read error, and as the finaliser for a listing abandoned halfway.
om_obj_t ilistdir_close(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<ilistdir_it_t>(self_in);
    if (self->dir.obj.fs != nullptr) {
        f_closedir(&self->dir);
        self->dir.obj.fs = nullptr;
    }
    return OM_NONE;
}

om_obj_t ilistdir_next(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<ilistdir_it_t>(self_in);
    // A finished or failed listing keeps answering with the end marker instead of reading from a
    // closed directory.
    if (self->dir.obj.fs == nullptr) {
        return OM_NO_OBJ;
    }
    FILINFO fno;
    FRESULT res = f_readdir(&self->dir, &fno);
    if (res != FR_OK) {
        // An error is not the end of the listing: it is reported.
        ilistdir_close(self_in);
        om_raise_OSError_fresult(res);
    }
    // An empty name is the engine's sign for the end of the directory. Closing here frees the
    // directory without waiting for the collector.
    if (fno.fname[0] == '\0') {
        ilistdir_close(self_in);
        return OM_NO_OBJ;
    }
    size_t len = strlen(fno.fname);
    // The entry is (name, type, inode, size), with the same type values as stat: 0x4000 for a
    // directory, 0x8000 for a file. FAT has no inodes, hence 0.
    om_obj_t items[4] = {
        self->names_are_str ? om_obj_new_str(fno.fname, len)
                            : om_obj_new_bytes(reinterpret_cast<const uint8_t *>(fno.fname), len),
        om_obj_new_small_int((fno.fattrib & AM_DIR) ? 0x4000 : 0x8000),
        om_obj_new_small_int(0),
        om_obj_new_int_from_uint(fno.fsize),
    };
    return om_obj_new_tuple(4, items);
}

}  // namespace

static om_obj_t vfs_fat_ilistdir(size_t n_args, const om_obj_t *args) {
    fs_user_mount_t *vfs = vfs_of(args[0]);
    bool names_are_str = true;
    // Without an argument the empty path makes the engine list its current directory.
    const char *path = "";
    if (n_args > 1) {
        // Names come back in the type of the argument: ilistdir(b"/lib") yields bytes names, while
        // a str or no argument yields str.
        names_are_str = !om_obj_is_type(args[1], &om_type_bytes);
        path = om_obj_str_get_str(args[1]);
    }
    auto *it = om_obj_malloc_with_finaliser<ilistdir_it_t>(&om_type_polymorph_iter_with_finaliser);
    it->iternext = ilistdir_next;
    it->finaliser = ilistdir_close;
    it->vfs = args[0];
    it->names_are_str = names_are_str;
    FRESULT res = f_opendir(&vfs->fatfs, &it->dir, path);
    if (res != FR_OK) {
        // The finaliser still runs on this record later; the null keeps it from closing a
        // directory that was not opened.
        it->dir.obj.fs = nullptr;
        om_raise_OSError_fresult(res);
    }
    return it;
}
static constinit const om_obj_fun_builtin_var_t vfs_fat_ilistdir_obj = om_fun_var(1, 2, vfs_fat_ilistdir);

// ---- Names ----------------------------------------------------------------------------

static om_obj_t vfs_fat_mkdir(om_obj_t self_in, om_obj_t path) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    const char *p = path_of(path);
    // The order is the same in the name operations: argument types first, then permission, then
    // the engine. A wrong type therefore raises TypeError even on a volume that Python may not
    // write.
    check_writable(vfs);
    check_result(f_mkdir(&vfs->fatfs, p));
    return OM_NONE;
}
static constinit const om_obj_fun_builtin_fixed_t vfs_fat_mkdir_obj = om_fun_2(vfs_fat_mkdir);

// remove takes files only, rmdir directories only.
static om_obj_t remove_kind(om_obj_t self_in, om_obj_t path, bool directory) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    const char *p = path_of(path);
    check_writable(vfs);
    FILINFO fno;
    // f_unlink deletes files and empty directories alike, so the kind has to be looked up before
    // it is called.
    check_result(f_stat(&vfs->fatfs, p, &fno));
    bool is_dir = (fno.fattrib & AM_DIR) != 0;
    if (is_dir != directory) {
        // rmdir on a file gives ENOTDIR, and remove on a directory gives EISDIR.
        om_raise_OSError(directory ? OM_ENOTDIR : OM_EISDIR);
    }
    check_result(f_unlink(&vfs->fatfs, p));
    return OM_NONE;
}

static om_obj_t vfs_fat_remove(om_obj_t self_in, om_obj_t path) { return remove_kind(self_in, path, false); }
static constinit const om_obj_fun_builtin_fixed_t vfs_fat_remove_obj = om_fun_2(vfs_fat_remove);

static om_obj_t vfs_fat_rmdir(om_obj_t self_in, om_obj_t path) { return remove_kind(self_in, path, true); }
static constinit const om_obj_fun_builtin_fixed_t vfs_fat_rmdir_obj = om_fun_2(vfs_fat_rmdir);

static om_obj_t vfs_fat_rename(om_obj_t self_in, om_obj_t old_in, om_obj_t new_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    const char *old_path = path_of(old_in);
    const char *new_path = path_of(new_in);
    check_writable(vfs);
    FRESULT res = f_rename(&vfs->fatfs, old_path, new_path);
    // The engine does not rename onto an existing name. The target is then looked up, deleted if
    // it is a file, and the rename is tried once more; the result of that second try is the one
    // checked below.
    if (res == FR_EXIST) {
        // Only a regular file is replaced; an existing directory stays.
        FILINFO fno;
        check_result(f_stat(&vfs->fatfs, new_path, &fno));
        if (fno.fattrib & AM_DIR) {
            om_raise_OSError(OM_EISDIR);
        }
        check_result(f_unlink(&vfs->fatfs, new_path));
        res = f_rename(&vfs->fatfs, old_path, new_path);
    }
    check_result(res);
    return OM_NONE;
}
static constinit const om_obj_fun_builtin_fixed_t vfs_fat_rename_obj = om_fun_3(vfs_fat_rename);

// Changes the engine's own current directory on this volume, the one its relative paths start from
// and getcwd reports.
static om_obj_t vfs_fat_chdir(om_obj_t self_in, om_obj_t path) {
    check_result(f_chdir(&vfs_of(self_in)->fatfs, path_of(path)));
    return OM_NONE;
}
static constinit const om_obj_fun_builtin_fixed_t vfs_fat_chdir_obj = om_fun_2(vfs_fat_chdir);

static om_obj_t vfs_fat_getcwd(om_obj_t self_in) {
    // Room for 96 bytes of path and the terminating null. For a longer path the engine reports too
    // little memory, which raises ENOMEM.
    char buf[97];
    check_result(f_getcwd(&vfs_of(self_in)->fatfs, buf, sizeof(buf)));
    return om_obj_new_str(buf, strlen(buf));
}
static constinit const om_obj_fun_builtin_fixed_t vfs_fat_getcwd_obj = om_fun_1(vfs_fat_getcwd);

// ---- stat, statvfs, utime ----------------------------------------------------------------

static om_obj_t vfs_fat_stat(om_obj_t self_in, om_obj_t path) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    const char *p = path_of(path);
    if (is_root(p)) {
        return stat_tuple(0x4000, 0, SECONDS_2000);
    }
    FILINFO fno;
    FRESULT res = f_stat(&vfs->fatfs, p, &fno);
    if (res != FR_OK) {
        // Raising needs an exception object, so while the heap cannot be used a failure answers
        // None. Code that calls this without a heap must be ready for None.
        if (!gc_alloc_possible()) {
            return OM_NONE;
        }
        om_raise_OSError_fresult(res);
    }
    // The file type bits alone, with no permission bits.
    uint32_t mode = (fno.fattrib & AM_DIR) ? 0x4000 : 0x8000;
    return stat_tuple(mode, fno.fsize, fat_to_seconds(fno.fdate, fno.ftime));
}
static constinit const om_obj_fun_builtin_fixed_t vfs_fat_stat_obj = om_fun_2(vfs_fat_stat);

// The path is ignored, since the figures hold for the whole volume. f_getfree may have to scan the
// allocation table, and its errors raise.
static om_obj_t vfs_fat_statvfs(om_obj_t self_in, om_obj_t) {
    FATFS *fs = &vfs_of(self_in)->fatfs;
    DWORD nfree = 0;
    check_result(f_getfree(fs, &nfree));
    // Bytes in a cluster, the unit of the block counts below: 8 sectors of 512 bytes give 4096.
    // The cast widens the factor before the multiplication.
    om_obj_t bsize = om_obj_new_int_from_uint(static_cast<om_uint_t>(fs->csize) * fs->ssize);
    // The order is that of os.statvfs. n_fatent counts two reserved table entries, which are not
    // clusters, hence the - 2. Free and available blocks are equal because nothing is held back,
    // and the inode counts and flags are 0.
    om_obj_t items[10] = {bsize,
                          bsize,
                          om_obj_new_int_from_uint(fs->n_fatent - 2),
                          om_obj_new_int_from_uint(nfree),
                          om_obj_new_int_from_uint(nfree),
                          om_obj_new_small_int(0),
                          om_obj_new_small_int(0),
                          om_obj_new_small_int(0),
                          om_obj_new_small_int(0),
                          om_obj_new_small_int(FF_MAX_LFN)};
    return om_obj_new_tuple(10, items);
}
static constinit const om_obj_fun_builtin_fixed_t vfs_fat_statvfs_obj = om_fun_2(vfs_fat_statvfs);

// A time in seconds as a 64-bit number: FAT's dates run past 2038.
static int64_t seconds_arg(om_obj_t o) {
    if (om_obj_is_small_int(o)) {
        return om_obj_small_int_value(o);
    }
    if (!om_obj_is_type(o, &om_type_int)) {
        om_raise_TypeError_int_conversion(o);
    }
    // Raises for a number that does not fit a signed 64-bit value, so the conversion below can
    // rely on eight bytes being enough.
    om_obj_int_buffer_overflow_check(o, sizeof(int64_t), true);
    uint8_t bytes[sizeof(int64_t)];
    om_obj_int_to_bytes_impl(o, false, sizeof(bytes), bytes);
    uint64_t v = 0;
    // The bytes are stored lowest first, so the loop starts at the last: 01 02 followed by zeros
    // becomes 0x0201.
    for (size_t i = sizeof(bytes); i > 0; i--) {
        v = v << 8 | bytes[i - 1];
    }
    return static_cast<int64_t>(v);
}

static om_obj_t vfs_fat_utime(om_obj_t self_in, om_obj_t path, om_obj_t times) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    const char *p = path_of(path);
    if (!om_obj_is_type(times, &om_type_tuple)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("can't convert %q to %q"), om_obj_get_type_qstr(times), OM_QSTR_tuple);
    }
    om_obj_t *items;
    om_obj_get_array_fixed_n(times, 2, &items);
    // The call stays although its value is dropped: it raises for an access time that is not an
    // integer.
    seconds_arg(items[0]);  // the access time is read and ignored: FAT keeps no such time
    FILINFO fno = {};
    // Time 0, which is in 1970, raises OverflowError here. Both times are checked before the write
    // permission, so a bad argument is reported first.
    if (!seconds_to_fat(seconds_arg(items[1]), &fno.fdate, &fno.ftime)) {
        om_raise_OverflowError_varg(OM_ERROR_TEXT("timestamp out of range for FAT"));
    }
    check_writable(vfs);
    check_result(f_utime(&vfs->fatfs, p, &fno));
    return OM_NONE;
}
static constinit const om_obj_fun_builtin_fixed_t vfs_fat_utime_obj = om_fun_3(vfs_fat_utime);

// ---- readonly and label ---------------------------------------------------------------

static void vfs_fat_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    // A null dest[0] asks for a load, and the answer goes into dest[0]. Otherwise dest[0] holds
    // the marker and dest[1] the value to store, or null for a deletion.
    if (dest[0] == OM_NO_OBJ) {
        if (attr == OM_QSTR_readonly) {
            // Computed at each read from the current flags, so it follows a change made by mount()
            // or by the USB side.
            dest[0] = om_obj_new_bool(!filesystem_is_writable_by_python(vfs));
        } else if (attr == OM_QSTR_label) {
            char label[34];
            check_result(f_getlabel(&vfs->fatfs, label, nullptr));
            dest[0] = om_obj_new_str(label, strlen(label));
        } else {
            dest[1] = OM_MARKER_OBJ;  // go on to the methods
        }
        return;
    }
    // Deleting the label or storing to another name, readonly included, leaves dest as it is,
    // which tells the caller that the request was not handled.
    if (attr == OM_QSTR_label && dest[0] == OM_MARKER_OBJ && dest[1] != OM_NO_OBJ) {
        check_writable(vfs);
        FRESULT res = f_setlabel(&vfs->fatfs, path_of(dest[1]));
        // Python's own permission was checked above; this result means that the medium itself
        // refuses writes.
        if (res == FR_WRITE_PROTECTED) {
            om_raise_OSError_msg(OM_ERROR_TEXT("Read-only filesystem"));
        }
        check_result(res);
        // A null in dest[0] reports the store as done, so it is set after the engine has
        // succeeded.
        dest[0] = OM_NO_OBJ;
    }
}

// ---- The importer's stat --------------------------------------------------------------

om_import_stat_t om_vfs_fat_import_stat(fs_user_mount_t *vfs, const char *path) {
    if (is_root(path)) {
        return OM_IMPORT_STAT_DIR;
    }
    FILINFO fno;
    // Every engine failure, a disk error included, counts as missing, because the importer's stat
    // must not raise.
    if (f_stat(&vfs->fatfs, path, &fno) != FR_OK) {
        return OM_IMPORT_STAT_NO_EXIST;
    }
    return (fno.fattrib & AM_DIR) ? OM_IMPORT_STAT_DIR : OM_IMPORT_STAT_FILE;
}

fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount) {
    // Builds a new absolute string on the collected heap, so this needs a working heap.
    om_vfs_mount_t *m = om_vfs_lookup_path(om_vfs_abspath(path), path_under_mount);
    // A path that names the virtual root belongs to no mount record by itself; the volume mounted
    // at "/" stands in, seen at its own root.
    if (m == OM_VFS_LOOKUP_ROOT) {
        m = om_vfs_root_mount();
        *path_under_mount = "/";
    }
    // The order matters: null means that there is no root mount and OM_VFS_LOOKUP_NONE is not a
    // real address, so both must be ruled out before m->obj is read. The type test then excludes
    // other filesystem objects, for which the cast would be wrong.
    if (m == nullptr || m == OM_VFS_LOOKUP_NONE || !om_obj_is_type(m->obj, &om_type_vfs_fat)) {
        return nullptr;
    }
    return om_obj_to_ptr<fs_user_mount_t>(m->obj);
}

static om_import_stat_t vfs_fat_proto_import_stat(om_obj_t self, const char *path) {
    return om_vfs_fat_import_stat(vfs_of(self), path);
}

// Lets the virtual filesystem call the importer's stat as a plain function, without a Python
// method call.
static constinit const om_vfs_proto_t vfs_fat_proto = {OM_QSTR_protocol_vfs, vfs_fat_proto_import_stat};

// The methods found once vfs_fat_attr has passed a name on. readonly and label are missing here
// because that function answers them.
static constinit const om_rom_map_elem_t vfs_fat_locals_table[] = {
    {om_rom_qstr(OM_QSTR_mkfs), om_rom_ptr(&vfs_fat_mkfs_obj)},
    {om_rom_qstr(OM_QSTR_mount), om_rom_ptr(&vfs_fat_mount_obj)},
    {om_rom_qstr(OM_QSTR_umount), om_rom_ptr(&vfs_fat_umount_obj)},
    {om_rom_qstr(OM_QSTR_open), om_rom_ptr(&vfs_fat_open_obj)},
    {om_rom_qstr(OM_QSTR_ilistdir), om_rom_ptr(&vfs_fat_ilistdir_obj)},
    {om_rom_qstr(OM_QSTR_mkdir), om_rom_ptr(&vfs_fat_mkdir_obj)},
    {om_rom_qstr(OM_QSTR_remove), om_rom_ptr(&vfs_fat_remove_obj)},
    {om_rom_qstr(OM_QSTR_rmdir), om_rom_ptr(&vfs_fat_rmdir_obj)},
    {om_rom_qstr(OM_QSTR_rename), om_rom_ptr(&vfs_fat_rename_obj)},
    {om_rom_qstr(OM_QSTR_chdir), om_rom_ptr(&vfs_fat_chdir_obj)},
    {om_rom_qstr(OM_QSTR_getcwd), om_rom_ptr(&vfs_fat_getcwd_obj)},
    {om_rom_qstr(OM_QSTR_stat), om_rom_ptr(&vfs_fat_stat_obj)},
    {om_rom_qstr(OM_QSTR_statvfs), om_rom_ptr(&vfs_fat_statvfs_obj)},
    {om_rom_qstr(OM_QSTR_utime), om_rom_ptr(&vfs_fat_utime_obj)},
};
static constinit const om_obj_dict_t vfs_fat_locals = om_rom_dict(vfs_fat_locals_table);

OM_DEFINE_TYPE(om_type_vfs_fat, OM_QSTR_VfsFat, 0, om_slot_make_new(vfs_fat_make_new), om_slot_attr(vfs_fat_attr),
               om_slot_protocol(&vfs_fat_proto), om_slot_locals_dict(&vfs_fat_locals));
