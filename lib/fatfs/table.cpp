// lib/fatfs/table.cpp: the file allocation table: reading and writing entries
// of all three widths, following, growing and freeing cluster chains,
// counting free clusters.
// Invariants: only clusters 2 .. n_fatent - 1 are read or written (the mount
// checked that the FAT holds them all); a chain is followed only through
// valid links, so a free, bad or out-of-range link is FR_INT_ERR; freeing
// stops after as many clusters as the volume has, so a cycle ends too.
#include "lib/fatfs/fat_internal.h"

static DWORD eoc_min(const FATFS *fs) {
    return fs->fs_type == FS_FAT12 ? 0xFF8 : fs->fs_type == FS_FAT16 ? 0xFFF8 : 0x0FFFFFF8;
}

static DWORD eoc_mark(const FATFS *fs) {
    return fs->fs_type == FS_FAT12 ? 0xFFF : fs->fs_type == FS_FAT16 ? 0xFFFF : 0x0FFFFFFF;
}

FRESULT fat_table_get(FATFS *fs, DWORD c, DWORD *v) {
    if (!fat_cluster_valid(fs, c)) return FR_INT_ERR;
    const UINT ss = fs->ssize;
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: { // 12-bit entries may straddle two sectors
        const DWORD bo = c + c / 2;
        if ((res = fat_win_load(fs, fs->fatbase + bo / ss)) != FR_OK) return res;
        DWORD w = fs->win[bo % ss];
        if ((res = fat_win_load(fs, fs->fatbase + (bo + 1) / ss)) != FR_OK) return res;
        w |= DWORD(fs->win[(bo + 1) % ss]) << 8;
        *v = c & 1 ? w >> 4 : w & 0xFFF;
        return FR_OK;
    }
    case FS_FAT16:
        if ((res = fat_win_load(fs, fs->fatbase + c * 2 / ss)) != FR_OK) return res;
        *v = ld16(fs->win + c * 2 % ss);
        return FR_OK;
    default:
        if ((res = fat_win_load(fs, fs->fatbase + c * 4 / ss)) != FR_OK) return res;
        *v = ld32(fs->win + c * 4 % ss) & 0x0FFFFFFF;
        return FR_OK;
    }
}

FRESULT fat_table_set(FATFS *fs, DWORD c, DWORD v) {
    if (!fat_cluster_valid(fs, c)) return FR_INT_ERR;
    const UINT ss = fs->ssize;
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        const DWORD bo = c + c / 2;
        if ((res = fat_win_load(fs, fs->fatbase + bo / ss)) != FR_OK) return res;
        BYTE *p = fs->win + bo % ss;
        *p = c & 1 ? BYTE((*p & 0x0F) | (v << 4)) : BYTE(v);
        fs->wflag = 1;
        if ((res = fat_win_load(fs, fs->fatbase + (bo + 1) / ss)) != FR_OK) return res;
        p = fs->win + (bo + 1) % ss;
        *p = c & 1 ? BYTE(v >> 4) : BYTE((*p & 0xF0) | ((v >> 8) & 0x0F));
        break;
    }
    case FS_FAT16:
        if ((res = fat_win_load(fs, fs->fatbase + c * 2 / ss)) != FR_OK) return res;
        st16(fs->win + c * 2 % ss, WORD(v));
        break;
    default: { // the top four bits are reserved and kept
        if ((res = fat_win_load(fs, fs->fatbase + c * 4 / ss)) != FR_OK) return res;
        BYTE *p = fs->win + c * 4 % ss;
        st32(p, (ld32(p) & 0xF0000000) | (v & 0x0FFFFFFF));
        break;
    }
    }
    fs->wflag = 1;
    return FR_OK;
}

FRESULT fat_chain_next(FATFS *fs, DWORD c, DWORD *next) {
    DWORD v;
    const FRESULT res = fat_table_get(fs, c, &v);
    if (res != FR_OK) return res;
    if (v >= eoc_min(fs)) {
        *next = FAT_EOC;
        return FR_OK;
    }
    if (!fat_cluster_valid(fs, v)) return FR_INT_ERR; // free, reserved, bad or past the volume
    *next = v;
    return FR_OK;
}

static void count_allocated(FATFS *fs) {
    if (fs->free_clst != FREE_UNKNOWN && fs->free_clst > 0) fs->free_clst--;
    fs->fsi_flag = 1;
}

static void count_freed(FATFS *fs) {
    if (fs->free_clst != FREE_UNKNOWN && fs->free_clst < fs->n_fatent - 2) fs->free_clst++;
    fs->fsi_flag = 1;
}

// A free cluster after `start`, wrapping around once; 0 when there is none.
static FRESULT find_free(FATFS *fs, DWORD start, DWORD *found) {
    *found = 0;
    if (fs->free_exact && fs->free_clst == 0) return FR_OK;
    DWORD c = fat_cluster_valid(fs, start) ? start : 1;
    for (DWORD i = 0; i < fs->n_fatent - 2; i++) {
        if (++c >= fs->n_fatent) c = 2;
        DWORD v;
        const FRESULT res = fat_table_get(fs, c, &v);
        if (res != FR_OK) return res;
        if (v == 0) {
            *found = c;
            return FR_OK;
        }
    }
    fs->free_clst = 0; // counted: the volume is full
    fs->free_exact = 1;
    return FR_OK;
}

FRESULT fat_chain_extend(FATFS *fs, DWORD last, DWORD *added) {
    *added = 0;
    FRESULT res;
    if (last) {
        DWORD v;
        if ((res = fat_table_get(fs, last, &v)) != FR_OK) return res;
        if (v == 0) return FR_INT_ERR; // the chain's own tail is marked free
        if (v < eoc_min(fs)) {
            if (!fat_cluster_valid(fs, v)) return FR_INT_ERR;
            *added = v;
            return FR_OK;
        }
    }
    DWORD c;
    if ((res = find_free(fs, last ? last : fs->last_clst, &c)) != FR_OK || c == 0) return res;
    if ((res = fat_table_set(fs, c, eoc_mark(fs))) != FR_OK) return res;
    if (last && (res = fat_table_set(fs, last, c)) != FR_OK) return res;
    fs->last_clst = c;
    count_allocated(fs);
    *added = c;
    return FR_OK;
}

FRESULT fat_chain_free(FATFS *fs, DWORD first, DWORD keep) {
    FRESULT res;
    if (keep && (res = fat_table_set(fs, keep, eoc_mark(fs))) != FR_OK) return res;
    DWORD c = first;
    for (DWORD steps = 0; steps < fs->n_fatent - 2; steps++) {
        DWORD v;
        if ((res = fat_table_get(fs, c, &v)) != FR_OK) return res;
        if (v == 0) return FR_INT_ERR; // already free: a cross-link or a cycle
        if ((res = fat_table_set(fs, c, 0)) != FR_OK) return res;
        count_freed(fs);
        if (v >= eoc_min(fs)) return FR_OK;
        if (!fat_cluster_valid(fs, v)) return FR_INT_ERR;
        c = v;
    }
    return FR_INT_ERR;
}

FRESULT fat_count_free(FATFS *fs, DWORD *n) {
    DWORD count = 0;
    for (DWORD c = 2; c < fs->n_fatent; c++) {
        DWORD v;
        const FRESULT res = fat_table_get(fs, c, &v);
        if (res != FR_OK) return res;
        if (v == 0) count++;
    }
    *n = count;
    return FR_OK;
}
