// supervisor/next_code.cpp: setting the next-code configuration (see
// next_code.h). The record, the file name and the working directory are one
// port-heap block, so the configuration outlives the interpreter that set it
// and is freed in one piece by the run loop.
#include <cstring>

#include "ports/zephyr/port.h"
#include "supervisor/next_code.h"

void supervisor_clear_next_code() {
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
}

bool supervisor_set_next_code(const char *filename, const char *working_directory, uint8_t options) {
    supervisor_clear_next_code();
    if (options == 0 && filename[0] == '\0') {
        return true;
    }
    size_t name_len = strlen(filename) + 1;
    size_t dir_len = working_directory != nullptr ? strlen(working_directory) + 1 : 0;
    auto *block = static_cast<uint8_t *>(port_malloc(sizeof(supervisor_next_code_info_t) + name_len + dir_len, false));
    if (block == nullptr) {
        return false;
    }
    auto *info = reinterpret_cast<supervisor_next_code_info_t *>(block);
    char *name = reinterpret_cast<char *>(block + sizeof(supervisor_next_code_info_t));
    memcpy(name, filename, name_len);
    char *dir = nullptr;
    if (working_directory != nullptr) {
        dir = name + name_len;
        memcpy(dir, working_directory, dir_len);
    }
    info->options = static_cast<uint8_t>(options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
    info->working_directory = dir;
    info->filename = name;
    next_code_configuration = info;
    return true;
}
