// tests/unit/fat/ram_disk.cpp: the RAM disk and the storage functions the
// FAT engine calls, for the engine's tests and the fuzz.
#include "ram_disk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Sectors live in a map keyed by sector number, and the disk functions cast the engine's opaque
// drive pointer back to a RamDisk and move whole sectors through it. Reads and writes first pass
// one bounds check, then the injected failures, and only a request that clears both is counted and
// touches data. The methods of RamDisk itself go straight to the map, past those checks and
// counters, so a test can set up or damage a volume without disturbing what it measures.
DWORD g_test_fattime = (DWORD(44) << 25) | (3 << 21) | (14 << 16) | (15 << 11) | (9 << 5) | 13; // 2024-03-14 15:09:26

void RamDisk::read(LBA_t sect, uint8_t *out) const {
    auto it = data_.find(sect);
    if (it == data_.end()) memset(out, 0, ss);
    else memcpy(out, it->second.data(), ss);
}

void RamDisk::write(LBA_t sect, const uint8_t *in) {
    bool zero = true;
    // The scan stops at the first nonzero byte. An all-zero sector is dropped from the map, since
    // read gives zeros for a missing one.
    for (unsigned i = 0; i < ss && zero; i++) zero = in[i] == 0;
    if (zero) data_.erase(sect);
    else data_[sect].assign(in, in + ss);
}

std::vector<uint8_t> RamDisk::sector(LBA_t sect) const {
    std::vector<uint8_t> v(ss);
    read(sect, v.data());
    return v;
}

uint8_t RamDisk::peek(uint64_t byte) const { return sector(LBA_t(byte / ss))[byte % ss]; }

void RamDisk::poke(uint64_t byte, uint8_t v) {
    std::vector<uint8_t> s = sector(LBA_t(byte / ss));
    // A byte changes by rewriting its whole sector, so clearing the last nonzero byte also frees
    // the sector.
    s[byte % ss] = v;
    write(LBA_t(byte / ss), s.data());
}

std::vector<uint8_t> RamDisk::image() const {
    std::vector<uint8_t> img(size_t(count) * ss);
    for (const auto &[sect, bytes] : data_) memcpy(img.data() + size_t(sect) * ss, bytes.data(), ss);
    return img;
}

void RamDisk::load(const std::vector<uint8_t> &img) {
    data_.clear();
    // The sector size stays as it was and the device takes the image's length, with a trailing
    // partial sector dropped: 1300 bytes at 512 give 2 sectors.
    count = LBA_t(img.size() / ss);
    for (LBA_t s = 0; s < count; s++) write(s, img.data() + size_t(s) * ss);
}

static RamDisk *disk_of(void *drv) { return static_cast<RamDisk *>(drv); }

static bool on_device(RamDisk *d, LBA_t sector, UINT count, bool writing) {
    // Testing sector < count first keeps the subtraction from wrapping, and comparing against the
    // remainder avoids an overflow in sector + count. On a 100-sector disk, sector 98 with count 3
    // fails because only 2 remain.
    const bool ok = count >= 1 && sector < d->count && count <= d->count - sector &&
                    !(writing && sector < d->protect_below);
    if (!ok) {
        d->stray++;
        if (d->strict) {
            fprintf(stderr, "stray %s: sector %u count %u (device %u, protected below %u)\n",
                    writing ? "write" : "read", sector, count, d->count, d->protect_below);
            abort();
        }
    }
    return ok;
}

DSTATUS disk_initialize(void *drv) { return disk_of(drv)->status; }
DSTATUS disk_status(void *drv) { return disk_of(drv)->status; }

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    RamDisk *d = disk_of(drv);
    if (!on_device(d, sector, count, false)) return RES_PARERR;
    if (d->fail_reads) return RES_ERROR;
    d->reads++;
    for (UINT i = 0; i < count; i++) d->read(sector + i, buff + size_t(i) * d->ss);
    return RES_OK;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    RamDisk *d = disk_of(drv);
    // The range check comes first, so a write off a write-protected disk is a parameter error and
    // still counts as stray.
    if (!on_device(d, sector, count, true)) return RES_PARERR;
    if (d->status & STA_PROTECT) return RES_WRPRT;
    if (d->fail_writes) return RES_ERROR;
    d->writes++;
    for (UINT i = 0; i < count; i++) d->write(sector + i, buff + size_t(i) * d->ss);
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    RamDisk *d = disk_of(drv);
    switch (cmd) {
    case CTRL_SYNC: d->syncs++; return RES_OK;
    case GET_SECTOR_COUNT: *static_cast<LBA_t *>(buff) = d->count; return RES_OK;
    case GET_SECTOR_SIZE: *static_cast<WORD *>(buff) = d->ss; return RES_OK;
    case GET_BLOCK_SIZE: *static_cast<DWORD *>(buff) = 1; return RES_OK;
    default: return RES_PARERR;
    }
}

DWORD get_fattime() { return g_test_fattime; }
DWORD make_volid() { return TEST_VOLID; }
