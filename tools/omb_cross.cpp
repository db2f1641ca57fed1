// tools/omb_cross.cpp: omb-cross, the host compiler. It compiles a Python
// source file with the firmware's own lexer, parser and compiler (the same
// code, built for the host, so the same constant folding and the same
// bytecode) and writes the compiled module that the firmware imports in place
// of the source. The file is loaded back and verified before it is written,
// so what omb-cross writes is what the firmware accepts.
//
//   omb-cross [-o OUT.omb] [-s NAME] [--heap MIB] FILE.py
// Exit status: 0 written, 1 the source does not compile (the error is
// printed), 2 bad usage or a file that cannot be read or written.
#include <fcntl.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ports/zephyr/port.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "tools/omb_dis.h"
#include "tools/omb_write.h"
#include "zephyr/sim/test_hooks.h"

namespace {

constexpr size_t PYSTACK_SIZE = 64 * 1024;

const char USAGE[] =
    "usage: omb-cross [options] FILE.py\n"
    "Compiles a Python source file into a compiled module (.omb) that the firmware\n"
    "imports in place of the source (version 6.3, bytecode only, 31-bit small ints).\n"
    "\n"
    "  -o FILE      write the compiled module to FILE (default: FILE.py with .omb\n"
    "               in place of .py, beside it); '-' writes to standard output\n"
    "  -s NAME      the source file name recorded for tracebacks (default: FILE.py\n"
    "               as given)\n"
    "  --heap MIB   heap for compiling, in MiB (default 16)\n"
    "  --version    print the compiled-module format version and exit\n"
    "  --help       this text\n"
    "\n"
    "Exit status: 0 written, 1 the source does not compile (the error is printed),\n"
    "2 bad usage or a file that cannot be read or written.\n";

struct options_t {
    const char *input = nullptr;
    std::string output;
    std::string source_name;
    size_t heap_mib = 16;
};

int usage_error(const std::string &why) {
    std::cerr << "omb-cross: " << why << " (see --help)\n";
    return 2;
}

// A fresh interpreter over a heap of `heap_size` bytes.
void interp_start(size_t heap_size, uint8_t **heap_block, uint8_t **pystack) {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    void *stack_addr;
    size_t stack_size;
    pthread_attr_getstack(&attr, &stack_addr, &stack_size);
    pthread_attr_destroy(&attr);
    om_stack_set_top(static_cast<char *>(stack_addr) + stack_size);
    om_stack_set_limit(stack_size - 64 * 1024);
    *heap_block = static_cast<uint8_t *>(port_malloc(heap_size + BYTES_PER_BLOCK, false));
    *pystack = static_cast<uint8_t *>(port_malloc(PYSTACK_SIZE, false));
    if (*heap_block == nullptr || *pystack == nullptr) {
        std::cerr << "omb-cross: no memory for a heap of " << heap_size << " bytes\n";
        exit(2);
    }
    auto *heap = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(*heap_block) + 15) & ~uintptr_t{15});
    om_pystack_init(*pystack, *pystack + PYSTACK_SIZE);
    gc_init(heap, heap + heap_size);
    om_init();
}

bool read_file(const char *path, std::string *out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        return false;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    *out = ss.str();
    return true;
}

// "bad.py:3: SyntaxError: invalid syntax", from the error's first
// traceback entry.
std::string compile_error(om_obj_t exc) {
    std::string out = omb_write::printed(exc, PRINT_EXC);
    size_t n, *values;
    om_obj_exception_get_traceback(exc, &n, &values);
    if (n >= 3) {
        out = omb_dis::qstr_text(static_cast<qstr>(values[0])) + ":" + std::to_string(values[1]) + ": " + out;
    }
    return out;
}

// Compiles src and writes the module's bytes into *file; on failure the
// message (a compile error, or what could not be written) goes into *error.
// Returns 0, 1 (compile error) or 2 (not writable).
int compile(const std::string &src, const std::string &name, std::string *file, std::string *error) {
    volatile int status = 0;  // read after a non-local return
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr source_name = qstr_from_strn(name.data(), name.size());
        om_lexer_t *lex = om_lexer_new_from_str_len(source_name, src.data(), src.size(), 0);
        om_parse_tree_t tree = om_parse(lex, OM_PARSE_FILE_INPUT);
        om_module_context_t *context = om_module_context_new(OM_STATE_THREAD(dict_globals));
        om_raw_code_t *rc = om_compile_to_raw_code(&tree, source_name, false, context);
        if (!omb_write::write_module(rc, &context->constants, file, error)) {
            status = 2;
        } else {
            // What the firmware will do with it: load and verify.
            om_compiled_module_t cm;
            cm.context = om_module_context_new(OM_STATE_THREAD(dict_globals));
            om_raw_code_load_mem(reinterpret_cast<const uint8_t *>(file->data()), file->size(), &cm);
        }
        nlr_pop();
    } else {
        *error = compile_error(static_cast<om_obj_t>(nlr.ret_val));
        // A written file the loader refuses is this tool's fault, not the source's.
        status = file->empty() ? 1 : 2;
    }
    return status;
}

bool parse_options(int argc, char **argv, options_t *opt, int *exit_now) {
    *exit_now = -1;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string *out) {
            if (i + 1 >= argc) {
                *exit_now = usage_error("option " + a + " needs a value");
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            fputs(USAGE, stdout);
            *exit_now = 0;
            return false;
        } else if (a == "--version") {
            printf("%u.%u\n", unsigned(OM_PERSISTENT_VERSION), unsigned(OM_PERSISTENT_SUB_VERSION));
            *exit_now = 0;
            return false;
        } else if (a == "-o") {
            if (!value(&opt->output)) return false;
        } else if (a == "-s") {
            if (!value(&opt->source_name)) return false;
        } else if (a == "--heap") {
            if (!value(&v)) return false;
            char *end;
            unsigned long mib = strtoul(v.c_str(), &end, 10);
            if (*end != '\0' || mib == 0 || mib > 1024) {
                *exit_now = usage_error("--heap takes 1 to 1024 (MiB), not '" + v + "'");
                return false;
            }
            opt->heap_mib = mib;
        } else if (a.size() > 1 && a[0] == '-') {
            *exit_now = usage_error("unknown option '" + a + "'");
            return false;
        } else if (opt->input != nullptr) {
            *exit_now = usage_error("only one source file may be given");
            return false;
        } else {
            opt->input = argv[i];
        }
    }
    if (opt->input == nullptr) {
        *exit_now = usage_error("no source file given");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    options_t opt;
    int exit_now;
    if (!parse_options(argc, argv, &opt, &exit_now)) {
        return exit_now;
    }
    std::string src;
    if (!read_file(opt.input, &src)) {
        std::cerr << "omb-cross: cannot read " << opt.input << "\n";
        return 2;
    }
    std::string in = opt.input;
    if (opt.source_name.empty()) {
        opt.source_name = in;
    }
    if (opt.output.empty()) {
        bool is_py = in.size() > 3 && in.compare(in.size() - 3, 3, ".py") == 0;
        opt.output = (is_py ? in.substr(0, in.size() - 3) : in) + ".omb";
    }

    // The port's start-up notes are not part of the output.
    sim_rtos_console_set_fd(open("/dev/null", O_WRONLY));
    port_heap_init();
    uint8_t *heap_block, *pystack;
    interp_start(opt.heap_mib * 1024 * 1024, &heap_block, &pystack);
    std::string file, error;
    int status = compile(src, opt.source_name, &file, &error);
    if (status != 0) {
        std::cerr << (status == 1 ? "" : "omb-cross: ") << error << "\n";
        return status;
    }
    if (opt.output == "-") {
        fwrite(file.data(), 1, file.size(), stdout);
        return fflush(stdout) == 0 ? 0 : 2;
    }
    std::ofstream out(opt.output, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::cerr << "omb-cross: cannot write " << opt.output << "\n";
        return 2;
    }
    return 0;
}
