// lib/fatfs/ff.h: Tavelo's FAT filesystem engine, public interface.
// FAT12, FAT16 and FAT32 volumes, unpartitioned or in an MBR partition, with
// long names; names and paths are UTF-8. Every path call takes the volume
// record it works on (no drive numbers in paths); the engine keeps no state
// outside the records below, which the caller owns and must not move while
// they are in use. The storage is reached through diskio.h.
//
// Paths: components separated by '/' (or '\'); a leading separator starts at
// the root, otherwise at the volume's current directory (f_chdir). "." and
// ".." are understood; ".." of the root is the root. Lookup ignores case.
//
// Invariants: a FATFS is mounted while fs_type != 0 (every path call mounts it
// when it is not); a FIL or FF_DIR is valid while obj.fs is set, obj.id equals
// its volume's id and the volume is mounted (each mount changes the id, so
// objects of an earlier mount are refused with FR_INVALID_OBJECT). win holds
// sector winsect (0xFFFFFFFF: none) and differs from the disk while wflag is
// set. Nothing read from the disk is trusted: a damaged volume gives
// FR_NO_FILESYSTEM at mount or FR_INT_ERR where the damage is met.
#pragma once

#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef uint16_t WCHAR; // one UTF-16 unit
typedef char TCHAR;     // names are UTF-8
typedef DWORD FSIZE_t;  // file sizes and positions: files up to 4 GiB - 1
typedef DWORD LBA_t;    // sector numbers

// Largest sector size served; the device reports its own (GET_SECTOR_SIZE).
#ifndef FF_MAX_SS
#define FF_MAX_SS 512
#endif
#define FF_MIN_SS 512
static_assert(FF_MAX_SS >= FF_MIN_SS && FF_MAX_SS <= 4096 && (FF_MAX_SS & (FF_MAX_SS - 1)) == 0,
              "sector sizes are powers of two from 512 to 4096");

// A long name has at most 255 UTF-16 units, hence at most 765 UTF-8 bytes.
#define FF_MAX_LFN 255
#define FF_LFN_BUF 765
// A short name shown in UTF-8: 12 characters of up to 3 bytes.
#define FF_SFN_BUF 36
// Files open for writing at once on one volume (FR_TOO_MANY_OPEN_FILES past it).
#define FF_WRITE_LOCKS 8

enum FRESULT {
    FR_OK = 0,
    FR_DISK_ERR,            // a disk call failed
    FR_INT_ERR,             // the volume's structures are damaged (or an engine fault)
    FR_NOT_READY,           // the device did not initialise
    FR_NO_FILE,
    FR_NO_PATH,
    FR_INVALID_NAME,
    FR_DENIED,              // not allowed, or no room (full directory or volume)
    FR_EXIST,
    FR_INVALID_OBJECT,
    FR_WRITE_PROTECTED,
    FR_INVALID_DRIVE,       // no volume record, or a partition number past 4
    FR_NOT_ENABLED,
    FR_NO_FILESYSTEM,       // no valid FAT volume found
    FR_MKFS_ABORTED,        // f_mkfs: the requested format does not fit the volume
    FR_TIMEOUT,
    FR_LOCKED,              // the file is open for writing elsewhere
    FR_NOT_ENOUGH_CORE,     // a caller's buffer or table is too small
    FR_TOO_MANY_OPEN_FILES,
    FR_INVALID_PARAMETER,
};
static_assert(FR_INVALID_PARAMETER == 19, "the result numbers index the errno table");

// f_open modes.
inline constexpr BYTE FA_READ = 0x01;
inline constexpr BYTE FA_WRITE = 0x02;
inline constexpr BYTE FA_OPEN_EXISTING = 0x00;
inline constexpr BYTE FA_CREATE_NEW = 0x04;    // FR_EXIST when the file exists
inline constexpr BYTE FA_CREATE_ALWAYS = 0x08; // create, or truncate the existing file
inline constexpr BYTE FA_OPEN_ALWAYS = 0x10;   // open, or create when missing
inline constexpr BYTE FA_OPEN_APPEND = 0x30;   // FA_OPEN_ALWAYS, positioned at the end

// Attribute bits of FILINFO::fattrib.
inline constexpr BYTE AM_RDO = 0x01;
inline constexpr BYTE AM_HID = 0x02;
inline constexpr BYTE AM_SYS = 0x04;
inline constexpr BYTE AM_DIR = 0x10;
inline constexpr BYTE AM_ARC = 0x20;

// f_mkfs options: the FAT types allowed (FM_ANY also carries the unused
// exFAT bit) and FM_SFD for a volume without a partition table.
inline constexpr BYTE FM_FAT = 0x01;
inline constexpr BYTE FM_FAT32 = 0x02;
inline constexpr BYTE FM_ANY = 0x07;
inline constexpr BYTE FM_SFD = 0x08;

// FATFS::fs_type values.
inline constexpr BYTE FS_FAT12 = 1;
inline constexpr BYTE FS_FAT16 = 2;
inline constexpr BYTE FS_FAT32 = 3;

// f_lseek offset that builds the fast-seek link map (see f_lseek).
inline constexpr FSIZE_t CREATE_LINKMAP = 0xFFFFFFFF;

// A file open for writing, named by the place of its directory entry.
struct FF_WRLOCK {
    LBA_t sect; // sector of the entry
    WORD ofs;   // byte offset of the entry in that sector
    WORD used;  // 1 while the slot is taken
};

// The volume. The caller sets drv (and part) and calls f_mount; the engine
// fills the rest. Fields from fs_type on are the engine's; the firmware reads
// csize, ssize, n_fatent (statvfs) and fatbase, winsect, win (the USB glue
// keeps the window current after host writes, and may clear fs_type to force
// a remount).
struct FATFS {
    void *drv;        // passed to every disk call
    BYTE part;        // 0: the whole device, else the first MBR partition with a FAT volume; 1-4: that partition
    BYTE fs_type;     // FS_FAT12/16/32; 0 while not mounted
    BYTE n_fats;      // FAT copies written (1 when FAT32 mirroring is off)
    BYTE wflag;       // the window differs from the disk
    BYTE fsi_flag;    // FAT32: the FSInfo sector needs writing
    BYTE free_exact;  // free_clst was counted on this mount, not taken from FSInfo
    WORD id;          // changes at each mount
    WORD n_rootdir;   // root directory entries (FAT12/16)
    WORD csize;       // sectors per cluster
    WORD ssize;       // bytes per sector
    DWORD last_clst;  // last cluster allocated (search hint), 0 when none
    DWORD free_clst;  // free clusters, 0xFFFFFFFF when unknown
    DWORD cdir;       // current directory's first cluster, 0 for the root
    DWORD n_fatent;   // clusters + 2: valid cluster numbers are 2 .. n_fatent - 1
    DWORD fsize;      // sectors per FAT
    LBA_t volbase;    // boot sector of the volume
    LBA_t volsize;    // sectors of the volume: no transfer leaves [volbase, volbase + volsize)
    LBA_t fatbase;    // first sector of the (first written) FAT
    LBA_t dirbase;    // root directory: first sector (FAT12/16) or first cluster (FAT32)
    LBA_t database;   // first sector of cluster 2
    LBA_t fsi_sect;   // FAT32 FSInfo sector, 0 when the volume has none that is valid
    LBA_t bkboot_sect; // FAT32 backup boot sector, 0 when none
    LBA_t winsect;    // sector held in win
    FF_WRLOCK locks[FF_WRITE_LOCKS];
    WCHAR lfnbuf[261]; // the long name being looked up, created or read (20 entries x 13 units + 1)
    alignas(4) BYTE win[FF_MAX_SS]; // the one sector cache
};

// What an open file or directory refers to.
struct FFOBJID {
    FATFS *fs;       // null when the object is not open
    WORD id;         // fs->id when opened
    BYTE attr;
    DWORD sclust;    // first cluster (0: none, or the root for a directory)
    FSIZE_t objsize; // file size
};

struct FIL {
    FFOBJID obj;
    BYTE flag;       // FA_READ, FA_WRITE and the engine's own bits
    BYTE err;        // the error that stopped the file, if any: later calls return it
    FSIZE_t fptr;    // position
    DWORD clust;     // cluster of byte fptr (of byte fptr - 1 when fptr ends a cluster); 0 at 0
    LBA_t dir_sect;  // the directory entry: sector
    WORD dir_ofs;    // and byte offset in it
    DWORD *cltbl;    // fast-seek link map supplied by the caller, or null (see f_lseek)
};

struct FF_DIR {
    FFOBJID obj;     // obj.sclust: the directory's first cluster, 0 for the root
    DWORD dptr;      // byte offset of the current entry
    DWORD clust;     // cluster holding it (0 in a FAT12/16 root)
    LBA_t sect;      // sector holding it; 0 once a listing has ended
    DWORD blk_ofs;   // offset of the current entry's first long-name entry, 0xFFFFFFFF when none
    BYTE fn[12];     // the short name being looked up and its status byte
};

struct FILINFO {
    FSIZE_t fsize;   // 0 for a directory
    WORD fdate;      // modification date and time, FAT format
    WORD ftime;
    BYTE fattrib;    // AM_ bits
    TCHAR altname[FF_SFN_BUF + 1]; // the short name
    TCHAR fname[FF_LFN_BUF + 1];   // the name; "" from f_readdir at the end of a directory
};

// ---- Volumes ----
// Mounts now: FR_NO_FILESYSTEM when no valid FAT volume is found.
FRESULT f_mount(FATFS *fs);
// Writes the window back and forgets the volume; open objects become invalid.
FRESULT f_umount(FATFS *fs);
// Formats the device (or partition `part` of it, keeping the partition table).
// opt: FM_FAT and/or FM_FAT32 (which types may be made), FM_SFD (no partition
// table; otherwise a table with one partition over the device is written when
// part is 0). au: cluster size in bytes, 0 for automatic. work/len: a buffer
// of at least one sector (larger speeds it up); null uses the volume's window.
// FR_MKFS_ABORTED when the allowed types cannot be laid out on the volume. The
// volume is left unmounted; the next call mounts it.
FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len);
// label: at least 34 bytes ("" when the volume has none); vsn: the serial
// number. Either may be null.
FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn);
// Sets the label in the root directory and the boot sector; "" removes it.
// At most 11 bytes in the volume's code page, upper-cased.
FRESULT f_setlabel(FATFS *fs, const TCHAR *label);
// Free clusters; fs->n_fatent - 2 is the total.
FRESULT f_getfree(FATFS *fs, DWORD *nclst);

// ---- Files ----
// A file opened with FA_WRITE cannot be opened for writing again, truncated by
// FA_CREATE_ALWAYS, removed or renamed until it is closed (FR_LOCKED).
FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode);
// Writes back like f_sync and releases the file, even when that write fails.
FRESULT f_close(FIL *fp);
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);
// A full volume ends the write early: FR_OK with *bw < btw.
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);
// Moves the position. Past the end of a file open for writing the file grows,
// filled with zeros (as far as the volume has room: check f_tell). With a
// fast-seek map (fp->cltbl) the position stays inside the file and no FAT is
// read. To build the map: point fp->cltbl at a table whose first word is its
// length in words and call f_lseek(fp, CREATE_LINKMAP); the first word then
// holds the length needed, and FR_NOT_ENOUGH_CORE (with fp->cltbl cleared)
// means the table was too short.
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
// Cuts the file at the position.
FRESULT f_truncate(FIL *fp);
// Writes the file's data and directory entry back and syncs the device.
FRESULT f_sync(FIL *fp);
inline FSIZE_t f_tell(const FIL *fp) { return fp->fptr; }
inline FSIZE_t f_size(const FIL *fp) { return fp->obj.objsize; }
inline int f_eof(const FIL *fp) { return fp->fptr == fp->obj.objsize; }

// ---- Directories and names ----
FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const TCHAR *path);
FRESULT f_closedir(FF_DIR *dp);
// The next entry ("." and ".." are not listed); fno null rewinds.
FRESULT f_readdir(FF_DIR *dp, FILINFO *fno);
// FR_INVALID_NAME for the root or a path ending in "." or "..".
FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno);
FRESULT f_mkdir(FATFS *fs, const TCHAR *path);
// Removes a file or an empty directory (FR_DENIED when not empty, read-only
// or the current directory).
FRESULT f_unlink(FATFS *fs, const TCHAR *path);
// FR_EXIST when the new name exists (a change of case only is allowed);
// FR_INVALID_NAME when a directory would move into itself.
FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new);
// Sets the modification time from fno->fdate and fno->ftime.
FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno);
FRESULT f_chdir(FATFS *fs, const TCHAR *path);
// The current directory as an absolute path ("/" for the root).
FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len);
