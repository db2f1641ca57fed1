// ports/zephyr/status_led_pin.cpp: the status LED's pin, P6_00, a push-pull
// output on I/O port 6 while claimed and disconnected otherwise. The LED is
// lit while the pin is high. While claimed the supervisor holds the pin, so
// Python cannot take it meanwhile.
#include "supervisor/status_led_pin.h"

#include <zephyr/drivers/gpio.h>

#include "ports/zephyr/common-hal/microcontroller/Pin.h"

namespace {
const mcu_pin_obj_t *led_pin() { return mcu_pin_find(6, 0); }
}  // namespace

bool status_led_pin_claim() {
    const mcu_pin_obj_t *pin = led_pin();
    if (!device_is_ready(pin->port) || gpio_pin_configure(pin->port, pin->number, GPIO_OUTPUT_HIGH) != 0) {
        return false;
    }
    common_hal_mcu_pin_claim_for_supervisor(pin);
    return true;
}

void status_led_pin_release() {
    const mcu_pin_obj_t *pin = led_pin();
    gpio_pin_configure(pin->port, pin->number, GPIO_DISCONNECTED);
    common_hal_mcu_pin_release_from_supervisor(pin);
}

void status_led_pin_write(bool on) { gpio_pin_set_raw(led_pin()->port, led_pin()->number, on ? 1 : 0); }
