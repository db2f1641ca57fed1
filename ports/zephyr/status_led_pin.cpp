// ports/zephyr/status_led_pin.cpp: the status LED's pin. The board's GPIO
// driver is not wired up yet, so the LED cannot be claimed and stays dark.
#include "supervisor/status_led_pin.h"

bool status_led_pin_claim() { return false; }
void status_led_pin_release() {}
void status_led_pin_write(bool) {}
