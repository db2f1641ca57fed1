// supervisor/safe_mode.cpp: the safe-mode reason, the start-up window in which
// a second reset asks for safe mode, the reset into it and its explanations.
#include "supervisor/safe_mode.h"

#include <zephyr/sys/printk.h>

#include "ports/zephyr/common_hal_mcu.h"
#include "ports/zephyr/port.h"
#include "supervisor/serial.h"
#include "supervisor/status_led.h"
#include "supervisor/tick.h"

namespace {
// The saved word carries a reason across a reset. The mask covers the top and bottom bytes, which
// must match the guard before bits 8 to 15 are read as a reason. Reason 17 is stored as
// 0xad0011af.
constexpr uint32_t SAFE_MODE_DATA_GUARD = 0xad0000af;
constexpr uint32_t SAFE_MODE_DATA_GUARD_MASK = 0xff0000ff;
constexpr uint32_t COLOR_YELLOW = 0x303000;
safe_mode_t current_safe_mode = SAFE_MODE_NONE;
}  // namespace

safe_mode_t get_safe_mode() { return current_safe_mode; }

void set_safe_mode(safe_mode_t reason) { current_safe_mode = reason; }

// Only records the request; the caller or the user brings about the reset. A reason fits in eight
// bits, so the shift cannot disturb the guard bytes.
void safe_mode_on_next_reset(safe_mode_t reason) { port_set_saved_word(SAFE_MODE_DATA_GUARD | (reason << 8)); }

// Works across two boots: the first stores SAFE_MODE_USER and waits, and a reset during that wait
// makes the next boot find the stored reason at once and return it without opening a window.
safe_mode_t wait_for_safe_mode_reset() {
    uint32_t saved = port_get_saved_word();
    safe_mode_t reason = static_cast<safe_mode_t>((saved >> 8) & 0xff);
    if ((saved & SAFE_MODE_DATA_GUARD_MASK) == SAFE_MODE_DATA_GUARD && reason != SAFE_MODE_NONE) {
        // Drops the reason but keeps the guard, 0xad0011af becoming 0xad0000af, so a request is
        // used once and the following reset does not enter safe mode again.
        port_set_saved_word(saved & SAFE_MODE_DATA_GUARD_MASK);
        current_safe_mode = reason;
        return reason;
    }
    mcu_reset_reason_t reset_reason = common_hal_mcu_processor_get_reset_reason();
    // After any other kind of reset the window is skipped: start-up is not delayed and the saved
    // word stays as it was.
    if (reset_reason != RESET_REASON_POWER_ON && reset_reason != RESET_REASON_SOFTWARE &&
        reset_reason != RESET_REASON_RESET_PIN && reset_reason != RESET_REASON_UNKNOWN) {
        return SAFE_MODE_NONE;
    }
    // A reset during the next second brings the board up in safe mode.
    safe_mode_on_next_reset(SAFE_MODE_USER);
    uint64_t start = supervisor_ticks_ms64();
    bool pressed = false;
    bool lit = false;
    status_led_init();
    // Time is taken from the clock on every pass, so an early wake-up by an unrelated interrupt
    // neither shortens the window nor upsets the blinking.
    for (uint64_t now = start; now - start < 1000; now = supervisor_ticks_ms64()) {
        // Lit for the first half of each 250 ms: at 300 ms the remainder is 50, so the LED is on.
        bool want = ((now - start) % 250) < 125;
        if (want != lit) {
            new_status_color(want ? COLOR_YELLOW : 0);
            lit = want;
        }
        if (port_boot_button_pressed()) {
            pressed = true;
            break;
        }
        // Sleeps to the next LED change. At 300 ms that is 75 ms away, or 76.8 ticks at 1024 per
        // second, rounded up to 77 so as not to wake just before the change.
        uint32_t next = static_cast<uint32_t>(125 - ((now - start) % 125));
        port_interrupt_after_ticks((next * 1024 + 999) / 1000);
        port_idle_until_interrupt();
    }
    new_status_color(0);
    status_led_deinit();
    if (pressed) {
        return SAFE_MODE_USER;
    }
    // The window passed unused. Without putting the old word back, a much later reset would still
    // count as a request.
    port_set_saved_word(saved);
    return SAFE_MODE_NONE;
}

void reset_into_safe_mode(safe_mode_t reason) {
    // Relies on the enum order: every reason numbered above 1 counts, SAFE_MODE_USER included. A
    // brownout, on either side of the test, still resets.
    if (current_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        // A fault inside a crash-type safe mode: stop rather than reset for ever.
        printk("Already in safe mode\n");
        printk("Reason: %d\n", reason);
        printk("Current safe mode: %d\n", current_safe_mode);
        for (;;) {
            port_idle_until_interrupt();
        }
    }
    // Must come before the reset, since the next boot learns the reason only from the saved word.
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

static om_rom_error_text_t own_message(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_BROWNOUT:
            return OM_ERROR_TEXT("Power dipped. Make sure you are providing enough power.");
        case SAFE_MODE_NO_QUELLO:
            return OM_ERROR_TEXT("QUELLO drive could not be found or created.");
        case SAFE_MODE_PROGRAMMATIC:
            return OM_ERROR_TEXT("The `microcontroller` module was used to boot into safe mode.");
        case SAFE_MODE_STACK_OVERFLOW:
            return OM_ERROR_TEXT("Stack overflow. Increase stack size.");
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            return OM_ERROR_TEXT("Boot device must be first (interface #0).");
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
            return OM_ERROR_TEXT("USB devices need more endpoints than are available.");
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            return OM_ERROR_TEXT("USB devices specify too many interface names.");
        case SAFE_MODE_USER:
            return OM_ERROR_TEXT("You pressed the reset button during boot.");
        case SAFE_MODE_WATCHDOG:
            return OM_ERROR_TEXT("Internal watchdog timer expired.");
        default:
            // Null tells print_safe_mode_message() to use the crash wording and crash_message()
            // instead.
            return nullptr;
    }
}

static om_rom_error_text_t crash_message(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_FLASH_WRITE_FAIL:
            return OM_ERROR_TEXT("Failed to write internal flash.");
        case SAFE_MODE_GC_ALLOC_OUTSIDE_VM:
            return OM_ERROR_TEXT("Heap allocation when VM not running.");
        case SAFE_MODE_HARD_FAULT:
            return OM_ERROR_TEXT("Hard fault: memory access or instruction error.");
        case SAFE_MODE_INTERRUPT_ERROR:
            return OM_ERROR_TEXT("Interrupt error.");
        case SAFE_MODE_NLR_JUMP_FAIL:
            return OM_ERROR_TEXT("NLR jump failed. Likely memory corruption.");
        case SAFE_MODE_NO_HEAP:
            return OM_ERROR_TEXT("Unable to allocate to the heap.");
        case SAFE_MODE_SDK_FATAL_ERROR:
            return OM_ERROR_TEXT("Third-party firmware fatal error.");
        default:
            return OM_ERROR_TEXT("Unknown reason.");
    }
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    // Goes through the standard output printer, so the text also lands in boot_output while a
    // capture is active.
    serial_write_compressed(OM_ERROR_TEXT("\r\nYou are in safe mode because:\r\n"));
    om_rom_error_text_t message = own_message(reason);
    if (message != nullptr) {
        serial_write_compressed(message);
    } else {
        serial_write_compressed(OM_ERROR_TEXT("Tavelo core code crashed hard. Whoops!\r\n"));
        serial_write_compressed(crash_message(reason));
        serial_write_compressed(
            OM_ERROR_TEXT("\r\nPlease file an issue with your program at https://tavelo.lumarc.org/issues."));
    }
    serial_write_compressed(OM_ERROR_TEXT("\r\nPress reset to exit safe mode.\r\n"));
}
