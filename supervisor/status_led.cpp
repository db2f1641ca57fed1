// supervisor/status_led.cpp: the single-colour status LED on P6_00. A colour
// lights it when, scaled by the brightness, it is not zero. The LED pin is
// held only while lit or being updated.
#include "supervisor/status_led.h"

#include "supervisor/status_led_pin.h"

namespace {
// Never a 24-bit colour: forces the next colour to be written.
constexpr uint32_t COLOR_UNSET = 1u << 24;

struct led_state_t {
    uint32_t current_color;
    uint8_t brightness;
    bool init_in_progress;
    bool claimed;
};
led_state_t led = {0, 255, false, false};
}  // namespace

static uint32_t color_brightness(uint32_t rgb, uint8_t b) {
    return (b * (rgb & 0xff) / 255) + ((b * (rgb & 0xff00) / 255) & 0xff00) +
           ((b * (rgb & 0xff0000) / 255) & 0xff0000);
}

void status_led_init() {
    if (led.init_in_progress) {
        return;
    }
    led.init_in_progress = true;
    if (!led.claimed) {
        led.claimed = status_led_pin_claim();
    }
    uint32_t color = led.current_color;
    led.current_color = COLOR_UNSET;
    new_status_color(color);
    led.init_in_progress = false;
}

void status_led_deinit() {
    if (led.claimed) {
        status_led_pin_release();
        led.claimed = false;
    }
}

void new_status_color(uint32_t rgb) {
    if (rgb == led.current_color) {
        return;
    }
    led.current_color = rgb;
    if (led.claimed) {
        status_led_pin_write(color_brightness(rgb, led.brightness) != 0);
    }
}

void set_status_brightness(uint8_t level) {
    led.brightness = level;
    uint32_t color = led.current_color;
    led.current_color = COLOR_UNSET;
    new_status_color(color);
}

uint8_t get_status_brightness() { return led.brightness; }

void init_rxtx_leds() {}
