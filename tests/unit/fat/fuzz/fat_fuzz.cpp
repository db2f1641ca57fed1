// tests/unit/fat/fuzz/fat_fuzz.cpp: corruption fuzz of the FAT engine. Valid
// FAT12 (partitioned), FAT16 and FAT32 volumes are made and filled by the
// engine; each round damages a copy (bit flips, random bytes, chosen field
// values, cycles and cross-links in the FAT) in the boot sector, partition
// table, FSInfo, FATs, directory and long-name entries, then mounts it and
// lists, reads, writes, creates, removes, renames, seeks and relabels.
// Whatever the results, the engine must not crash or touch memory it does not
// own (the sanitizers watch), must not hang (a watchdog aborts a round that
// runs too long), and must not read or write outside the device or write the
// partition table (the strict RAM disk aborts).
//
//   fat_fuzz [--seconds N] [--seed S]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "ram_disk.h"

namespace {

volatile sig_atomic_t g_round = 0;
unsigned g_seed = 1;
unsigned g_mounted = 0; // rounds whose damaged volume still mounted

void watchdog(int) {
    char msg[96];
    const int n = snprintf(msg, sizeof msg, "fat_fuzz: round %d (seed %u) hangs\n", int(g_round), g_seed);
    if (n > 0) (void)!write(2, msg, size_t(n));
    abort();
}

void must(FRESULT res, const char *what) {
    if (res != FR_OK) {
        fprintf(stderr, "fat_fuzz: setting up, %s gave %d\n", what, int(res));
        exit(2);
    }
}

void st32_le(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

struct Base {
    RamDisk disk;
    BYTE part;
    const char *name;
};

void put(FATFS *fs, const std::string &path, size_t n, unsigned seed) {
    std::string data(n, '\0');
    for (size_t i = 0; i < n; i++) data[i] = char((i * 131 + seed * 7) >> 3);
    FIL f;
    UINT bw;
    must(f_open(fs, &f, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS), path.c_str());
    must(f_write(&f, data.data(), UINT(n), &bw), "write");
    must(f_close(&f), "close");
}

// A volume with files of several sizes, long and short names, a deep tree,
// a directory of many entries, fragmented files and a label.
Base make_base(LBA_t sectors, BYTE opt, bool partitioned, const char *name) {
    Base b{RamDisk(sectors), BYTE(partitioned ? 1 : 0), name};
    if (partitioned) { // the drive's layout: a table in sector 0, the volume after it
        std::vector<uint8_t> mbr(512, 0);
        mbr[446 + 4] = 0x06;
        st32_le(mbr, 446 + 8, 1);
        st32_le(mbr, 446 + 12, sectors - 1);
        mbr[510] = 0x55, mbr[511] = 0xAA;
        b.disk.write(0, mbr.data());
    }
    auto fs = std::make_unique<FATFS>();
    fs->drv = &b.disk;
    fs->part = b.part;
    std::vector<uint8_t> work(512);
    must(f_mkfs(fs.get(), opt, 0, work.data(), UINT(work.size())), "mkfs");
    must(f_mount(fs.get()), "mount");
    must(f_setlabel(fs.get(), "FUZZ"), "label");
    must(f_mkdir(fs.get(), "/sub"), "mkdir");
    must(f_mkdir(fs.get(), "/sub/Deeper Directory"), "mkdir");
    must(f_mkdir(fs.get(), "/sub/Deeper Directory/third"), "mkdir");
    must(f_mkdir(fs.get(), "/many"), "mkdir");
    for (unsigned i = 0; i < 40; i++) put(fs.get(), "/many/entry number " + std::to_string(i) + ".txt", i * 37, i);
    put(fs.get(), "/code.py", 22, 1);
    put(fs.get(), "/Grüße.txt", 3000, 2);
    put(fs.get(), "/sub/Deeper Directory/third/leaf.bin", 5000, 3);
    for (unsigned i = 0; i < 6; i++) put(fs.get(), "/frag" + std::to_string(i), 700, i);
    for (unsigned i = 0; i < 6; i += 2) must(f_unlink(fs.get(), ("/frag" + std::to_string(i)).c_str()), "unlink");
    put(fs.get(), "/fragmented file with a long name.bin", 6000, 9);
    must(f_umount(fs.get()), "umount");
    return b;
}

// ---- Damage ----

struct Damager {
    std::mt19937 &rng;
    RamDisk &disk;

    unsigned pick(unsigned n) { return n ? unsigned(rng() % n) : 0; }

    // A sector of the volume's metadata (boot sector, FSInfo, FATs,
    // directories), found from a valid mount of the undamaged copy.
    void damage(const FATFS &v) {
        const unsigned rounds = 1 + pick(4);
        for (unsigned r = 0; r < rounds; r++) {
            switch (pick(7)) {
            case 0: flip(v.volbase * 512ull + pick(90), 1 + pick(3)); break;            // boot parameters
            case 1: flip(pick(512), 1 + pick(4)); break;                                   // partition table or boot
            case 2: flip(v.fatbase * 512ull + pick(v.fsize * 512), 1 + pick(6)); break; // a FAT
            case 3: flip(dir_byte(v), 1 + pick(6)); break;                                 // directory entries
            case 4: field(dir_byte(v) & ~31ull, v); break;                                 // a whole entry field
            case 5: link(v); break;                                                         // cycles, cross-links
            default: randomize(v); break;
            }
        }
    }

    uint64_t dir_byte(const FATFS &v) {
        // The root and the first data clusters hold the directories made above.
        const LBA_t first = v.fs_type == FS_FAT32 ? v.database : v.dirbase;
        return (first + pick(v.fs_type == FS_FAT32 ? 16 : 40)) * 512ull + pick(512);
    }

    void flip(uint64_t byte, unsigned bits) {
        if (byte >= uint64_t(disk.count) * disk.ss) return;
        for (unsigned i = 0; i < bits; i++) disk.poke(byte, uint8_t(disk.peek(byte) ^ (1u << pick(8))));
    }

    void set(uint64_t byte, unsigned len, uint32_t value) {
        for (unsigned i = 0; i < len && byte + i < uint64_t(disk.count) * disk.ss; i++)
            disk.poke(byte + i, uint8_t(value >> (8 * i)));
    }

    uint32_t interesting(const FATFS &v) {
        const uint32_t values[] = {0, 1, 2, 0xFF, 0xFFFF, 0xFFFFFFFF, 0x0FFFFFF7, 0xFF7, v.n_fatent - 1,
                                   v.n_fatent, v.n_fatent + 1, 0x7FFFFFFF, v.volsize, v.dirbase, 0xE5};
        return values[pick(sizeof values / sizeof values[0])];
    }

    // A directory entry's cluster, size, attributes or first byte, or a
    // long-name entry's ordinal or checksum.
    void field(uint64_t ent, const FATFS &v) {
        const unsigned offsets[] = {0, 11, 13, 20, 26, 28};
        const unsigned ofs = offsets[pick(6)];
        set(ent + ofs, ofs == 28 ? 4 : ofs >= 20 ? 2 : 1, interesting(v));
    }

    // Points a FAT entry at itself, an earlier cluster, or another chain.
    void link(const FATFS &v) {
        const DWORD c = 2 + pick(v.n_fatent - 2 < 200 ? v.n_fatent - 2 : 200);
        const DWORD to = pick(3) == 0 ? c : 2 + pick(c);
        if (v.fs_type == FS_FAT12) {
            const uint64_t bo = v.fatbase * 512ull + c + c / 2;
            uint16_t w = uint16_t(disk.peek(bo) | disk.peek(bo + 1) << 8);
            w = c & 1 ? uint16_t((w & 0x000F) | (to << 4)) : uint16_t((w & 0xF000) | (to & 0xFFF));
            set(bo, 2, w);
        } else {
            const unsigned width = v.fs_type == FS_FAT16 ? 2 : 4;
            set(v.fatbase * 512ull + c * width, width, to);
        }
    }

    void randomize(const FATFS &v) {
        const uint64_t at = pick(3) ? dir_byte(v) : v.fatbase * 512ull + pick(v.fsize * 512);
        for (unsigned i = 0, n = 1 + pick(64); i < n; i++) set(at + i, 1, rng());
    }
};

// ---- Use ----

void walk(FATFS *fs, const std::string &dir, int depth, unsigned *budget) {
    if (depth > 12) return;
    FF_DIR d;
    if (f_opendir(fs, &d, dir.c_str()) != FR_OK) return;
    auto fno = std::make_unique<FILINFO>();
    std::vector<std::string> subdirs;
    while (*budget && f_readdir(&d, fno.get()) == FR_OK && fno->fname[0]) {
        --*budget;
        const std::string path = (dir == "/" ? "" : dir) + "/" + fno->fname;
        if (fno->fattrib & AM_DIR) {
            subdirs.push_back(path);
            continue;
        }
        FIL f;
        if (f_open(fs, &f, path.c_str(), FA_READ) != FR_OK) continue;
        std::vector<uint8_t> buf(1500);
        UINT br;
        for (int i = 0; i < 8 && f_read(&f, buf.data(), UINT(buf.size()), &br) == FR_OK && br; i++) {}
        DWORD map[16] = {16};
        f.cltbl = map;
        if (f_lseek(&f, CREATE_LINKMAP) == FR_OK) {
            f_lseek(&f, f_size(&f) / 2);
            f_read(&f, buf.data(), 100, &br);
        }
        f_close(&f);
    }
    f_closedir(&d);
    for (const std::string &s : subdirs) walk(fs, s, depth + 1, budget);
}

void use(FATFS *fs, std::mt19937 &rng) {
    if (f_mount(fs) != FR_OK) return;
    g_mounted++;
    unsigned budget = 400;
    walk(fs, "/", 0, &budget);
    DWORD nfree;
    f_getfree(fs, &nfree);
    char label[40], cwd[128];
    DWORD vsn;
    f_getlabel(fs, label, &vsn);
    const char *paths[] = {"/code.py", "/Grüße.txt", "/sub", "/sub/Deeper Directory", "/many/entry number 3.txt",
                           "/fragmented file with a long name.bin", "/frag1", "/new file.txt", "/many"};
    auto any = [&] { return paths[rng() % (sizeof paths / sizeof paths[0])]; };
    FIL f;
    UINT bw;
    const std::string data(3000 + rng() % 5000, 'x');
    if (f_open(fs, &f, any(), FA_WRITE | FA_OPEN_ALWAYS) == FR_OK) {
        f_lseek(&f, rng() % 9000);
        f_write(&f, data.data(), UINT(data.size()), &bw);
        f_lseek(&f, rng() % 4000);
        f_truncate(&f);
        f_close(&f);
    }
    if (f_open(fs, &f, any(), FA_WRITE | FA_OPEN_APPEND) == FR_OK) {
        f_write(&f, data.data(), 600, &bw);
        f_close(&f);
    }
    f_mkdir(fs, "/sub/made by fuzz");
    f_rename(fs, any(), "/sub/Deeper Directory/renamed.bin");
    f_rename(fs, "/sub", "/sub/Deeper Directory/third/loop");
    f_unlink(fs, any());
    f_unlink(fs, "/sub/made by fuzz");
    if (f_chdir(fs, "/sub/Deeper Directory/third") == FR_OK) f_getcwd(fs, cwd, sizeof cwd);
    f_chdir(fs, "/");
    f_setlabel(fs, rng() % 2 ? "NEW LABEL" : "");
    FILINFO fno;
    f_stat(fs, any(), &fno);
    // Again from a fresh mount: what the writes left must be as safe to read.
    budget = 400;
    if (f_mount(fs) == FR_OK) walk(fs, "/", 0, &budget);
    f_umount(fs);
}

} // namespace

int main(int argc, char **argv) {
    double seconds = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--seconds")) seconds = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--seed")) g_seed = unsigned(atoi(argv[i + 1]));
    }
    signal(SIGALRM, watchdog);
    std::vector<Base> bases;
    bases.push_back(make_base(249, FM_ANY, true, "FAT12 in a partition"));
    bases.push_back(make_base(9000, FM_FAT | FM_SFD, false, "FAT16"));
    bases.push_back(make_base(70000, FM_FAT32 | FM_SFD, false, "FAT32"));
    std::vector<FATFS> layouts(bases.size());
    for (size_t i = 0; i < bases.size(); i++) { // the layout of each undamaged volume guides the damage
        layouts[i].drv = &bases[i].disk;
        layouts[i].part = bases[i].part;
        must(f_mount(&layouts[i]), bases[i].name);
    }
    std::mt19937 rng(g_seed);
    const time_t end = time(nullptr) + time_t(seconds);
    unsigned rounds = 0;
    do {
        for (size_t i = 0; i < bases.size(); i++, rounds++) {
            g_round = int(rounds);
            alarm(20);
            RamDisk disk = bases[i].disk;
            disk.strict = true;
            disk.protect_below = bases[i].part ? 1 : 0;
            Damager{rng, disk}.damage(layouts[i]);
            auto fs = std::make_unique<FATFS>();
            fs->drv = &disk;
            fs->part = rng() % 4 == 0 ? 0 : bases[i].part;
            use(fs.get(), rng);
            alarm(0);
        }
    } while (time(nullptr) < end);
    printf("fat_fuzz: %u rounds (%u mounted), seed %u, no fault\n", rounds, g_mounted, g_seed);
    return 0;
}
