// tests/unit/pyexec_results.cpp: the result codes of a run, over a table of
// programs: a normal end, uncaught exceptions, KeyboardInterrupt, and
// SystemExit with codes that must never carry the reload bit; and a delay
// cut short by a KeyboardInterrupt scheduled from another context.
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "interp_fixture.h"
#include "shared/pyexec.h"
#include "supervisor/tick.h"

namespace {

class PyexecTest : public InterpTest {};

struct ResultCase {
    const char *source;
    int result;
    int line;  // exception_line, or 0 when no exception is recorded
};

TEST_F(PyexecTest, ResultCodesOfARun) {
    const std::vector<ResultCase> cases = {
        {"x = 1", PYEXEC_RESULT_OK, 0},
        {"\n1/0", PYEXEC_RESULT_EXCEPTION, 2},
        {"raise KeyboardInterrupt", PYEXEC_RESULT_KEYBOARD_INTERRUPT, 1},
        {"raise SystemExit", PYEXEC_RESULT_FORCED_EXIT, -1},
        {"raise SystemExit(None)", PYEXEC_RESULT_FORCED_EXIT, -1},
        {"raise SystemExit(3)", PYEXEC_RESULT_FORCED_EXIT | 3, -1},
        {"raise SystemExit(2048)", PYEXEC_RESULT_FORCED_EXIT, -1},
        {"raise SystemExit(-1)", PYEXEC_RESULT_FORCED_EXIT | 0xff, -1},
        {"raise SystemExit(2 ** 40 + 5)", PYEXEC_RESULT_FORCED_EXIT | 5, -1},
        {"raise SystemExit('message')", PYEXEC_RESULT_FORCED_EXIT | 1, -1},
        {"import sys\nsys.exit(7)", PYEXEC_RESULT_FORCED_EXIT | 7, -1},
    };
    for (const ResultCase &c : cases) {
        pyexec_result_t result = {};
        int rc = pyexec_str(c.source, strlen(c.source), "prog.py", &result);
        EXPECT_EQ(rc, c.result) << c.source;
        EXPECT_EQ(result.return_code, c.result) << c.source;
        EXPECT_EQ(rc & PYEXEC_RESULT_RELOAD, 0) << c.source;
        if (c.line > 0) {
            EXPECT_EQ(result.exception_line, c.line) << c.source;
            EXPECT_STREQ(result.exception_filename, "prog.py") << c.source;
        }
    }
}

TEST_F(PyexecTest, DelayEndsEarlyOnKeyboardInterrupt) {
    port_init();
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        om_sched_keyboard_interrupt();
        port_wake_main_task();
    });
    auto start = std::chrono::steady_clock::now();
    om_hal_delay_ms(5000);
    auto took = std::chrono::steady_clock::now() - start;
    interrupter.join();
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    EXPECT_NE(OM_STATE_THREAD(om_pending_exception), OM_NO_OBJ);
    OM_STATE_THREAD(om_pending_exception) = OM_NO_OBJ;
}

}  // namespace
