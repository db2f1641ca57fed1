// ports/zephyr/common_hal_mcu.cpp: processor services: nested interrupt
// masking, busy-wait delays, reset and the next-reset run mode, and
// processor information.
// Masking: the outermost disable masks interrupts (raising the base priority
// mask through irq_lock) and, outside interrupt context, locks the
// scheduler; inner calls only count. Interrupts are masked before the count
// is looked at, so the count is only ever touched by the one context that
// holds the mask.
#include <cstring>

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/kernel.h>
#include <zephyr/random/random.h>
#include <zephyr/sys/printk.h>

#include "ports/zephyr/common_hal_mcu.h"
#include "ports/zephyr/port.h"
#include "supervisor/safe_mode.h"

// supervisor/filesystem.h: writes back the internal drive's cached blocks.
void filesystem_flush();

namespace {

struct mcu_state {
    uint32_t nesting_count;
    unsigned int _irq_key;
};
mcu_state mcu;

}  // namespace

void common_hal_mcu_disable_interrupts() {
    unsigned int key = irq_lock();
    if (mcu.nesting_count == 0) {
        if (!k_is_in_isr()) {
            k_sched_lock();
        }
        mcu._irq_key = key;
    } else {
        irq_unlock(key);  // already masked: only the outermost level holds the mask
    }
    mcu.nesting_count++;
}

void common_hal_mcu_enable_interrupts() {
    if (mcu.nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    mcu.nesting_count--;
    if (mcu.nesting_count == 0) {
        if (!k_is_in_isr()) {
            k_sched_unlock();
        }
        irq_unlock(mcu._irq_key);
    }
}

// A busy wait: callers time bus signals with it (a display's reset pulse),
// so it must really last that long.
void common_hal_mcu_delay_us(uint32_t us) { k_busy_wait(us); }

void common_hal_mcu_reset() {
    filesystem_flush();
    reset_cpu();
}

void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    if (runmode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason() { return RESET_REASON_UNKNOWN; }

uint32_t common_hal_mcu_processor_get_frequency() { return 480000000; }

float common_hal_mcu_processor_get_temperature() { return 0.0f; }

float common_hal_mcu_processor_get_voltage() { return 3.3f; }

void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) {
    ssize_t len = hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (len < 0) {
        printk("UID retrieval failed: %d\n", static_cast<int>(len));
        len = 0;
    }
    if (static_cast<size_t>(len) < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH) {
        printk("UID shorter %d than defined length %d\n", static_cast<int>(len),
               static_cast<int>(COMMON_HAL_MCU_PROCESSOR_UID_LENGTH));
        memset(raw_id + len, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH - static_cast<size_t>(len));
    }
}

bool common_hal_os_urandom(uint8_t *buffer, size_t length) { return sys_csrand_get(buffer, length) == 0; }
