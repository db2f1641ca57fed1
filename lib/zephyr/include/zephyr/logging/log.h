// zephyr/logging/log.h: the RTOS logger. A source file registers one module,
// LOG_MODULE_REGISTER(name) or LOG_MODULE_REGISTER(name, LOG_LEVEL_DBG), and
// logs through LOG_ERR/WRN/INF/DBG; a message is written to the RTOS console
// as "[uptime] <lvl> name: text" when its level is at most the module's.
#pragma once

#include <zephyr/autoconf.h>

#define LOG_LEVEL_NONE 0
#define LOG_LEVEL_ERR 1
#define LOG_LEVEL_WRN 2
#define LOG_LEVEL_INF 3
#define LOG_LEVEL_DBG 4

struct z_log_module {
    const char *name;
    int level;
};

constexpr int z_log_module_level() { return CONFIG_LOG_DEFAULT_LEVEL; }
constexpr int z_log_module_level(int level) { return level; }

void z_log_printf(const z_log_module *module, int level, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

#define LOG_MODULE_REGISTER(name, ...) \
    static constexpr z_log_module z_log_self{#name, z_log_module_level(__VA_ARGS__)}

#define Z_LOG(lvl, ...) \
    ((lvl) <= z_log_self.level ? z_log_printf(&z_log_self, (lvl), __VA_ARGS__) : (void)0)
#define LOG_ERR(...) Z_LOG(LOG_LEVEL_ERR, __VA_ARGS__)
#define LOG_WRN(...) Z_LOG(LOG_LEVEL_WRN, __VA_ARGS__)
#define LOG_INF(...) Z_LOG(LOG_LEVEL_INF, __VA_ARGS__)
#define LOG_DBG(...) Z_LOG(LOG_LEVEL_DBG, __VA_ARGS__)
