// supervisor/next_code.h: the file to run instead of the usual main files, as
// set by supervisor.set_next_code_file(). One port-heap allocation holds the
// record, then the file name, then the working directory.
#pragma once

#include <cstdint>

enum : uint8_t {
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 0x01,
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 0x02,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 0x04,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 0x08,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 0x10,
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 0x20,
};

struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory;  // null when none
    const char *filename;           // empty when only options are set
};

extern supervisor_next_code_info_t *next_code_configuration;

// Replaces the configuration: with no options and an empty name it is only
// cleared. `options` are the RELOAD_ and STICKY_ bits; NEWLY_SET is added.
// False when the port heap has no room (the old configuration is gone).
bool supervisor_set_next_code(const char *filename, const char *working_directory, uint8_t options);
void supervisor_clear_next_code();
// The printed traceback of the last run that ended with an exception.
extern char *prev_traceback_string;

bool vm_is_running();
void supervisor_execution_status();
