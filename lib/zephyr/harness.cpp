// lib/zephyr/harness.cpp: the simulator's configuration record and the
// harness calls that hand the command line's requests to the firmware.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "sim_config.h"

namespace {

// Keeps one process-wide configuration and an optional supply page, and answers the simulator's
// questions from them. The page is null until sim_supply_attach is called. Safe mode and the
// no-init words look at it on each call and fall back to local values without it, so attach the
// page before taking the no-init pointer.
sim_supply_page *supply_page = nullptr;
// No-init RAM when there is no power supply: it simply starts zeroed.
uint32_t unsupplied_noinit[SIM_NOINIT_WORDS];

}  // namespace

sim_config &sim_config_state() {
    // Allocated once and not freed, so it stays usable while static objects are destroyed at exit.
    static sim_config *config = new sim_config;
    return *config;
}

sim_supply_page *sim_supply() { return supply_page; }

void sim_supply_attach(sim_supply_page *page) { supply_page = page; }

// The pointers refer to strings inside the configuration and hold only while those are unchanged.
bool sim_run_once_get(const char **filename, const char **code, size_t *code_len) {
    const sim_config &c = sim_config_state();
    *filename = c.run_once ? c.run_once_name.c_str() : nullptr;
    *code = c.run_once ? c.run_once_code.c_str() : nullptr;
    *code_len = c.run_once ? c.run_once_code.size() : 0;
    return c.run_once;
}

// _exit skips exit handlers and stdio flushing; status 256 becomes 0.
void sim_run_once_exit(int status) { _exit(status & 0xFF); }

const char *sim_setting_lookup(const char *key) {
    const std::vector<sim_setting> &settings = sim_config_state().settings;
    // Searches backwards so that the last setting given for a key wins.
    for (auto it = settings.rbegin(); it != settings.rend(); ++it) {
        if (it->key == key) {
            return it->value.c_str();
        }
    }
    return nullptr;
}

uint8_t sim_power_on_safe_mode() {
    // Later starts on the same supply page get 0, so the requested mode applies once.
    bool first_start = supply_page == nullptr || supply_page->boot_count == 0;
    return first_start ? sim_config_state().power_on_safe_mode : 0;
}

bool sim_gc_stress_get() { return sim_config_state().gc_stress; }

void sim_memory_report(size_t peak_port_heap_bytes) {
    if (sim_config_state().report_memory) {
        fprintf(stderr, "tavelo-sim: peak heap %zu bytes\n", peak_port_heap_bytes);
    }
}

sim_display_kind sim_display_get() { return sim_config_state().display; }

const char *sim_display_png_path() {
    const sim_config &c = sim_config_state();
    return c.display == sim_display_kind::png ? c.display_png.c_str() : nullptr;
}

volatile uint32_t *sim_noinit_words() {
    return supply_page != nullptr ? supply_page->noinit : unsupplied_noinit;
}
