// tests/unit/random_across_runs.cpp: the random generator's state belongs to
// the board, not to one program: a fresh interpreter (as after a soft reload)
// continues the sequence where the last program left it, and only seed()
// starts it again.
#include <vector>

#include "interp_fixture.h"
#include "shared-bindings/random/__init__.h"

namespace {

class RandomAcrossRuns : public InterpTest {};

std::vector<uint32_t> draws(size_t n) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < n; i++) {
        out.push_back(common_hal_random_getrandbits(32));
    }
    return out;
}

}  // namespace

TEST_F(RandomAcrossRuns, ANewInterpreterContinuesTheSequence) {
    common_hal_random_seed(1);
    std::vector<uint32_t> straight = draws(6);

    common_hal_random_seed(1);
    std::vector<uint32_t> split = draws(2);
    // End this interpreter and start the next, as the run sequence does.
    TearDown();
    SetUp();
    std::vector<uint32_t> rest = draws(4);
    split.insert(split.end(), rest.begin(), rest.end());
    EXPECT_EQ(split, straight);

    // And seeding in the new interpreter gives the same start again.
    common_hal_random_seed(1);
    EXPECT_EQ(draws(6), straight);
}
