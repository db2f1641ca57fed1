// py/repl.h: what the REPL needs from the core: whether an entry needs more
// lines, and completion of a dotted name against the live objects.
#pragma once

#include <cstddef>

#include "py/print.h"

// True when `text` (an entry without its final newline) is incomplete: an
// open triple-quoted string, an open bracket, a trailing backslash, or a
// compound statement not yet ended by an empty line.
bool om_repl_continue_with_input(const char *text);

// Completes the dotted name that ends `text` (len bytes). Answers the number
// of bytes to insert, with *compl_str pointing at them; 0 for no completion;
// OM_REPL_LISTED when several names were listed on `print` instead.
constexpr size_t OM_REPL_LISTED = static_cast<size_t>(-1);
size_t om_repl_autocomplete(const char *text, size_t len, const om_print_t *print, const char **compl_str);
