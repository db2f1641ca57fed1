// lib/fatfs/file.cpp: files: open (with create and truncate), read, write,
// seek (with the fast-seek link map), truncate, sync, close, and the table of
// files open for writing that keeps two writers off one file.
// Invariants: fptr <= objsize; for fptr > 0, clust is the cluster holding
// byte fptr - 1 (so a transfer that starts a cluster first moves on); a file
// open for writing holds a slot in fs->locks named by its entry's place,
// released by f_close; an error met in the volume's structures stops the file
// (fp->err) so that later calls do not build on a broken chain.
#include "lib/fatfs/fat_internal.h"

namespace {

FF_WRLOCK *free_lock(FATFS *fs) {
    for (FF_WRLOCK &l : fs->locks)
        if (!l.used) return &l;
    return nullptr;
}

void release_lock(FATFS *fs, LBA_t sect, UINT ofs) {
    for (FF_WRLOCK &l : fs->locks)
        if (l.used && l.sect == sect && l.ofs == ofs) l.used = 0;
}

FRESULT stop(FIL *fp, FRESULT res) {
    fp->err = BYTE(res);
    return res;
}

void stamp(FatDirEntry &e, bool created) {
    const DWORD now = get_fattime();
    e.wrt_time = WORD(now);
    e.wrt_date = e.acc_date = WORD(now >> 16);
    if (created) e.crt_time = e.wrt_time, e.crt_date = e.wrt_date, e.crt_tenth = 0;
}

FRESULT create_entry(FF_DIR *dj) {
    FRESULT res = fat_dir_register(dj);
    BYTE *ent;
    if (res == FR_OK) res = fat_dir_entry(dj, &ent);
    if (res != FR_OK) return res;
    FatDirEntry e = fat_dirent_load(ent);
    e.attr = AM_ARC;
    stamp(e, true);
    fat_dirent_store(ent, e);
    dj->obj.fs->wflag = 1;
    return FR_OK;
}

// Empties an existing file for FA_CREATE_ALWAYS.
FRESULT truncate_entry(FATFS *fs, LBA_t sect, UINT ofs) {
    FRESULT res = fat_win_load(fs, sect);
    if (res != FR_OK) return res;
    FatDirEntry e = fat_dirent_load(fs->win + ofs);
    const DWORD c = fat_dirent_cluster(fs, e);
    fat_dirent_set_cluster(e, 0);
    e.size = 0;
    e.attr = AM_ARC;
    stamp(e, true);
    fat_dirent_store(fs->win + ofs, e);
    fs->wflag = 1;
    if (!fat_cluster_valid(fs, c)) return FR_OK; // nothing that can be freed
    res = fat_chain_free(fs, c, 0);
    if (res == FR_OK && c > 2) fs->last_clst = c - 1; // the freed clusters are reused first
    return res;
}

// The cluster of position pos from the link map, 0 when the map ends first.
DWORD map_cluster(const FIL *fp, FSIZE_t pos) {
    DWORD idx = pos / fat_cluster_bytes(fp->obj.fs);
    const DWORD *t = fp->cltbl + 1, *end = fp->cltbl + fp->cltbl[0];
    for (; t + 1 < end && t[0]; t += 2) {
        if (idx < t[0]) return t[1] + idx;
        idx -= t[0];
    }
    return 0;
}

enum class Grow { NO, YES };

// Moves clust to the cluster that starts at fptr (fptr is a cluster
// boundary). With Grow::YES the chain is extended when it ends; *full tells
// that the volume had no cluster left.
FRESULT enter_cluster(FIL *fp, Grow grow, bool *full) {
    FATFS *fs = fp->obj.fs;
    DWORD c = 0;
    FRESULT res = FR_OK;
    *full = false;
    if (fp->fptr == 0) {
        c = fp->obj.sclust;
        if (c == 0 && grow == Grow::YES) {
            if ((res = fat_chain_extend(fs, 0, &c)) != FR_OK) return res;
            if (c == 0) return *full = true, FR_OK;
            fp->obj.sclust = c;
            fp->flag |= FA_MODIFIED;
        }
    } else {
        if (fp->cltbl) {
            c = map_cluster(fp, fp->fptr);
            if (c == 0 && grow == Grow::YES) fp->cltbl = nullptr; // the chain grows past the map: drop it
        }
        if (!fp->cltbl) {
            if (grow == Grow::YES) {
                if ((res = fat_chain_extend(fs, fp->clust, &c)) != FR_OK) return res;
                if (c == 0) return *full = true, FR_OK;
            } else if ((res = fat_chain_next(fs, fp->clust, &c)) != FR_OK) {
                return res;
            }
        }
    }
    if (!fat_cluster_valid(fs, c)) return FR_INT_ERR; // the chain ends before the file does
    fp->clust = c;
    return FR_OK;
}

// Writes btw bytes from src, or zeros when src is null, at fptr.
FRESULT file_write(FIL *fp, const BYTE *src, UINT btw, UINT *bw) {
    FATFS *fs = fp->obj.fs;
    const DWORD csz = fat_cluster_bytes(fs);
    const UINT ss = fs->ssize;
    FRESULT res;
    *bw = 0;
    if (FSIZE_t(fp->fptr + btw) < fp->fptr) btw = UINT(0xFFFFFFFF - fp->fptr); // files end at 4 GiB - 1
    while (btw) {
        if (fp->fptr % csz == 0) {
            bool full;
            if ((res = enter_cluster(fp, Grow::YES, &full)) != FR_OK) return stop(fp, res);
            if (full) break;
        }
        const DWORD in_clust = fp->fptr % csz;
        const LBA_t sect = fat_cluster_sector(fs, fp->clust) + in_clust / ss;
        const UINT ofs = fp->fptr % ss;
        UINT n;
        if (src && ofs == 0 && btw >= ss) { // whole sectors go straight to the disk
            const UINT cc = btw / ss < fs->csize - in_clust / ss ? btw / ss : fs->csize - in_clust / ss;
            if ((res = fat_disk_write(fs, src, sect, cc)) != FR_OK) return stop(fp, res);
            if (fs->winsect - sect < cc) {
                memcpy(fs->win, src + (fs->winsect - sect) * ss, ss);
                fs->wflag = 0;
            }
            n = cc * ss;
        } else {
            n = ss - ofs < btw ? ss - ofs : btw;
            // A sector wholly past the end of the file is not read: its old bytes are not the file's.
            res = ofs == 0 && fp->fptr >= fp->obj.objsize ? fat_win_zero(fs, sect) : fat_win_load(fs, sect);
            if (res != FR_OK) return stop(fp, res);
            if (src) memcpy(fs->win + ofs, src, n);
            else memset(fs->win + ofs, 0, n);
            fs->wflag = 1;
        }
        if (src) src += n;
        fp->fptr += n;
        btw -= n;
        *bw += n;
        if (fp->fptr > fp->obj.objsize) fp->obj.objsize = fp->fptr;
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

// Positions the file at target <= objsize by following the chain.
FRESULT seek_chain(FIL *fp, FSIZE_t target) {
    FATFS *fs = fp->obj.fs;
    if (target == 0) {
        fp->fptr = 0;
        fp->clust = 0;
        return FR_OK;
    }
    const DWORD csz = fat_cluster_bytes(fs), want = (target - 1) / csz;
    DWORD idx = 0, c = fp->obj.sclust;
    if (fp->fptr > 0 && fat_cluster_valid(fs, fp->clust) && (fp->fptr - 1) / csz <= want)
        idx = (fp->fptr - 1) / csz, c = fp->clust; // forward from where the file is
    if (!fat_cluster_valid(fs, c)) return FR_INT_ERR;
    for (; idx < want; idx++) {
        DWORD next;
        const FRESULT res = fat_chain_next(fs, c, &next);
        if (res != FR_OK) return res;
        if (next == FAT_EOC) return FR_INT_ERR;
        c = next;
    }
    fp->fptr = target;
    fp->clust = c;
    return FR_OK;
}

FRESULT seek_mapped(FIL *fp, FSIZE_t ofs) {
    if (ofs > fp->obj.objsize) ofs = fp->obj.objsize;
    DWORD c = 0;
    if (ofs && !fat_cluster_valid(fp->obj.fs, c = map_cluster(fp, ofs - 1))) return stop(fp, FR_INT_ERR);
    fp->fptr = ofs;
    fp->clust = c;
    return FR_OK;
}

// The link map: tbl[0] the table's length in words, then (run length, first
// cluster) pairs of the chain's contiguous runs, then 0.
FRESULT build_link_map(FIL *fp) {
    FATFS *fs = fp->obj.fs;
    DWORD *tbl = fp->cltbl, *w = tbl + 1;
    const DWORD tlen = tbl[0];
    DWORD need = 1, c = fp->obj.sclust, steps = 0;
    while (c != 0 && c != FAT_EOC) {
        const DWORD start = c;
        DWORD run = 0, next;
        for (;;) {
            if (!fat_cluster_valid(fs, c) || ++steps > fs->n_fatent) return stop(fp, FR_INT_ERR);
            run++;
            const FRESULT res = fat_chain_next(fs, c, &next);
            if (res != FR_OK) return stop(fp, res);
            if (next != c + 1) break;
            c = next;
        }
        need += 2;
        if (need <= tlen) *w++ = run, *w++ = start;
        c = next;
    }
    tbl[0] = ++need;
    if (need > tlen) {
        fp->cltbl = nullptr;
        return FR_NOT_ENOUGH_CORE;
    }
    *w = 0;
    return FR_OK;
}

} // namespace

bool fat_lock_held(const FATFS *fs, LBA_t sect, UINT ofs) {
    for (const FF_WRLOCK &l : fs->locks)
        if (l.used && l.sect == sect && l.ofs == ofs) return true;
    return false;
}

FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode) {
    if (!fp) return FR_INVALID_OBJECT;
    fp->obj.fs = nullptr;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    const bool creating = mode & (FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS);
    FRESULT res = fat_mount_check(fs, mode & ~FA_READ ? Access::WRITE : Access::READ);
    if (res != FR_OK) return res;
    if ((mode & FA_WRITE) && !free_lock(fs)) return FR_TOO_MANY_OPEN_FILES;
    FF_DIR dj;
    dj.obj.fs = fs;
    res = fat_follow_path(&dj, path);
    if (res == FR_OK && (dj.fn[NS_BYTE] & NS_NONAME)) res = FR_INVALID_NAME;
    bool fresh = false; // a new or emptied entry
    if (res == FR_OK) {
        BYTE *ent;
        if ((res = fat_dir_entry(&dj, &ent)) != FR_OK) return res;
        const BYTE attr = ent[11];
        if (mode & FA_CREATE_NEW) res = FR_EXIST;
        else if (attr & AM_DIR) res = creating ? FR_DENIED : FR_NO_FILE;
        else if ((attr & AM_RDO) && (mode & (FA_WRITE | FA_CREATE_ALWAYS))) res = FR_DENIED;
        else if ((mode & (FA_WRITE | FA_CREATE_ALWAYS)) && fat_lock_held(fs, dj.sect, dj.dptr % fs->ssize))
            res = FR_LOCKED;
        else if (mode & FA_CREATE_ALWAYS) res = truncate_entry(fs, dj.sect, dj.dptr % fs->ssize), fresh = true;
    } else if (res == FR_NO_FILE && creating) {
        res = create_entry(&dj);
        fresh = true;
    }
    if (res == FR_OK) res = fat_win_load(fs, dj.sect);
    if (res != FR_OK) return res;
    const UINT ofs = dj.dptr % fs->ssize;
    const FatDirEntry e = fat_dirent_load(fs->win + ofs);
    const DWORD sclust = fat_dirent_cluster(fs, e);
    if (sclust ? !fat_cluster_valid(fs, sclust) : e.size != 0) return FR_INT_ERR;
    fp->obj.fs = fs;
    fp->obj.id = fs->id;
    fp->obj.attr = e.attr;
    fp->obj.sclust = sclust;
    fp->obj.objsize = e.size;
    fp->flag = BYTE((mode & (FA_READ | FA_WRITE)) | (fresh ? FA_MODIFIED : 0));
    fp->err = 0;
    fp->fptr = 0;
    fp->clust = 0;
    fp->dir_sect = dj.sect;
    fp->dir_ofs = WORD(ofs);
    fp->cltbl = nullptr;
    if (mode & FA_WRITE) *free_lock(fs) = FF_WRLOCK{dj.sect, WORD(ofs), 1};
    if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && e.size && (res = seek_chain(fp, e.size)) != FR_OK) {
        if (mode & FA_WRITE) release_lock(fs, dj.sect, ofs);
        fp->obj.fs = nullptr;
    }
    return res;
}

FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
    if (br) *br = 0;
    FRESULT res = fat_object_check(fp ? &fp->obj : nullptr, Access::READ);
    if (res != FR_OK) return res;
    if (fp->err) return FRESULT(fp->err);
    if (!(fp->flag & FA_READ)) return FR_DENIED;
    FATFS *fs = fp->obj.fs;
    const DWORD csz = fat_cluster_bytes(fs);
    const UINT ss = fs->ssize;
    BYTE *out = static_cast<BYTE *>(buff);
    if (btr > fp->obj.objsize - fp->fptr) btr = fp->obj.objsize - fp->fptr;
    while (btr) {
        bool full;
        if (fp->fptr % csz == 0 && (res = enter_cluster(fp, Grow::NO, &full)) != FR_OK) return stop(fp, res);
        const DWORD in_clust = fp->fptr % csz;
        const LBA_t sect = fat_cluster_sector(fs, fp->clust) + in_clust / ss;
        const UINT ofs = fp->fptr % ss;
        UINT n;
        if (ofs == 0 && btr >= ss) { // whole sectors come straight from the disk
            const UINT cc = btr / ss < fs->csize - in_clust / ss ? btr / ss : fs->csize - in_clust / ss;
            if ((res = fat_disk_read(fs, out, sect, cc)) != FR_OK) return stop(fp, res);
            if (fs->wflag && fs->winsect - sect < cc) memcpy(out + (fs->winsect - sect) * ss, fs->win, ss);
            n = cc * ss;
        } else {
            if ((res = fat_win_load(fs, sect)) != FR_OK) return stop(fp, res);
            n = ss - ofs < btr ? ss - ofs : btr;
            memcpy(out, fs->win + ofs, n);
        }
        out += n;
        fp->fptr += n;
        btr -= n;
        if (br) *br += n;
    }
    return FR_OK;
}

FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    if (bw) *bw = 0;
    FRESULT res = fat_object_check(fp ? &fp->obj : nullptr, Access::WRITE);
    if (res != FR_OK) return res;
    if (fp->err) return FRESULT(fp->err);
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    if (!buff && btw) return FR_INVALID_PARAMETER;
    UINT done;
    res = file_write(fp, static_cast<const BYTE *>(buff), btw, &done);
    if (bw) *bw = done;
    return res;
}

FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    FRESULT res = fat_object_check(fp ? &fp->obj : nullptr, Access::READ);
    if (res != FR_OK) return res;
    if (fp->err) return FRESULT(fp->err);
    if (fp->cltbl) return ofs == CREATE_LINKMAP ? build_link_map(fp) : seek_mapped(fp, ofs);
    const bool grow = ofs > fp->obj.objsize && (fp->flag & FA_WRITE);
    if (grow && (res = fat_object_check(&fp->obj, Access::WRITE)) != FR_OK) return res;
    const FSIZE_t size = fp->obj.objsize;
    if ((res = seek_chain(fp, ofs < size ? ofs : size)) != FR_OK) return stop(fp, res);
    if (!grow) return FR_OK;
    UINT done;
    return file_write(fp, nullptr, ofs - size, &done);
}

FRESULT f_truncate(FIL *fp) {
    FRESULT res = fat_object_check(fp ? &fp->obj : nullptr, Access::WRITE);
    if (res != FR_OK) return res;
    if (fp->err) return FRESULT(fp->err);
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    FATFS *fs = fp->obj.fs;
    if (fp->fptr >= fp->obj.objsize) return FR_OK;
    if (fp->fptr == 0) {
        if (fp->obj.sclust) res = fat_chain_free(fs, fp->obj.sclust, 0);
        fp->obj.sclust = 0;
        fp->clust = 0;
    } else {
        DWORD next;
        res = fat_chain_next(fs, fp->clust, &next);
        if (res == FR_OK && next != FAT_EOC) res = fat_chain_free(fs, next, fp->clust);
    }
    fp->obj.objsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
    fp->cltbl = nullptr;
    return res == FR_OK ? FR_OK : stop(fp, res);
}

FRESULT f_sync(FIL *fp) {
    FRESULT res = fat_object_check(fp ? &fp->obj : nullptr, Access::READ);
    if (res != FR_OK || !(fp->flag & FA_MODIFIED)) return res;
    if ((res = fat_object_check(&fp->obj, Access::WRITE)) != FR_OK) return res;
    FATFS *fs = fp->obj.fs;
    if ((res = fat_win_load(fs, fp->dir_sect)) != FR_OK) return res;
    FatDirEntry e = fat_dirent_load(fs->win + fp->dir_ofs);
    e.attr |= AM_ARC;
    fat_dirent_set_cluster(e, fp->obj.sclust);
    e.size = fp->obj.objsize;
    stamp(e, false);
    fat_dirent_store(fs->win + fp->dir_ofs, e);
    fs->wflag = 1;
    res = fat_volume_sync(fs);
    if (res == FR_OK) fp->flag &= BYTE(~FA_MODIFIED);
    return res;
}

FRESULT f_close(FIL *fp) {
    FRESULT res = fat_object_check(fp ? &fp->obj : nullptr, Access::READ);
    if (res == FR_INVALID_OBJECT) return res;
    if (res == FR_OK) res = f_sync(fp);
    if (fp->flag & FA_WRITE) release_lock(fp->obj.fs, fp->dir_sect, fp->dir_ofs);
    fp->obj.fs = nullptr;
    return res;
}
