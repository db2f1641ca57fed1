// ports/zephyr/common_hal_mcu.h: processor services shared by the supervisor
// and the microcontroller module.
#pragma once

#include <cstddef>
#include <cstdint>

// Processor services in which interrupt masking nests: each disable needs its own enable, only the
// outermost pair changes the mask, and an enable without a disable resets into safe mode.
enum mcu_reset_reason_t {
    RESET_REASON_POWER_ON = 0,
    RESET_REASON_BROWNOUT = 1,
    RESET_REASON_SOFTWARE = 2,
    RESET_REASON_DEEP_SLEEP_ALARM = 3,
    RESET_REASON_RESET_PIN = 4,
    RESET_REASON_WATCHDOG = 5,
    RESET_REASON_UNKNOWN = 6,
    RESET_REASON_RESCUE_DEBUG = 7,
};

enum mcu_runmode_t {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
};

constexpr size_t COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 32;

void common_hal_mcu_disable_interrupts();
void common_hal_mcu_enable_interrupts();
void common_hal_mcu_delay_us(uint32_t us);
[[noreturn]] void common_hal_mcu_reset();
// Only `RUNMODE_SAFE_MODE` has an effect; the other modes are ignored.
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode);
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason();
uint32_t common_hal_mcu_processor_get_frequency();
float common_hal_mcu_processor_get_temperature();
float common_hal_mcu_processor_get_voltage();
// The caller provides all 32 bytes; a shorter or failed ID is filled up with zeros.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
bool common_hal_os_urandom(uint8_t *buffer, size_t length);
