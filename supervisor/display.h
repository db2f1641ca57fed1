// supervisor/display.h: the supervisor's side of the display: the built-in
// root group TAVELO_TERMINAL (read-only; every display shows it until a
// program sets another root group, and again after each run) and the start
// and stop of the console terminal for a display of a given size.
#pragma once

#include <cstdint>

#include "shared-module/displayio/Group.h"

extern displayio_group_t tavelo_splash;

// Lays the terminal out for a display of width_px x height_px pixels.
void supervisor_start_terminal(uint16_t width_px, uint16_t height_px);
void supervisor_stop_terminal();
// True while the terminal has its tile storage.
bool supervisor_terminal_started();
