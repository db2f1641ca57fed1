// tests/unit/rtos_console_log.cpp: printk and the logger write to the RTOS
// console only, a log line carries its level and module, and a module's
// level filters what it logs.
#include <gtest/gtest.h>
#include <regex>

#include <zephyr/logging/log.h>
#include <zephyr/sys/printk.h>

#include "tests/unit/rtos_console_capture.h"

namespace {

LOG_MODULE_REGISTER(test_module);

TEST(RtosConsoleLog, LinesCarryLevelAndModuleDebugFilteredByDefault) {
    rtos_console_capture console;
    printk("raw %d\n", 7);
    LOG_ERR("Failed to set UART IRQ callback: %d", -88);
    LOG_WRN("warned");
    LOG_INF("told");
    LOG_DBG("not shown at the default level");
    std::string text = console.text();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(raw 7
\[\d\d:\d\d:\d\d\.\d{3},\d{3}\] <err> test_module: Failed to set UART IRQ callback: -88
\[[^\]]*\] <wrn> test_module: warned
\[[^\]]*\] <inf> test_module: told
)")))
        << text;
}

namespace verbose {
LOG_MODULE_REGISTER(chatty, LOG_LEVEL_DBG);

TEST(RtosConsoleLog, ModuleLevelLetsDebugThrough) {
    rtos_console_capture console;
    LOG_DBG("detail %s", "x");
    EXPECT_NE(console.text().find("<dbg> chatty: detail x\n"), std::string::npos) << console.text();
}
}  // namespace verbose

TEST(RtosConsoleLog, LongMessagesAreWrittenWhole) {
    rtos_console_capture console;
    std::string big(5000, 'q');
    printk("%s\n", big.c_str());
    EXPECT_EQ(console.text(), big + "\n");
}

}  // namespace
