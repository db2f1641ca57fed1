// lib/fatfs/path.cpp: resolving a path to a directory entry, from the root
// or the volume's current directory.
// Invariants: each component either names a subdirectory whose entry passed
// fat_dir_subdir, or is "." / ".." (the root's ".." is the root), so a
// walk only ever enters valid clusters; the path's length bounds the walk.
#include "lib/fatfs/fat_internal.h"

static bool is_separator(char c) { return c == '/' || c == '\\'; }

FRESULT fat_follow_path(FF_DIR *dp, const char *path) {
    FATFS *fs = dp->obj.fs;
    if (!path) return FR_INVALID_NAME;
    if (is_separator(*path)) {
        while (is_separator(*path)) path++;
        dp->obj.sclust = 0;
    } else {
        dp->obj.sclust = fs->cdir;
    }
    dp->obj.attr = AM_DIR;
    dp->blk_ofs = NO_OFFSET;
    if (!*path) {
        dp->fn[NS_BYTE] = NS_NONAME | NS_LAST;
        return fat_dir_seek(dp, 0);
    }
    for (;;) {
        FRESULT res = fat_name_parse(dp, &path);
        if (res != FR_OK) return res;
        const BYTE ns = dp->fn[NS_BYTE];
        if (ns & NS_DOT) {
            if (fs->lfnbuf[1] == '.' && dp->obj.sclust != 0) {
                DWORD up;
                if ((res = fat_dir_parent(fs, dp->obj.sclust, &up)) != FR_OK) return res;
                dp->obj.sclust = up;
            }
            if (ns & NS_LAST) {
                dp->fn[NS_BYTE] = NS_NONAME | NS_LAST;
                return fat_dir_seek(dp, 0);
            }
            continue;
        }
        res = fat_dir_find(dp);
        if (res != FR_OK) return res == FR_NO_FILE && !(ns & NS_LAST) ? FR_NO_PATH : res;
        if (ns & NS_LAST) return FR_OK;
        BYTE *ent;
        DWORD c;
        if ((res = fat_dir_entry(dp, &ent)) != FR_OK || (res = fat_dir_subdir(fs, ent, &c)) != FR_OK) return res;
        dp->obj.sclust = c;
    }
}
