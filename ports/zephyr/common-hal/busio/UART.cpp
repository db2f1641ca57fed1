// ports/zephyr/common-hal/busio/UART.cpp: the UART core: the receive
// interrupt fills a queue of one-byte messages; reads take from it with a
// per-byte timeout; writes go out through the driver's polled output.
// A full queue loses bytes and pauses reception until a read returns data,
// except on a holding UART with no interrupt character armed, where the
// bytes wait in the driver (and so at the USB host) until there is room.
#include "ports/zephyr/common-hal/busio/UART.h"

#include <zephyr/drivers/uart.h>

#include "ports/zephyr/common_hal_mcu.h"
#include "ports/zephyr/port.h"
#include <zephyr/sys/printk.h>
#include "py/objexcept.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/serial.h"

namespace {

constexpr int64_t TICKS_PER_SEC = CONFIG_SYS_CLOCK_TICKS_PER_SEC;

bool queue_full(busio_uart_obj_t *self) { return k_msgq_num_free_get(&self->msgq) == 0; }

void schedule_keyboard_interrupt() {
    // The preallocated exception starts each interrupt with an empty traceback.
    om_obj_exception_clear_traceback(om_obj_from_ptr(&OM_STATE_VM(om_kbd_exception)));
    om_sched_keyboard_interrupt();
    port_wake_main_task();
}

// Interrupt context.
void serial_cb(const device *dev, void *user_data) {
    auto *self = static_cast<busio_uart_obj_t *>(user_data);
    if (!uart_irq_update(dev) || !uart_irq_rx_ready(dev)) {
        return;
    }
    for (;;) {
        int ichar = om_hal_get_interrupt_char();
        if (self->hold_when_full && ichar < 0 && queue_full(self)) {
            // Leave the rest in the driver; a read turns reception back on.
            self->rx_held = true;
            uart_irq_rx_disable(dev);
            return;
        }
        uint8_t c;
        if (uart_fifo_read(dev, &c, 1) != 1) {
            return;
        }
        if (ichar >= 0 && c == ichar) {
            k_msgq_purge(&self->msgq);
            // An empty queue can take bytes again: a pause left set here
            // would drop every later byte, since no read could return data.
            self->rx_paused = false;
            schedule_keyboard_interrupt();
            continue;
        }
        if (self->rx_paused) {
            continue;
        }
        if (k_msgq_put(&self->msgq, &c, K_NO_WAIT) != 0) {
            self->rx_paused = true;
            continue;
        }
        port_wake_main_task();
    }
}

// Turns reception back on after a hold, once there is room.
void release_hold(busio_uart_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    if (self->rx_held && !queue_full(self)) {
        self->rx_held = false;
        uart_irq_rx_enable(self->uart_device);
    }
    common_hal_mcu_enable_interrupts();
}

// Waits for a byte in the queue until `deadline`; false when none came or an
// exception became pending. Sleeps between looks: the receive interrupt
// wakes the main thread.
bool wait_for_byte(busio_uart_obj_t *self, k_timepoint_t deadline, bool forever) {
    for (;;) {
        if (k_msgq_num_used_get(&self->msgq) > 0) {
            return true;
        }
        background_callback_run_all();
        if (OM_STATE_THREAD(om_pending_exception) != OM_NO_OBJ) {
            return false;
        }
        if (k_msgq_num_used_get(&self->msgq) > 0) {
            return true;
        }
        release_hold(self);
        if (!forever) {
            k_timeout_t left = sys_timepoint_timeout(deadline);
            if (left.ticks <= 0) {
                return false;
            }
            // Raw ticks are 1/1024 s; round up so the wait reaches the deadline.
            port_interrupt_after_ticks(static_cast<uint32_t>((left.ticks * 1024 + TICKS_PER_SEC - 1) / TICKS_PER_SEC));
        }
        port_idle_until_interrupt();
    }
}

k_timeout_t timeout_from_seconds(float seconds) {
    if (seconds < 0) {
        return K_FOREVER;
    }
    uint64_t us = static_cast<uint64_t>(seconds * 1000000.0f);
    return K_TICKS(static_cast<k_ticks_t>((us + 99) / 100));
}

float seconds_from_timeout(k_timeout_t t) {
    if (K_TIMEOUT_EQ(t, K_FOREVER)) {
        return -1.0f;
    }
    return static_cast<float>(t.ticks) / static_cast<float>(TICKS_PER_SEC);
}

}  // namespace

void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const device *dev,
                                                 uint8_t *receiver_buffer, size_t receiver_buffer_size) {
    self->uart_device = dev;
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    self->rx_paused = false;
    self->rx_held = false;
    self->deinited = false;
    k_msgq_init(&self->msgq, reinterpret_cast<char *>(receiver_buffer), 1, static_cast<uint32_t>(receiver_buffer_size));
    if (uart_irq_callback_user_data_set(dev, serial_cb, self) != 0) {
        printk("Failed to set UART IRQ callback: %d\n", -88);
    }
    uart_irq_rx_enable(dev);
}

void common_hal_busio_uart_deinit(busio_uart_obj_t *self) {
    if (self->deinited) {
        return;
    }
    uart_irq_rx_disable(self->uart_device);
    self->deinited = true;
}

bool common_hal_busio_uart_deinited(const busio_uart_obj_t *self) { return self->deinited; }

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len) {
    size_t n = 0;
    bool forever = K_TIMEOUT_EQ(self->timeout, K_FOREVER);
    while (n < len) {
        if (k_msgq_get(&self->msgq, &data[n], K_NO_WAIT) == 0) {
            n++;
            release_hold(self);
            continue;
        }
        if (!wait_for_byte(self, sys_timepoint_calc(self->timeout), forever)) {
            break;
        }
    }
    if (n > 0) {
        self->rx_paused = false;
    }
    return n;
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uart_poll_out(self->uart_device, data[i]);
    }
    return len;
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    return k_msgq_num_used_get(&self->msgq);
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    k_msgq_purge(&self->msgq);
    self->rx_paused = false;
    common_hal_mcu_enable_interrupts();
    release_hold(self);
}

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, float seconds) {
    self->timeout = timeout_from_seconds(seconds);
}

float common_hal_busio_uart_get_timeout(const busio_uart_obj_t *self) { return seconds_from_timeout(self->timeout); }

void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, float seconds) {
    self->write_timeout = timeout_from_seconds(seconds);
}

float common_hal_busio_uart_get_write_timeout(const busio_uart_obj_t *self) {
    return seconds_from_timeout(self->write_timeout);
}

void common_hal_busio_uart_interrupt_char_changed(busio_uart_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    bool held = self->rx_held;
    self->rx_held = false;
    common_hal_mcu_enable_interrupts();
    if (held && !self->deinited) {
        uart_irq_rx_enable(self->uart_device);
    }
}
