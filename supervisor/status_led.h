// supervisor/status_led.h: the board's single-colour status LED.
#pragma once

#include <cstdint>

void status_led_init();
void status_led_deinit();
void new_status_color(uint32_t rgb);
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness();
void init_rxtx_leds();
