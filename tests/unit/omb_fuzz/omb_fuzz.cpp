// tests/unit/omb_fuzz/omb_fuzz.cpp: loader fuzz for compiled-module files.
// Seed programs covering every construct the compiler has are compiled and
// written as .omb files; each round loads a damaged file: random bytes,
// truncations, byte edits anywhere, edits and opcode swaps inside function
// code, splices of two files. A load may only succeed or raise the loader's
// own errors (ValueError with one of its messages, or the number parsers',
// MemoryError), whether read from memory or through a reader that does not
// know the length; it must not crash or touch memory it does not own (the
// sanitizers watch) and must not take long (a watchdog aborts a load that
// hangs). Some of the files that load are run in a child process, which may
// fail in any Python way but not crash: that checks what the verifier lets
// through. A child that runs too long is stopped and counted, not failed.
//
//   omb_fuzz [--seconds N] [--seed S] [--run-every K]
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ports/zephyr/port.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "tools/omb_write.h"
#include "zephyr/sim/test_hooks.h"

namespace {

constexpr size_t HEAP_SIZE = 4 * 1024 * 1024;
constexpr size_t PYSTACK_SIZE = 16 * 1024;
// Rounds between fresh interpreters (damaged strings fill the qstr pools).
constexpr unsigned ROUNDS_PER_INTERPRETER = 2000;
constexpr unsigned LOAD_SECONDS_MAX = 5;
constexpr int RUN_MILLISECONDS_MAX = 2000;

// Programs whose compiled forms are the starting points.
const char *const SEEDS[] = {
    // Functions: defaults, keyword-only, star arguments, closures, lambdas.
    "def f(a, b=2, *args, c, d=4, **kw):\n"
    "    return a, b, args, c, d, kw\n"
    "def outer(x):\n"
    "    y = x + 1\n"
    "    def inner(z, w=3):\n"
    "        nonlocal y\n"
    "        y += z\n"
    "        return x + y + w\n"
    "    return inner\n"
    "g = lambda p, *q, r=1: (p, q, r)\n"
    "print(f(1, c=3, e=5), outer(2)(4), g(1, 2, r=0), f(*[1], **{'c': 2}))\n",
    // Loops, break and continue through handlers, comprehensions, generators.
    "def gen(n):\n"
    "    for i in range(n):\n"
    "        try:\n"
    "            if i == 3:\n"
    "                continue\n"
    "            if i > 6:\n"
    "                break\n"
    "            yield i\n"
    "        finally:\n"
    "            pass\n"
    "    yield from [10, 11]\n"
    "s = 0\n"
    "for v in gen(10):\n"
    "    s += v\n"
    "while s > 0:\n"
    "    s -= 7\n"
    "    if s == 5:\n"
    "        break\n"
    "else:\n"
    "    s = -1\n"
    "print(s, [x * x for x in range(5) if x], {k: v for k, v in [(1, 2)]}, {x for x in 'ab'},\n"
    "      list(y for y in range(3)))\n",
    // Exceptions, with, return through finally, raise forms.
    "class M:\n"
    "    def __enter__(self): return self\n"
    "    def __exit__(self, *a): return False\n"
    "def h(x):\n"
    "    try:\n"
    "        try:\n"
    "            return 1 / x\n"
    "        except ZeroDivisionError as e:\n"
    "            raise ValueError('no') from e\n"
    "        finally:\n"
    "            x = None\n"
    "    except (ValueError, TypeError):\n"
    "        return 'caught'\n"
    "    else:\n"
    "        return 'else'\n"
    "for q in (0, 2):\n"
    "    try:\n"
    "        with M() as m, M():\n"
    "            print(h(q))\n"
    "            break\n"
    "    except Exception:\n"
    "        raise\n",
    // Constants of every kind, unpacking, slices, attributes, imports.
    "import sys\n"
    "from sys import path as p\n"
    "t = (1, 2.5, -0.0, 'text', 'a much longer string', b'bytes', b'', None, True, False, ..., 10**30, 2j,\n"
    "     (1, (2, ())), float('inf'))\n"
    "a, *b, c = range(6)\n"
    "x = [1, 2, 3, 4][1:3]\n"
    "d = {'k': 1, 2: 'v'}\n"
    "del d['k']\n"
    "print(t, a, b, c, x[::-1], d, len(p) >= 0, sys.maxsize > 0, -17, 48, 1 << 40)\n",
    // Classes, super, async functions and async with.
    "class A:\n"
    "    n = 1\n"
    "    def m(self, v):\n"
    "        return v + self.n\n"
    "class B(A):\n"
    "    def m(self, v):\n"
    "        return super().m(v) * 2\n"
    "async def co(mgr):\n"
    "    async with mgr as v:\n"
    "        await v\n"
    "    return 7\n"
    "print(B().m(3))\n",
};

struct seed_t {
    std::string file;
    std::vector<std::pair<size_t, size_t>> code;  // (offset, length) of each function's code in the file
};

std::vector<seed_t> g_seeds;
uint8_t *g_heap_block = nullptr;
uint8_t *g_pystack = nullptr;
volatile sig_atomic_t g_round = 0;
unsigned g_seed = 1;

void watchdog(int) {
    char msg[96];
    int n = snprintf(msg, sizeof msg, "omb_fuzz: round %d (seed %u): a load hangs\n", int(g_round), g_seed);
    if (n > 0) (void)!write(2, msg, size_t(n));
    abort();
}

void interp_start() {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    void *stack_addr;
    size_t stack_size;
    pthread_attr_getstack(&attr, &stack_addr, &stack_size);
    pthread_attr_destroy(&attr);
    om_stack_set_top(static_cast<char *>(stack_addr) + stack_size);
    om_stack_set_limit(stack_size - 64 * 1024);
    g_heap_block = static_cast<uint8_t *>(port_malloc(HEAP_SIZE + BYTES_PER_BLOCK, false));
    g_pystack = static_cast<uint8_t *>(port_malloc(PYSTACK_SIZE, false));
    if (g_heap_block == nullptr || g_pystack == nullptr) {
        fprintf(stderr, "omb_fuzz: no memory for the interpreter\n");
        exit(2);
    }
    auto *heap = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(g_heap_block) + 15) & ~uintptr_t{15});
    om_pystack_init(g_pystack, g_pystack + PYSTACK_SIZE);
    gc_init(heap, heap + HEAP_SIZE);
    om_init();
}

void interp_stop() {
    qstr_reset();
    gc_deinit();
    port_free(g_heap_block);
    port_free(g_pystack);
}

void collect_code(const om_raw_code_t *rc, const std::string &file, seed_t *seed) {
    om_bc_prelude_t pr;
    om_bc_prelude_decode(rc->fun_data, &pr);
    std::string block(reinterpret_cast<const char *>(rc->fun_data), rc->fun_data_len);
    size_t at = file.find(block);
    if (at != std::string::npos) {
        size_t code = static_cast<size_t>(pr.opcodes - rc->fun_data);
        seed->code.push_back({at + code, rc->fun_data_len - code});
    }
    for (size_t i = 0; i < rc->n_children; i++) {
        collect_code(rc->children[i], file, seed);
    }
}

void make_seeds() {
    for (const char *src : SEEDS) {
        seed_t seed;
        std::string error;
        bool ok = omb_write::protect([&] {
            qstr name = qstr_from_str("seed.py");
            om_lexer_t *lex = om_lexer_new_from_str_len(name, src, strlen(src), 0);
            om_parse_tree_t tree = om_parse(lex, OM_PARSE_FILE_INPUT);
            om_module_context_t *ctx = om_module_context_new(OM_STATE_THREAD(dict_globals));
            om_raw_code_t *rc = om_compile_to_raw_code(&tree, name, false, ctx);
            if (omb_write::write_module(rc, &ctx->constants, &seed.file, &error)) {
                collect_code(rc, seed.file, &seed);
            }
        });
        if (!ok || seed.file.empty()) {
            fprintf(stderr, "omb_fuzz: a seed program does not compile or write: %s\n%s", error.c_str(), src);
            exit(2);
        }
        g_seeds.push_back(seed);
    }
}

struct mutator_t {
    std::mt19937 rng;
    unsigned pick(size_t n) { return n ? unsigned(rng() % n) : 0; }
    uint8_t any_byte() {
        static const uint8_t interesting[] = {0x00, 0x01, 0x7f, 0x80, 0x81, 0xff, 0x40, 0x3f};
        return pick(4) == 0 ? interesting[pick(sizeof interesting)] : uint8_t(rng());
    }
    // A byte that is an opcode, to swap instructions rather than break them.
    uint8_t any_opcode() {
        for (;;) {
            uint8_t op = uint8_t(rng());
            if (om_bc_is_opcode(op)) return op;
        }
    }

    void edit(std::string &f, size_t lo, size_t hi) {
        if (hi <= lo) return;
        size_t at = lo + pick(hi - lo);
        switch (pick(6)) {
            case 0: f[at] = char(any_byte()); break;
            case 1: f[at] = char(f[at] ^ (1 << pick(8))); break;
            case 2: f.insert(f.begin() + at, char(any_byte())); break;
            case 3: f.erase(f.begin() + at); break;
            case 4: f[at] = char(any_opcode()); break;
            default: f[at] = char(uint8_t(f[at]) + (pick(2) ? 1 : -1)); break;
        }
    }

    std::string next() {
        const seed_t &s = g_seeds[pick(g_seeds.size())];
        std::string f = s.file;
        switch (pick(8)) {
            case 0: {  // random bytes, half of them behind a valid header
                f = pick(2) ? f.substr(0, 4) : std::string();
                for (unsigned i = 0, n = pick(200); i < n; i++) f.push_back(char(any_byte()));
                return f;
            }
            case 1:  // truncated
                return f.substr(0, pick(f.size()));
            case 2: {  // edits anywhere
                for (unsigned i = 0, n = 1 + pick(8); i < n; i++) edit(f, 0, f.size());
                return f;
            }
            case 3: {  // a splice of two files
                const seed_t &t = g_seeds[pick(g_seeds.size())];
                return f.substr(0, pick(f.size())) + t.file.substr(pick(t.file.size()));
            }
            default: {  // edits inside one function's code, the verifier's part
                if (s.code.empty()) return f;
                auto [at, len] = s.code[pick(s.code.size())];
                for (unsigned i = 0, n = 1 + pick(3); i < n; i++) {
                    size_t p = at + pick(len);
                    if (pick(3) == 0) {
                        f[p] = char(any_opcode());
                    } else {
                        f[p] = char(pick(2) ? any_byte() : uint8_t(f[p]) + (pick(2) ? 1 : -1));
                    }
                }
                if (pick(4) == 0) f = f.substr(0, pick(f.size()));
                return f;
            }
        }
    }
};

std::string exception_text(om_obj_t exc) { return omb_write::printed(exc, PRINT_EXC); }

// The failures a load may end in.
bool allowed_failure(om_obj_t exc) {
    if (om_obj_exception_match(exc, &om_type_MemoryError)) return true;
    if (!om_obj_exception_match(exc, &om_type_ValueError) || om_obj_get_type(exc) != &om_type_ValueError) return false;
    static const char *const messages[] = {
        "ValueError: incompatible .omb file",
        "ValueError: native code in .omb unsupported",
        "ValueError: Ombrel .omb file; use Tavelo omb-cross",
        "ValueError: invalid syntax for integer with base 10",
        "ValueError: invalid syntax for number",
    };
    std::string text = exception_text(exc);
    for (const char *m : messages) {
        if (text.rfind(m, 0) == 0) return true;
    }
    return false;
}

void save(const std::string &file, const char *why) {
    char name[64];
    snprintf(name, sizeof name, "omb-fuzz-%u-%d.omb", g_seed, int(g_round));
    FILE *out = fopen(name, "wb");
    if (out != nullptr) {
        fwrite(file.data(), 1, file.size(), out);
        fclose(out);
    }
    fprintf(stderr, "omb_fuzz: round %d (seed %u): %s; the file is in %s\n", int(g_round), g_seed, why, name);
}

// A reader that does not know the input's length, as a file's does not.
struct stream_t {
    const std::string *bytes;
    size_t pos;
};

om_obj_t load_from_stream(const std::string &file) {
    stream_t s = {&file, 0};
    om_reader_t reader = {
        &s,
        [](void *data) -> unichar {
            auto *st = static_cast<stream_t *>(data);
            return st->pos < st->bytes->size() ? uint8_t((*st->bytes)[st->pos++]) : OM_READER_EOF;
        },
        [](void *) {},
    };
    om_compiled_module_t cm;
    cm.context = om_module_context_new(OM_STATE_THREAD(dict_globals));
    om_raw_code_load(&reader, &cm);
    return om_persistent_code_module_function(&cm);
}

// Runs a loaded module in a child; false when the child crashed.
enum class run_result_t { FINISHED, SLOW, CRASHED };

run_result_t run_in_child(om_obj_t fun) {
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        omb_write::protect([&] { om_call_function_0(fun); });
        _exit(0);
    }
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? run_result_t::FINISHED : run_result_t::CRASHED;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(RUN_MILLISECONDS_MAX)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return run_result_t::SLOW;
        }
        usleep(200);
    }
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 4;
    unsigned run_every = 16;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = atof(argv[++i]);
        } else if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            g_seed = unsigned(strtoul(argv[++i], nullptr, 10));
        } else if (strcmp(argv[i], "--run-every") == 0 && i + 1 < argc) {
            run_every = unsigned(strtoul(argv[++i], nullptr, 10));
        } else {
            fprintf(stderr, "usage: omb_fuzz [--seconds N] [--seed S] [--run-every K]\n");
            return 2;
        }
    }
    sim_rtos_console_set_fd(open("/dev/null", O_WRONLY));
    port_heap_init();
    interp_start();
    make_seeds();
    signal(SIGALRM, watchdog);

    mutator_t m{std::mt19937(g_seed)};
    unsigned loaded = 0, ran = 0, slow = 0, refused = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (int round = 1; std::chrono::steady_clock::now() < end; round++) {
        g_round = round;
        if (g_round % ROUNDS_PER_INTERPRETER == 0) {
            interp_stop();
            interp_start();
            g_seeds.clear();
            make_seeds();
        }
        std::string file = m.next();
        om_obj_t volatile fun = OM_NO_OBJ;  // read after a non-local return
        alarm(LOAD_SECONDS_MAX);
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            // From memory, where the loader knows the length, or as from a file.
            fun = round % 2 ? om_persistent_code_function_from_mem(reinterpret_cast<const uint8_t *>(file.data()),
                                                                   file.size())
                            : load_from_stream(file);
            nlr_pop();
        } else {
            om_obj_t exc = static_cast<om_obj_t>(nlr.ret_val);
            if (!allowed_failure(exc)) {
                save(file, ("the load raised " + exception_text(exc)).c_str());
                return 1;
            }
            refused++;
        }
        alarm(0);
        if (fun == OM_NO_OBJ) {
            continue;
        }
        loaded++;
        if (run_every != 0 && loaded % run_every == 0) {
            ran++;
            run_result_t r = run_in_child(fun);
            if (r == run_result_t::CRASHED) {
                save(file, "the loaded module crashed the interpreter");
                return 1;
            }
            slow += r == run_result_t::SLOW;
        }
    }
    printf("omb_fuzz: %d rounds, %u refused, %u loaded, %u run (%u stopped for time)\n", int(g_round), refused,
           loaded, ran, slow);
    interp_stop();
    return 0;
}
