// supervisor/status_led_pin.h: the LED's pin, P6_00, as a push-pull output.
#pragma once

// Claims the pin as an output driven high; false when it cannot be claimed.
bool status_led_pin_claim();
void status_led_pin_release();
void status_led_pin_write(bool on);
