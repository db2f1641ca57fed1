// lib/fatfs/dirops.cpp: the path calls on directories and names: opendir,
// readdir, closedir, stat, mkdir, unlink, rename, utime, chdir, getcwd.
// Invariants: the volume is changed only after every check passed; a new
// directory's cluster is zeroed and holds "." and ".." before its entry
// exists; a directory moves only to a parent outside itself, and its ".."
// follows it; every change ends with fat_volume_sync.
#include "lib/fatfs/fat_internal.h"

namespace {

// A chain of ".." entries longer than this is a cycle.
constexpr UINT MAX_DEPTH = 2048;

// Copies the entry out of the sector window, so the caller's copy stays good when a later call
// loads another sector there.
FRESULT entry_of(FF_DIR *dj, FatDirEntry *e) {
    BYTE *ent;
    const FRESULT res = fat_dir_entry(dj, &ent);
    if (res == FR_OK) *e = fat_dirent_load(ent);
    return res;
}

// Overwrites all 32 bytes, so `e` must be a complete entry, normally one loaded first. Setting
// wflag marks the window as changed; the bytes reach the disk when it is flushed.
FRESULT store_entry(FF_DIR *dj, const FatDirEntry &e) {
    BYTE *ent;
    const FRESULT res = fat_dir_entry(dj, &ent);
    if (res != FR_OK) return res;
    fat_dirent_store(ent, e);
    dj->obj.fs->wflag = 1;
    return FR_OK;
}

// get_fattime packs the date in the high 16 bits and the time in the low 16. For 5 March 2024 the
// date half is 44 << 9 | 3 << 5 | 5 = 0x5865.
void stamp_all(FatDirEntry &e) {
    const DWORD now = get_fattime();
    e.crt_time = e.wrt_time = WORD(now);
    e.crt_date = e.wrt_date = e.acc_date = WORD(now >> 16);
    e.crt_tenth = 0;
}

// Resolves `path` to the directory it names (the entry's subdirectory or,
// for "", "/", "." and "..", the directory itself) and puts dj at its start.
FRESULT open_directory(FATFS *fs, FF_DIR *dj, const TCHAR *path) {
    dj->obj.fs = fs;
    FRESULT res = fat_follow_path(dj, path);
    // Here dj stands on an entry in the parent, so its start cluster must be replaced by the one
    // the entry points to. With NS_NONAME there is no entry and sclust is already right.
    if (res == FR_OK && !(dj->fn[NS_BYTE] & NS_NONAME)) {
        BYTE *ent;
        DWORD c;
        if ((res = fat_dir_entry(dj, &ent)) == FR_OK && (res = fat_dir_subdir(fs, ent, &c)) == FR_OK)
            dj->obj.sclust = c;
    }
    if (res == FR_OK) res = fat_dir_seek(dj, 0);
    // A missing last component counts as a missing path, because the callers need the directory
    // itself.
    return res == FR_NO_FILE ? FR_NO_PATH : res;
}

// Refuses to move directory `moved` into `dir` or below it.
FRESULT check_outside(FATFS *fs, DWORD dir, DWORD moved) {
    // Climbs by ".." until the root, which is cluster 0. Moving cluster 5 into its own child 9
    // visits 9, then 5, and is refused; otherwise the moved tree would be cut off from the root.
    for (UINT depth = 0; dir != 0; depth++) {
        if (dir == moved) return FR_INVALID_NAME;
        if (depth >= MAX_DEPTH) return FR_INT_ERR;
        const FRESULT res = fat_dir_parent(fs, dir, &dir);
        if (res != FR_OK) return res;
    }
    return FR_OK;
}

// Empty: nothing but "." and ".." (and unused entries) in the directory.
FRESULT check_empty(FATFS *fs, DWORD c) {
    FF_DIR sub;
    sub.obj.fs = fs;
    sub.obj.sclust = c;
    FRESULT res = fat_dir_seek(&sub, 0);
    if (res == FR_OK) res = fat_dir_read(&sub, DirScan::FILES);
    // Reaching the end without a hit is the success case; finding any entry means the directory is
    // in use.
    return res == FR_NO_FILE ? FR_OK : res == FR_OK ? FR_DENIED : res;
}

} // namespace

FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const TCHAR *path) {
    if (!dp) return FR_INVALID_OBJECT;
    dp->obj.fs = nullptr;
    FRESULT res = fat_mount_check(fs, Access::READ);
    if (res == FR_OK) res = open_directory(fs, dp, path);
    if (res != FR_OK) {
        dp->obj.fs = nullptr;
        return res;
    }
    dp->obj.id = fs->id;
    dp->obj.attr = AM_DIR;
    dp->obj.objsize = 0;
    return FR_OK;
}

FRESULT f_closedir(FF_DIR *dp) {
    const FRESULT res = fat_object_check(dp ? &dp->obj : nullptr, Access::READ);
    // Other errors, such as a device that no longer responds, do not stop the close: it has
    // nothing to write and only detaches the handle.
    if (res == FR_INVALID_OBJECT) return res;
    dp->obj.fs = nullptr;
    return FR_OK;
}

FRESULT f_readdir(FF_DIR *dp, FILINFO *fno) {
    FRESULT res = fat_object_check(dp ? &dp->obj : nullptr, Access::READ);
    if (res != FR_OK) return res;
    // A null fno rewinds the listing to its first entry.
    if (!fno) return fat_dir_seek(dp, 0);
    res = fat_dir_read(dp, DirScan::FILES);
    // The end is reported as FR_OK with an empty name, so callers must test fname[0] to stop their
    // loop.
    if (res == FR_NO_FILE) {
        fno->fname[0] = fno->altname[0] = 0;
        return FR_OK;
    }
    if (res == FR_OK) res = fat_dir_info(dp, fno);
    // fat_dir_read starts at the current entry, so without this step the next call would return
    // the same one again. It comes after fat_dir_info, which still needs that entry. Running out
    // here is no error, as this call has a result to deliver.
    if (res == FR_OK && (res = fat_dir_next(dp, DirGrow::NO)) == FR_NO_FILE) {
        dp->sect = 0; // the listing has ended
        res = FR_OK;
    }
    return res;
}

FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno) {
    FRESULT res = fat_mount_check(fs, Access::READ);
    if (res != FR_OK) return res;
    FF_DIR dj;
    dj.obj.fs = fs;
    res = fat_follow_path(&dj, path);
    if (res == FR_OK && (dj.fn[NS_BYTE] & NS_NONAME)) return FR_INVALID_NAME;
    // With a null fno the call only tests whether the path exists. The name is reloaded because
    // lfnbuf holds it as the caller spelled it, perhaps in another case.
    if (res == FR_OK && fno) {
        fat_dir_reload_name(&dj);
        res = fat_dir_info(&dj, fno);
    }
    return res;
}

FRESULT f_mkdir(FATFS *fs, const TCHAR *path) {
    FRESULT res = fat_mount_check(fs, Access::WRITE);
    if (res != FR_OK) return res;
    FF_DIR dj;
    dj.obj.fs = fs;
    res = fat_follow_path(&dj, path);
    if (res == FR_OK) return FR_EXIST;
    // Only FR_NO_FILE will do: the parent exists, the name is free, and dj is set to the parent.
    if (res != FR_NO_FILE) return res;
    DWORD c;
    if ((res = fat_chain_extend(fs, 0, &c)) != FR_OK) return res;
    if (c == 0) return FR_DENIED;
    FatDirEntry e{};
    stamp_all(e);
    e.attr = AM_DIR;
    if ((res = fat_dir_clear(fs, c)) == FR_OK) { // "." and ".." open the new cluster, now in the window
        memset(e.name, ' ', 11);
        e.name[0] = '.';
        fat_dirent_set_cluster(e, c);
        fat_dirent_store(fs->win, e);
        e.name[1] = '.';
        // The parent's cluster goes into "..", and is 0 when the parent is the root. Both entries
        // must be in the window, and wflag set, before fat_dir_register moves the window
        // elsewhere.
        fat_dirent_set_cluster(e, dj.obj.sclust);
        fat_dirent_store(fs->win + DIR_ENTRY, e);
        fs->wflag = 1;
        res = fat_dir_register(&dj);
    }
    FatDirEntry d;
    if (res == FR_OK && (res = entry_of(&dj, &d)) == FR_OK) {
        // Registering chose the final short name, perhaps with a numeric tail, so it is read back.
        // `e` still carries the name and cluster of ".."; both are replaced, while its times and
        // AM_DIR are kept.
        memcpy(e.name, d.name, 11);
        e.ntres = d.ntres;
        fat_dirent_set_cluster(e, c);
        res = store_entry(&dj, e);
    }
    // The cluster was allocated before any entry named it, so a failure must give it back or the
    // space would stay used without an owner.
    if (res != FR_OK) {
        fat_chain_free(fs, c, 0);
        return res;
    }
    return fat_volume_sync(fs);
}

FRESULT f_unlink(FATFS *fs, const TCHAR *path) {
    FRESULT res = fat_mount_check(fs, Access::WRITE);
    if (res != FR_OK) return res;
    FF_DIR dj;
    dj.obj.fs = fs;
    FatDirEntry e;
    if ((res = fat_follow_path(&dj, path)) != FR_OK) return res;
    if (dj.fn[NS_BYTE] & NS_NONAME) return FR_INVALID_NAME;
    if ((res = entry_of(&dj, &e)) != FR_OK) return res;
    if (e.attr & AM_RDO) return FR_DENIED;
    // A lock is identified by the entry's sector and its offset there: dptr 544 with 512-byte
    // sectors gives 32, the second entry. Removing an open file would free clusters still in use.
    if (fat_lock_held(fs, dj.sect, dj.dptr % fs->ssize)) return FR_LOCKED;
    // A file without data has cluster 0, which is not valid, so `owns` is false and there is no
    // chain to free.
    const DWORD c = fat_dirent_cluster(fs, e);
    // A damaged entry is removed without freeing clusters it cannot own.
    const bool owns = fat_cluster_valid(fs, c) && !(fs->fs_type == FS_FAT32 && c == fs->dirbase);
    if ((e.attr & AM_DIR) && owns) {
        // Otherwise cdir would go on naming a freed cluster.
        if (c == fs->cdir) return FR_DENIED;
        if ((res = check_empty(fs, c)) != FR_OK) return res;
    }
    // The entry goes first. If a step fails in between, clusters are lost, but no entry points at
    // clusters that may be given to another file.
    if ((res = fat_dir_remove(&dj)) == FR_OK && owns) res = fat_chain_free(fs, c, 0);
    if (res == FR_OK) res = fat_volume_sync(fs);
    return res;
}

FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new) {
    FRESULT res = fat_mount_check(fs, Access::WRITE);
    if (res != FR_OK) return res;
    FF_DIR djo, djn;
    djo.obj.fs = djn.obj.fs = fs;
    if ((res = fat_follow_path(&djo, path_old)) != FR_OK) return res;
    if (djo.fn[NS_BYTE] & NS_NONAME) return FR_INVALID_NAME;
    BYTE old[DIR_ENTRY], *ent;
    if ((res = fat_dir_entry(&djo, &ent)) != FR_OK) return res;
    // `ent` points into the window, which resolving the new path will reload, so the raw entry is
    // saved now.
    memcpy(old, ent, DIR_ENTRY);
    if (fat_lock_held(fs, djo.sect, djo.dptr % fs->ssize)) return FR_LOCKED;
    res = fat_follow_path(&djn, path_new);
    if (res == FR_OK) {
        if (djn.fn[NS_BYTE] & NS_NONAME) return FR_INVALID_NAME;
        // The target may exist only if it is the source itself, meaning the same directory and the
        // same offset.
        if (djn.obj.sclust != djo.obj.sclust || djn.dptr != djo.dptr) return FR_EXIST;
        res = FR_NO_FILE; // the same entry: a change of case
    }
    if (res != FR_NO_FILE) return res;
    const bool is_dir = old[11] & AM_DIR;
    const DWORD c = fat_dirent_cluster(fs, fat_dirent_load(old));
    // Within one directory no loop can arise and ".." stays correct, so both directory steps below
    // are skipped.
    const bool moves = djn.obj.sclust != djo.obj.sclust;
    if (is_dir && moves && fat_cluster_valid(fs, c) && (res = check_outside(fs, djn.obj.sclust, c)) != FR_OK)
        return res;
    // The new entry is written before the old one is removed, so a failure between them leaves two
    // names for the data rather than none.
    if ((res = fat_dir_register(&djn)) != FR_OK || (res = fat_dir_entry(&djn, &ent)) != FR_OK) return res;
    ent[11] = BYTE(old[11] | (is_dir ? 0 : AM_ARC));
    memcpy(ent + 13, old + 13, DIR_ENTRY - 13); // times, cluster and size; the case bits are the new name's
    fs->wflag = 1;
    if (is_dir && moves && fat_cluster_valid(fs, c)) { // ".." names the new parent
        FF_DIR sub;
        sub.obj.fs = fs;
        sub.obj.sclust = c;
        // ".." is the second entry, at offset 32. It is changed only if its name really matches,
        // so a damaged directory is not overwritten with a wrong guess.
        if ((res = fat_dir_seek(&sub, DIR_ENTRY)) == FR_OK && (res = fat_dir_entry(&sub, &ent)) == FR_OK &&
            !memcmp(ent, "..         ", 11)) {
            FatDirEntry dots = fat_dirent_load(ent);
            fat_dirent_set_cluster(dots, djn.obj.sclust);
            fat_dirent_store(ent, dots);
            fs->wflag = 1;
        }
        if (res != FR_OK) return res;
    }
    if ((res = fat_dir_remove(&djo)) != FR_OK) return res;
    return fat_volume_sync(fs);
}

FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno) {
    if (!fno) return FR_INVALID_PARAMETER;
    FRESULT res = fat_mount_check(fs, Access::WRITE);
    if (res != FR_OK) return res;
    FF_DIR dj;
    dj.obj.fs = fs;
    FatDirEntry e;
    if ((res = fat_follow_path(&dj, path)) != FR_OK) return res;
    if (dj.fn[NS_BYTE] & NS_NONAME) return FR_INVALID_NAME;
    if ((res = entry_of(&dj, &e)) != FR_OK) return res;
    // Only the modification stamp changes; the rest of the entry goes back as loaded.
    e.wrt_time = fno->ftime;
    e.wrt_date = fno->fdate;
    if ((res = store_entry(&dj, e)) != FR_OK) return res;
    return fat_volume_sync(fs);
}

FRESULT f_chdir(FATFS *fs, const TCHAR *path) {
    FRESULT res = fat_mount_check(fs, Access::READ);
    if (res != FR_OK) return res;
    FF_DIR dj;
    // cdir is set only on success, so a failed call keeps the current directory.
    if ((res = open_directory(fs, &dj, path)) == FR_OK) fs->cdir = dj.obj.sclust;
    return res;
}

FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len) {
    // The shortest result, "/", needs two bytes with its terminator.
    if (!buff || len < 2) return FR_NOT_ENOUGH_CORE;
    FRESULT res = fat_mount_check(fs, Access::READ);
    if (res != FR_OK) return res;
    UINT i = len - 1; // the path is built backwards, ending at buff[len - 1]
    buff[i] = 0;
    DWORD cl = fs->cdir;
    // Each pass climbs one level and puts that directory's name in front. For /a/bc and len 10,
    // "bc" lands at 7 with its slash at 6, then "a" at 5 with its slash at 4; the final move
    // shifts 6 bytes to the front.
    for (UINT depth = 0; cl != 0; depth++) {
        DWORD parent;
        if (depth >= MAX_DEPTH) return FR_INT_ERR;
        if ((res = fat_dir_parent(fs, cl, &parent)) != FR_OK) return res;
        FF_DIR dj; // the entry in the parent that leads to cl
        dj.obj.fs = fs;
        dj.obj.sclust = parent;
        res = fat_dir_seek(&dj, 0);
        for (;;) {
            FatDirEntry e;
            if (res != FR_OK || (res = fat_dir_read(&dj, DirScan::FILES)) != FR_OK) break;
            if ((res = entry_of(&dj, &e)) != FR_OK) break;
            // A directory does not store its own name, so the parent is searched for the entry
            // with its cluster.
            if ((e.attr & AM_DIR) && fat_dirent_cluster(fs, e) == cl) break;
            res = fat_dir_next(&dj, DirGrow::NO);
        }
        // A parent that does not list its child contradicts the child's "..", so the volume is
        // damaged.
        if (res != FR_OK) return res == FR_NO_FILE ? FR_INT_ERR : res;
        // The unused front of buff serves as scratch space; the cap `i` protects the tail already
        // built. The name may overlap its destination, hence memmove.
        const UINT n = fat_dir_name(&dj, buff, i);
        if (n == NAME_NO_ROOM || n + 1 > i) return FR_NOT_ENOUGH_CORE;
        memmove(buff + i - n, buff, n);
        i -= n;
        buff[--i] = '/';
        cl = parent;
    }
    // No level was climbed, so the current directory is the root.
    if (i == len - 1) buff[--i] = '/';
    memmove(buff, buff + i, len - i);
    return FR_OK;
}
