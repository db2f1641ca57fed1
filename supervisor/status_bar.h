// supervisor/status_bar.h: the run state in the serial terminal's title and on
// the display terminal's status line.
#pragma once

void supervisor_status_bar_init();
void supervisor_status_bar_update();
void supervisor_status_bar_request_update(bool force_dirty);
void supervisor_status_bar_suspend();
void supervisor_status_bar_resume();
void supervisor_status_bar_clear();

// supervisor.status_bar's switches: show the status in the serial terminal's
// title (console) and on the display terminal's status line (display).
// Setting one removes the status written before and writes it again.
bool shared_module_supervisor_status_bar_get_console();
bool shared_module_supervisor_status_bar_get_display();
void shared_module_supervisor_status_bar_set_console(bool enabled);
void shared_module_supervisor_status_bar_set_display(bool enabled);
