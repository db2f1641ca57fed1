// tools/omb_parse.cpp: omb-parse, a host tool that runs the firmware's lexer
// and parser over files and prints what they make, for tests and debugging.
//
//   omb-parse --tokens FILE     the token stream, one token per line
//   omb-parse --tree FILE       the parse tree
//   omb-parse --check FILE...   one line per file: "ok" or the error and its line
//   omb-parse --bench FILE      lexing and parsing speed and the heap they need
// Options: --eval or --single parse as an expression or as one interactive
// statement instead of a module; --heap MIB sets the heap size (default 256);
// --repeat N the number of timed runs for --bench (default 20).
// Exit status: 0 when everything parsed, 1 on a parse error, 2 on bad usage.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "tools/parse_dump.h"

namespace {

enum class dump_mode_t { tokens, tree, check, bench };

bool read_file(const char *path, std::string *out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

void print_stdout(void *, const char *str, size_t len) { fwrite(str, 1, len, stdout); }

// "SyntaxError: invalid syntax (line 3)".
std::string describe_exception(om_obj_t exc) {
    std::string out = om_obj_get_type_str(exc);
    std::string msg;
    om_print_t print = {&msg, parse_dump::print_to_string};
    om_obj_print_helper(&print, exc, PRINT_STR);
    if (!msg.empty()) {
        out += ": " + msg;
    }
    size_t n, *values;
    om_obj_exception_get_traceback(exc, &n, &values);
    if (n >= 3) {
        out += " (line " + std::to_string(values[1]) + ")";
    }
    return out;
}

om_lexer_t *lexer_for(const char *path, const std::string &src) {
    return om_lexer_new_from_str_len(qstr_from_str(path), src.data(), src.size(), 0);
}

void dump_tokens(const char *path, const std::string &src) {
    om_lexer_t *lex = lexer_for(path, src);
    for (;;) {
        printf("%s\n", parse_dump::token_with_position(lex).c_str());
        if (parse_dump::is_final_token(lex->tok_kind)) {
            break;
        }
        om_lexer_to_next(lex);
    }
    om_lexer_free(lex);
}

void dump_tree(const char *path, const std::string &src, om_parse_input_kind_t kind) {
    om_parse_tree_t tree = om_parse(lexer_for(path, src), kind);
    fputs(parse_dump::tree(tree.root).c_str(), stdout);
    om_parse_tree_clear(&tree);
}

void check(const char *path, const std::string &src, om_parse_input_kind_t kind) {
    om_parse_tree_t tree = om_parse(lexer_for(path, src), kind);
    om_parse_tree_clear(&tree);
}

// Bytes of the heap ever handed out: the high-water mark of the first area,
// which only a collection lowers.
size_t heap_high_water() { return (OM_STATE_MEM(area).gc_last_used_block + 1) * BYTES_PER_BLOCK; }

size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void lex_all(const char *path, const std::string &src) {
    om_lexer_t *lex = lexer_for(path, src);
    while (lex->tok_kind != OM_TOKEN_END && !parse_dump::is_final_token(lex->tok_kind)) {
        om_lexer_to_next(lex);
    }
    om_lexer_free(lex);
}

// The fastest of `repeat` runs of `fn`, in seconds.
template <typename F> double best_time(size_t repeat, F fn) {
    double best = 1e30;
    for (size_t i = 0; i < repeat; i++) {
        auto start = std::chrono::steady_clock::now();
        fn();
        double t = seconds_since(start);
        best = t < best ? t : best;
    }
    return best;
}

// Speed of the lexer alone and of lexer and parser together, and the heap the
// first parse needs (in this fresh heap nothing has been collected yet, so the
// high-water mark is the most the parse ever held) and keeps in its tree.
void bench(const char *path, const std::string &src, om_parse_input_kind_t kind, size_t repeat) {
    size_t base_high = heap_high_water(), base_used = heap_used();
    om_parse_tree_t tree = om_parse(lexer_for(path, src), kind);
    size_t peak = heap_high_water() - base_high, kept = heap_used() - base_used;
    om_parse_tree_clear(&tree);
    double lex_s = best_time(repeat, [&] { lex_all(path, src); });
    double parse_s = best_time(repeat, [&] {
        om_parse_tree_t t = om_parse(lexer_for(path, src), kind);
        om_parse_tree_clear(&t);
    });
    printf("bytes %zu\nlex_seconds %.6f\nparse_seconds %.6f\npeak_heap_bytes %zu\ntree_heap_bytes %zu\n",
           src.size(), lex_s, parse_s, peak, kept);
}

// Runs one file under a handler; false when it raised.
bool run(dump_mode_t mode, const char *path, om_parse_input_kind_t kind, size_t repeat) {
    std::string src;
    if (!read_file(path, &src)) {
        printf("%s: cannot read\n", path);
        return false;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        if (mode == dump_mode_t::tokens) {
            dump_tokens(path, src);
        } else if (mode == dump_mode_t::tree) {
            dump_tree(path, src, kind);
        } else if (mode == dump_mode_t::bench) {
            bench(path, src, kind, repeat);
        } else {
            check(path, src, kind);
            printf("%s: ok\n", path);
        }
        nlr_pop();
        return true;
    }
    om_obj_t exc = static_cast<om_obj_t>(nlr.ret_val);
    if (mode == dump_mode_t::check) {
        printf("%s: %s\n", path, describe_exception(exc).c_str());
    } else {
        om_print_t print = {nullptr, print_stdout};
        om_obj_print_exception(&print, exc);
    }
    return false;
}

int usage() {
    fprintf(stderr, "usage: omb-parse [--eval|--single] [--heap MIB] [--repeat N] --tokens FILE | --tree FILE | "
                    "--bench FILE | --check FILE...\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    dump_mode_t mode = dump_mode_t::check;
    bool have_mode = false;
    om_parse_input_kind_t kind = OM_PARSE_FILE_INPUT;
    size_t heap_mib = 256;
    size_t repeat = 20;
    std::vector<const char *> files;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "--tokens") || !strcmp(a, "--tree") || !strcmp(a, "--check") || !strcmp(a, "--bench")) {
            mode = !strcmp(a, "--tokens") ? dump_mode_t::tokens
                   : !strcmp(a, "--tree") ? dump_mode_t::tree
                   : !strcmp(a, "--bench") ? dump_mode_t::bench
                                           : dump_mode_t::check;
            have_mode = true;
        } else if (!strcmp(a, "--repeat") && i + 1 < argc) {
            repeat = strtoul(argv[++i], nullptr, 10);
        } else if (!strcmp(a, "--eval")) {
            kind = OM_PARSE_EVAL_INPUT;
        } else if (!strcmp(a, "--single")) {
            kind = OM_PARSE_SINGLE_INPUT;
        } else if (!strcmp(a, "--heap") && i + 1 < argc) {
            heap_mib = strtoul(argv[++i], nullptr, 10);
        } else if (a[0] == '-') {
            return usage();
        } else {
            files.push_back(a);
        }
    }
    if (!have_mode || files.empty() || (mode != dump_mode_t::check && files.size() != 1) || heap_mib == 0 ||
        repeat == 0) {
        return usage();
    }

    std::vector<uint8_t> heap(heap_mib << 20);
    om_stack_ctrl_init();
    om_stack_set_limit(6 << 20);  // of the 8 MiB a Linux main thread gets
    gc_init(heap.data(), heap.data() + heap.size());
    om_init();

    bool all_ok = true;
    for (const char *path : files) {
        all_ok &= run(mode, path, kind, repeat);
    }
    fflush(stdout);
    gc_deinit();
    return all_ok ? 0 : 1;
}
