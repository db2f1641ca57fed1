// supervisor/tick.h: the 1 ms supervisor tick (on only while something needs
// it), the millisecond clock and the interpreter's delay.
#pragma once

#include <cstdint>

void supervisor_tick();
void supervisor_background_tick();
void supervisor_enable_tick();
void supervisor_disable_tick();
uint64_t supervisor_ticks_ms64();
uint32_t supervisor_ticks_ms32();
void om_hal_delay_ms(uint32_t ms);
