// tests/unit/fat/fat_helpers.h: a formatted RAM-disk volume for the engine's
// tests and short helpers around the calls (whole-file write and read,
// directory listing), each returning the engine's result.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "ram_disk.h"

// fs->drv points at the disk member, so a Volume must stay where it was built. disk is declared
// before fs and thus outlives it.
struct Volume {
    // A blank device of `sectors` sectors formatted with `opt` (0: left blank).
    explicit Volume(LBA_t sectors, BYTE opt = FM_ANY | FM_SFD, DWORD au = 0, WORD ss = 512)
        : disk(sectors, ss) {
        fs = std::make_unique<FATFS>();
        fs->drv = &disk;
        if (opt) {
            std::vector<uint8_t> work(4096);
            mkfs = f_mkfs(fs.get(), opt, au, work.data(), UINT(work.size()));
            // A failed format is passed on, so checking mounted covers both steps. With opt 0
            // nothing is formatted or mounted, and both results keep their initial FR_OK.
            mounted = mkfs == FR_OK ? f_mount(fs.get()) : mkfs;
        }
    }
    // Lets tests write v->field for the engine's record and v.disk for the device below it.
    FATFS *operator->() { return fs.get(); }
    FATFS *get() { return fs.get(); }

    RamDisk disk;
    std::unique_ptr<FATFS> fs;
    FRESULT mkfs = FR_OK, mounted = FR_OK;
};

// Returns the first failure among open, write and close.
inline FRESULT write_file(FATFS *fs, const std::string &path, const std::string &data,
                          BYTE mode = FA_WRITE | FA_CREATE_ALWAYS) {
    FIL f;
    FRESULT res = f_open(fs, &f, path.c_str(), mode);
    if (res != FR_OK) return res;
    UINT bw = 0;
    res = f_write(&f, data.data(), UINT(data.size()), &bw);
    // Closing comes before the results are judged, so a failed write does not leave the file
    // locked.
    const FRESULT closed = f_close(&f);
    // A full volume shows up as FR_OK with fewer bytes written, which callers would otherwise
    // miss.
    if (res == FR_OK && bw != data.size()) res = FR_DENIED; // the volume filled up
    return res != FR_OK ? res : closed;
}

// The buffer is sized from the directory entry, and a read that ends before that size counts as
// FR_INT_ERR. If the open fails, out is left as it was.
inline FRESULT read_file(FATFS *fs, const std::string &path, std::string *out) {
    FIL f;
    FRESULT res = f_open(fs, &f, path.c_str(), FA_READ);
    if (res != FR_OK) return res;
    out->assign(f_size(&f), '\0');
    UINT br = 0;
    res = f_read(&f, out->data(), UINT(out->size()), &br);
    if (res == FR_OK && br != out->size()) res = FR_INT_ERR;
    f_close(&f);
    return res;
}

inline std::string read_all(FATFS *fs, const std::string &path) {
    std::string s;
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(read_file(fs, path, &s), FR_OK) << path;
    return s;
}

// name -> size (-1 for a directory).
inline std::map<std::string, long> list_dir(FATFS *fs, const std::string &path, FRESULT *res_out = nullptr) {
    std::map<std::string, long> out;
    FF_DIR d;
    FRESULT res = f_opendir(fs, &d, path.c_str());
    auto fno = std::make_unique<FILINFO>();
    while (res == FR_OK) {
        res = f_readdir(&d, fno.get());
        // An empty name marks the end of the directory, with res still FR_OK.
        if (res != FR_OK || !fno->fname[0]) break;
        out[fno->fname] = fno->fattrib & AM_DIR ? -1 : long(fno->fsize);
    }
    if (res == FR_OK) f_closedir(&d);
    // A caller that passes res_out judges the result itself; otherwise an error fails the test
    // here.
    if (res_out) *res_out = res;
    else EXPECT_EQ(res, FR_OK) << path;
    return out;
}

inline DWORD free_clusters(FATFS *fs) {
    DWORD n = 0;
    EXPECT_EQ(f_getfree(fs, &n), FR_OK);
    return n;
}

// The same length and seed give the same bytes. Bits 16 to 23 are used because the lowest bits of
// such a generator repeat after short periods.
inline std::string pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = char(x >> 16);
    }
    return s;
}

// Where a file's directory entry is on the disk (from an open handle).
inline uint64_t entry_byte(FATFS *fs, const std::string &path) {
    FIL f;
    EXPECT_EQ(f_open(fs, &f, path.c_str(), FA_READ), FR_OK) << path;
    const uint64_t at = uint64_t(f.dir_sect) * fs->ssize + f.dir_ofs;
    f_close(&f);
    return at;
}

inline DWORD first_cluster(FATFS *fs, const std::string &path) {
    FIL f;
    EXPECT_EQ(f_open(fs, &f, path.c_str(), FA_READ), FR_OK) << path;
    const DWORD c = f.obj.sclust;
    f_close(&f);
    return c;
}

// Writes FAT entry c (in every copy) straight to the disk.
inline void poke_fat(Volume &v, DWORD c, DWORD value) {
    for (unsigned copy = 0; copy < 2; copy++) {
        const uint64_t base = uint64_t(v->fatbase + copy * v->fsize) * v->ssize;
        if (v->fs_type == FS_FAT12) {
            // A FAT12 entry takes one and a half bytes: entry 2 starts at byte 3, entry 3 at byte
            // 4. An odd entry is the upper 12 bits of the word, an even one the lower 12, and the
            // other four bits belong to a neighbour and are kept.
            const uint64_t bo = base + c + c / 2;
            uint16_t w = uint16_t(v.disk.peek(bo) | v.disk.peek(bo + 1) << 8);
            w = c & 1 ? uint16_t((w & 0x000F) | (value << 4)) : uint16_t((w & 0xF000) | (value & 0xFFF));
            v.disk.poke(bo, uint8_t(w));
            v.disk.poke(bo + 1, uint8_t(w >> 8));
        } else {
            const unsigned width = v->fs_type == FS_FAT16 ? 2 : 4;
            for (unsigned i = 0; i < width; i++) v.disk.poke(base + c * width + i, uint8_t(value >> (8 * i)));
        }
    }
}

// Reads FAT12 entry c of the first FAT.
inline DWORD peek_fat(Volume &v, DWORD c) {
    const uint64_t bo = uint64_t(v->fatbase) * v->ssize + c + c / 2;
    const DWORD w = v.disk.peek(bo) | DWORD(v.disk.peek(bo + 1)) << 8;
    return c & 1 ? w >> 4 : w & 0xFFF;
}

inline void poke16(RamDisk &d, uint64_t at, uint16_t v) {
    d.poke(at, uint8_t(v));
    d.poke(at + 1, uint8_t(v >> 8));
}

// Low half first, as FAT stores numbers: 0x12345678 becomes 78 56 34 12.
inline void poke32(RamDisk &d, uint64_t at, uint32_t v) {
    poke16(d, at, uint16_t(v));
    poke16(d, at + 2, uint16_t(v >> 16));
}

inline uint32_t peek32(const RamDisk &d, uint64_t at) {
    return uint32_t(d.peek(at)) | uint32_t(d.peek(at + 1)) << 8 | uint32_t(d.peek(at + 2)) << 16 |
           uint32_t(d.peek(at + 3)) << 24;
}

// Mounts a volume record afresh over the same disk (as after a reboot).
inline FRESULT remount(Volume &v) {
    *v.fs = FATFS{};
    // Clearing the record also removed its link to the disk, so it is set again before mounting.
    v.fs->drv = &v.disk;
    return f_mount(v.get());
}
