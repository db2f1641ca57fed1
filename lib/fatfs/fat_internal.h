// lib/fatfs/fat_internal.h: what the FAT engine's files share and its callers
// never see: on-disk layouts, byte access, and the functions each engine file
// offers the others (window, FAT table, names, directories, paths, locks).
// Invariants: a cluster number addresses the disk only after
// fat_cluster_valid; every transfer passes the window's range check; every
// walk along a FAT chain or through a directory has a bound fixed by the
// volume's geometry, so a damaged volume cannot make the engine loop.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

#include "lib/fatfs/diskio.h"
#include "lib/fatfs/ff.h"

// ---- Limits of the FAT format ----
inline constexpr DWORD MAX_FAT12 = 4084;         // most clusters of a FAT12 volume
inline constexpr DWORD MAX_FAT16 = 65524;
inline constexpr DWORD MAX_FAT32 = 0x0FFFFFF5;
inline constexpr DWORD MAX_DIR_BYTES = 0x200000; // a directory has at most 65,536 entries
inline constexpr UINT DIR_ENTRY = 32;
inline constexpr UINT LFN_UNITS = 13;            // UTF-16 units per long-name entry
inline constexpr UINT LFN_MAX_ENTRIES = 20;      // 20 x 13 >= 255
inline constexpr LBA_t NO_SECTOR = 0xFFFFFFFF;
inline constexpr DWORD NO_OFFSET = 0xFFFFFFFF;
inline constexpr DWORD FAT_EOC = 0xFFFFFFFF;     // fat_chain_next: the chain ends here
inline constexpr DWORD FREE_UNKNOWN = 0xFFFFFFFF;
static_assert(sizeof(FATFS::lfnbuf) / sizeof(WCHAR) == LFN_MAX_ENTRIES * LFN_UNITS + 1);

// Directory entry bytes.
inline constexpr BYTE ENT_FREE = 0x00;    // first byte: this and every later entry are unused
inline constexpr BYTE ENT_DELETED = 0xE5; // first byte: unused
inline constexpr BYTE ENT_KANJI_E5 = 0x05; // first byte standing for a real 0xE5
inline constexpr BYTE AM_VOL = 0x08;
inline constexpr BYTE AM_LFN = 0x0F;      // (attr & AM_MASK) == AM_LFN marks a long-name entry
inline constexpr BYTE AM_MASK = 0x3F;
inline constexpr BYTE LFN_LAST = 0x40;    // ordinal flag of the last (first stored) long-name entry
inline constexpr BYTE NT_LOWER_BASE = 0x08; // short name shown with a lower-case base
inline constexpr BYTE NT_LOWER_EXT = 0x10;

// Engine bits of FIL::flag beside FA_READ and FA_WRITE.
inline constexpr BYTE FA_MODIFIED = 0x40; // the directory entry must be written back

// Status of a parsed path component, kept in FF_DIR::fn[NS_BYTE].
inline constexpr UINT NS_BYTE = 11;
inline constexpr BYTE NS_LOSSY = 0x01;     // the short form drops or replaces characters: long name and numeric tail
inline constexpr BYTE NS_NEEDS_LFN = 0x02; // the short form is exact but case or characters need a long name
inline constexpr BYTE NS_LAST = 0x04;      // last component of the path
inline constexpr BYTE NS_LOWER_BASE = NT_LOWER_BASE;
inline constexpr BYTE NS_LOWER_EXT = NT_LOWER_EXT;
inline constexpr BYTE NS_DOT = 0x20;       // "." or ".."
inline constexpr BYTE NS_SFN_ONLY = 0x40;  // the lookup compares short names only
inline constexpr BYTE NS_NONAME = 0x80;    // the path names its start directory itself

// Boot sector fields: their byte offsets, under the names FAT tools use for them.
inline constexpr UINT BPB_BYTS_PER_SEC = 11, BPB_SEC_PER_CLUS = 13, BPB_RSVD_SEC_CNT = 14,
                      BPB_NUM_FATS = 16, BPB_ROOT_ENT_CNT = 17, BPB_TOT_SEC16 = 19, BPB_MEDIA = 21,
                      BPB_FAT_SZ16 = 22, BPB_SEC_PER_TRK = 24, BPB_NUM_HEADS = 26, BPB_HIDD_SEC = 28,
                      BPB_TOT_SEC32 = 32, BPB_FAT_SZ32 = 36, BPB_EXT_FLAGS = 40, BPB_FS_VER = 42,
                      BPB_ROOT_CLUS = 44, BPB_FS_INFO = 48, BPB_BK_BOOT_SEC = 50;
inline constexpr UINT BS_DRV_NUM16 = 36, BS_BOOT_SIG16 = 38, BS_VOL_ID16 = 39, BS_VOL_LAB16 = 43,
                      BS_FIL_SYS_TYPE16 = 54, BS_CODE16 = 62;
inline constexpr UINT BS_DRV_NUM32 = 64, BS_BOOT_SIG32 = 66, BS_VOL_ID32 = 67, BS_VOL_LAB32 = 71,
                      BS_FIL_SYS_TYPE32 = 82, BS_CODE32 = 90;
inline constexpr UINT BS_SIGNATURE = 510;  // 0xAA55 in boot sectors and partition tables
inline constexpr BYTE BS_EXT_BOOT_SIG = 0x29;
// FSInfo sector.
inline constexpr UINT FSI_LEAD_SIG = 0, FSI_STRUC_SIG = 484, FSI_FREE_COUNT = 488, FSI_NXT_FREE = 492,
                      FSI_TRAIL_SIG = 508;
inline constexpr DWORD FSI_LEAD = 0x41615252, FSI_STRUC = 0x61417272, FSI_TRAIL = 0xAA550000;
// Partition table.
inline constexpr UINT MBR_TABLE = 446, PTE_SIZE = 16, PTE_STATUS = 0, PTE_CHS_START = 1, PTE_TYPE = 4,
                      PTE_CHS_END = 5, PTE_LBA = 8, PTE_SECTORS = 12;

// ---- Little-endian byte access ----
inline WORD ld16(const BYTE *p) { return WORD(p[0] | p[1] << 8); }
inline DWORD ld32(const BYTE *p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}
inline void st16(BYTE *p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
inline void st32(BYTE *p, DWORD v) {
    st16(p, WORD(v));
    st16(p + 2, WORD(v >> 16));
}

// A short-name directory entry as stored (both targets are little-endian).
struct FatDirEntry {
    BYTE name[11];
    BYTE attr;
    BYTE ntres;      // NT_LOWER_ bits
    BYTE crt_tenth;
    WORD crt_time;
    WORD crt_date;
    WORD acc_date;
    WORD clus_hi;    // FAT32 only
    WORD wrt_time;
    WORD wrt_date;
    WORD clus_lo;
    DWORD size;
};
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(FatDirEntry) == DIR_ENTRY && offsetof(FatDirEntry, attr) == 11 &&
              offsetof(FatDirEntry, crt_time) == 14 && offsetof(FatDirEntry, acc_date) == 18 &&
              offsetof(FatDirEntry, clus_hi) == 20 && offsetof(FatDirEntry, wrt_time) == 22 &&
              offsetof(FatDirEntry, clus_lo) == 26 && offsetof(FatDirEntry, size) == 28);

inline FatDirEntry fat_dirent_load(const BYTE *p) {
    FatDirEntry e;
    memcpy(&e, p, sizeof e);
    return e;
}
inline void fat_dirent_store(BYTE *p, const FatDirEntry &e) { memcpy(p, &e, sizeof e); }
inline DWORD fat_dirent_cluster(const FATFS *fs, const FatDirEntry &e) {
    return e.clus_lo | (fs->fs_type == FS_FAT32 ? DWORD(e.clus_hi) << 16 : 0);
}
inline void fat_dirent_set_cluster(FatDirEntry &e, DWORD c) {
    e.clus_lo = WORD(c);
    e.clus_hi = WORD(c >> 16);
}
inline bool fat_attr_is_lfn(BYTE attr) { return (attr & AM_MASK) == AM_LFN; }
// A volume label entry (archive bit allowed).
inline bool fat_attr_is_label(BYTE attr) { return (attr & ~AM_ARC) == AM_VOL; }

enum class Access { READ, WRITE };

// ---- window.cpp: transfers and the one-sector window ----
FRESULT fat_disk_read(FATFS *fs, BYTE *buf, LBA_t sect, UINT n);
FRESULT fat_disk_write(FATFS *fs, const BYTE *buf, LBA_t sect, UINT n);
FRESULT fat_win_flush(FATFS *fs);
FRESULT fat_win_load(FATFS *fs, LBA_t sect);
// Makes the window hold a zero-filled `sect` (to be written) without reading it.
FRESULT fat_win_zero(FATFS *fs, LBA_t sect);
// Window, FSInfo, then the device's own sync.
FRESULT fat_volume_sync(FATFS *fs);

// ---- volume.cpp ----
// Mounts the volume when needed and checks the device status (and write
// protection for Access::WRITE): the start of every path call.
FRESULT fat_mount_check(FATFS *fs, Access access);
// The same for an open file or directory.
FRESULT fat_object_check(const FFOBJID *obj, Access access);

// ---- table.cpp: the FAT ----
inline bool fat_cluster_valid(const FATFS *fs, DWORD c) { return c >= 2 && c < fs->n_fatent; }
inline LBA_t fat_cluster_sector(const FATFS *fs, DWORD c) {
    return fs->database + (c - 2) * fs->csize;
}
inline DWORD fat_cluster_bytes(const FATFS *fs) { return DWORD(fs->csize) * fs->ssize; }
FRESULT fat_table_get(FATFS *fs, DWORD c, DWORD *v);
FRESULT fat_table_set(FATFS *fs, DWORD c, DWORD v);
// The cluster after `c` in a chain, or FAT_EOC; FR_INT_ERR for a free, bad or
// out-of-range link.
FRESULT fat_chain_next(FATFS *fs, DWORD c, DWORD *next);
// Appends a cluster after `last` (0: starts a new chain) and returns it in
// *added; when `last` already links on, that link is returned. *added is 0
// when the volume is full.
FRESULT fat_chain_extend(FATFS *fs, DWORD last, DWORD *added);
// Frees the chain from `first`; a non-zero `keep` is marked as the new end.
FRESULT fat_chain_free(FATFS *fs, DWORD first, DWORD keep);
FRESULT fat_count_free(FATFS *fs, DWORD *n);

// ---- unicode.cpp: UTF-8, UTF-16, case, the OEM code page (437) ----
WCHAR fat_wtoupper(WCHAR w);
WCHAR fat_oem_to_uni(BYTE b);
BYTE fat_uni_to_oem(WCHAR w); // 0 when not in the code page
// One code point; the length in bytes, 0 when not valid UTF-8.
UINT fat_utf8_decode(const char *s, DWORD *cp);
// Writes s[0..n) as UTF-8 with a terminator; false on a lone surrogate or
// when it does not fit in `cap` bytes.
bool fat_utf16_to_utf8(const WCHAR *s, UINT n, char *out, UINT cap, UINT *len);
UINT fat_utf8_encode(DWORD cp, char *out);

// ---- names.cpp: path components, short and long names ----
// Parses the component at *path into fs->lfnbuf and dp->fn and moves *path
// past it and its separators.
FRESULT fat_name_parse(FF_DIR *dp, const char **path);
UINT fat_wlen(const WCHAR *s);
// fn := base with numeric tail number `seq` (1, 2, ...).
void fat_sfn_with_tail(BYTE *fn, const BYTE *base, const WCHAR *lfn, UINT seq);
BYTE fat_sfn_sum(const BYTE *sfn);
WCHAR fat_lfn_unit(const BYTE *ent, UINT k);
void fat_lfn_pack(BYTE *ent, const WCHAR *lfn, UINT len, UINT ord, BYTE sum);
// The short name for display, in UTF-8 with a terminator; `nt` lower-cases
// base and extension. Returns the length.
UINT fat_sfn_to_utf8(const BYTE *sfn, BYTE nt, char *out, UINT cap);

// ---- dir.cpp: directories ----
enum class DirGrow { NO, YES };
enum class DirScan { FILES, LABEL };
FRESULT fat_dir_seek(FF_DIR *dp, DWORD ofs);
// FR_NO_FILE at the end (with DirGrow::YES the directory grows instead;
// FR_DENIED when it cannot).
FRESULT fat_dir_next(FF_DIR *dp, DirGrow grow);
// The current entry, in the window.
FRESULT fat_dir_entry(FF_DIR *dp, BYTE **ent);
// Moves to the next file or directory entry (or the label), from the current
// one, with its long name in fs->lfnbuf when blk_ofs is set. FR_NO_FILE at the end.
FRESULT fat_dir_read(FF_DIR *dp, DirScan what);
// Looks up the parsed name (fs->lfnbuf, dp->fn) from the start of dp's directory.
FRESULT fat_dir_find(FF_DIR *dp);
// Finds n consecutive free entries (growing the directory); dp ends on the last.
FRESULT fat_dir_alloc(FF_DIR *dp, UINT n);
// Writes the entries of the parsed name into dp's directory (after a failed
// fat_dir_find); dp ends on the new short-name entry, which holds only the name.
FRESULT fat_dir_register(FF_DIR *dp);
FRESULT fat_dir_remove(FF_DIR *dp);
// Zero-fills a cluster; the window ends holding its first sector.
FRESULT fat_dir_clear(FATFS *fs, DWORD c);
// The parent of the directory at cluster `dir` (0: the root), from its ".." entry.
FRESULT fat_dir_parent(FATFS *fs, DWORD dir, DWORD *parent);
// After fat_dir_find: re-reads the entry's long name as stored.
void fat_dir_reload_name(FF_DIR *dp);
// Fills fno from the current entry (and fs->lfnbuf).
FRESULT fat_dir_info(FF_DIR *dp, FILINFO *fno);
// Writes the current entry's name as UTF-8 (the long name when it has one);
// NAME_NO_ROOM when it does not fit in `cap` bytes with its terminator.
inline constexpr UINT NAME_NO_ROOM = 0xFFFFFFFF;
UINT fat_dir_name(FF_DIR *dp, char *out, UINT cap);
// The first cluster of the subdirectory whose entry is `ent`: FR_NO_PATH for
// a file, FR_INT_ERR for a damaged entry.
FRESULT fat_dir_subdir(const FATFS *fs, const BYTE *ent, DWORD *c);

// ---- path.cpp ----
// Resolves a path: dp ends on the entry of the last component (FR_OK),
// where it would be created (FR_NO_FILE), or on the directory itself with
// NS_NONAME. FR_NO_PATH when a directory on the way is missing.
FRESULT fat_follow_path(FF_DIR *dp, const char *path);

// ---- file.cpp ----
bool fat_lock_held(const FATFS *fs, LBA_t sect, UINT ofs);
