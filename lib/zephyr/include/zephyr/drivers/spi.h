// zephyr/drivers/spi.h: SPI controllers in controller mode. A transfer runs
// with one configuration record; like the RTOS's drivers, the controller
// remembers the record it last applied by its address and reapplies the
// settings only when a different record comes, so a caller that changes
// settings must hand over another record (changing one in place is not seen).
// Asynchronous transfers end by raising a poll signal, from interrupt
// context, with the transfer's result; the buffers belong to the transfer
// until then.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/device.h>
#include <zephyr/kernel.h>

typedef uint16_t spi_operation_t;

constexpr spi_operation_t SPI_OP_MODE_MASTER = 0;
constexpr spi_operation_t SPI_MODE_CPOL = 1u << 1;
constexpr spi_operation_t SPI_MODE_CPHA = 1u << 2;
constexpr spi_operation_t SPI_MODE_LOOP = 1u << 3;
constexpr spi_operation_t SPI_TRANSFER_MSB = 0;
constexpr spi_operation_t SPI_TRANSFER_LSB = 1u << 4;
constexpr spi_operation_t SPI_WORD_SIZE_SHIFT = 5;
constexpr spi_operation_t SPI_WORD_SIZE_MASK = 0x3fu << SPI_WORD_SIZE_SHIFT;
constexpr spi_operation_t SPI_WORD_SET(unsigned bits) {
    return static_cast<spi_operation_t>(bits << SPI_WORD_SIZE_SHIFT);
}
constexpr unsigned SPI_WORD_SIZE_GET(spi_operation_t op) { return (op & SPI_WORD_SIZE_MASK) >> SPI_WORD_SIZE_SHIFT; }

// Chip-select control by the controller; not used on this board (chips are
// selected through GPIO pins by their drivers).
struct spi_cs_control {
    const device *gpio_port;
    uint8_t gpio_pin;
    uint32_t delay;
};

struct spi_config {
    uint32_t frequency;
    spi_operation_t operation;
    uint16_t slave;
    spi_cs_control cs;
    uint16_t word_delay;
};

struct spi_buf {
    void *buf;  // null: send the idle level (transmit) or drop (receive)
    size_t len;
};

struct spi_buf_set {
    const spi_buf *buffers;
    size_t count;
};

// The driver interface behind an SPI controller's `api`.
struct spi_driver_api {
    int (*transceive_async)(const device *dev, const spi_config *config, const spi_buf_set *tx_bufs,
                            const spi_buf_set *rx_bufs, k_poll_signal *sig);
};

// 0 when the transfer has started; later `sig` is raised with its result
// (0: done). -EBUSY while another transfer runs, -EINVAL for a configuration
// the controller cannot take, -ENOSYS without asynchronous transfers.
int spi_transceive_signal(const device *dev, const spi_config *config, const spi_buf_set *tx_bufs,
                          const spi_buf_set *rx_bufs, k_poll_signal *sig);
