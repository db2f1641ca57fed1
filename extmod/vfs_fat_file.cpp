// extmod/vfs_fat_file.cpp: files on FAT volumes: the types FileIO (binary)
// and TextIOWrapper (text), which share one layout and one set of stream
// functions, and the parsing of open modes.
//
// A file open for writing holds one sector of written data in a
// write-behind buffer and gives the engine only runs that end on a sector
// boundary (or the tail, at flush, seek, read and close). So the engine
// writes whole sectors straight to the disk and its one-sector window keeps
// the FAT sector while a file grows: the FAT is not written half way through
// a file, and a write cut off by a power loss leaves at worst unlinked data.
// Invariants: pending > 0 only with a buffer; the file's logical position is
// f_tell + pending; fp.obj.fs is null once the file is closed (and for a
// failed open, whose object is freed at once); `vfs` keeps the volume that
// fp points into alive.
#include "extmod/vfs_fat.h"

#include <cstring>

#include "py/errno.h"
#include "py/gc.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

struct vfs_fat_file_t {
    om_obj_base_t base;
    om_obj_t vfs;
    uint8_t *wbuf;     // write-behind buffer of one sector; null when the file cannot write
    uint16_t pending;  // bytes in wbuf not yet given to the engine
    FIL fp;
};

vfs_fat_file_t *file_of(om_obj_t obj) { return om_obj_to_ptr<vfs_fat_file_t>(obj); }

bool is_open(const vfs_fat_file_t *self) { return self->fp.obj.fs != nullptr; }

UINT sector_size(const vfs_fat_file_t *self) { return self->fp.obj.fs->ssize; }

// Gives the buffered bytes to the engine: 0, or an errno.
int flush_pending(vfs_fat_file_t *self) {
    if (self->pending == 0) {
        return 0;
    }
    UINT n = self->pending;
    UINT written = 0;
    self->pending = 0;
    FRESULT res = f_write(&self->fp, self->wbuf, n, &written);
    if (res != FR_OK) {
        return om_fresult_to_errno(res);
    }
    return written < n ? OM_ENOSPC : 0;
}

// Before a close or a flush, a tail that starts a sector at the end of the
// file is written as a whole zero-padded sector and the file cut back to its
// length. The engine's partial-sector path would first move the FAT sector
// out of its window onto the disk and then write the data sector, so for a
// moment the disk would hold the file's new clusters in the FAT but not in
// its directory entry; this way the FAT and the entry reach the disk together
// at the sync that follows.
int settle_pending(vfs_fat_file_t *self) {
    FIL *fp = &self->fp;
    const UINT ss = sector_size(self);
    FSIZE_t end = f_tell(fp) + self->pending;
    if (self->pending == 0 || f_tell(fp) % ss != 0 || end < f_size(fp)) {
        return flush_pending(self);
    }
    memset(self->wbuf + self->pending, 0, ss - self->pending);
    self->pending = 0;
    UINT written = 0;
    FRESULT res = f_write(fp, self->wbuf, ss, &written);
    if (res != FR_OK) {
        return om_fresult_to_errno(res);
    }
    if (written < ss) {
        return OM_ENOSPC;
    }
    res = f_lseek(fp, end);
    if (res == FR_OK) {
        res = f_truncate(fp);
    }
    return om_fresult_to_errno(res);
}

om_uint_t file_read(om_obj_t obj, void *buf, om_uint_t size, int *errcode) {
    vfs_fat_file_t *self = file_of(obj);
    UINT got = 0;
    int err = flush_pending(self);
    if (err == 0) {
        FRESULT res = f_read(&self->fp, buf, size, &got);
        err = om_fresult_to_errno(res);
    }
    if (err != 0) {
        *errcode = err;
        return OM_STREAM_ERROR;
    }
    return got;
}

// Writes whole sectors from `src` straight through the engine.
int write_direct(vfs_fat_file_t *self, const uint8_t *src, UINT n) {
    UINT written = 0;
    FRESULT res = f_write(&self->fp, src, n, &written);
    if (res != FR_OK) {
        return om_fresult_to_errno(res);
    }
    return written < n ? OM_ENOSPC : 0;
}

om_uint_t file_write(om_obj_t obj, const void *buf, om_uint_t size, int *errcode) {
    vfs_fat_file_t *self = file_of(obj);
    const uint8_t *src = static_cast<const uint8_t *>(buf);
    if (self->wbuf == nullptr || !is_open(self)) {
        // Not writable (or closed): the engine gives the error.
        int err = write_direct(self, src, size);
        if (err != 0) {
            *errcode = err;
            return OM_STREAM_ERROR;
        }
        return size;
    }
    const UINT ss = sector_size(self);
    om_uint_t left = size;
    while (left > 0) {
        FSIZE_t pos = f_tell(&self->fp) + self->pending;
        int err = 0;
        UINT n;
        if (self->pending == 0 && pos % ss == 0 && left >= ss) {
            n = left - left % ss;
            err = write_direct(self, src, n);
        } else {
            n = ss - pos % ss < left ? ss - pos % ss : left;
            memcpy(self->wbuf + self->pending, src, n);
            self->pending = static_cast<uint16_t>(self->pending + n);
            if ((pos + n) % ss == 0) {
                err = flush_pending(self);
            }
        }
        if (err != 0) {
            *errcode = err;
            return OM_STREAM_ERROR;
        }
        src += n;
        left -= n;
    }
    return size;
}

// The new position for a seek: EINVAL for an unknown whence or a position
// before the start or past what a FAT file can hold.
int seek_target(const vfs_fat_file_t *self, const om_stream_seek_t *seek, FSIZE_t *target) {
    om_off_t base;
    switch (seek->whence) {
        case 0: base = 0; break;
        case 1: base = f_tell(&self->fp); break;
        case 2: base = f_size(&self->fp); break;
        default: return OM_EINVAL;
    }
    om_off_t pos = base + seek->offset;
    if (pos < 0 || pos > static_cast<om_off_t>(0xFFFFFFFE)) {
        return OM_EINVAL;
    }
    *target = static_cast<FSIZE_t>(pos);
    return 0;
}

int file_close(vfs_fat_file_t *self) {
    if (!is_open(self)) {
        return 0;  // closing twice is harmless
    }
    int err = settle_pending(self);
    // The file is released even when its last write failed.
    FRESULT res = f_close(&self->fp);
    self->fp.obj.fs = nullptr;
    return err != 0 ? err : om_fresult_to_errno(res);
}

om_uint_t file_ioctl(om_obj_t obj, om_uint_t request, uintptr_t arg, int *errcode) {
    vfs_fat_file_t *self = file_of(obj);
    int err = 0;
    switch (request) {
        case OM_STREAM_SEEK: {
            auto *seek = reinterpret_cast<om_stream_seek_t *>(arg);
            FSIZE_t target = 0;
            err = flush_pending(self);
            if (err == 0) {
                err = seek_target(self, seek, &target);
            }
            if (err == 0) {
                err = om_fresult_to_errno(f_lseek(&self->fp, target));
            }
            seek->offset = f_tell(&self->fp);
            break;
        }
        case OM_STREAM_FLUSH:
            err = settle_pending(self);
            if (err == 0) {
                err = om_fresult_to_errno(f_sync(&self->fp));
            }
            break;
        case OM_STREAM_CLOSE:
            err = file_close(self);
            break;
        default:
            err = OM_EINVAL;
            break;
    }
    if (err != 0) {
        *errcode = err;
        return OM_STREAM_ERROR;
    }
    return 0;
}

void file_print(const om_print_t *print, om_obj_t self, om_print_kind_t) {
    om_printf(print, "<io.%q %p>", om_obj_get_type_qstr(self), self);
}

// The finaliser: a file left open is closed; nothing may raise from here.
om_obj_t file___del__(om_obj_t self) {
    file_close(file_of(self));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t file___del___obj = om_fun_1(file___del__);

constinit const om_rom_map_elem_t file_locals_table[] = {
    {om_rom_qstr(OM_QSTR_read), om_rom_ptr(&om_stream_read_obj)},
    {om_rom_qstr(OM_QSTR_readinto), om_rom_ptr(&om_stream_readinto_obj)},
    {om_rom_qstr(OM_QSTR_readline), om_rom_ptr(&om_stream_unbuffered_readline_obj)},
    {om_rom_qstr(OM_QSTR_readlines), om_rom_ptr(&om_stream_unbuffered_readlines_obj)},
    {om_rom_qstr(OM_QSTR_write), om_rom_ptr(&om_stream_write_obj)},
    {om_rom_qstr(OM_QSTR_flush), om_rom_ptr(&om_stream_flush_obj)},
    {om_rom_qstr(OM_QSTR_close), om_rom_ptr(&om_stream_close_obj)},
    {om_rom_qstr(OM_QSTR_seek), om_rom_ptr(&om_stream_seek_obj)},
    {om_rom_qstr(OM_QSTR_tell), om_rom_ptr(&om_stream_tell_obj)},
    {om_rom_qstr(OM_QSTR___del__), om_rom_ptr(&file___del___obj)},
    {om_rom_qstr(OM_QSTR___enter__), om_rom_ptr(&om_stream___enter___obj)},
    {om_rom_qstr(OM_QSTR___exit__), om_rom_ptr(&om_stream___exit___obj)},
};
constinit const om_obj_dict_t file_locals = om_rom_dict(file_locals_table);

constinit const om_stream_p_t fileio_stream_p = {0, file_read, file_write, file_ioctl, 0};
constinit const om_stream_p_t textio_stream_p = {0, file_read, file_write, file_ioctl, 1};

// ---- Opening ------------------------------------------------------------------------

struct open_mode_t {
    BYTE fa_mode;
    bool text;
    bool append;
};

// Exactly one of r, w, x, a; at most one +; at most one of b and t; nothing else.
bool parse_mode(const char *mode, size_t len, open_mode_t *out) {
    int primary = 0, plus = 0, kind = 0;
    *out = {0, true, false};
    for (size_t i = 0; i < len; i++) {
        switch (mode[i]) {
            case 'r': out->fa_mode |= FA_READ; primary++; break;
            case 'w': out->fa_mode |= FA_WRITE | FA_CREATE_ALWAYS; primary++; break;
            case 'x': out->fa_mode |= FA_WRITE | FA_CREATE_NEW; primary++; break;
            case 'a': out->fa_mode |= FA_WRITE | FA_OPEN_ALWAYS; out->append = true; primary++; break;
            case '+': out->fa_mode |= FA_READ | FA_WRITE; plus++; break;
            case 'b': out->text = false; kind++; break;
            case 't': out->text = true; kind++; break;
            default: return false;
        }
    }
    return primary == 1 && plus <= 1 && kind <= 1;
}

// Gives a file opened for reading only the engine's cluster link map, so
// that seeking does not walk the FAT; without memory for it the file works
// without.
void set_up_fast_seek(vfs_fat_file_t *self) {
    DWORD probe[2] = {2, 0};
    self->fp.cltbl = probe;
    FRESULT res = f_lseek(&self->fp, CREATE_LINKMAP);
    self->fp.cltbl = nullptr;
    if (res != FR_NOT_ENOUGH_CORE) {
        return;  // an empty file needs no map, and a damaged chain gets none
    }
    DWORD words = 2 * probe[0] + 2;
    auto *table = static_cast<DWORD *>(m_malloc_maybe_without_collect(words * sizeof(DWORD)));
    if (table == nullptr) {
        return;
    }
    table[0] = words;
    self->fp.cltbl = table;
    if (f_lseek(&self->fp, CREATE_LINKMAP) != FR_OK) {
        self->fp.cltbl = nullptr;
        m_free(table);
    }
}

}  // namespace

om_obj_t om_vfs_fat_file_open(om_obj_t vfs_in, om_obj_t path_in, om_obj_t mode_in) {
    auto *vfs = om_obj_to_ptr<fs_user_mount_t>(vfs_in);
    size_t mode_len = 0;
    const char *mode_str = om_obj_is_str(mode_in) ? om_obj_str_get_data(mode_in, &mode_len) : nullptr;
    open_mode_t mode;
    if (mode_str == nullptr || !parse_mode(mode_str, mode_len, &mode)) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("Invalid %q"), OM_QSTR_mode);
    }
    if ((mode.fa_mode & FA_WRITE) && !filesystem_is_writable_by_python(vfs)) {
        om_raise_OSError(OM_EROFS);
    }
    const char *path = om_obj_str_get_str(path_in);
    const om_obj_type_t *type = mode.text ? &om_type_vfs_fat_textio : &om_type_vfs_fat_fileio;
    auto *self = om_obj_malloc_with_finaliser<vfs_fat_file_t>(type);
    self->vfs = vfs_in;
    if (mode.fa_mode & FA_WRITE) {
        self->wbuf = static_cast<uint8_t *>(m_malloc_without_collect(FF_MAX_SS));
    }
    FRESULT res = f_open(&vfs->fatfs, &self->fp, path, mode.fa_mode);
    if (res != FR_OK) {
        self->fp.obj.fs = nullptr;
        m_free(self->wbuf);
        m_free(self);
        om_raise_OSError_errno_str(om_fresult_to_errno(res), path_in);
    }
    if (mode.fa_mode == FA_READ) {
        set_up_fast_seek(self);
    }
    if (mode.append) {
        res = f_lseek(&self->fp, f_size(&self->fp));
        if (res != FR_OK) {
            f_close(&self->fp);
            self->fp.obj.fs = nullptr;
            om_raise_OSError_fresult(res);
        }
    }
    return self;
}

OM_DEFINE_TYPE(om_type_vfs_fat_fileio, OM_QSTR_FileIO, OM_TYPE_ITER_STREAM, om_slot_print(file_print),
               om_slot_protocol(&fileio_stream_p), om_slot_locals_dict(&file_locals));
OM_DEFINE_TYPE(om_type_vfs_fat_textio, OM_QSTR_TextIOWrapper, OM_TYPE_ITER_STREAM, om_slot_print(file_print),
               om_slot_protocol(&textio_stream_p), om_slot_locals_dict(&file_locals));
