// tools/fat_tool.cpp: runs scripted operations of Tavelo's FAT engine on a
// disk image file, for the interop tests and for looking into drive images.
//
//   fat-tool IMAGE [--sector-size N] [--part N] < SCRIPT
//
// SCRIPT has one command per line, fields separated by tabs; file contents
// are hexadecimal. Each command prints "ok" (with its results after tabs) or
// "err\tN" with the engine's result number, and listings print "ent" lines
// first. Commands: mkfs OPT AU | mount | umount | label [NAME] | getlabel |
// free | write PATH HEX | append PATH HEX | writeat PATH OFFSET HEX |
// truncate PATH SIZE | fill PATH SIZE SEED | read PATH | stat PATH |
// mkdir PATH | unlink PATH | rename OLD NEW | chdir PATH | getcwd |
// ls PATH | tree. `tree` lists every file under the root with its contents.
//
// The disk layer reads and writes the image in place and aborts on any
// transfer outside it. Time stamps are fixed (2024-01-02 03:04:06) so that
// images are reproducible.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/fatfs/diskio.h"
#include "lib/fatfs/ff.h"

namespace {

// The image behind the disk functions at the end of the file. `sectors` is counted in units of
// `ss`, so the sector size must be final before it is computed.
struct ImageDisk {
    int fd = -1;
    WORD ss = 512;
    LBA_t sectors = 0;
};

// FatFs hands back the `drv` pointer that `main` stored in the FATFS object, so that pointer must
// be an ImageDisk.
ImageDisk *image_of(void *drv) { return static_cast<ImageDisk *>(drv); }

void check_range(const ImageDisk *d, LBA_t sector, UINT count) {
    // Subtracting instead of adding `sector + count` avoids wraparound, and the test before it
    // keeps the subtraction from going below zero. With 100 sectors, a transfer of 3 from sector
    // 98 aborts, as 3 > 2.
    if (count == 0 || sector >= d->sectors || count > d->sectors - sector) {
        fprintf(stderr, "fat-tool: transfer outside the image: sector %u count %u of %u\n", sector, count,
                d->sectors);
        abort();
    }
}

std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type keeps bytes from 0x80 up from becoming negative table indexes.
    for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

std::string unhex(const std::string &s) {
    std::string out;
    // Takes whole pairs only, so a last odd digit is dropped: "abc" gives the single byte 0xAB.
    for (size_t i = 0; i + 1 < s.size(); i += 2) out += char(std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
}

// Keeps empty fields, so later arguments hold their positions, and returns at least one field,
// which `run` relies on when it reads `f[0]`. For the last field `tab` is npos, and substr then
// takes the rest of the line.
std::vector<std::string> split(const std::string &line) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        f.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return f;
        start = tab + 1;
    }
}

struct Tool {
    FATFS *fs;

    // `extra` is dropped on an error, so callers may build it before looking at the result.
    void print_result(FRESULT res, const std::string &extra = "") {
        if (res == FR_OK) std::cout << "ok" << extra << "\n";
        else std::cout << "err\t" << int(res) << "\n";
    }

    // `written` is set only once the file has opened, so callers start it at 0.
    FRESULT write(const std::string &path, const std::string &data, BYTE mode, DWORD at, UINT *written) {
        FIL f;
        FRESULT res = f_open(fs, &f, path.c_str(), mode);
        if (res != FR_OK) return res;
        // 0xFFFFFFFF means no seek: the position stays where the open mode put it, at the start
        // or, for append, at the end.
        if (at != 0xFFFFFFFF) res = f_lseek(&f, at);
        UINT bw = 0;
        if (res == FR_OK) res = f_write(&f, data.data(), UINT(data.size()), &bw);
        // Closed even after a failed seek or write. Closing can itself fail while flushing cached
        // data, so its result is returned when nothing failed earlier.
        const FRESULT closed = f_close(&f);
        *written = bw;
        // f_write reports a full volume as FR_OK with a short count; this turns it into an error,
        // which `fill` relies on.
        if (res == FR_OK && bw != data.size()) res = FR_DENIED;
        return res != FR_OK ? res : closed;
    }

    FRESULT read(const std::string &path, std::string *out) {
        FIL f;
        FRESULT res = f_open(fs, &f, path.c_str(), FA_READ);
        if (res != FR_OK) return res;
        out->assign(f_size(&f), '\0');
        UINT br = 0;
        res = f_read(&f, out->data(), UINT(out->size()), &br);
        // The buffer was sized from f_size, so a short read means that the file's size and its
        // data disagree.
        if (res == FR_OK && br != out->size()) res = FR_INT_ERR;
        f_close(&f);
        return res;
    }

    // Lists `dir` (recursively with `tree`), printing "ent" lines.
    FRESULT list(const std::string &dir, bool tree) {
        FF_DIR d;
        FRESULT res = f_opendir(fs, &d, dir.c_str());
        auto fno = std::make_unique<FILINFO>();
        std::vector<std::string> subdirs;
        // An empty name marks the end of the directory.
        while (res == FR_OK && (res = f_readdir(&d, fno.get())) == FR_OK && fno->fname[0]) {
            const bool is_dir = fno->fattrib & AM_DIR;
            // The root contributes an empty prefix, giving "/A" instead of "//A"; below it, "/A"
            // and "B" give "/A/B".
            const std::string path = tree ? (dir == "/" ? "" : dir) + "/" + fno->fname : fno->fname;
            std::cout << "ent\t" << (is_dir ? 'D' : 'F') << "\t" << fno->fsize << "\t" << path;
            if (tree && !is_dir) {
                std::string data;
                const FRESULT r = read(path, &data);
                if (r != FR_OK) return r;
                std::cout << "\t" << hex(data);
            }
            std::cout << "\n";
            if (is_dir) subdirs.push_back(path);
        }
        if (res != FR_OK) return res;
        f_closedir(&d);
        for (const std::string &sub : subdirs)
            if ((res = list(sub, tree)) != FR_OK) return res;
        return FR_OK;
    }

    void run(const std::vector<std::string> &f) {
        const std::string &cmd = f[0];
        // A missing field reads as empty, which lets `label` and `ls` go without an argument.
        // Numeric arguments must be present, because std::stoul throws on an empty string.
        auto arg = [&](size_t i) -> std::string { return i < f.size() ? f[i] : ""; };
        UINT n = 0;
        if (cmd == "mkfs") {
            // f_mkfs needs room for at least one sector, and 4096 bytes is the largest sector
            // FatFs supports.
            std::vector<BYTE> work(4096);
            print_result(f_mkfs(fs, BYTE(std::stoul(arg(1))), DWORD(std::stoul(arg(2))), work.data(),
                                UINT(work.size())));
        } else if (cmd == "mount") {
            print_result(f_mount(fs));
        } else if (cmd == "umount") {
            print_result(f_umount(fs));
        } else if (cmd == "label") {
            print_result(f_setlabel(fs, arg(1).c_str()));
        } else if (cmd == "getlabel") {
            char label[40];
            DWORD vsn = 0;
            const FRESULT res = f_getlabel(fs, label, &vsn);
            print_result(res, res == FR_OK ? "\t" + std::string(label) + "\t" + std::to_string(vsn) : "");
        } else if (cmd == "free") {
            DWORD nfree = 0;
            const FRESULT res = f_getfree(fs, &nfree);
            std::ostringstream o;
            // Prints free clusters, total clusters, sectors per cluster, bytes per sector and the
            // FAT type. The first two FAT entries are reserved and stand for no cluster, hence the
            // - 2.
            o << "\t" << nfree << "\t" << fs->n_fatent - 2 << "\t" << fs->csize << "\t" << fs->ssize << "\t"
              << int(fs->fs_type);
            print_result(res, o.str());
        } else if (cmd == "write" || cmd == "append") {
            const BYTE mode = cmd == "write" ? FA_WRITE | FA_CREATE_ALWAYS : FA_WRITE | FA_OPEN_APPEND;
            print_result(write(arg(1), unhex(arg(2)), mode, 0xFFFFFFFF, &n));
        } else if (cmd == "writeat") {
            // FA_OPEN_ALWAYS keeps existing contents, unlike the FA_CREATE_ALWAYS of `write`.
            // Seeking past the end extends the file.
            print_result(write(arg(1), unhex(arg(3)), FA_WRITE | FA_OPEN_ALWAYS, DWORD(std::stoul(arg(2))), &n));
        } else if (cmd == "fill") { // pseudo-random bytes until SIZE or the volume is full
            std::string data(std::stoul(arg(2)), '\0');
            uint32_t x = uint32_t(std::stoul(arg(3))) * 2654435761u + 7;
            // Takes bits 16 to 23 of the generator, since the low bits repeat after short periods.
            // Seed 0 starts x at 7, and the first byte is 0x6C.
            for (char &c : data) x = x * 1103515245u + 12345u, c = char(x >> 16);
            const FRESULT res = write(arg(1), data, FA_WRITE | FA_CREATE_ALWAYS, 0xFFFFFFFF, &n);
            // Running out of space counts as success here, so a script must look at the printed
            // byte count. An FR_DENIED from the open also prints ok, with a count of 0.
            print_result(res == FR_DENIED ? FR_OK : res, "\t" + std::to_string(n));
        } else if (cmd == "truncate") {
            FIL fl;
            FRESULT res = f_open(fs, &fl, arg(1).c_str(), FA_WRITE | FA_OPEN_EXISTING);
            if (res == FR_OK) {
                // f_truncate cuts at the current position, so the seek comes first: SIZE 300
                // leaves 300 bytes of a 1000-byte file. A SIZE past the end makes the file grow
                // instead.
                res = f_lseek(&fl, DWORD(std::stoul(arg(2))));
                if (res == FR_OK) res = f_truncate(&fl);
                const FRESULT closed = f_close(&fl);
                if (res == FR_OK) res = closed;
            }
            print_result(res);
        } else if (cmd == "read") {
            std::string data;
            const FRESULT res = read(arg(1), &data);
            print_result(res, "\t" + hex(data));
        } else if (cmd == "stat") {
            FILINFO fno;
            const FRESULT res = f_stat(fs, arg(1).c_str(), &fno);
            std::ostringstream o;
            o << "\t" << fno.fsize << "\t" << int(fno.fattrib) << "\t" << fno.fname << "\t" << fno.altname;
            print_result(res, o.str());
        } else if (cmd == "mkdir") {
            print_result(f_mkdir(fs, arg(1).c_str()));
        } else if (cmd == "unlink") {
            print_result(f_unlink(fs, arg(1).c_str()));
        } else if (cmd == "rename") {
            print_result(f_rename(fs, arg(1).c_str(), arg(2).c_str()));
        } else if (cmd == "chdir") {
            print_result(f_chdir(fs, arg(1).c_str()));
        } else if (cmd == "getcwd") {
            char buf[300];
            const FRESULT res = f_getcwd(fs, buf, sizeof buf);
            print_result(res, res == FR_OK ? "\t" + std::string(buf) : "");
        } else if (cmd == "ls" || cmd == "tree") {
            print_result(list(cmd == "ls" ? arg(1) : "/", cmd == "tree"));
        } else {
            std::cout << "err\tunknown command " << cmd << "\n";
        }
    }
};

} // namespace

// Zero means ready and not write-protected; `main` has opened the image before any command runs.
DSTATUS disk_initialize(void *) { return 0; }
DSTATUS disk_status(void *) { return 0; }

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    ImageDisk *d = image_of(drv);
    check_range(d, sector, count);
    const size_t n = size_t(count) * d->ss;
    // The offset is widened before multiplying: sector 8388608 of 512 bytes starts at 2^32, which
    // would wrap to 0 in 32 bits. A short transfer counts as an error.
    return pread(d->fd, buff, n, off_t(sector) * d->ss) == ssize_t(n) ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    ImageDisk *d = image_of(drv);
    check_range(d, sector, count);
    const size_t n = size_t(count) * d->ss;
    return pwrite(d->fd, buff, n, off_t(sector) * d->ss) == ssize_t(n) ? RES_OK : RES_ERROR;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    ImageDisk *d = image_of(drv);
    switch (cmd) {
    case CTRL_SYNC: return fsync(d->fd) == 0 ? RES_OK : RES_ERROR;
    // Each answer must be written with the type FatFs expects behind `buff`: LBA_t, WORD or DWORD.
    case GET_SECTOR_COUNT: *static_cast<LBA_t *>(buff) = d->sectors; return RES_OK;
    case GET_SECTOR_SIZE: *static_cast<WORD *>(buff) = d->ss; return RES_OK;
    case GET_BLOCK_SIZE: *static_cast<DWORD *>(buff) = 1; return RES_OK;
    default: return RES_PARERR;
    }
}

// FAT packs the year as an offset from 1980, so 44 is 2024, and seconds in steps of two, so 3 is
// 06.
DWORD get_fattime() { return (DWORD(44) << 25) | (1 << 21) | (2 << 16) | (3 << 11) | (4 << 5) | 3; }
// A constant volume serial number, so that repeated mkfs runs do not differ in it.
DWORD make_volid() { return 0x7A7E10C0; }

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: fat-tool IMAGE [--sector-size N] [--part N] < SCRIPT\n");
        return 2;
    }
    ImageDisk disk;
    auto fs = std::make_unique<FATFS>();
    memset(fs.get(), 0, sizeof(FATFS));
    // Must follow the memset, which would clear the pointer again.
    fs->drv = &disk;
    // Options come in pairs; an unknown one is skipped with its value, and a last one without a
    // value is ignored.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--sector-size")) disk.ss = WORD(atoi(argv[i + 1]));
        else if (!strcmp(argv[i], "--part")) fs->part = BYTE(atoi(argv[i + 1]));
    }
    disk.fd = open(argv[1], O_RDWR);
    if (disk.fd < 0) {
        perror(argv[1]);
        return 2;
    }
    // Counts whole sectors only: an image of 1,000,000 bytes has 1953 sectors of 512 bytes, and
    // the tail stays out of reach.
    disk.sectors = LBA_t(lseek(disk.fd, 0, SEEK_END) / disk.ss);
    Tool tool{fs.get()};
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        tool.run(split(line));
    }
    std::cout.flush();
    // Unmounted before the close, so that the descriptor is still valid for any transfer this
    // causes.
    f_umount(fs.get());
    close(disk.fd);
    // Commands that printed "err" do not change the exit status, so callers must read the output.
    return 0;
}
