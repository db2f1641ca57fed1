// tests/unit/rtos_console_log.cpp: printk and the logger write to the RTOS
// console only, a log line carries its level and module, and a module's
// level filters what it logs.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include <zephyr/logging/log.h>
#include <zephyr/sys/printk.h>

#include "tests/unit/rtos_console_capture.h"

namespace {

// Each test writes through printk or a LOG_ macro while an rtos_console_capture is alive, then
// compares the text it collected. Log lines first pass through after_uptime, which removes the
// time stamp so that the results do not depend on when the test runs.
LOG_MODULE_REGISTER(test_module);

// "[hh:mm:ss.mmm,uuu] " then the rest of a log line.
std::string after_uptime(const std::string &line) {
    const std::string shape = "[00:00:00.000,000] ";
    if (line.size() < shape.size()) {
        return "";
    }
    for (size_t i = 0; i < shape.size(); i++) {
        bool digit = shape[i] == '0';
        // A '0' in shape stands for any digit; other characters must match exactly. A wrong stamp
        // gives "", which fails the caller's comparison.
        if (digit ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) {
            return "";
        }
    }
    return line.substr(shape.size());
}

TEST(RtosConsoleLog, LinesCarryLevelAndModuleDebugFilteredByDefault) {
    rtos_console_capture console;
    printk("raw %d\n", 7);
    LOG_ERR("Failed to set UART IRQ callback: %d", -88);
    LOG_WRN("warned");
    LOG_INF("told");
    LOG_DBG("not shown at the default level");
    std::istringstream in(console.text());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // Five writes but four lines: the debug message is filtered out.
    ASSERT_EQ(lines.size(), 4u) << console.text();
    EXPECT_EQ(lines[0], "raw 7");
    EXPECT_EQ(after_uptime(lines[1]), "<err> test_module: Failed to set UART IRQ callback: -88");
    EXPECT_EQ(after_uptime(lines[2]), "<wrn> test_module: warned");
    EXPECT_EQ(after_uptime(lines[3]), "<inf> test_module: told");
}

namespace verbose {
// The inner namespace lets a second module be registered in the same source; the LOG_DBG below
// uses this one.
LOG_MODULE_REGISTER(chatty, LOG_LEVEL_DBG);

TEST(RtosConsoleLog, ModuleLevelLetsDebugThrough) {
    rtos_console_capture console;
    LOG_DBG("detail %s", "x");
    EXPECT_NE(console.text().find("<dbg> chatty: detail x\n"), std::string::npos) << console.text();
}
}  // namespace verbose

TEST(RtosConsoleLog, LongMessagesAreWrittenWhole) {
    rtos_console_capture console;
    // Longer than the 4096-byte buffer of text(), so reading it back takes more than one pread.
    std::string big(5000, 'q');
    printk("%s\n", big.c_str());
    EXPECT_EQ(console.text(), big + "\n");
}

}  // namespace
