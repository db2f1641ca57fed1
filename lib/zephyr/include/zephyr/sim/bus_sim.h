// zephyr/sim/bus_sim.h: the chips on the simulated board's I2C and SPI buses
// and the host ends of its hardware UARTs, seen from outside the firmware.
//
// The board as simulated (docs/buses.md):
//   i2c1  a 24C02-style EEPROM at 0x50 (256 bytes, 8-byte pages) and a
//         temperature sensor at 0x48 (registers below);
//   spi1  a 25-series SPI memory (4 KiB, 32-byte pages, modes 0 and 3, up to
//         10 MHz) selected by P4_13 (board.CS) low;
//   uart3, uart9  hardware UARTs whose far end is nothing, a loop back to
//         their own receiver, a pty, or a Unix socket (--uart3/--uart9).
//
// Chips are plain C++ objects with the bus's byte-level protocol; tests may
// attach their own in place of the board's.
#pragma once

#include <cstdint>
#include <string>

#include <zephyr/device.h>

// ---- I2C ---------------------------------------------------------------------
// A target on an I2C bus. One transaction: start(read) at the start and at
// each repeated start, then bytes, then stop(). A byte written is
// acknowledged when write() answers true.
struct sim_i2c_target {
    virtual ~sim_i2c_target() = default;
    virtual void start(bool read) = 0;
    virtual bool write(uint8_t byte) = 0;
    virtual uint8_t read() = 0;
    virtual void stop() = 0;
};

// Puts `target` at `addr` (7 bits) on `bus`, or takes the chip there away
// (null). The board's own chips are there from the start.
void sim_i2c_attach(const device *bus, uint16_t addr, sim_i2c_target *target);
// While `err` (a negative error number) is set, every transfer on the bus
// fails with it; 0 ends the fault.
void sim_i2c_fail(const device *bus, int err);

// The board's EEPROM at 0x50: writes start with the word address; data then
// fills the page (8 bytes), wrapping within it; reads run on from the
// address, wrapping at the end of the chip. A write lands at the stop.
struct sim_i2c_eeprom;
sim_i2c_eeprom *sim_board_eeprom();
uint8_t sim_eeprom_peek(sim_i2c_eeprom *chip, uint8_t addr);
void sim_eeprom_poke(sim_i2c_eeprom *chip, uint8_t addr, uint8_t value);

// The board's temperature sensor at 0x48. Register pointer first, then
// data; reads run on through the registers:
//   0x00 temperature, 2 bytes big-endian, 1/256 degree C, read-only
//   0x01 configuration, 1 byte (bit 0: shut down; while set, the
//        temperature register keeps its last value)
//   0x0F identity, 1 byte, 0xA1, read-only
// Writes to read-only registers are not acknowledged.
struct sim_temp_sensor;
sim_temp_sensor *sim_board_temp_sensor();
void sim_temp_sensor_set(sim_temp_sensor *chip, int16_t raw_256ths);

// ---- SPI ---------------------------------------------------------------------
// The settings the controller applied for a transfer.
struct sim_spi_settings {
    uint32_t frequency;
    unsigned mode;       // (polarity << 1) | phase
    unsigned word_bits;
};

// A chip on an SPI bus with its own select line. select() when the line
// falls, deselect() when it rises; exchange() for each byte clocked while it
// is selected, with the bytes it sends back. A chip that does not accept the
// bus's settings does not answer (the bus reads its idle level, 0xFF).
struct sim_spi_target {
    virtual ~sim_spi_target() = default;
    virtual bool accepts(const sim_spi_settings &settings) const = 0;
    virtual void select() = 0;
    virtual void deselect() = 0;
    virtual uint8_t exchange(uint8_t mosi) = 0;
};

// Puts `target` on `bus` with its select line on pin `cs_pin` of `cs_port`
// (active low); null takes the chip on that line away.
void sim_spi_attach(const device *bus, const device *cs_port, unsigned cs_pin, sim_spi_target *target);
// What the controller applied for its last transfer, and how many times it
// has taken a new configuration record.
sim_spi_settings sim_spi_applied(const device *bus);
unsigned sim_spi_config_loads(const device *bus);
// Every transfer on the bus takes at least `us` microseconds more (tests of
// waiting for a transfer); 0 gives back the bus's own timing.
void sim_spi_set_extra_delay(const device *bus, unsigned us);

// The board's 25-series memory on spi1 (select P4_13): READ 0x03, WRITE 0x02,
// WRDI 0x04, RDSR 0x05, WREN 0x06, each followed by a 16-bit address where it
// takes one. A write needs WREN first, fills its 32-byte page wrapping within
// it, lands when the select line rises, and clears the write-enable bit.
struct sim_spi_memory;
sim_spi_memory *sim_board_spi_memory();
uint8_t sim_spi_memory_peek(sim_spi_memory *chip, uint16_t addr);

// ---- UART --------------------------------------------------------------------
enum class sim_serial_host : uint8_t {
    none,  // nothing connected: sent bytes are lost, nothing arrives
    loop,  // the transmit line wired to the receive line
    pty,   // a pseudo-terminal; its path is reported on stderr
    unix_socket,  // a listening Unix socket; one connection at a time
};

// Connects the UART's far end; for unix_socket `path` is the socket's,
// created here (and removed first when it exists). False with a reason.
// The pty or socket outlives the firmware process (made before the power
// supply starts it, it lasts through resets); sim_serial_start, in the
// firmware process, starts the UART's interrupt thread.
bool sim_serial_attach(const device *uart, sim_serial_host kind, const std::string &path, std::string *error);
void sim_serial_start(const device *uart);
