// tests/unit/uart_cdc_acm.cpp: the simulated CDC-ACM UART in interrupt mode:
// host bytes reach the callback in interrupt context through the driver
// calls, polled output reaches the host, and DTR follows whether a terminal
// has the pty open (output with nobody connected is dropped, not queued).
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>
#include <zephyr/sim/uart_sim.h>

namespace {

// The second CDC-ACM function: nothing else in the tests uses it.
const device *uart() { return DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1)); }

struct rx_log {
    std::mutex lock;
    std::string bytes;
    std::atomic<bool> outside_isr{false};
};

void rx_callback(const device *dev, void *user) {
    auto *log = static_cast<rx_log *>(user);
    if (!k_is_in_isr()) {
        log->outside_isr = true;
    }
    if (uart_irq_update(dev) <= 0 || !uart_irq_rx_ready(dev)) {
        return;
    }
    uint8_t c;
    while (uart_fifo_read(dev, &c, 1) == 1) {
        std::lock_guard<std::mutex> g(log->lock);
        log->bytes += static_cast<char>(c);
    }
}

std::string wait_for(rx_log *log, size_t n) {
    for (int i = 0; i < 200; i++) {
        {
            std::lock_guard<std::mutex> g(log->lock);
            if (log->bytes.size() >= n) {
                return log->bytes;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> g(log->lock);
    return log->bytes;
}

TEST(UartCdcAcm, ReceiveInterruptsDeliverEveryByteAndPollOutSends) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    static rx_log log;
    ASSERT_EQ(uart_irq_callback_user_data_set(uart(), rx_callback, &log), 0);
    sim_uart_attach(uart(), sim_uart_host::stdio, sv[0], sv[0]);
    uart_irq_rx_enable(uart());
    // More than the 64-byte FIFO: the host's surplus waits for room.
    std::string sent;
    for (int i = 0; i < 300; i++) {
        sent += static_cast<char>('!' + i % 90);
    }
    ASSERT_EQ(write(sv[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    EXPECT_EQ(wait_for(&log, sent.size()), sent);
    EXPECT_FALSE(log.outside_isr.load());

    for (char c : std::string("ok\r\n")) {
        uart_poll_out(uart(), static_cast<unsigned char>(c));
    }
    char back[8] = {};
    EXPECT_EQ(read(sv[1], back, sizeof back), 4);
    EXPECT_STREQ(back, "ok\r\n");
    uint32_t dtr = 0;
    ASSERT_EQ(uart_line_ctrl_get(uart(), UART_LINE_CTRL_DTR, &dtr), 0);
    EXPECT_EQ(dtr, 1u);
    uart_irq_rx_disable(uart());
    sim_uart_attach(uart(), sim_uart_host::none, -1, -1);
    close(sv[1]);
}

TEST(UartCdcAcm, PtyIsConnectedWhileATerminalHasItOpen) {
    int master, slave;
    char name[64];
    termios raw;
    cfmakeraw(&raw);
    ASSERT_EQ(openpty(&master, &slave, name, &raw, nullptr), 0);
    close(slave);
    sim_uart_attach(uart(), sim_uart_host::pty, master, master);
    uint32_t dtr = 9;
    ASSERT_EQ(uart_line_ctrl_get(uart(), UART_LINE_CTRL_DTR, &dtr), 0);
    EXPECT_EQ(dtr, 0u);
    uart_poll_out(uart(), 'x');  // nobody listening: dropped

    int term = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(term, 0);
    ASSERT_EQ(uart_line_ctrl_get(uart(), UART_LINE_CTRL_DTR, &dtr), 0);
    EXPECT_EQ(dtr, 1u);
    uart_poll_out(uart(), 'y');
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    char got[4] = {};
    EXPECT_EQ(read(term, got, sizeof got), 1);
    EXPECT_EQ(got[0], 'y');
    close(term);
    ASSERT_EQ(uart_line_ctrl_get(uart(), UART_LINE_CTRL_DTR, &dtr), 0);
    EXPECT_EQ(dtr, 0u);
    sim_uart_attach(uart(), sim_uart_host::none, -1, -1);
    close(master);
}

}  // namespace
