// lib/fatfs/label.cpp: the volume label, kept both as an entry in the root
// directory and in the boot sector (and FAT32's backup boot sector), and the
// volume serial number.
// Invariants: a label is at most 11 bytes of code page 437, upper case, with
// none of the characters short names forbid; both copies are changed
// together, "NO NAME" standing in the boot sector for no label.
#include "lib/fatfs/fat_internal.h"

namespace {

constexpr BYTE NO_NAME[11] = {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};

// Parses a label into its 11 stored bytes; false when it cannot be one.
bool parse_label(const char *p, BYTE *name, UINT *len) {
    memset(name, ' ', 11);
    UINT n = 0;
    while (*p) {
        DWORD cp;
        const UINT k = fat_utf8_decode(p, &cp);
        if (k == 0 || cp > 0xFFFF) return false;
        p += k;
        const WCHAR w = fat_wtoupper(WCHAR(cp));
        if (w < 0x20 || w == 0x7F || (w < 0x80 && strchr("\"*+,./:;<=>?[\\]|", w))) return false;
        const BYTE b = fat_uni_to_oem(w);
        if (b == 0 || n == 11) return false;
        name[n++] = b;
    }
    while (n && name[n - 1] == ' ') n--;
    if (name[0] == ENT_DELETED) name[0] = ENT_KANJI_E5;
    *len = n;
    return true;
}

// The label field of the boot sector at `sect`, when it has one.
FRESULT set_boot_label(FATFS *fs, LBA_t sect, const BYTE *name) {
    const FRESULT res = fat_win_load(fs, sect);
    if (res != FR_OK) return res;
    const bool fat32 = fs->fs_type == FS_FAT32;
    if (ld16(fs->win + BS_SIGNATURE) != 0xAA55 || fs->win[fat32 ? BS_BOOT_SIG32 : BS_BOOT_SIG16] != BS_EXT_BOOT_SIG)
        return FR_OK;
    memcpy(fs->win + (fat32 ? BS_VOL_LAB32 : BS_VOL_LAB16), name, 11);
    fs->wflag = 1;
    return FR_OK;
}

FRESULT find_label(FATFS *fs, FF_DIR *dj) {
    dj->obj.fs = fs;
    dj->obj.sclust = 0;
    const FRESULT res = fat_dir_seek(dj, 0);
    return res == FR_OK ? fat_dir_read(dj, DirScan::LABEL) : res;
}

} // namespace

FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn) {
    FRESULT res = fat_mount_check(fs, Access::READ);
    if (res != FR_OK) return res;
    if (label) {
        FF_DIR dj;
        BYTE *ent;
        label[0] = 0;
        res = find_label(fs, &dj);
        if (res == FR_OK && (res = fat_dir_entry(&dj, &ent)) == FR_OK) {
            UINT n = 11, o = 0;
            while (n && ent[n - 1] == ' ') n--;
            for (UINT i = 0; i < n; i++)
                o += fat_utf8_encode(fat_oem_to_uni(i == 0 && ent[0] == ENT_KANJI_E5 ? ENT_DELETED : ent[i]), label + o);
            label[o] = 0;
        }
        if (res == FR_NO_FILE) res = FR_OK;
        if (res != FR_OK) return res;
    }
    if (vsn) {
        if ((res = fat_win_load(fs, fs->volbase)) != FR_OK) return res;
        const bool fat32 = fs->fs_type == FS_FAT32;
        *vsn = fs->win[fat32 ? BS_BOOT_SIG32 : BS_BOOT_SIG16] == BS_EXT_BOOT_SIG
                   ? ld32(fs->win + (fat32 ? BS_VOL_ID32 : BS_VOL_ID16))
                   : 0;
    }
    return FR_OK;
}

FRESULT f_setlabel(FATFS *fs, const TCHAR *label) {
    FRESULT res = fat_mount_check(fs, Access::WRITE);
    if (res != FR_OK) return res;
    BYTE name[11];
    UINT n;
    if (!label || !parse_label(label, name, &n)) return FR_INVALID_NAME;
    FF_DIR dj;
    BYTE *ent;
    res = find_label(fs, &dj);
    if (res == FR_NO_FILE && n) { // a new entry in the root
        if ((res = fat_dir_alloc(&dj, 1)) == FR_OK && (res = fat_dir_entry(&dj, &ent)) == FR_OK) {
            memset(ent, 0, DIR_ENTRY);
            ent[11] = AM_VOL;
        }
    } else if (res == FR_NO_FILE) {
        res = FR_OK;
        ent = nullptr;
    } else if (res == FR_OK) {
        res = fat_dir_entry(&dj, &ent);
    }
    if (res != FR_OK) return res;
    if (ent && n) {
        FatDirEntry e = fat_dirent_load(ent);
        memcpy(e.name, name, 11);
        const DWORD now = get_fattime();
        e.wrt_time = WORD(now);
        e.wrt_date = WORD(now >> 16);
        fat_dirent_store(ent, e);
        fs->wflag = 1;
    } else if (ent) {
        ent[0] = ENT_DELETED;
        fs->wflag = 1;
    }
    const BYTE *boot = n ? name : NO_NAME;
    if ((res = set_boot_label(fs, fs->volbase, boot)) != FR_OK) return res;
    if (fs->bkboot_sect && (res = set_boot_label(fs, fs->bkboot_sect, boot)) != FR_OK) return res;
    return fat_volume_sync(fs);
}
