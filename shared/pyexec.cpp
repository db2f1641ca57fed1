// shared/pyexec.cpp: running source. Until the compiler is part of the build,
// a run reports that it cannot compile and ends with an exception result.
#include "shared/pyexec.h"

#include "py/print.h"
#include "py/runtime.h"
#include "supervisor/serial.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

static int not_compiled(pyexec_result_t *result) {
    om_printf(&om_plat_print, "Python source cannot be compiled by this build.\n");
    if (result != nullptr) {
        result->return_code = PYEXEC_RESULT_EXCEPTION;
        result->exception = OM_NO_OBJ;
        result->exception_line = -1;
        result->exception_filename[0] = '\0';
    }
    return PYEXEC_RESULT_EXCEPTION;
}

int pyexec_file(const char *, pyexec_result_t *result) { return not_compiled(result); }

int pyexec_str(const char *, size_t, const char *, pyexec_result_t *result) { return not_compiled(result); }

// Without a compiler the REPL can only wait for Ctrl-D (soft reboot).
int pyexec_friendly_repl() {
    om_printf(&om_plat_print, "\nNo REPL in this build; Ctrl-D reloads.\n");
    for (;;) {
        if (om_hal_stdin_rx_chr() == 0x04) {
            return PYEXEC_RESULT_FORCED_EXIT;
        }
    }
}

int pyexec_raw_repl() {
    pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    return 0;
}
