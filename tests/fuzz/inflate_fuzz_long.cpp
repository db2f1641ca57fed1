// tests/fuzz/inflate_fuzz_long.cpp: the inflater's long fuzz run, a separate
// program (target fuzz_inflate_long, best in the sanitizer build): the same
// random, cut and damaged streams as the unit tests, for as many cases or
// seconds as asked. Every case must end in UZLIB_DONE or an error status;
// a crash, a sanitizer report, a hang or a runaway output fails the run.
//
//   inflate-fuzz CORPUS [--cases N] [--seconds S] [--seed K]
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "../unit/inflate_harness.h"

using namespace inflate_test;

int main(int argc, char **argv) {
    if (argc < 2) {
        std::cerr << "usage: inflate-fuzz CORPUS [--cases N] [--seconds S] [--seed K]\n";
        return 2;
    }
    unsigned long long cases = 0;
    double seconds = 60;
    unsigned seed = unsigned(std::time(nullptr));
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--cases")) cases = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed")) seed = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
    }
    std::vector<stream_t> corpus = load_corpus(argv[1]);
    if (corpus.empty()) {
        std::cerr << "inflate-fuzz: no corpus at " << argv[1] << "\n";
        return 2;
    }
    std::mt19937 rng(seed);
    auto start = std::chrono::steady_clock::now();
    unsigned long long done = 0, good = 0;
    for (;; done++) {
        if (cases ? done >= cases
                  : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) {
            break;
        }
        fuzz_case_t c = make_fuzz_case(rng, corpus);
        result_t r = inflate(c.data, c.framing, c.options);
        if (r.status == UZLIB_DONE) {
            good++;
        } else if (!is_error_status(r.status)) {
            std::cerr << "inflate-fuzz: seed " << seed << " case " << done << " ended in status " << r.status << "\n";
            return 1;
        }
    }
    std::cout << "inflate-fuzz: seed " << seed << ", " << done << " cases, " << good << " inflated, "
              << done - good << " refused\n";
    return 0;
}
