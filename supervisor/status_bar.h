// supervisor/status_bar.h: the run state in the serial terminal's title and on
// the display terminal's status line.
#pragma once

void supervisor_status_bar_init();
void supervisor_status_bar_update();
void supervisor_status_bar_request_update(bool force_dirty);
void supervisor_status_bar_suspend();
void supervisor_status_bar_resume();
void supervisor_status_bar_clear();
