// lib/fatfs/diskio.h: the storage interface of the FAT engine. The engine
// calls these functions; the firmware's filesystem glue defines them (the
// engine's tests and host tools define their own). `drv` is the volume's
// FATFS::drv, set by the caller before f_mount; the engine never looks into it.
// Sector numbers are absolute on the device; the engine keeps every transfer
// inside the device and, once mounted, inside the volume.
#pragma once

#include "lib/fatfs/ff.h"

typedef BYTE DSTATUS;

// Status bits returned by disk_initialize and disk_status.
inline constexpr DSTATUS STA_NOINIT = 0x01;  // not initialised: the engine mounts again
inline constexpr DSTATUS STA_NODISK = 0x02;
inline constexpr DSTATUS STA_PROTECT = 0x04; // write-protected: writing calls get FR_WRITE_PROTECTED

enum DRESULT {
    RES_OK = 0,
    RES_ERROR,  // read or write failed
    RES_WRPRT,  // the device refused a write
    RES_NOTRDY,
    RES_PARERR, // unknown control code or bad argument
};

// disk_ioctl control codes and their argument:
inline constexpr BYTE CTRL_SYNC = 0;        // null: write back everything cached below the engine
inline constexpr BYTE GET_SECTOR_COUNT = 1; // LBA_t*: sectors on the device
inline constexpr BYTE GET_SECTOR_SIZE = 2;  // WORD*: bytes per sector, a power of two 512..FF_MAX_SS
inline constexpr BYTE GET_BLOCK_SIZE = 3;   // DWORD*: erase block in sectors (1 when unknown)
inline constexpr BYTE CTRL_TRIM = 4;        // not sent by this engine
inline constexpr BYTE IOCTL_INIT = 5;       // DSTATUS*: the glue's form of disk_initialize
inline constexpr BYTE IOCTL_STATUS = 6;     // DSTATUS*: the glue's form of disk_status

// Called before a volume is mounted (and when disk_status reports STA_NOINIT).
DSTATUS disk_initialize(void *drv);
// Called by every call that uses a mounted volume; STA_PROTECT is checked by
// each call that would write.
DSTATUS disk_status(void *drv);
DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff);

// The FAT time stamp of "now" for every time the engine writes: bits 31-25
// year since 1980, 24-21 month, 20-16 day, 15-11 hour, 10-5 minute, 4-0
// seconds / 2.
DWORD get_fattime();
// The serial number of a volume made by f_mkfs.
DWORD make_volid();
