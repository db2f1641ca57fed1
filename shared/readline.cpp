// shared/readline.cpp: the line editor's history, kept in the interpreter
// state so that it is a root of the collected heap and dies with each run.
#include "shared/readline.h"

#include <cstring>

#include "py/state.h"

void readline_init0() {
    for (auto &entry : OM_STATE_VM(readline_hist)) {
        entry = nullptr;
    }
}

void readline_push_history(const char *line) {
    const char **hist = OM_STATE_VM(readline_hist);
    if (line[0] == '\0' || (hist[0] != nullptr && strcmp(hist[0], line) == 0)) {
        return;
    }
    size_t len = strlen(line);
    char *copy = static_cast<char *>(m_malloc_maybe(len + 1));
    if (copy == nullptr) {
        return;
    }
    memcpy(copy, line, len + 1);
    memmove(hist + 1, hist, (OM_READLINE_HIST_SIZE - 1) * sizeof(hist[0]));
    hist[0] = copy;
}
