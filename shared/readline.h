// shared/readline.h: the line editor of the friendly REPL.
#pragma once

#include "py/misc.h"

void readline_init0();
int readline(vstr_t *line, const char *prompt);
void readline_push_history(const char *line);
