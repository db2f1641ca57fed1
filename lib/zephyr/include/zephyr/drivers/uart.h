// zephyr/drivers/uart.h: UART devices in interrupt-driven mode, the polled
// output, and the modem control lines. The USB CDC-ACM functions are UART
// devices of this kind; DTR is set while a host terminal has the port open.
//
// Interrupt mode: the callback runs in interrupt context whenever received
// data is ready (with the receive interrupt enabled) or the transmitter can
// take data (with the transmit interrupt enabled). Inside it the driver calls
// uart_irq_update, then uart_irq_rx_ready / uart_fifo_read and
// uart_irq_tx_ready / uart_fifo_fill.
#pragma once

#include <cstdint>

#include <zephyr/device.h>

typedef void (*uart_irq_callback_user_data_t)(const device *dev, void *user_data);

enum uart_line_ctrl {
    UART_LINE_CTRL_BAUD_RATE = 1u << 0,
    UART_LINE_CTRL_RTS = 1u << 1,
    UART_LINE_CTRL_DTR = 1u << 2,
    UART_LINE_CTRL_DCD = 1u << 3,
    UART_LINE_CTRL_DSR = 1u << 4,
};

// The driver interface behind a UART device's `api`.
struct uart_driver_api {
    int (*poll_in)(const device *dev, unsigned char *p_char);
    void (*poll_out)(const device *dev, unsigned char out_char);
    int (*fifo_fill)(const device *dev, const uint8_t *tx_data, int size);
    int (*fifo_read)(const device *dev, uint8_t *rx_data, int size);
    void (*irq_tx_enable)(const device *dev);
    void (*irq_tx_disable)(const device *dev);
    int (*irq_tx_ready)(const device *dev);
    void (*irq_rx_enable)(const device *dev);
    void (*irq_rx_disable)(const device *dev);
    int (*irq_rx_ready)(const device *dev);
    int (*irq_update)(const device *dev);
    int (*irq_callback_set)(const device *dev, uart_irq_callback_user_data_t cb, void *user_data);
    int (*line_ctrl_get)(const device *dev, uint32_t ctrl, uint32_t *val);
};

// 0, or -ENOSYS when the driver has no interrupt mode.
int uart_irq_callback_user_data_set(const device *dev, uart_irq_callback_user_data_t cb,
                                    void *user_data);
void uart_irq_rx_enable(const device *dev);
void uart_irq_rx_disable(const device *dev);
void uart_irq_tx_enable(const device *dev);
void uart_irq_tx_disable(const device *dev);
// 1 when the interrupt state was latched (always, for these drivers).
int uart_irq_update(const device *dev);
// Non-zero when received bytes are waiting / the transmitter takes bytes.
int uart_irq_rx_ready(const device *dev);
int uart_irq_tx_ready(const device *dev);
// Bytes moved; only valid inside the callback.
int uart_fifo_read(const device *dev, uint8_t *rx_data, int size);
int uart_fifo_fill(const device *dev, const uint8_t *tx_data, int size);
// Waits until the byte is taken (or dropped, with no host connected).
void uart_poll_out(const device *dev, unsigned char out_char);
// 0 with a byte, -1 when none is waiting.
int uart_poll_in(const device *dev, unsigned char *p_char);
// 0 with the line's state in *val; -ENOSYS or -ENOTSUP otherwise.
int uart_line_ctrl_get(const device *dev, uint32_t ctrl, uint32_t *val);
