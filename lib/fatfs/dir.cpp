// lib/fatfs/dir.cpp: directories: moving through their entries, reading
// entries with their long names, looking names up, allocating, writing and
// removing entry sets, and new directory clusters.
// Invariants: a position never passes 2 MiB (65,536 entries) or the end of a
// FAT12/16 root, so every scan ends; a long name counts only when its
// entries run from the flagged last one down to 1 without a gap, all carry
// the checksum of the short entry that follows, and its text is valid
// (otherwise the short name is used); a lookup that went through a short name
// only matches it when the parsed name was not lossy.
#include "lib/fatfs/fat_internal.h"

namespace {

// Name status of the entries of a long name being read.
struct LfnState {
    UINT ord = 0;    // ordinal expected next + 1; 0: none in progress
    UINT units = 0;  // units the set holds (13 per entry)
    BYTE sum = 0;

    // Takes one long-name entry; false when it does not continue a set.
    bool take(const BYTE *ent) {
        const UINT n = ent[0] & 0x3F;
        if (ent[0] & LFN_LAST) {
            // A flagged entry starts a new set even in the middle of another. An ordinal out of
            // range gives 0, which keeps the lfnbuf index in fat_dir_read within LFN_MAX_ENTRIES *
            // 13 units.
            ord = n >= 1 && n <= LFN_MAX_ENTRIES ? n : 0;
            units = ord * LFN_UNITS;
            sum = ent[13];
        } else {
            // After ordinal 3 only an unflagged 2 with the same checksum continues the set.
            // Anything else, or no set in progress, gives 0.
            ord = ord && n == ord - 1 && n >= 1 && ent[13] == sum ? n : 0;
        }
        return ord != 0;
    }
    bool complete_for(const BYTE *sfn_ent) const { return ord == 1 && sum == fat_sfn_sum(sfn_ent); }
};

// Checks the long name read into lfnbuf (terminates it); false when it cannot
// stand as a name here.
bool lfn_is_valid(WCHAR *lfn, UINT units) {
    UINT len = 0;
    while (len < units && lfn[len]) len++;
    // The last test refuses a set with more entries than its text needs: two entries hold 26
    // units, so they must carry 14 to 26; with 13, 13 + 13 <= 26 fails the name.
    if (len == 0 || len > FF_MAX_LFN || len + LFN_UNITS <= units) return false;
    // A name that fills its last entry exactly has no terminator on the disk, so one is put here.
    lfn[len] = 0;
    for (UINT i = 0; i < len; i++) {
        const WCHAR w = lfn[i];
        if (w < 0x20 || w == '/' || w == '\\' || w == 0xFFFF) return false;
        // A high surrogate must be followed at once by a low one, and the pair is then stepped
        // over; a low one met on its own is refused below.
        if (w >= 0xD800 && w <= 0xDBFF) {
            if (i + 1 >= len || lfn[i + 1] < 0xDC00 || lfn[i + 1] > 0xDFFF) return false;
            i++;
        } else if (w >= 0xDC00 && w <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// Compares one long-name entry of ordinal `ord` with that part of name[0..len).
bool lfn_part_matches(const BYTE *ent, const WCHAR *name, UINT len, UINT ord, bool last) {
    const UINT base = (ord - 1) * LFN_UNITS;
    // The flagged entry must be the one in which the name ends: for ordinal 2, base is 13 and len
    // must be 14 to 26. This refuses sets longer or shorter than the name.
    if (last && (len <= base || len > base + LFN_UNITS)) return false;
    for (UINT k = 0; k < LFN_UNITS; k++) {
        const UINT i = base + k;
        const WCHAR w = fat_lfn_unit(ent, k);
        // Units before the end compare without regard to case, the unit at the end must be the
        // terminator, and the padding after it is ignored.
        if (i < len ? fat_wtoupper(w) != fat_wtoupper(name[i]) : i == len && w != 0) return false;
    }
    return true;
}

} // namespace

// Walks the cluster chain from the directory's start to byte offset `ofs`. When the walk fails,
// dptr has already changed but clust and sect have not, so the position must not be used after an
// error.
FRESULT fat_dir_seek(FF_DIR *dp, DWORD ofs) {
    FATFS *fs = dp->obj.fs;
    if (ofs >= MAX_DIR_BYTES || ofs % DIR_ENTRY) return FR_INT_ERR;
    DWORD c = dp->obj.sclust;
    // A start cluster of 0 means the root. On FAT32 that is a chain starting at dirbase; on
    // FAT12/16 c stays 0 and dirbase is a sector number.
    if (c == 0 && fs->fs_type == FS_FAT32) c = fs->dirbase;
    dp->dptr = ofs;
    if (c == 0) { // FAT12/16 root: a fixed run of sectors
        if (ofs / DIR_ENTRY >= fs->n_rootdir) return FR_INT_ERR;
        dp->clust = 0;
        dp->sect = fs->dirbase + ofs / fs->ssize;
        return FR_OK;
    }
    if (!fat_cluster_valid(fs, c)) return FR_INT_ERR;
    const DWORD csz = fat_cluster_bytes(fs);
    // With 4096-byte clusters and 512-byte sectors, offset 9024 follows two links, leaves 832 and
    // lands in sector 1 of the third cluster.
    for (; ofs >= csz; ofs -= csz) {
        DWORD next;
        const FRESULT res = fat_chain_next(fs, c, &next);
        if (res != FR_OK) return res;
        if (next == FAT_EOC) return FR_INT_ERR;
        c = next;
    }
    dp->clust = c;
    dp->sect = fat_cluster_sector(fs, c) + ofs / fs->ssize;
    return FR_OK;
}

// Steps to the following entry. dptr, clust and sect change only once nothing more can fail, so
// after an error or at the end dp still stands on the old entry.
FRESULT fat_dir_next(FF_DIR *dp, DirGrow grow) {
    FATFS *fs = dp->obj.fs;
    const DWORD ofs = dp->dptr + DIR_ENTRY;
    const FRESULT at_end = grow == DirGrow::YES ? FR_DENIED : FR_NO_FILE;
    if (ofs >= MAX_DIR_BYTES) return at_end;
    if (ofs % fs->ssize == 0) {
        if (dp->clust == 0) {
            if (ofs / DIR_ENTRY >= fs->n_rootdir) return at_end;
            dp->sect++;
        } else if (ofs / fs->ssize % fs->csize == 0) {
            // Reached at a cluster boundary: with 512-byte sectors and 8 per cluster, offset 4096
            // gives 8 % 8 = 0, while 3584 only moves to the next sector.
            DWORD next;
            FRESULT res = fat_chain_next(fs, dp->clust, &next);
            if (res != FR_OK) return res;
            if (next == FAT_EOC) {
                if (grow == DirGrow::NO) return FR_NO_FILE;
                if ((res = fat_chain_extend(fs, dp->clust, &next)) != FR_OK) return res;
                if (next == 0) return FR_DENIED;
                // A new cluster must be zeroed before it is used, or its old contents would be
                // read as entries instead of ending the scan.
                if ((res = fat_dir_clear(fs, next)) != FR_OK) return res;
            }
            dp->clust = next;
            dp->sect = fat_cluster_sector(fs, next);
        } else {
            dp->sect++;
        }
    }
    dp->dptr = ofs;
    return FR_OK;
}

// The pointer leads into the volume's one sector window: it holds only until another sector is
// loaded, and a change made through it needs wflag set. It is set even when the load fails, so
// check the result first.
FRESULT fat_dir_entry(FF_DIR *dp, BYTE **ent) {
    FATFS *fs = dp->obj.fs;
    const FRESULT res = fat_win_load(fs, dp->sect);
    *ent = fs->win + dp->dptr % fs->ssize;
    return res;
}

FRESULT fat_dir_clear(FATFS *fs, DWORD c) {
    // The window serves as the zero buffer below, so a change waiting in it must reach the disk
    // first.
    FRESULT res = fat_win_flush(fs);
    if (res != FR_OK) return res;
    const LBA_t first = fat_cluster_sector(fs, c);
    memset(fs->win, 0, fs->ssize);
    // While the zeros are being written the window stands for no sector, so a failed write cannot
    // leave them posing as the old sector's contents.
    fs->winsect = NO_SECTOR;
    for (UINT i = fs->csize; i-- > 0;) { // last to first, so that the window ends on the first
        if ((res = fat_disk_write(fs, fs->win, first + i, 1)) != FR_OK) return res;
    }
    fs->winsect = first;
    return FR_OK;
}

// Stops on the first wanted entry at or after the current position and does not step past it, so a
// caller must call fat_dir_next before reading on. When blk_ofs is set on return, lfnbuf holds the
// long name. At the end sect becomes 0, and further reads answer FR_NO_FILE at once.
FRESULT fat_dir_read(FF_DIR *dp, DirScan what) {
    FATFS *fs = dp->obj.fs;
    if (dp->sect == 0) return FR_NO_FILE;
    LfnState lfn;
    dp->blk_ofs = NO_OFFSET;
    for (;;) {
        BYTE *ent;
        FRESULT res = fat_dir_entry(dp, &ent);
        if (res != FR_OK) return res;
        const BYTE first = ent[0], attr = ent[11];
        if (first == ENT_FREE) {
            dp->sect = 0;
            return FR_NO_FILE;
        }
        if (first == ENT_DELETED) {
            lfn.ord = 0;
        } else if (fat_attr_is_lfn(attr)) {
            if (lfn.take(ent)) {
                if (ent[0] & LFN_LAST) dp->blk_ofs = dp->dptr;
                // Entries come with the highest ordinal first, so each is stored by its ordinal:
                // number 2 fills units 13 to 25.
                for (UINT k = 0; k < LFN_UNITS; k++) fs->lfnbuf[(lfn.ord - 1) * LFN_UNITS + k] = fat_lfn_unit(ent, k);
            }
        } else if (what == DirScan::LABEL ? fat_attr_is_label(attr) : !(attr & AM_VOL) && first != '.') {
            if (what == DirScan::LABEL || !lfn.complete_for(ent) || !lfn_is_valid(fs->lfnbuf, lfn.units))
                dp->blk_ofs = NO_OFFSET;
            return FR_OK;
        } else {
            lfn.ord = 0;
        }
        if (lfn.ord == 0) dp->blk_ofs = NO_OFFSET;
        res = fat_dir_next(dp, DirGrow::NO);
        if (res == FR_NO_FILE) dp->sect = 0;
        if (res != FR_OK) return res;
    }
}

// On success dp stands on the short entry and blk_ofs on the start of its long name, as
// fat_dir_remove needs. Long names are compared entry by entry in the window, so the wanted name
// in lfnbuf stays intact for fat_dir_register.
FRESULT fat_dir_find(FF_DIR *dp) {
    FATFS *fs = dp->obj.fs;
    FRESULT res = fat_dir_seek(dp, 0);
    if (res != FR_OK) return res;
    const BYTE ns = dp->fn[NS_BYTE];
    const bool by_lfn = !(ns & (NS_SFN_ONLY | NS_DOT));
    const UINT len = fat_wlen(fs->lfnbuf);
    LfnState lfn;
    bool match = false;
    dp->blk_ofs = NO_OFFSET;
    for (;;) {
        BYTE *ent;
        if ((res = fat_dir_entry(dp, &ent)) != FR_OK) return res;
        const BYTE first = ent[0], attr = ent[11];
        if (first == ENT_FREE) return FR_NO_FILE;
        if (first == ENT_DELETED) {
            lfn.ord = 0;
        } else if (fat_attr_is_lfn(attr)) {
            const bool last = ent[0] & LFN_LAST;
            if (lfn.take(ent)) {
                if (last) dp->blk_ofs = dp->dptr, match = true;
                match = match && by_lfn && lfn_part_matches(ent, fs->lfnbuf, len, lfn.ord, last);
            }
        } else if (!(attr & AM_VOL)) {
            const bool has_lfn = lfn.complete_for(ent);
            if (!has_lfn) dp->blk_ofs = NO_OFFSET;
            // Either name is enough: an entry whose short name matches is found even when its long
            // name differs.
            if ((has_lfn && match) || (!(ns & NS_LOSSY) && !memcmp(ent, dp->fn, 11))) return FR_OK;
            lfn.ord = 0;
        } else {
            lfn.ord = 0;
        }
        if (lfn.ord == 0) dp->blk_ofs = NO_OFFSET;
        if ((res = fat_dir_next(dp, DirGrow::NO)) != FR_OK) return res;
    }
}

// Finds n free entries in a row, growing the directory if needed, and leaves dp on the last of
// them. For n = 3, the entries free, used, deleted, free, free count 1, 0, 1, 2, 3.
FRESULT fat_dir_alloc(FF_DIR *dp, UINT n) {
    FRESULT res = fat_dir_seek(dp, 0);
    UINT run = 0;
    while (res == FR_OK) {
        BYTE *ent;
        if ((res = fat_dir_entry(dp, &ent)) != FR_OK) break;
        run = ent[0] == ENT_FREE || ent[0] == ENT_DELETED ? run + 1 : 0;
        if (run == n) return FR_OK;
        res = fat_dir_next(dp, DirGrow::YES);
    }
    return res;
}

// Writes the entry set for the name in dp->fn and lfnbuf and leaves dp on the short entry, with
// attributes, cluster and size still zero. The long name is not looked up here, so the caller must
// already know that it is absent.
FRESULT fat_dir_register(FF_DIR *dp) {
    FATFS *fs = dp->obj.fs;
    const BYTE ns = dp->fn[NS_BYTE];
    if (ns & (NS_DOT | NS_NONAME)) return FR_INVALID_NAME;
    FRESULT res;
    if (ns & NS_LOSSY) { // the first numeric tail not taken in this directory
        BYTE base[11];
        memcpy(base, dp->fn, 11);
        for (UINT seq = 1;; seq++) {
            if (seq > 99) return FR_DENIED;
            fat_sfn_with_tail(dp->fn, base, fs->lfnbuf, seq);
            // With these flags fat_dir_find compares only the 11 short-name bytes; with NS_LOSSY
            // still set it would never match them.
            dp->fn[NS_BYTE] = NS_SFN_ONLY;
            res = fat_dir_find(dp);
            if (res == FR_NO_FILE) break;
            if (res != FR_OK) return res;
        }
        dp->fn[NS_BYTE] = ns;
    }
    const UINT len = fat_wlen(fs->lfnbuf);
    // Rounded up: 13 units take one entry, 14 take two.
    const UINT nlfn = ns & (NS_LOSSY | NS_NEEDS_LFN) ? (len + LFN_UNITS - 1) / LFN_UNITS : 0;
    if ((res = fat_dir_alloc(dp, nlfn + 1)) != FR_OK) return res;
    BYTE *ent;
    if (nlfn) {
        // fat_dir_alloc stopped on the run's last entry. With nlfn = 2 and that entry at 160, the
        // long name goes to 96 and 128 and the short entry to 160.
        if ((res = fat_dir_seek(dp, dp->dptr - nlfn * DIR_ENTRY)) != FR_OK) return res;
        const BYTE sum = fat_sfn_sum(dp->fn);
        for (UINT ord = nlfn; ord > 0; ord--) {
            if ((res = fat_dir_entry(dp, &ent)) != FR_OK) return res;
            fat_lfn_pack(ent, fs->lfnbuf, len, ord, sum);
            // Must be set before fat_dir_next, which may load another sector into the window and
            // would lose the change.
            fs->wflag = 1;
            if ((res = fat_dir_next(dp, DirGrow::NO)) != FR_OK) return res;
        }
    }
    if ((res = fat_dir_entry(dp, &ent)) != FR_OK) return res;
    memset(ent, 0, DIR_ENTRY);
    memcpy(ent, dp->fn, 11);
    ent[12] = ns & (NT_LOWER_BASE | NT_LOWER_EXT);
    fs->wflag = 1;
    dp->blk_ofs = nlfn ? dp->dptr - nlfn * DIR_ENTRY : NO_OFFSET;
    return FR_OK;
}

FRESULT fat_dir_remove(FF_DIR *dp) {
    const DWORD last = dp->dptr;
    DWORD first = dp->blk_ofs;
    // A distance greater than the longest set cannot belong to this entry; then only the short
    // entry is deleted, not its neighbours.
    if (first == NO_OFFSET || first > last || last - first > LFN_MAX_ENTRIES * DIR_ENTRY) first = last;
    FRESULT res = fat_dir_seek(dp, first);
    while (res == FR_OK) {
        BYTE *ent;
        if ((res = fat_dir_entry(dp, &ent)) != FR_OK) break;
        ent[0] = ENT_DELETED;
        dp->obj.fs->wflag = 1;
        if (dp->dptr >= last) break;
        res = fat_dir_next(dp, DirGrow::NO);
    }
    return res;
}

// Reads the second entry of `dir`, which must be "..", so calling it for a root is an error. A
// parent that is the root is given as 0, also when a FAT32 entry names the root's cluster.
FRESULT fat_dir_parent(FATFS *fs, DWORD dir, DWORD *parent) {
    FF_DIR d;
    d.obj.fs = fs;
    d.obj.sclust = dir;
    BYTE *ent;
    FRESULT res = fat_dir_seek(&d, DIR_ENTRY);
    if (res == FR_OK) res = fat_dir_entry(&d, &ent);
    if (res != FR_OK) return res;
    if (memcmp(ent, "..         ", 11) || !(ent[11] & AM_DIR)) return FR_INT_ERR;
    DWORD c = fat_dirent_cluster(fs, fat_dirent_load(ent));
    if (fs->fs_type == FS_FAT32 && c == fs->dirbase) c = 0;
    if (c && !fat_cluster_valid(fs, c)) return FR_INT_ERR;
    *parent = c;
    return FR_OK;
}

FRESULT fat_dir_subdir(const FATFS *fs, const BYTE *ent, DWORD *c) {
    const FatDirEntry e = fat_dirent_load(ent);
    if (!(e.attr & AM_DIR)) return FR_NO_PATH;
    *c = fat_dirent_cluster(fs, e);
    // A directory without a cluster, or one that claims the FAT32 root, is damage.
    if (!fat_cluster_valid(fs, *c) || (fs->fs_type == FS_FAT32 && *c == fs->dirbase)) return FR_INT_ERR;
    return FR_OK;
}

// Other lookups on the volume overwrite lfnbuf, so the long name is read again from blk_ofs. It
// counts only if the scan ends on the same short entry with the same start.
void fat_dir_reload_name(FF_DIR *dp) {
    const DWORD at = dp->dptr, from = dp->blk_ofs;
    if (from == NO_OFFSET) return;
    if (fat_dir_seek(dp, from) == FR_OK && fat_dir_read(dp, DirScan::FILES) == FR_OK && dp->dptr == at &&
        dp->blk_ofs == from)
        return;
    fat_dir_seek(dp, at); // fall back on the short name
    dp->blk_ofs = NO_OFFSET;
}

// Returns the length without the terminator, or NAME_NO_ROOM. When blk_ofs is set, lfnbuf must
// still hold this entry's name.
UINT fat_dir_name(FF_DIR *dp, char *out, UINT cap) {
    FATFS *fs = dp->obj.fs;
    UINT len;
    if (dp->blk_ofs != NO_OFFSET)
        return fat_utf16_to_utf8(fs->lfnbuf, fat_wlen(fs->lfnbuf), out, cap, &len) ? len : NAME_NO_ROOM;
    BYTE *ent;
    if (fat_dir_entry(dp, &ent) != FR_OK) return NAME_NO_ROOM;
    char tmp[FF_SFN_BUF + 1];
    len = fat_sfn_to_utf8(ent, ent[12], tmp, sizeof tmp);
    if (len + 1 > cap) return NAME_NO_ROOM;
    memcpy(out, tmp, len + 1);
    return len;
}

FRESULT fat_dir_info(FF_DIR *dp, FILINFO *fno) {
    BYTE *ent;
    const FRESULT res = fat_dir_entry(dp, &ent);
    if (res != FR_OK) return res;
    const FatDirEntry e = fat_dirent_load(ent);
    fat_sfn_to_utf8(e.name, 0, fno->altname, sizeof fno->altname);
    // A name that cannot be given leaves fname empty instead of failing the call; the other fields
    // are still filled in.
    if (fat_dir_name(dp, fno->fname, sizeof fno->fname) == NAME_NO_ROOM) fno->fname[0] = 0;
    fno->fattrib = e.attr & AM_MASK;
    fno->fsize = e.attr & AM_DIR ? 0 : e.size;
    fno->fdate = e.wrt_date;
    fno->ftime = e.wrt_time;
    return FR_OK;
}
