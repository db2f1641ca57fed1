// bench/fs_throughput.cpp: throughput of files on the internal drive, through
// open() from Python, on the simulated OSPI flash (an in-memory image), and
// the flash erases each workload costs. Each workload is a small Python
// program timed as a whole (compile, run, close and the flash write-back);
// the best of several rounds is reported.
//
// Workloads: a 64 KiB file written in 512-byte and in 64-byte pieces onto
// never-written (erased) clusters and again over an existing file of the
// same name (whose clusters it reuses, so they must be erased first), then
// read back whole and in 512-byte pieces.
//
// Erases are counted for the drive's pages (with the scratch page) and for the
// write-back journal's page.
//
// Run: build/fs-bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zephyr/sim/flash_sim.h>

#include "ports/zephyr/port.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/runtime.h"
#include "supervisor/filesystem.h"

namespace {

constexpr size_t HEAP_SIZE = 256 * 1024;
constexpr size_t PYSTACK_SIZE = 8 * 1024;
constexpr double FILE_KIB = 64.0;

const device *ospi() { return DEVICE_DT_GET(DT_NODELABEL(s28hl512t)); }

// 64 KiB of data in pieces of `piece` bytes, built by doubling a 16-byte literal.
std::string writer(const char *name, int piece) {
    std::string src = "p = b'0123456789abcdef'\n";
    for (int n = 16; n < piece; n *= 2) {
        src += "p = p + p\n";
    }
    src += "with open('" + std::string(name) + "', 'wb') as f:\n";
    src += "    i = 0\n";
    src += "    while i < " + std::to_string(65536 / piece) + ":\n";
    src += "        f.write(p)\n";
    src += "        i += 1\n";
    return src;
}

struct workload_t {
    const char *name;
    std::string setup;   // run untimed before each round
    std::string timed;
    bool writes;
};

bool run(const std::string &src) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        om_lexer_t *lex = om_lexer_new_from_str_len(qstr_from_str("bench.py"), src.data(), src.size(), 0);
        om_parse_compile_execute(lex, OM_PARSE_FILE_INPUT, &OM_STATE_VM(dict_main), &OM_STATE_VM(dict_main));
        nlr_pop();
        return true;
    }
    om_obj_print_exception(&om_plat_print, static_cast<om_obj_t>(nlr.ret_val));
    return false;
}

uint32_t erases(uint32_t first, uint32_t last) {
    uint32_t n = 0;
    for (uint32_t p = first; p <= last; p++) {
        n += sim_flash_page_counters(ospi(), p).erases;
    }
    return n;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    int here;
    port_init();
    port_heap_init();
    om_stack_ctrl_init();
    om_stack_set_top(&here);
    om_stack_set_limit(512 * 1024);
    std::string error;
    if (!sim_flash_attach_memory(ospi(), &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    auto *pystack = static_cast<uint8_t *>(port_malloc(PYSTACK_SIZE, false));
    auto *heap = static_cast<uint8_t *>(port_malloc(HEAP_SIZE, false));

    const std::vector<workload_t> workloads = {
        {"write, 512-byte pieces, erased clusters", "import os\n", writer("/w.bin", 512), true},
        {"write, 512-byte pieces, over the old file", writer("/w.bin", 512), writer("/w.bin", 512), true},
        {"write, 64-byte pieces, erased clusters", "import os\n", writer("/w.bin", 64), true},
        {"write, 64-byte pieces, over the old file", writer("/w.bin", 64), writer("/w.bin", 64), true},
        {"read whole", writer("/r.bin", 512), "d = open('/r.bin', 'rb').read()\n", false},
        {"read, 512-byte pieces", writer("/r.bin", 512),
         "with open('/r.bin', 'rb') as f:\n    while f.read(512):\n        pass\n", false},
    };
    printf("%-42s %8s %8s %9s %11s\n", "64 KiB file through open()", "KiB/s", "erases", "journal", "erases/KiB");
    for (const workload_t &w : workloads) {
        double best = 1e9;
        uint32_t drive_erases = 0;
        uint32_t journal_erases = 0;
        for (int r = 0; r < rounds; r++) {
            // A fresh drive and interpreter for each round.
            sim_flash_attach_memory(ospi(), &error);
            if (!filesystem_init(true, false)) {
                fprintf(stderr, "no drive\n");
                return 1;
            }
            filesystem_set_internal_concurrent_write_protection(true);
            filesystem_set_internal_writable_by_usb(false);
            om_pystack_init(pystack, pystack + PYSTACK_SIZE);
            gc_init(heap, heap + HEAP_SIZE);
            om_init();
            if (!run("import os\n") || !run(w.setup)) {
                return 1;
            }
            filesystem_flush();
            sim_flash_reset_counters(ospi());
            auto start = std::chrono::steady_clock::now();
            if (!run(w.timed)) {
                return 1;
            }
            filesystem_flush();
            double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (t < best) {
                best = t;
                drive_erases = erases(0, 31);
                journal_erases = erases(32, 32);
            }
            gc_deinit();
            qstr_reset();
        }
        if (w.writes) {
            printf("%-42s %8.0f %8u %9u %11.3f\n", w.name, FILE_KIB / best, drive_erases, journal_erases,
                   (drive_erases + journal_erases) / FILE_KIB);
        } else {
            printf("%-42s %8.0f %8s %9s %11s\n", w.name, FILE_KIB / best, "-", "-", "-");
        }
    }
    return 0;
}
