// tests/unit/fat/ram_disk.h: the disk under the FAT engine's tests: a sparse
// in-memory device (unwritten and all-zero sectors take no memory, so large
// FAT32 volumes cost little), with write protection, failure injection,
// counters, and a check that every transfer stays on the device (a strict
// disk aborts the process on the first stray access).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/fatfs/diskio.h"
#include "lib/fatfs/ff.h"

struct RamDisk {
    explicit RamDisk(LBA_t sectors, WORD sector_size = 512) : count(sectors), ss(sector_size) {}

    LBA_t count;
    WORD ss;
    DSTATUS status = 0;          // what disk_initialize and disk_status report
    bool fail_reads = false;
    bool fail_writes = false;
    bool strict = false;         // abort on a transfer off the device or into the protected sectors
    LBA_t protect_below = 0;     // writes to sectors before this are faults (a partition table)
    unsigned stray = 0;          // transfers that left the device or hit protected sectors
    unsigned reads = 0, writes = 0, syncs = 0;

    void read(LBA_t sect, uint8_t *out) const;
    void write(LBA_t sect, const uint8_t *in);
    std::vector<uint8_t> sector(LBA_t sect) const;
    // Byte-level access for tests that damage a volume.
    uint8_t peek(uint64_t byte) const;
    void poke(uint64_t byte, uint8_t v);
    // The whole device as an image, and back.
    std::vector<uint8_t> image() const;
    void load(const std::vector<uint8_t> &img);

  private:
    std::unordered_map<LBA_t, std::vector<uint8_t>> data_;
};

// The clock every FAT time stamp of the tests comes from.
extern DWORD g_test_fattime;
inline constexpr DWORD TEST_VOLID = 0x1234ABCD;
