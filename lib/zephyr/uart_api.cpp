// lib/zephyr/uart_api.cpp: the UART calls, dispatched through the device's
// driver interface. A missing operation gives the RTOS's "not supported"
// answer: -ENOSYS, -1 for polled input, nothing for the void calls.
#include <zephyr/drivers/uart.h>

#include "py/errno.h"

namespace {

// Forwards the public UART calls to the function table that each device carries in its api
// pointer. Every wrapper fetches the table here, checks the table and then the one entry it needs,
// and passes the arguments through unchanged. No state is kept, so locking and buffering belong to
// the drivers. The device pointer itself is dereferenced unchecked, and the cast requires a device
// whose api really is a uart_driver_api.
const uart_driver_api *api_of(const device *dev) {
    return static_cast<const uart_driver_api *>(dev->api);
}

}  // namespace

int uart_irq_callback_user_data_set(const device *dev, uart_irq_callback_user_data_t cb,
                                    void *user_data) {
    const uart_driver_api *api = api_of(dev);
    return api != nullptr && api->irq_callback_set != nullptr ? api->irq_callback_set(dev, cb, user_data)
                                                               : -OM_ENOSYS;
}

using void_op = void (*)(const device *);

// Takes the operation as a pointer to a table member, so one null check serves all four interrupt
// switches. For example, uart3's table has null transmit entries, so uart_irq_tx_enable on it does
// nothing.
static void call_void(const device *dev, void_op uart_driver_api::*op) {
    const uart_driver_api *api = api_of(dev);
    if (api != nullptr && api->*op != nullptr) {
        (api->*op)(dev);
    }
}

void uart_irq_rx_enable(const device *dev) { call_void(dev, &uart_driver_api::irq_rx_enable); }
void uart_irq_rx_disable(const device *dev) { call_void(dev, &uart_driver_api::irq_rx_disable); }
void uart_irq_tx_enable(const device *dev) { call_void(dev, &uart_driver_api::irq_tx_enable); }
void uart_irq_tx_disable(const device *dev) { call_void(dev, &uart_driver_api::irq_tx_disable); }

int uart_irq_update(const device *dev) {
    const uart_driver_api *api = api_of(dev);
    return api != nullptr && api->irq_update != nullptr ? api->irq_update(dev) : -OM_ENOSYS;
}

// A missing operation gives a nonzero answer, so callers should test for a value above 0, not just
// for true.
int uart_irq_rx_ready(const device *dev) {
    const uart_driver_api *api = api_of(dev);
    return api != nullptr && api->irq_rx_ready != nullptr ? api->irq_rx_ready(dev) : -OM_ENOSYS;
}

int uart_irq_tx_ready(const device *dev) {
    const uart_driver_api *api = api_of(dev);
    return api != nullptr && api->irq_tx_ready != nullptr ? api->irq_tx_ready(dev) : -OM_ENOSYS;
}

int uart_fifo_read(const device *dev, uint8_t *rx_data, int size) {
    const uart_driver_api *api = api_of(dev);
    return api != nullptr && api->fifo_read != nullptr ? api->fifo_read(dev, rx_data, size) : -OM_ENOSYS;
}

// Both drivers here return the full size even when bytes were dropped, so the count does not prove
// delivery.
int uart_fifo_fill(const device *dev, const uint8_t *tx_data, int size) {
    const uart_driver_api *api = api_of(dev);
    return api != nullptr && api->fifo_fill != nullptr ? api->fifo_fill(dev, tx_data, size) : -OM_ENOSYS;
}

void uart_poll_out(const device *dev, unsigned char out_char) {
    const uart_driver_api *api = api_of(dev);
    if (api != nullptr && api->poll_out != nullptr) {
        api->poll_out(dev, out_char);
    }
}

// The drivers here also return -1 for an empty FIFO, so a caller cannot tell that from a missing
// operation.
int uart_poll_in(const device *dev, unsigned char *p_char) {
    const uart_driver_api *api = api_of(dev);
    return api != nullptr && api->poll_in != nullptr ? api->poll_in(dev, p_char) : -1;
}

// When the operation is missing, val is left unwritten, so check the result before reading it.
int uart_line_ctrl_get(const device *dev, uint32_t ctrl, uint32_t *val) {
    const uart_driver_api *api = api_of(dev);
    return api != nullptr && api->line_ctrl_get != nullptr ? api->line_ctrl_get(dev, ctrl, val)
                                                            : -OM_ENOSYS;
}
