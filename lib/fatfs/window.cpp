// lib/fatfs/window.cpp: sector transfers of the FAT engine and the volume's
// one-sector window, its only cache.
// Invariants: no transfer leaves [volbase, volbase + volsize) (the mount and
// format code set that range to the device before a volume is known); a
// dirty window is written back, to every FAT copy when it holds a FAT sector,
// before it holds another sector; a failed load leaves no sector in it.
#include "lib/fatfs/fat_internal.h"

static FRESULT result_of(DRESULT r) {
    switch (r) {
    case RES_OK: return FR_OK;
    case RES_WRPRT: return FR_WRITE_PROTECTED;
    case RES_NOTRDY: return FR_NOT_READY;
    default: return FR_DISK_ERR;
    }
}

static bool in_volume(const FATFS *fs, LBA_t sect, UINT n) {
    return sect >= fs->volbase && n <= fs->volsize && sect - fs->volbase <= fs->volsize - n;
}

FRESULT fat_disk_read(FATFS *fs, BYTE *buf, LBA_t sect, UINT n) {
    if (!in_volume(fs, sect, n)) return FR_INT_ERR;
    return result_of(disk_read(fs->drv, buf, sect, n));
}

FRESULT fat_disk_write(FATFS *fs, const BYTE *buf, LBA_t sect, UINT n) {
    if (!in_volume(fs, sect, n)) return FR_INT_ERR;
    return result_of(disk_write(fs->drv, buf, sect, n));
}

FRESULT fat_win_flush(FATFS *fs) {
    if (!fs->wflag) return FR_OK;
    FRESULT res = fat_disk_write(fs, fs->win, fs->winsect, 1);
    if (res != FR_OK) return res;
    fs->wflag = 0;
    if (fs->winsect - fs->fatbase < fs->fsize) { // a FAT sector: mirror it
        for (UINT i = 1; i < fs->n_fats && res == FR_OK; i++)
            res = fat_disk_write(fs, fs->win, fs->winsect + i * fs->fsize, 1);
    }
    return res;
}

FRESULT fat_win_load(FATFS *fs, LBA_t sect) {
    if (sect == fs->winsect) return FR_OK;
    FRESULT res = fat_win_flush(fs);
    if (res != FR_OK) return res;
    res = fat_disk_read(fs, fs->win, sect, 1);
    fs->winsect = res == FR_OK ? sect : NO_SECTOR;
    return res;
}

FRESULT fat_win_zero(FATFS *fs, LBA_t sect) {
    FRESULT res = fat_win_flush(fs);
    if (res != FR_OK) return res;
    if (!in_volume(fs, sect, 1)) {
        fs->winsect = NO_SECTOR;
        return FR_INT_ERR;
    }
    memset(fs->win, 0, fs->ssize);
    fs->winsect = sect;
    fs->wflag = 1;
    return FR_OK;
}

// The FSInfo sector is rewritten whole: its other bytes are reserved.
static FRESULT write_fsinfo(FATFS *fs) {
    FRESULT res = fat_win_zero(fs, fs->fsi_sect);
    if (res != FR_OK) return res;
    st32(fs->win + FSI_LEAD_SIG, FSI_LEAD);
    st32(fs->win + FSI_STRUC_SIG, FSI_STRUC);
    st32(fs->win + FSI_FREE_COUNT, fs->free_clst);
    st32(fs->win + FSI_NXT_FREE, fs->last_clst ? fs->last_clst : FREE_UNKNOWN);
    st32(fs->win + FSI_TRAIL_SIG, FSI_TRAIL);
    res = fat_win_flush(fs);
    if (res == FR_OK) fs->fsi_flag = 0;
    return res;
}

FRESULT fat_volume_sync(FATFS *fs) {
    FRESULT res = fat_win_flush(fs);
    if (res == FR_OK && fs->fs_type == FS_FAT32 && fs->fsi_sect && fs->fsi_flag) res = write_fsinfo(fs);
    if (res == FR_OK && disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) res = FR_DISK_ERR;
    return res;
}
