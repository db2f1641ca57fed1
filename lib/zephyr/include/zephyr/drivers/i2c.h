// zephyr/drivers/i2c.h: I2C controllers. A transfer is a list of messages to
// one 7-bit target address, sent as one bus transaction: each message is a
// write or a read, optionally preceded by a repeated start and followed by a
// stop; the last message always ends with a stop.
#pragma once

#include <cstdint>

#include <zephyr/device.h>

constexpr uint8_t I2C_MSG_WRITE = 0;
constexpr uint8_t I2C_MSG_READ = 1u << 0;
constexpr uint8_t I2C_MSG_RW_MASK = 1u << 0;
constexpr uint8_t I2C_MSG_STOP = 1u << 1;
constexpr uint8_t I2C_MSG_RESTART = 1u << 2;

struct i2c_msg {
    uint8_t *buf;
    uint32_t len;
    uint8_t flags;
};

// The driver interface behind an I2C controller's `api`.
struct i2c_driver_api {
    int (*transfer)(const device *dev, i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);
};

// 0 when every byte was acknowledged; -EIO when the target did not answer
// (or stopped acknowledging), -EBUSY when the bus is held, -ENOSYS without a
// driver, -EINVAL for an empty message list.
int i2c_transfer(const device *dev, i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);
