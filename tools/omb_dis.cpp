// tools/omb_dis.cpp: omb-dis, the disassembler. Compiles Python source with
// the firmware's own lexer, parser and compiler (in a host-side interpreter
// heap) and prints every function's prelude, line table, cells, bytecode and
// the module's constants.
//
//   omb-dis [--repl | --eval] FILE.py        one file
//   omb-dis [--repl | --eval] -c SOURCE      a source string
//   omb-dis FILE.omb                         a compiled module, as the firmware loads it
//   omb-dis --catalogue FILE                 cases separated by "### name" lines,
//                                            each compiled on its own (golden tests)
//   omb-dis --bench FILE [--repeat N]        compile speed and heap, one line
#include <fcntl.h>
#include <pthread.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "omb_dis.h"
#include "ports/zephyr/port.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "zephyr/sim/test_hooks.h"

namespace {

constexpr size_t kPystackSize = 4096;

uint8_t *g_heap_block = nullptr;
uint8_t *g_pystack = nullptr;

// A fresh interpreter state over a heap of `heap_size` bytes, which grows
// into the port heap when it fills up, as on the board.
void interp_start(size_t heap_size) {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    void *stack_addr;
    size_t stack_size;
    pthread_attr_getstack(&attr, &stack_addr, &stack_size);
    pthread_attr_destroy(&attr);
    om_stack_set_top(static_cast<char *>(stack_addr) + stack_size);
    om_stack_set_limit(stack_size - 64 * 1024);
    g_heap_block = static_cast<uint8_t *>(port_malloc(heap_size + BYTES_PER_BLOCK, false));
    g_pystack = static_cast<uint8_t *>(port_malloc(kPystackSize, false));
    if (g_heap_block == nullptr || g_pystack == nullptr) {
        std::cerr << "omb-dis: no memory for the heap\n";
        exit(2);
    }
    auto *heap = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(g_heap_block) + 15) & ~uintptr_t{15});
    om_pystack_init(g_pystack, g_pystack + kPystackSize);
    gc_init(heap, heap + heap_size);
    om_init();
}

void interp_stop() {
    qstr_reset();
    gc_deinit();
    port_free(g_heap_block);
    port_free(g_pystack);
}

struct compiled_t {
    om_raw_code_t *rc;             // null on error
    om_module_context_t *context;
    om_obj_t error;
};

compiled_t compile_source(const std::string &src, const char *name, om_parse_input_kind_t kind) {
    compiled_t out = {nullptr, nullptr, OM_NO_OBJ};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr source_name = qstr_from_str(name);
        om_lexer_t *lex = om_lexer_new_from_str_len(source_name, src.data(), src.size(), 0);
        om_parse_tree_t tree = om_parse(lex, kind);
        out.context = om_module_context_new(OM_STATE_THREAD(dict_globals));
        out.rc = om_compile_to_raw_code(&tree, source_name, kind == OM_PARSE_SINGLE_INPUT, out.context);
        nlr_pop();
    } else {
        out.rc = nullptr;
        out.error = static_cast<om_obj_t>(nlr.ret_val);
    }
    return out;
}

// A compiled-module file, loaded (and verified) as the firmware loads it.
compiled_t load_compiled(const std::string &bytes) {
    compiled_t out = {nullptr, nullptr, OM_NO_OBJ};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        om_compiled_module_t cm;
        cm.context = om_module_context_new(OM_STATE_THREAD(dict_globals));
        om_raw_code_load_mem(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &cm);
        out.context = cm.context;
        out.rc = cm.rc;
        nlr_pop();
    } else {
        out.error = static_cast<om_obj_t>(nlr.ret_val);
    }
    return out;
}

std::string describe(const compiled_t &c) {
    if (c.rc == nullptr) {
        return omb_dis::exception_summary(c.error) + "\n";
    }
    return omb_dis::disassemble_module(c.rc, &c.context->constants);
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

// Cases are the text between lines starting "### "; the rest of such a line
// names the case, and a trailing " [repl]" or " [eval]" picks that input kind.
// Each case is compiled in a fresh heap.
int run_catalogue(const std::string &text, om_parse_input_kind_t default_kind) {
    std::istringstream in(text);
    std::string line, name, body;
    bool have_case = false;
    auto flush = [&]() {
        if (!have_case) {
            return;
        }
        om_parse_input_kind_t kind = default_kind;
        if (name.size() > 7 && name.compare(name.size() - 7, 7, " [repl]") == 0) {
            kind = OM_PARSE_SINGLE_INPUT;
        } else if (name.size() > 7 && name.compare(name.size() - 7, 7, " [eval]") == 0) {
            kind = OM_PARSE_EVAL_INPUT;
        }
        interp_start(1024 * 1024);
        std::cout << "### " << name << "\n" << describe(compile_source(body, "case.py", kind)) << "\n";
        interp_stop();
    };
    while (std::getline(in, line)) {
        if (line.rfind("### ", 0) == 0) {
            flush();
            name = line.substr(4);
            body.clear();
            have_case = true;
        } else if (have_case) {
            body += line + "\n";
        }
    }
    flush();
    return 0;
}

struct bench_times_t {
    double parse, compile;
    size_t used_after_parse;  // heap bytes in use holding the parse tree
    om_obj_t error;
};

// One parse and compile of src, timed; the error, if any.
bench_times_t bench_once(const std::string &src) {
    using clock = std::chrono::steady_clock;
    bench_times_t t = {0, 0, 0, OM_NO_OBJ};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        clock::time_point t0 = clock::now();
        qstr name = qstr_from_str("bench.py");
        om_lexer_t *lex = om_lexer_new_from_str_len(name, src.data(), src.size(), 0);
        om_parse_tree_t tree = om_parse(lex, OM_PARSE_FILE_INPUT);
        clock::time_point t1 = clock::now();
        gc_info_t info;
        gc_info(&info);
        t.used_after_parse = info.used;
        om_module_context_t *context = om_module_context_new(OM_STATE_THREAD(dict_globals));
        om_compile_to_raw_code(&tree, name, false, context);
        clock::time_point t2 = clock::now();
        nlr_pop();
        t.parse = std::chrono::duration<double>(t1 - t0).count();
        t.compile = std::chrono::duration<double>(t2 - t1).count();
    } else {
        t.error = static_cast<om_obj_t>(nlr.ret_val);
    }
    return t;
}

// Compiles the file `repeat` times from an 8 KiB start heap (the firmware's
// default) and reports the best times (whole, parse, compile) and how far the
// heap had to grow.
int run_bench(const std::string &src, size_t repeat) {
    bench_times_t best = {1e30, 0, 0, OM_NO_OBJ};
    size_t heap_total = 0;
    for (size_t i = 0; i < repeat; i++) {
        interp_start(8192);
        bench_times_t t = bench_once(src);
        if (t.error != OM_NO_OBJ) {
            std::cerr << "omb-dis: " << omb_dis::exception_summary(t.error) << "\n";
            interp_stop();
            return 1;
        }
        gc_info_t info;
        gc_info(&info);
        heap_total = info.total;
        interp_stop();
        if (t.parse + t.compile < best.parse + best.compile) {
            best = t;
        }
    }
    double s = best.parse + best.compile;
    std::printf("bytes=%zu seconds=%.6f parse_seconds=%.6f compile_seconds=%.6f bytes_per_second=%.0f "
                "heap_total=%zu heap_used_after_parse=%zu\n",
                src.size(), s, best.parse, best.compile, static_cast<double>(src.size()) / s, heap_total,
                best.used_after_parse);
    return 0;
}

int usage() {
    std::cerr << "usage: omb-dis [--repl|--eval] (FILE | -c SOURCE | --catalogue FILE | --bench FILE [--repeat N])\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    // The port's start-up notes are not part of the output.
    sim_rtos_console_set_fd(open("/dev/null", O_WRONLY));
    port_heap_init();
    om_parse_input_kind_t kind = OM_PARSE_FILE_INPUT;
    enum { ONE, SOURCE, CATALOGUE, BENCH } mode = ONE;
    const char *arg = nullptr;
    size_t repeat = 3;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--repl") == 0) {
            kind = OM_PARSE_SINGLE_INPUT;
        } else if (std::strcmp(argv[i], "--eval") == 0) {
            kind = OM_PARSE_EVAL_INPUT;
        } else if (std::strcmp(argv[i], "-c") == 0 && i + 1 < argc) {
            mode = SOURCE;
            arg = argv[++i];
        } else if (std::strcmp(argv[i], "--catalogue") == 0 && i + 1 < argc) {
            mode = CATALOGUE;
            arg = argv[++i];
        } else if (std::strcmp(argv[i], "--bench") == 0 && i + 1 < argc) {
            mode = BENCH;
            arg = argv[++i];
        } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::strtoul(argv[++i], nullptr, 10);
        } else if (argv[i][0] != '-' && arg == nullptr) {
            arg = argv[i];
        } else {
            return usage();
        }
    }
    if (arg == nullptr) {
        return usage();
    }
    std::string text;
    if (mode == SOURCE) {
        text = arg;
    } else if (!read_file(arg, &text)) {
        std::cerr << "omb-dis: cannot read " << arg << "\n";
        return 2;
    }
    switch (mode) {
        case CATALOGUE:
            return run_catalogue(text, kind);
        case BENCH:
            return run_bench(text, repeat == 0 ? 1 : repeat);
        default: {
            interp_start(4 * 1024 * 1024);
            size_t n = std::strlen(arg);
            bool is_omb = mode != SOURCE && n > 4 && std::strcmp(arg + n - 4, ".omb") == 0;
            compiled_t c = is_omb ? load_compiled(text) : compile_source(text, mode == SOURCE ? "<string>" : arg, kind);
            std::cout << describe(c);
            interp_stop();
            return c.rc == nullptr ? 1 : 0;
        }
    }
}
