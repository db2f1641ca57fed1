// shared/readline.h: the friendly REPL's line editor: one line edited at the
// end of a text buffer (earlier lines of a multi-line entry stay in front of
// it), with cursor keys, history, completion and auto-indent.
#pragma once

#include "py/misc.h"
#include "py/print.h"

// What readline and readline_process_char answer besides a control
// character (1 to 5) that ended the line.
constexpr int READLINE_LINE_DONE = 0;   // carriage return
constexpr int READLINE_CONTINUE = -1;   // keep feeding characters

void readline_init0();
// Reads one line from the console into the end of `line` (prompt written).
int readline(vstr_t *line, const char *prompt);
// Starts editing a line appended to `line`: writes the prompt and applies
// auto-indent. Output goes to the console.
void readline_init(vstr_t *line, const char *prompt);
// The same, with the editor's output written to `out`.
void readline_init_with_output(vstr_t *line, const char *prompt, const om_print_t *out);
// Handles one input byte; READLINE_CONTINUE until the line is ended.
int readline_process_char(int c);
void readline_push_history(const char *line);
