// ports/zephyr/common-hal/busio/SPI.cpp: SPI transfers through the RTOS's
// asynchronous transceive, the alternating configuration records, and the
// counted bus lock.
#include "ports/zephyr/common-hal/busio/SPI.h"

#include <cstring>

#include "ports/zephyr/port.h"
#include "py/gc.h"
#include "py/misc.h"
#include "supervisor/background_callback.h"
#include "supervisor/serial.h"
#include "supervisor/tick.h"

namespace {

constexpr uint32_t DEFAULT_FREQUENCY = 100000;

// Controller mode and most-significant-bit-first order are zero flags in the RTOS's operation
// word, so neither appears here. Polarity 1, phase 0 and 8 bits give an 8-bit word size with only
// the clock polarity bit set, which is SPI mode 2.
spi_operation_t operation_word(uint8_t polarity, uint8_t phase, uint8_t bits) {
    return static_cast<spi_operation_t>(SPI_WORD_SET(bits) | (polarity ? SPI_MODE_CPOL : 0) |
                                        (phase ? SPI_MODE_CPHA : 0));
}

// The value initialisation matters: fields not set here, the chip select among them, stay zero, so
// the driver moves no select line.
spi_config default_config() {
    spi_config c{};
    c.frequency = DEFAULT_FREQUENCY;
    c.operation = operation_word(0, 0, 8);
    return c;
}

// Runs one transfer and waits for its end. A pending KeyboardInterrupt makes
// the transfer fail, but the wait goes on until the driver is done with the
// buffers: they may be freed as soon as this returns.
bool transceive(busio_spi_obj_t *self, const spi_buf_set *tx, const spi_buf_set *rx) {
    // The signal stays raised from the previous transfer. Without the reset the loop below would
    // see that old end and return while the driver still uses the buffers.
    k_poll_signal_reset(&self->signal);
    // Set before the start, so bus_free already refuses the bus to any background callback that
    // asks during the transfer, even when the caller holds no lock level.
    self->transfer_in_flight = true;
    int err = spi_transceive_signal(self->spi_device, &self->config[self->active_config], tx, rx, &self->signal);
    // A transfer that failed to start is treated as never signalling, so waiting could hang. The
    // flag has to be cleared here too, or bus_free would go on answering false.
    if (err != 0) {
        self->transfer_in_flight = false;
        return false;
    }
    bool interrupted = false;
    unsigned int signaled = 0;
    int result = 0;
    for (;;) {
        k_poll_signal_check(&self->signal, &signaled, &result);
        if (signaled) {
            break;
        }
        // An interrupt once seen is remembered, so the transfer still counts as failed if the
        // pending state has gone by the time the driver signals.
        interrupted = interrupted || om_hal_is_interrupted();
        background_callback_run_all();
        k_yield();
    }
    self->transfer_in_flight = false;
    return !interrupted && result == 0;
}

}  // namespace

void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const device *dev) {
    self->spi_device = dev;
    k_mutex_init(&self->mutex);
    self->lock_depth = 0;
    self->transfer_in_flight = false;
    // Both records start equal and valid with record 0 in force, so configuring 100000 baud, mode
    // 0 and 8 bits straight afterwards changes nothing.
    self->config[0] = default_config();
    self->config[1] = default_config();
    self->active_config = 0;
    k_poll_signal_init(&self->signal);
}

void common_hal_busio_spi_deinit(busio_spi_obj_t *) {}
void common_hal_busio_spi_never_reset(busio_spi_obj_t *) {}
bool common_hal_busio_spi_deinited(const busio_spi_obj_t *) { return false; }

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    // The depth is tested before the mutex is touched: at 255 levels a further lock would be taken
    // that the counter could not record. K_NO_WAIT makes a mutex owned by another thread an
    // immediate false.
    if (self->lock_depth == UINT8_MAX || k_mutex_lock(&self->mutex, K_NO_WAIT) != 0) {
        return false;
    }
    self->lock_depth++;
    return true;
}

bool common_hal_busio_spi_has_lock(const busio_spi_obj_t *self) { return self->lock_depth > 0; }

void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    // An unlock with no level held leaves the mutex alone, which keeps its own count equal to
    // lock_depth.
    if (self->lock_depth == 0) {
        return;
    }
    self->lock_depth--;
    k_mutex_unlock(&self->mutex);
}

bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms) {
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        // Time and interrupt are looked at before each try, so a timeout of 0 returns false
        // without trying for the lock.
        if (supervisor_ticks_ms64() - start >= timeout_ms || om_hal_is_interrupted()) {
            return false;
        }
        if (common_hal_busio_spi_try_lock(self)) {
            return true;
        }
        background_callback_run_all();
    }
}

bool common_hal_busio_spi_bus_free(const busio_spi_obj_t *self) {
    return self->lock_depth == 0 && !self->transfer_in_flight;
}

void common_hal_busio_spi_release_all(busio_spi_obj_t *self) {
    // Goes through unlock so that the mutex is given back as often as it was taken: a depth of 3
    // means three unlocks.
    while (self->lock_depth > 0) {
        common_hal_busio_spi_unlock(self);
    }
}

bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits) {
    spi_operation_t op = operation_word(polarity, phase, bits);
    const spi_config &now = self->config[self->active_config];
    // Unchanged settings keep the same record, and so the same address, which spares the driver a
    // needless reconfiguration. Callers may therefore configure before each transfer.
    if (now.frequency == baudrate && now.operation == op) {
        return true;
    }
    // The exclusive or swaps 0 and 1. After construction, a change to 1000000 baud fills record 1
    // and makes it active; the next change goes back to record 0. The index moves last, once the
    // new record is complete.
    uint8_t next = self->active_config ^ 1;
    self->config[next].frequency = baudrate;
    self->config[next].operation = op;
    self->active_config = next;
    return true;
}

uint32_t common_hal_busio_spi_get_frequency(const busio_spi_obj_t *self) {
    return self->config[self->active_config].frequency;
}

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len) {
    if (len == 0) {
        return true;
    }
    // The RTOS's buffer type has no const form, hence the cast; a transmit buffer is only read.
    spi_buf tx_buf{const_cast<uint8_t *>(data), len};
    spi_buf_set tx{&tx_buf, 1};
    return transceive(self, &tx, nullptr);
}

bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value) {
    if (len == 0) {
        return true;
    }
    spi_buf rx_buf{data, len};
    spi_buf_set rx{&rx_buf, 1};
    if (write_value == 0) {
        return transceive(self, nullptr, &rx);
    }
    // The fill bytes come from the collected heap when there is one (during
    // a run), else from the port heap.
    bool collected = gc_alloc_possible();
    // The fill is as long as the read itself, so a long read needs as much heap again. When it
    // can't be had, the read fails before the bus is touched.
    uint8_t *fill = static_cast<uint8_t *>(collected ? m_malloc_maybe(len) : port_malloc(len, false));
    if (fill == nullptr) {
        return false;
    }
    memset(fill, write_value, len);
    spi_buf tx_buf{fill, len};
    spi_buf_set tx{&tx_buf, 1};
    bool ok = transceive(self, &tx, &rx);
    // Uses the choice remembered from before the transfer, not a new query, so the block goes back
    // to the heap it came from whatever the background callbacks did meanwhile.
    if (collected) {
        m_free(fill);
    } else {
        port_free(fill);
    }
    return ok;
}

bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t len) {
    if (len == 0) {
        return true;
    }
    spi_buf tx_buf{const_cast<uint8_t *>(data_out), len};
    spi_buf rx_buf{data_in, len};
    spi_buf_set tx{&tx_buf, 1};
    spi_buf_set rx{&rx_buf, 1};
    return transceive(self, &tx, &rx);
}
