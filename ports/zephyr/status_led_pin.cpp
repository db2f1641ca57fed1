// ports/zephyr/status_led_pin.cpp: the status LED's pin, P6_00, a push-pull
// output on I/O port 6 while claimed and disconnected otherwise. The LED is
// lit while the pin is high.
#include "supervisor/status_led_pin.h"

#include <zephyr/drivers/gpio.h>

namespace {
constexpr gpio_pin_t LED_PIN = 0;
const device *led_port() { return DEVICE_DT_GET(DT_NODELABEL(ioport6)); }
}  // namespace

bool status_led_pin_claim() {
    return device_is_ready(led_port()) && gpio_pin_configure(led_port(), LED_PIN, GPIO_OUTPUT_HIGH) == 0;
}

void status_led_pin_release() { gpio_pin_configure(led_port(), LED_PIN, GPIO_DISCONNECTED); }

void status_led_pin_write(bool on) { gpio_pin_set_raw(led_port(), LED_PIN, on ? 1 : 0); }
