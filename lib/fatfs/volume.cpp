// lib/fatfs/volume.cpp: finding and mounting a FAT volume (the boot sector's
// parameters, the partition table, FSInfo), the status checks every call
// starts with, and f_mount, f_umount, f_getfree.
// Invariants: a volume is mounted only when every boot-sector field that the
// engine uses passed validation: the FAT, root directory and data area lie
// inside the volume, the volume inside the device, the FAT holds an entry for
// every cluster. FSInfo is a hint: its values are taken only when in range,
// and the free count is recounted before f_getfree reports it.
#include "lib/fatfs/fat_internal.h"

namespace {

// The geometry a valid boot sector describes.
struct Layout {
    BYTE type;
    BYTE n_fats;   // copies written
    WORD csize;
    WORD n_rootdir;
    DWORD fsize;
    DWORD nclst;
    LBA_t volsize, fatbase, dirbase, database, fsi_sect, bkboot_sect;
};

bool is_power_of_two(DWORD v) { return v && !(v & (v - 1)); }

// Checks the boot sector `b` of a volume starting at `bsect` with at most
// `limit` sectors and derives its layout. All sums are 64-bit so that no
// field value can wrap them.
bool parse_boot_sector(const BYTE *b, UINT ss, LBA_t bsect, uint64_t limit, Layout *v) {
    if (ld16(b + BS_SIGNATURE) != 0xAA55 || (b[0] != 0xEB && b[0] != 0xE9)) return false;
    const UINT spc = b[BPB_SEC_PER_CLUS], rsvd = ld16(b + BPB_RSVD_SEC_CNT), nfats = b[BPB_NUM_FATS];
    const UINT nroot = ld16(b + BPB_ROOT_ENT_CNT), media = b[BPB_MEDIA];
    const bool fat32 = ld16(b + BPB_FAT_SZ16) == 0;
    const uint64_t fatsz = fat32 ? ld32(b + BPB_FAT_SZ32) : ld16(b + BPB_FAT_SZ16);
    const uint64_t tot = ld16(b + BPB_TOT_SEC16) ? ld16(b + BPB_TOT_SEC16) : ld32(b + BPB_TOT_SEC32);
    if (ld16(b + BPB_BYTS_PER_SEC) != ss || !is_power_of_two(spc) || rsvd == 0) return false;
    if (nfats < 1 || nfats > 2 || fatsz == 0 || (media != 0xF0 && media < 0xF8)) return false;
    if (fat32 ? (nroot != 0 || ld16(b + BPB_FS_VER) != 0) : (nroot == 0 || nroot % (ss / DIR_ENTRY))) return false;
    const uint64_t rootsecs = uint64_t(nroot) * DIR_ENTRY / ss;
    const uint64_t meta = rsvd + nfats * fatsz + rootsecs;
    if (tot > limit || meta >= tot) return false;
    const uint64_t nclst = (tot - meta) / spc;
    if (nclst == 0 || nclst > MAX_FAT32) return false;
    // FAT32 is told by its layout; FAT12 and FAT16 by the number of clusters.
    v->type = fat32 ? FS_FAT32 : nclst <= MAX_FAT12 ? FS_FAT12 : nclst <= MAX_FAT16 ? FS_FAT16 : 0;
    if (v->type == 0) return false;
    const uint64_t need = v->type == FS_FAT12 ? ((nclst + 2) * 3 + 1) / 2
                                               : (nclst + 2) * (v->type == FS_FAT16 ? 2 : 4);
    if (fatsz * ss < need) return false;
    v->csize = WORD(spc);
    v->n_rootdir = WORD(nroot);
    v->fsize = DWORD(fatsz);
    v->nclst = DWORD(nclst);
    v->volsize = LBA_t(tot);
    v->fatbase = bsect + rsvd;
    v->n_fats = BYTE(nfats);
    v->database = LBA_t(bsect + meta);
    v->fsi_sect = v->bkboot_sect = 0;
    if (!fat32) {
        v->dirbase = LBA_t(bsect + rsvd + nfats * fatsz);
        return true;
    }
    v->dirbase = ld32(b + BPB_ROOT_CLUS);
    if (v->dirbase < 2 || v->dirbase >= nclst + 2) return false;
    const UINT ext = ld16(b + BPB_EXT_FLAGS);
    if (ext & 0x80) { // mirroring off: only the active FAT is used
        if ((ext & 0x0F) >= nfats) return false;
        v->fatbase += (ext & 0x0F) * v->fsize;
        v->n_fats = 1;
    }
    const UINT fsi = ld16(b + BPB_FS_INFO), bk = ld16(b + BPB_BK_BOOT_SEC);
    if (fsi >= 1 && fsi < rsvd) v->fsi_sect = bsect + fsi;
    if (bk >= 1 && bk < rsvd && bk != fsi) v->bkboot_sect = bsect + bk;
    return true;
}

bool is_extended_or_foreign(BYTE type) {
    return type == 0 || type == 0x05 || type == 0x0F || type == 0x85 || type == 0xEE;
}

// Finds the boot sector: sector 0 itself (part 0), or a partition of the
// table in sector 0 (the first one holding a FAT volume, or the one asked for).
FRESULT find_volume(FATFS *fs, uint64_t disk, Layout *v, LBA_t *bsect) {
    FRESULT res = fat_win_load(fs, 0);
    if (res != FR_OK) return res;
    *bsect = 0;
    if (fs->part == 0 && parse_boot_sector(fs->win, fs->ssize, 0, disk, v)) return FR_OK;
    if (ld16(fs->win + BS_SIGNATURE) != 0xAA55) return FR_NO_FILESYSTEM;
    BYTE table[4 * PTE_SIZE];
    memcpy(table, fs->win + MBR_TABLE, sizeof table);
    const UINT first = fs->part ? fs->part - 1 : 0, last = fs->part ? fs->part : 4;
    for (UINT i = first; i < last; i++) {
        const BYTE *e = table + i * PTE_SIZE;
        const LBA_t start = ld32(e + PTE_LBA), count = ld32(e + PTE_SECTORS);
        if (is_extended_or_foreign(e[PTE_TYPE]) || start == 0 || count == 0 || start >= disk ||
            count > disk - start)
            continue;
        res = fat_win_load(fs, start);
        if (res != FR_OK) return res;
        if (parse_boot_sector(fs->win, fs->ssize, start, count, v)) {
            *bsect = start;
            return FR_OK;
        }
    }
    return FR_NO_FILESYSTEM;
}

// FSInfo: a free count and a last-allocated cluster, each used when in range.
void load_fsinfo(FATFS *fs) {
    if (!fs->fsi_sect || fat_win_load(fs, fs->fsi_sect) != FR_OK || ld32(fs->win + FSI_LEAD_SIG) != FSI_LEAD ||
        ld32(fs->win + FSI_STRUC_SIG) != FSI_STRUC || ld32(fs->win + FSI_TRAIL_SIG) != FSI_TRAIL) {
        fs->fsi_sect = 0; // not a sector this engine may rewrite
        return;
    }
    const DWORD nfree = ld32(fs->win + FSI_FREE_COUNT), next = ld32(fs->win + FSI_NXT_FREE);
    if (nfree <= fs->n_fatent - 2) fs->free_clst = nfree;
    if (fat_cluster_valid(fs, next)) fs->last_clst = next;
}

FRESULT mount_volume(FATFS *fs) {
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    WORD ss = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_SIZE, &ss) != RES_OK) return FR_DISK_ERR;
    if (ss < FF_MIN_SS || ss > FF_MAX_SS || !is_power_of_two(ss)) return FR_DISK_ERR;
    fs->ssize = ss;
    LBA_t count = 0;
    const uint64_t disk = disk_ioctl(fs->drv, GET_SECTOR_COUNT, &count) == RES_OK ? count : 0xFFFFFFFFu;
    if (disk == 0) return FR_NO_FILESYSTEM;
    fs->volbase = 0;
    fs->volsize = LBA_t(disk);
    Layout v;
    LBA_t bsect;
    const FRESULT res = find_volume(fs, disk, &v, &bsect);
    if (res != FR_OK) return res;
    fs->volbase = bsect;
    fs->volsize = v.volsize;
    fs->n_fats = v.n_fats;
    fs->csize = v.csize;
    fs->n_rootdir = v.n_rootdir;
    fs->fsize = v.fsize;
    fs->n_fatent = v.nclst + 2;
    fs->fatbase = v.fatbase;
    fs->dirbase = v.dirbase;
    fs->database = v.database;
    fs->fsi_sect = v.fsi_sect;
    fs->bkboot_sect = v.bkboot_sect;
    fs->last_clst = 0;
    fs->free_clst = FREE_UNKNOWN;
    fs->free_exact = 0;
    fs->fsi_flag = 0;
    fs->cdir = 0;
    memset(fs->locks, 0, sizeof fs->locks);
    if (v.type == FS_FAT32) load_fsinfo(fs);
    fs->fs_type = v.type;
    fs->id++;
    return FR_OK;
}

} // namespace

FRESULT fat_mount_check(FATFS *fs, Access access) {
    if (!fs) return FR_INVALID_DRIVE;
    if (fs->fs_type) {
        const DSTATUS st = disk_status(fs->drv);
        if (!(st & STA_NOINIT))
            return access == Access::WRITE && (st & STA_PROTECT) ? FR_WRITE_PROTECTED : FR_OK;
        fs->fs_type = 0; // the device was reset or changed: mount again
    }
    if (fs->part > 4) return FR_INVALID_DRIVE;
    const DSTATUS st = disk_initialize(fs->drv);
    if (st & STA_NOINIT) return FR_NOT_READY;
    if (access == Access::WRITE && (st & STA_PROTECT)) return FR_WRITE_PROTECTED;
    return mount_volume(fs);
}

FRESULT fat_object_check(const FFOBJID *obj, Access access) {
    if (!obj || !obj->fs || !obj->fs->fs_type || obj->id != obj->fs->id) return FR_INVALID_OBJECT;
    const DSTATUS st = disk_status(obj->fs->drv);
    if (st & STA_NOINIT) return FR_NOT_READY;
    if (access == Access::WRITE && (st & STA_PROTECT)) return FR_WRITE_PROTECTED;
    return FR_OK;
}

FRESULT f_mount(FATFS *fs) {
    if (!fs) return FR_INVALID_DRIVE;
    fs->fs_type = 0;
    return fat_mount_check(fs, Access::READ);
}

FRESULT f_umount(FATFS *fs) {
    if (!fs) return FR_INVALID_DRIVE;
    const FRESULT res = fs->fs_type ? fat_win_flush(fs) : FR_OK;
    fs->fs_type = 0;
    return res;
}

FRESULT f_getfree(FATFS *fs, DWORD *nclst) {
    FRESULT res = fat_mount_check(fs, Access::READ);
    if (res != FR_OK) return res;
    if (!fs->free_exact) {
        DWORD n = 0;
        res = fat_count_free(fs, &n);
        if (res != FR_OK) return res;
        if (fs->fs_type == FS_FAT32 && n != fs->free_clst) fs->fsi_flag = 1;
        fs->free_clst = n;
        fs->free_exact = 1;
    }
    if (nclst) *nclst = fs->free_clst;
    return FR_OK;
}
