// main.cpp: the run sequence. Bring the board up, decide on safe mode, mount
// the drive, run boot.py once per power-up, then loop for ever: the main file,
// the wait for a key or a reload, the REPL. Every pass starts a fresh
// interpreter (start_mp) and tears it down completely (cleanup_after_vm), so
// no object, qstr or heap block survives from one run to the next.
// Everything here runs on the RTOS main thread.
#include <cstring>

#include "extmod/vfs.h"
#include "gen/version.h"
#include "ports/zephyr/common_hal_mcu.h"
#include "ports/zephyr/port.h"
#include "py/gc.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared/pyexec.h"
#include "shared/readline.h"
#include "supervisor/background_callback.h"
#include "supervisor/banner.h"
#include "supervisor/filesystem.h"
#include "supervisor/next_code.h"
#include "supervisor/reload.h"
#include "supervisor/safe_mode.h"
#include "supervisor/serial.h"
#include "supervisor/settings.h"
#include "supervisor/status_bar.h"
#include "supervisor/status_led.h"
#include "supervisor/tick.h"
#include "supervisor/workflow.h"

namespace {

// Erases the whole terminal line and moves the cursor to its start, so the text that follows does
// not mix with what was there.
constexpr const char *LINE_CLEAR = "\x1b[2K\x1b[0G";
constexpr size_t BOOT_OUTPUT_SIZE = 512;
constexpr uint32_t BLINK_PERIOD_MS = 400;
constexpr uint32_t BLINK_ON_MS = 100;
constexpr uint32_t BLINK_DARK_MS = 5000;

// Colours are 0xRRGGBB, each lit channel at 0x30 of 0xFF.
constexpr uint32_t COLOR_GREEN = 0x003000;
constexpr uint32_t COLOR_RED = 0x300000;
constexpr uint32_t COLOR_YELLOW = 0x303000;
constexpr uint32_t COLOR_WHITE = 0x303030;

// In all these lists the order is the priority: maybe_run_list runs the first name that exists and
// ignores the rest.
const char *const boot_files[] = {"boot.py", "boot.txt"};
// With both code.txt and code.py on the drive, code.txt runs.
const char *const main_files[] = {"code.txt", "code.py", "main.py", "main.txt"};
// Tried only when none of the main files exists, and followed by a warning.
const char *const double_extension_files[] = {"code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
                                              "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};
const char *const repl_files[] = {"repl.py"};

// The run state of one power-up.
struct run_state_t {
    // Outlives the interpreter: run_code_py may read the previous run's return code. The exception
    // inside it is a heap object, so the field is cleared once that heap has been torn down.
    pyexec_result_t exec_result;
    // Set while a file or the REPL runs and null otherwise; supervisor_execution_status chooses
    // its text by it.
    const char *current_executing_filename;
    uint8_t *heap;
    uint8_t *pystack;
    bool vm_is_running;
};
run_state_t run;

}  // namespace

// Owned here and kept on the port heap, so it survives gc_deinit. Null when the last recorded run
// ended without an exception to report.
char *prev_traceback_string;
// Port-heap block naming what to run next; run_code_py frees it when no sticky option applies.
supervisor_next_code_info_t *next_code_configuration;

bool vm_is_running() { return run.vm_is_running; }

const char *supervisor_current_executing_filename() { return run.current_executing_filename; }

// ---- Interpreter lifetime -------------------------------------------------------------

// Smallest useful sizes; smaller settings would leave no room for the tables.
constexpr int32_t MIN_HEAP_SIZE = 1024;
constexpr int32_t MIN_PYSTACK_SIZE = 256;

// Example for the heap, default 8192 and minimum 1024: a setting of 512 is ignored and 8192 is
// used; a setting of 65536 is tried, and 8192 is the fallback if that does not fit. In safe mode
// settings are not consulted at all, so a bad one cannot affect the start.
static uint8_t *allocate_memory(safe_mode_t safe_mode, const char *key, int32_t default_size, int32_t min_size,
                                size_t *size_out) {
    int32_t size = default_size;
    if (safe_mode == SAFE_MODE_NONE) {
        int32_t setting;
        // A setting below the minimum is treated like a malformed one: ignored.
        if (settings_get_int(key, &setting) == SETTINGS_OK && setting > 0 && setting >= min_size) {
            size = setting;
        }
    }
    auto *block = static_cast<uint8_t *>(port_malloc(size, false));
    // A second attempt only makes sense when the first asked for something other than the default.
    if (block == nullptr && size != default_size) {
        size = default_size;
        block = static_cast<uint8_t *>(port_malloc(size, false));
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    *size_out = static_cast<size_t>(size);
    return block;
}

// Every call is paired with a cleanup_after_vm, which frees the two blocks allocated here. The
// order matters: stack bounds, then pystack and heap, then om_init, and only then anything that
// creates objects, such as the sys.path entries.
static void start_mp(safe_mode_t safe_mode) {
    supervisor_workflow_reset();
    om_stack_ctrl_init();
    char *top = reinterpret_cast<char *>(port_stack_get_top());
    char *bottom = reinterpret_cast<char *>(port_stack_get_limit());
    om_stack_set_top(top);
    // The usable depth stops 1024 bytes short of the real end: an 8192-byte stack gives a limit of
    // 7168.
    om_stack_set_limit(static_cast<size_t>(top - bottom) - 1024);
    filesystem_flush();
    readline_init0();

    size_t pystack_size;
    run.pystack = allocate_memory(safe_mode, "QUELLO_PYSTACK_SIZE", 2048, MIN_PYSTACK_SIZE, &pystack_size);
    om_pystack_init(run.pystack, run.pystack + pystack_size);
    size_t heap_size;
    run.heap = allocate_memory(safe_mode, "QUELLO_HEAP_START_SIZE", 8192, MIN_HEAP_SIZE, &heap_size);
    gc_init(run.heap, run.heap + heap_size);
    gc_set_stress(port_gc_stress_requested());

    om_init();
    // The warnings action (and what it printed) is per run, like sys.path.
    OM_STATE_THREAD(warnings_action) = OM_NO_OBJ;
    auto *path = &OM_STATE_VM(om_sys_path_obj);
    // Search order: a module in the root directory is found before one of the same name in /lib.
    om_obj_list_append(path, om_obj_new_qstr(OM_QSTR__slash_));
    om_obj_list_append(path, om_obj_new_qstr(OM_QSTR__slash_lib));
    common_hal_os_chdir("/");
    // Set last, when heap, pystack and sys.path are all in place.
    run.vm_is_running = true;
}

// Keeps the printed traceback of the run's exception on the port heap.
static void save_traceback(om_obj_t exception) {
    // The old text goes first, so a run without an exception leaves null and not the traceback of
    // an earlier run.
    port_free(prev_traceback_string);
    prev_traceback_string = nullptr;
    // The reload exception only carries a request to restart, so it is not recorded as a failure.
    if (exception == OM_NO_OBJ || exception == om_obj_from_ptr(&OM_STATE_VM(om_reload_exception))) {
        return;
    }
    // The exception is printed twice: first into a counter to learn the length, then into a block
    // of exactly that size plus the terminator.
    size_t n = 0;
    om_print_t counter = {&n, [](void *data, const char *, size_t len) { *static_cast<size_t *>(data) += len; }};
    om_obj_print_exception(&counter, exception);
    auto *text = static_cast<char *>(port_malloc(n + 1, false));
    // Without memory the traceback is given up and the pointer stays null; cleanup goes on.
    if (text == nullptr) {
        return;
    }
    struct fill_t {
        char *at;
        char *end;
    } fill = {text, text + n};
    om_print_t writer = {&fill, [](void *data, const char *str, size_t len) {
                             auto *f = static_cast<fill_t *>(data);
                             // Guards against a second print longer than the counted one. With 10
                             // bytes counted and 8 already written, a piece of 5 is cut to 2, and
                             // the last byte stays free for the terminator.
                             size_t room = static_cast<size_t>(f->end - f->at);
                             len = len < room ? len : room;
                             memcpy(f->at, str, len);
                             f->at += len;
                         }};
    om_obj_print_exception(&writer, exception);
    *fill.at = '\0';
    prev_traceback_string = text;
}

// OM_MARKER_OBJ means "leave the saved traceback alone", as after the REPL; OM_NO_OBJ clears it.
static void cleanup_after_vm(om_obj_t exception) {
    if (exception != OM_MARKER_OBJ) {
        // Must come before gc_deinit, because printing the exception reads objects on the heap.
        save_traceback(exception);
    }
    reset_displays();
    reset_port();
    reset_board();
    filesystem_flush();
    run.vm_is_running = false;
    // Mounts and background callbacks can refer to heap objects, as their place among the roots in
    // gc_collect shows, so they are let go while the heap still exists.
    om_vfs_unmount_heap_mounts();
    background_callback_reset();
    qstr_reset();
    gc_deinit();
    // The blocks are returned only after gc_deinit has finished with the heap, and the pointers
    // are nulled so that nothing stale is left between runs.
    port_free(run.heap);
    run.heap = nullptr;
    port_free(run.pystack);
    run.pystack = nullptr;
    reset_all_pins();
    supervisor_workflow_reset();
}

// The collection entry point: the heap calls it with the firmware's root set.
void gc_collect() {
    // All roots have to be marked between start and end. An object reachable only through a root
    // missing from this list would be reclaimed while still in use.
    gc_collect_start();
    gc_collect_regs_and_stack();
    gc_collect_root(reinterpret_cast<void **>(&OM_STATE_VM(vfs_mount_table)), 4);
    port_gc_collect();
    background_callback_gc_collect();
    displayio_gc_collect();
    gc_collect_end();
}

// An exception with no handler anywhere.
void nlr_jump_fail(void *) { reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL); }

// ---- Running files ----------------------------------------------------------------

void supervisor_execution_status() {
    // The running file comes first, then the failure of the last run, then "Done".
    if (run.current_executing_filename != nullptr) {
        serial_write(run.current_executing_filename);
    } else if ((run.exec_result.return_code == PYEXEC_RESULT_EXCEPTION ||
                run.exec_result.return_code == PYEXEC_RESULT_KEYBOARD_INTERRUPT) &&
               run.exec_result.exception_line > 0 && run.exec_result.exception != OM_NO_OBJ) {
        om_printf(&om_plat_print, "%d@%s %q", run.exec_result.exception_line, run.exec_result.exception_filename,
                  om_obj_get_type_qstr(run.exec_result.exception));
    } else {
        serial_write("Done");
    }
}

// False means that no listed file exists, not that a program failed; the outcome of a run is in
// run.exec_result.
static bool maybe_run_list(const char *const *filenames, size_t n) {
    // Reset before the search, so that when nothing is found the caller sees success and not the
    // previous run's result.
    run.exec_result.return_code = 0;
    run.exec_result.exception = OM_NO_OBJ;
    run.exec_result.exception_line = 0;
    run.current_executing_filename = nullptr;
    for (size_t i = 0; i < n; i++) {
        if (om_vfs_import_stat(filenames[i]) == OM_IMPORT_STAT_FILE) {
            run.current_executing_filename = filenames[i];
            break;
        }
    }
    if (run.current_executing_filename == nullptr) {
        return false;
    }
    serial_write(LINE_CLEAR);
    serial_write(run.current_executing_filename);
    serial_write_compressed(OM_ERROR_TEXT(" output:\r\n"));
    supervisor_status_bar_update();
    pyexec_file(run.current_executing_filename, &run.exec_result);
    // Cleared before the second status bar update, so the bar shows how the run ended instead of
    // the file name.
    run.current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

static void print_code_py_status_message(safe_mode_t safe_mode) {
    serial_write(LINE_CLEAR);
    if (autoreload_is_enabled()) {
        serial_write_compressed(
            OM_ERROR_TEXT("Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n"));
    } else {
        serial_write_compressed(OM_ERROR_TEXT("Auto-reload is off.\r\n"));
    }
    if (safe_mode != SAFE_MODE_NONE) {
        serial_write_compressed(OM_ERROR_TEXT("Running in safe mode! Not running saved code.\r\n"));
    }
}

// Compares the whole code and does not test bits: a reload or a forced exit is not an exception
// here.
static bool is_exception_result(int rc) {
    return rc == PYEXEC_RESULT_EXCEPTION || rc == PYEXEC_RESULT_KEYBOARD_INTERRUPT;
}

// The status LED while waiting: `count` blinks of 400 ms, then 5 s of darkness.
struct led_pattern_t {
    uint32_t color;
    uint32_t count;
    // Millisecond tick at which the current cycle of blinks and darkness began.
    uint32_t start;
    // True while the pin is claimed; led_set relies on it to act only on changes.
    bool on;
};

static void led_set(led_pattern_t *p, bool on) {
    // led_step calls this on every pass; without the early return the pin would be claimed or
    // released again each time.
    if (on == p->on) {
        return;
    }
    if (on) {
        // The colour first, so that claiming the pin lights it at once
        // instead of pulsing it with the old colour.
        new_status_color(p->color);
        status_led_init();
    } else {
        new_status_color(0);
        status_led_deinit();
    }
    p->on = on;
}

// Drives the LED for time `now` and answers the milliseconds until it changes.
static uint32_t led_step(led_pattern_t *p, uint32_t now) {
    // Unsigned subtraction stays right when the tick counter wraps: start 0xFFFFFFF0 and now 0x10
    // give 32.
    uint32_t t = now - p->start;
    // With two blinks the cycle is 800 ms of blinking and 5000 ms dark. At t = 450 the LED is on
    // with 50 ms left, at 600 it is off for another 200, and at 3000 it stays dark for 2800.
    if (t < p->count * BLINK_PERIOD_MS) {
        uint32_t in_period = t % BLINK_PERIOD_MS;
        if (in_period < BLINK_ON_MS) {
            led_set(p, true);
            return BLINK_ON_MS - in_period;
        }
        led_set(p, false);
        return BLINK_PERIOD_MS - in_period;
    }
    // Past the end a new cycle starts and 0 tells the caller not to sleep but to ask again. At
    // exactly the end the last line returns 0 too, and the restart follows on the next
    // millisecond.
    if (t > p->count * BLINK_PERIOD_MS + BLINK_DARK_MS) {
        p->start = now;
        return 0;
    }
    led_set(p, false);
    return p->count * BLINK_PERIOD_MS + BLINK_DARK_MS - t;
}

// Runs the configured next-code file or the main files; true when one ran.
static bool run_main_files(uint8_t *next_code_options) {
    bool found = false;
    if (next_code_configuration != nullptr) {
        // From here on the configuration counts as used. If the program sets a new one during its
        // run, that one carries the flag again and so survives the check at the end of
        // run_code_py.
        next_code_configuration->options &= ~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
        *next_code_options = next_code_configuration->options;
        // An empty file name leaves only the options in force, and the main files run as usual.
        if (next_code_configuration->filename[0] != '\0') {
            if (next_code_configuration->working_directory != nullptr) {
                common_hal_os_chdir(next_code_configuration->working_directory);
            }
            const char *name = next_code_configuration->filename;
            found = maybe_run_list(&name, 1);
            // A missing file is reported on the console, and the main files then take its place.
            if (!found) {
                serial_write(name);
                serial_write_compressed(OM_ERROR_TEXT(" not found.\r\n"));
                // The main files are the drive's, not the working directory's.
                common_hal_os_chdir("/");
            }
        }
    }
    if (!found) {
        found = maybe_run_list(main_files, om_array_len(main_files));
    }
    if (!found) {
        found = maybe_run_list(double_extension_files, om_array_len(double_extension_files));
        if (found) {
            serial_write_compressed(OM_ERROR_TEXT("WARNING: Your code filename has two extensions\r\n"));
        }
    }
    return found;
}

// Runs the program once and then waits. True asks the main loop to run again without a REPL; false
// asks for the REPL.
static bool run_code_py(safe_mode_t safe_mode) {
    bool serial_connected_at_start = serial_connected();
    bool printed_safe_mode_message = false;
    if (serial_connected_at_start) {
        serial_write("\r\n");
        print_code_py_status_message(safe_mode);
        print_safe_mode_message(safe_mode);
        printed_safe_mode_message = true;
    }
    uint8_t next_code_options = 0;
    led_pattern_t led = {COLOR_GREEN, 1, 0, false};
    bool skip_wait = false;
    bool result = false;
    // Collects the sticky options that match how this pass ended. It starts with NEWLY_SET so that
    // a configuration set during the run is kept for the next one.
    uint8_t stickiness = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;

    if (safe_mode != SAFE_MODE_NONE) {
        led.color = COLOR_YELLOW;
        led.count = 3;
    } else {
        filesystem_flush();
        // A reload is already due, so the program is not started just to be stopped; control goes
        // to the wait below. The LED then reflects the previous result, which on the first pass
        // can be that of boot.py.
        if (autoreload_pending()) {
            if (is_exception_result(run.exec_result.return_code)) {
                led.color = COLOR_RED;
                led.count = 2;
            }
        } else {
            start_mp(SAFE_MODE_NONE);
            usb_setup_with_vm();
            run_main_files(&next_code_options);
            int rc = run.exec_result.return_code;
            if ((rc & PYEXEC_RESULT_RELOAD) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
                serial_write_compressed(OM_ERROR_TEXT("\r\nCode stopped by auto-reload. Reloading soon.\r\n"));
            } else {
                serial_write_compressed(OM_ERROR_TEXT("\r\nCode done running.\r\n"));
            }
            run.vm_is_running = false;
            cleanup_after_vm(run.exec_result.exception);
            // The object lived on the heap that was just released; its text has been saved by
            // cleanup_after_vm.
            run.exec_result.exception = OM_NO_OBJ;

            bool skip;
            if (rc & PYEXEC_RESULT_RELOAD) {
                stickiness |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
                // An auto-reload goes through the wait loop, where autoreload_ready decides when
                // writing has settled. Any other reload runs again at once.
                skip = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
            } else if (rc == 0) {
                stickiness |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
                skip = (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS) != 0;
            } else {
                stickiness |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
                skip = (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) != 0;
            }
            // A forced exit overrides the choice made above: no wait, and straight to the REPL.
            if (rc & PYEXEC_RESULT_FORCED_EXIT) {
                skip_wait = true;
                result = false;
            } else {
                skip_wait = skip;
                result = skip;
            }
            if (is_exception_result(rc)) {
                led.color = COLOR_RED;
                led.count = 2;
            }
        }
    }

    if (!skip_wait) {
        bool printed_press_any_key = false;
        // Starts non-zero so that the display is asked at least once. A returned 0 means nothing
        // is left to refresh, and it is not asked again.
        uint32_t time_to_epaper_refresh = 1;
        led.start = supervisor_ticks_ms32();
        for (;;) {
            background_callback_run_all();
            // Checked before the keyboard, so a reload that is ready wins over a key pressed at
            // the same time.
            if (autoreload_ready()) {
                stickiness |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
                // Without this the next pass would still find the reload pending and would wait
                // instead of running the program.
                autoreload_reset();
                result = true;
                break;
            }
            // While a reload is pending the key stays unread in the buffer. Otherwise one
            // character is consumed: CTRL-D (0x04) runs the program again, and any other key opens
            // the REPL without being passed on to it.
            if (serial_connected() && serial_bytes_available() > 0 && !autoreload_pending()) {
                char c = serial_read();
                if (c == 0x04) {
                    supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                    result = true;
                } else {
                    result = false;
                }
                break;
            }
            // Printed once per connection, and held back while a reload is pending because the
            // prompt would be out of date at once.
            if (!printed_press_any_key && serial_connected() && !autoreload_pending()) {
                // Someone connected from the start has already seen the status lines; a later
                // arrival gets them now.
                if (!serial_connected_at_start) {
                    print_code_py_status_message(safe_mode);
                }
                if (!printed_safe_mode_message) {
                    print_safe_mode_message(safe_mode);
                    printed_safe_mode_message = true;
                }
                serial_write("\r\n");
                serial_write_compressed(OM_ERROR_TEXT("Press any key to enter the REPL. Use CTRL-D to reload.\r\n"));
                printed_press_any_key = true;
                serial_connected_at_start = true;
            }
            // Forgetting the prompt here makes the next connection get it again. The safe mode
            // message is not repeated.
            if (!serial_connected()) {
                serial_connected_at_start = false;
                printed_press_any_key = false;
            }
            if (time_to_epaper_refresh != 0 && !autoreload_pending()) {
                time_to_epaper_refresh = maybe_refresh_epaperdisplay();
            }
            // The sleep lasts until the earliest of three events: the next LED change, the display
            // refresh or the end of the reload's debounce.
            uint32_t wake = led_step(&led, supervisor_ticks_ms32());
            // Zero stands for "no refresh outstanding", not "due now", so it must not shorten the
            // sleep.
            if (time_to_epaper_refresh != 0 && time_to_epaper_refresh < wake) {
                wake = time_to_epaper_refresh;
            }
            // A pending reload is due at the end of its debounce, not at the
            // end of the LED's dark time.
            uint32_t reload_due = autoreload_ms_until_ready();
            if (reload_due < wake) {
                wake = reload_due;
            }
            if (wake > 0) {
                // Converts milliseconds to ticks of 1/1024 s, rounded up so that the sleep does
                // not end before the event: 1 ms gives 2 ticks and 400 ms gives 410. led_step
                // returns at most 5000, so the product cannot overflow.
                port_interrupt_after_ticks((wake * 1024 + 999) / 1000);
                port_idle_until_interrupt();
            }
        }
    }

    // Kept only if one of its options matches the way this pass ended. A configuration that is
    // sticky on success alone is freed after an exception, and the next pass runs the main files.
    if (next_code_configuration != nullptr && (stickiness & next_code_configuration->options) == 0) {
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
    }
    // Releases the LED pin if it is still claimed, so the REPL or the next program finds it free.
    led_set(&led, false);
    return result;
}

// ---- boot.py ------------------------------------------------------------------------

static void print_banner() {
    // Called while boot_output points at the capture, so these lines come before the output of
    // boot.py in /boot_out.txt.
    om_printf(&om_plat_print, "%s\nBoard ID:%s\n",
              TAVELO_BANNER_LINE,
              "renesas_ek_ra8d1");
    uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(uid);
    om_printf(&om_plat_print, "UID:");
    for (uint8_t byte : uid) {
        om_printf(&om_plat_print, "%02X", byte);
    }
    om_printf(&om_plat_print, "\n");
}

// Rewrites /boot_out.txt only when the captured text differs from it, so an
// unchanged boot does not write to flash.
static void update_boot_out(vstr_t *captured) {
    // One byte more than the captured text, so an existing file that merely begins with the same
    // text is not taken as equal. If the buffer cannot be had, the file is rewritten.
    char *old = static_cast<char *>(m_malloc_maybe(captured->len + 1));
    bool same = false;
    if (old != nullptr) {
        size_t n = 0;
        same = filesystem_read_internal_file("/boot_out.txt", old, captured->len + 1, &n) && n == captured->len &&
               memcmp(old, captured->buf, n) == 0;
        m_free(old);
    }
    if (!same) {
        om_hal_delay_ms(1000);
        filesystem_write_internal_file("/boot_out.txt", captured->buf, captured->len);
        filesystem_flush();
    }
}

static void run_boot_py(safe_mode_t safe_mode) {
    // Starting an interpreter needs the very allocation that failed, so nothing is attempted here.
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    if (filesystem_present() && safe_mode == SAFE_MODE_NONE && OM_STATE_VM(vfs_mount_table) != nullptr) {
        start_mp(safe_mode);
        usb_set_defaults();
        supervisor_status_bar_suspend();
        vstr_t captured;
        vstr_init(&captured, BOOT_OUTPUT_SIZE);
        // Points at a local variable, so it has to be reset before this function returns.
        boot_output = &captured;
        // Lifted so that the firmware can write /boot_out.txt, and restored once that is done.
        filesystem_set_ignore_write_protection_internal(true);
        print_banner();
        port_boot_info();
        // The result is not looked at: without a boot file the banner and the port's information
        // are still recorded.
        maybe_run_list(boot_files, om_array_len(boot_files));
        // Ends the capture before the text is compared and written, so that it no longer changes.
        boot_output = nullptr;
        supervisor_status_bar_resume();
        update_boot_out(&captured);
        filesystem_set_ignore_write_protection_internal(false);
    } else {
        // No boot file runs here, but the USB defaults are still set with an interpreter up, as in
        // the other branch.
        start_mp(safe_mode);
        usb_set_defaults();
    }
    cleanup_after_vm(run.exec_result.exception);
    run.exec_result.exception = OM_NO_OBJ;
}

// ---- The whole sequence ----------------------------------------------------------------

// The simulator's one-program mode: one file or source text in a fresh
// interpreter on the drive, then exit with the run's result. A file named
// *.omb is a compiled module and runs as one.
OM_NORETURN static void run_once(const char *filename, const char *code, size_t code_len) {
    filesystem_init(true, false);
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(false);
    board_init();
    common_hal_displayio_auto_primary_display();
    supervisor_workflow_start();
    start_mp(SAFE_MODE_NONE);
    // The program's text comes from the host; it runs under the name it was given.
    size_t name_len = strlen(filename);
    // The length test keeps the subtraction from going below zero; a file called just ".omb" is
    // treated as source.
    bool compiled = name_len > 4 && strcmp(filename + name_len - 4, ".omb") == 0;
    // Compiled code may contain zero bytes and needs its explicit length. Source text is measured
    // with strlen, so it has to be terminated.
    int rc = compiled ? pyexec_compiled(reinterpret_cast<const uint8_t *>(code), code_len, filename, &run.exec_result)
                      : pyexec_str(code, strlen(code), filename, &run.exec_result);
    cleanup_after_vm(run.exec_result.exception);
    int status;
    if (rc & PYEXEC_RESULT_FORCED_EXIT) {
        // The low byte carries the exit value the program asked for.
        status = rc & 0xff;
    } else if (rc == PYEXEC_RESULT_KEYBOARD_INTERRUPT) {
        // The shell convention for a program ended by an interrupt: 128 plus signal 2.
        status = 130;
    } else {
        status = rc == PYEXEC_RESULT_OK ? 0 : 1;
    }
    port_run_once_exit(status);
}

int tavelo_main() {
    safe_mode_t safe_mode = port_init();
    reset_all_pins();
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();

    const char *once_file = nullptr;
    const char *once_code = nullptr;
    size_t once_len = 0;
    // run_once does not return, so in this mode neither the safe mode wait nor boot.py nor the
    // main loop takes place.
    if (port_run_once_request(&once_file, &once_code, &once_len)) {
        run_once(once_file, once_code, once_len);
    }

    serial_write(LINE_CLEAR);
    // The wait is offered only if the port has not already reported a reason for safe mode.
    if (safe_mode == SAFE_MODE_NONE) {
        safe_mode = wait_for_safe_mode_reset();
    }
    supervisor_status_bar_init();
    // A drive that cannot be brought up replaces whatever was decided before. set_safe_mode comes
    // after this, so it receives the final decision.
    if (!filesystem_init(safe_mode == SAFE_MODE_NONE, false)) {
        safe_mode = SAFE_MODE_NO_QUELLO;
    }
    set_safe_mode(safe_mode);
    reset_port();
    reset_board();
    board_init();
    common_hal_displayio_auto_primary_display();
    serial_write(LINE_CLEAR);

    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (safe_mode == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    // Runs before the workflow starts, so that what boot.py set up is already in place then.
    run_boot_py(safe_mode);
    supervisor_workflow_start();
    supervisor_status_bar_request_update(true);

    // Starts as if a soft reset had just happened, which leads the first pass into run_code_py;
    // simulate_reset suppresses the "soft reboot" line that one time.
    int exit_code = PYEXEC_RESULT_FORCED_EXIT;
    bool skip_repl = true;
    bool simulate_reset = true;
    for (;;) {
        if (exit_code & (PYEXEC_RESULT_FORCED_EXIT | PYEXEC_RESULT_RELOAD)) {
            if (!simulate_reset) {
                serial_write_compressed(OM_ERROR_TEXT("soft reboot\r\n"));
            }
            simulate_reset = false;
            // A tool driving the raw REPL stays in it across a soft reset, and the saved program
            // is not run in between.
            if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
                skip_repl = false;
            } else {
                skip_repl = run_code_py(safe_mode);
            }
        } else if (exit_code != 0) {
            break;
        }
        if (skip_repl) {
            // exit_code is unchanged, so the next pass enters run_code_py again.
            continue;
        }
        filesystem_flush();
        // The REPL gets an interpreter of its own; nothing of the finished program is visible in
        // it.
        start_mp(safe_mode);
        usb_setup_with_vm();
        // Keeps saved files from interrupting the session; the matching resume follows the
        // cleanup.
        autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
        if (safe_mode == SAFE_MODE_NONE) {
            // Runs in the interpreter that the prompt then uses, and is left out in safe mode like
            // the other user files.
            maybe_run_list(repl_files, om_array_len(repl_files));
        }
        new_status_color(COLOR_WHITE);
        status_led_init();
        status_led_deinit();
        if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
            supervisor_status_bar_suspend();
            exit_code = pyexec_raw_repl();
            supervisor_status_bar_resume();
        } else {
            run.current_executing_filename = "REPL";
            supervisor_status_bar_update();
            exit_code = pyexec_friendly_repl();
            run.current_executing_filename = nullptr;
            supervisor_status_bar_update();
        }
        // The marker keeps the last program's traceback, so a REPL session does not wipe it.
        cleanup_after_vm(OM_MARKER_OBJ);
        new_status_color(0);
        autoreload_resume(AUTORELOAD_SUSPEND_REPL);
        supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
        skip_repl = false;
    }
    om_deinit();
    return exit_code & 0x900;
}
