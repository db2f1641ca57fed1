// lib/zephyr/gpio_sim.cpp: the RA8D1's I/O ports P0 to PB, 16 pins each, as
// simulated GPIO port devices, and the circuit outside them
// (zephyr/sim/gpio_sim.h gives the electrical rules and the trace format).
// Each port's pin modes, output latch and pulls belong to the firmware
// process and start afresh with it; the outside circuit's drives may live in
// shared memory so that they outlast a warm reset.
// Invariant: every change is made and traced under the port's lock, so trace
// lines of one port are in the order the changes took effect.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>
#include <zephyr/sim/gpio_irq_sim.h>
#include <zephyr/sim/gpio_sim.h>

#include "kernel_wait.h"
#include "py/errno.h"

namespace {

// Simulates port devices whose pins combine three things into one line level: the firmware's mode
// and latch, the pulls, and what the outside circuit drives. Firmware calls arrive through the
// sim_gpio_api table, while the sim_gpio_ functions at the end act as the circuit and the test
// controls. Both sides change a port's state under its lock, trace the result, release the lock
// and then call sim_gpio_lines_changed, which reads the levels back. Levels are not stored;
// line_level works them out at each reading. The order of locks is the port's lock first, then
// trace_lock.
constexpr unsigned PORT_COUNT = 12;
constexpr unsigned PINS_PER_PORT = 16;
constexpr uint32_t PORT_MASK = (1u << PINS_PER_PORT) - 1;

// disconnected has to stay the first, zero value: the empty initialiser of sim_port::mode relies
// on it to start each pin disconnected.
enum class pin_mode : uint8_t { disconnected, input, push_pull, open_drain };

// What the outside circuit does to one port's pins.
struct external_drive {
    uint32_t driven;  // pins it drives
    // A bit here counts only while its bit in `driven` is set; set_external clears it on release.
    uint32_t level;   // the levels of those pins
};

struct sim_port {
    char letter;  // '0'..'9', 'A', 'B'
    std::mutex lock;
    pin_mode mode[PINS_PER_PORT] = {};
    uint32_t out = 0;  // output latch
    uint32_t pull_up = 0;
    uint32_t pull_down = 0;
    // Points into external_drives, either the private array or the shared mapping; the port's lock
    // also guards what it points to.
    external_drive *external = nullptr;
    // Injected faults: a port that is not ready, and an error every driver
    // call on the port returns (0: none).
    std::atomic<bool> not_ready{false};
    // Atomic because driver calls test it before they take the port's lock.
    std::atomic<int> fault{0};
};

external_drive private_external[PORT_COUNT];
external_drive *external_drives = private_external;

// Negative means tracing is off; guarded by trace_lock.
int trace_fd = -1;
std::mutex trace_lock;

sim_port *port_of(const device *dev) { return static_cast<sim_port *>(dev->data); }

bool bit_of(uint32_t word, unsigned pin) { return (word >> pin) & 1u; }

// Call with the port's lock held. A push-pull pin shows its latch whatever the outside drives, and
// an open-drain pin with latch 0 is low. Otherwise the outside drive decides, then the pull-up,
// and an undriven line without one reads 0. For example, an open-drain pin with latch 1 reads 0
// while the circuit drives 0, and 1 after release if it has a pull-up.
int line_level(const sim_port *p, unsigned pin) {
    switch (p->mode[pin]) {
    case pin_mode::push_pull:
        return bit_of(p->out, pin);
    case pin_mode::open_drain:
        if (!bit_of(p->out, pin)) {
            return 0;
        }
        break;
    case pin_mode::input:
    case pin_mode::disconnected:
        break;
    }
    if (bit_of(p->external->driven, pin)) {
        return bit_of(p->external->level, pin);
    }
    return bit_of(p->pull_up, pin) ? 1 : 0;
}

// Reports the latch of an output, not the line: "open-drain 1" can go with a level of 0 when the
// circuit holds the line low. Needs the port's lock.
std::string describe(const sim_port *p, unsigned pin) {
    std::string what;
    switch (p->mode[pin]) {
    case pin_mode::disconnected:
        what = "disconnected";
        break;
    case pin_mode::input:
        what = "input";
        break;
    case pin_mode::push_pull:
        what = bit_of(p->out, pin) ? "output 1" : "output 0";
        break;
    case pin_mode::open_drain:
        what = bit_of(p->out, pin) ? "open-drain 1" : "open-drain 0";
        break;
    }
    if (bit_of(p->pull_up, pin)) {
        what += " pull-up";
    } else if (bit_of(p->pull_down, pin)) {
        what += " pull-down";
    }
    return what;
}

void trace(const sim_port *p, unsigned pin, const std::string &event) {
    std::lock_guard<std::mutex> guard(trace_lock);
    if (trace_fd < 0) {
        return;
    }
    // Time is split into seconds and six-digit microseconds, so 1234567 us prints as 1.234567.
    int64_t us = z_uptime_ns_real() / 1000;
    char line[96];
    int n = snprintf(line, sizeof line, "%" PRId64 ".%06" PRId64 " P%c_%02u %s\n", us / 1000000, us % 1000000,
                     p->letter, pin, event.c_str());
    (void)!write(trace_fd, line, static_cast<size_t>(n));
}

bool is_output(pin_mode m) { return m == pin_mode::push_pull || m == pin_mode::open_drain; }

int configure(const device *dev, gpio_pin_t pin, gpio_flags_t flags) {
    sim_port *p = port_of(dev);
    if (int err = p->fault.load()) {
        return err;
    }
    bool output = (flags & GPIO_OUTPUT) != 0;
    // Everything is checked before the lock is taken, so a refused configuration leaves the pin as
    // it was. Refused are output together with input, both pulls at once, and single-ended without
    // output.
    if (pin >= PINS_PER_PORT || (output && (flags & GPIO_INPUT)) ||
        ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) || ((flags & GPIO_SINGLE_ENDED) && !output)) {
        return -OM_EINVAL;
    }
    // Of the single-ended outputs only open drain is modelled.
    if ((flags & GPIO_SINGLE_ENDED) && !(flags & GPIO_LINE_OPEN_DRAIN)) {
        return -OM_ENOTSUP;
    }
    std::lock_guard<std::mutex> guard(p->lock);
    uint32_t bit = 1u << pin;
    // Both pulls are replaced, not added to: a configuration without pull flags removes the
    // earlier pull.
    p->pull_up = (flags & GPIO_PULL_UP) ? (p->pull_up | bit) : (p->pull_up & ~bit);
    p->pull_down = (flags & GPIO_PULL_DOWN) ? (p->pull_down | bit) : (p->pull_down & ~bit);
    if (output) {
        // Without an initial level the latch keeps what it last held, and
        // the pin drives that at once.
        if (flags & GPIO_OUTPUT_INIT_HIGH) {
            p->out |= bit;
        } else if (flags & GPIO_OUTPUT_INIT_LOW) {
            p->out &= ~bit;
        }
        p->mode[pin] = (flags & GPIO_SINGLE_ENDED) ? pin_mode::open_drain : pin_mode::push_pull;
    } else if (flags & GPIO_INPUT) {
        p->mode[pin] = pin_mode::input;
    } else {
        p->mode[pin] = pin_mode::disconnected;
    }
    trace(p, pin, describe(p, pin));
    return 0;
}

// Every change that can move a line level tells the pin interrupts (and the
// simulated chips that watch pins) afterwards, outside the port's lock.
int api_pin_configure(const device *dev, gpio_pin_t pin, gpio_flags_t flags) {
    int err = configure(dev, pin, flags);
    // sim_gpio_lines_changed reads pins through sim_gpio_view, which takes the port's lock;
    // calling it with that lock held would deadlock.
    sim_gpio_lines_changed(dev);
    return err;
}

int api_port_get_raw(const device *dev, gpio_port_value_t *value) {
    sim_port *p = port_of(dev);
    if (int err = p->fault.load()) {
        return err;
    }
    // One lock spans the whole loop, so the 16 bits belong to the same moment.
    std::lock_guard<std::mutex> guard(p->lock);
    uint32_t v = 0;
    for (unsigned pin = 0; pin < PINS_PER_PORT; pin++) {
        v |= static_cast<uint32_t>(line_level(p, pin)) << pin;
    }
    *value = v;
    return 0;
}

// Applies new latch levels (with the port's lock held); traces the outputs
// whose latch changed.
void set_levels(sim_port *p, uint32_t mask, uint32_t value) {
    uint32_t old = p->out;
    // Pins outside the mask keep their latch: out 0xF0 with mask 0x11 and value 0x01 becomes 0xE1.
    p->out = (p->out & ~mask) | (value & mask);
    for (unsigned pin = 0; pin < PINS_PER_PORT; pin++) {
        // The latch of a pin that is not an output changes without a trace line; the level shows
        // up when the pin is later configured as an output without an initial level.
        if (bit_of(old ^ p->out, pin) && is_output(p->mode[pin])) {
            trace(p, pin, describe(p, pin));
        }
    }
}

int api_port_set_masked_raw(const device *dev, gpio_port_pins_t mask, gpio_port_value_t value) {
    sim_port *p = port_of(dev);
    if (int err = p->fault.load()) {
        return err;
    }
    {
        std::lock_guard<std::mutex> guard(p->lock);
        // Drops bits 16 to 31, which have no pin on the port.
        set_levels(p, mask & PORT_MASK, value);
    }
    sim_gpio_lines_changed(dev);
    return 0;
}

int api_port_set_bits_raw(const device *dev, gpio_port_pins_t pins) {
    // Using the pins as both mask and value writes 1 to each of them and leaves the others alone.
    return api_port_set_masked_raw(dev, pins, pins);
}

int api_port_clear_bits_raw(const device *dev, gpio_port_pins_t pins) { return api_port_set_masked_raw(dev, pins, 0); }

int api_port_toggle_bits(const device *dev, gpio_port_pins_t pins) {
    sim_port *p = port_of(dev);
    if (int err = p->fault.load()) {
        return err;
    }
    {
        std::lock_guard<std::mutex> guard(p->lock);
        // The latch has to be read under the same lock as the write, or a change made by another
        // thread in between would be lost. With out 0x05 and pins 0x03, bits 0 and 1 are inverted
        // and out becomes 0x06.
        set_levels(p, pins & PORT_MASK, ~p->out);
    }
    sim_gpio_lines_changed(dev);
    return 0;
}

// Entries are matched to the driver interface by position, so their order must follow its members.
const gpio_driver_api sim_gpio_api = {api_pin_configure,      api_port_get_raw,        api_port_set_masked_raw,
                                      api_port_set_bits_raw,  api_port_clear_bits_raw, api_port_toggle_bits,
                                      sim_gpio_irq_configure, sim_gpio_irq_manage};

// Must stay ahead of the device definitions below: initialisers in one file run in order, and
// init_port writes into elements that need to be constructed by then.
sim_port ports[PORT_COUNT];

bool port_is_ready(const device *dev) { return !port_of(dev)->not_ready.load(); }

sim_port *init_port(unsigned index) {
    // Index 9 gives '9', 10 gives 'A' and 11 gives 'B'.
    ports[index].letter = static_cast<char>(index < 10 ? '0' + index : 'A' + index - 10);
    ports[index].external = &external_drives[index];
    return &ports[index];
}

}  // namespace

#define SIM_GPIO_PORT(label, index) \
    extern const device DEVICE_DT_NAME_GET(DT_NODELABEL(label)) = {#label, &sim_gpio_api, init_port(index), port_is_ready}

SIM_GPIO_PORT(ioport0, 0);
SIM_GPIO_PORT(ioport1, 1);
SIM_GPIO_PORT(ioport2, 2);
SIM_GPIO_PORT(ioport3, 3);
SIM_GPIO_PORT(ioport4, 4);
SIM_GPIO_PORT(ioport5, 5);
SIM_GPIO_PORT(ioport6, 6);
SIM_GPIO_PORT(ioport7, 7);
SIM_GPIO_PORT(ioport8, 8);
SIM_GPIO_PORT(ioport9, 9);
SIM_GPIO_PORT(ioporta, 10);
SIM_GPIO_PORT(ioportb, 11);

namespace {

// Ordered by port index, because sim_gpio_pin_by_name looks devices up here with the index it
// parsed.
const device *const port_devices[PORT_COUNT] = {
    DEVICE_DT_GET(DT_NODELABEL(ioport0)), DEVICE_DT_GET(DT_NODELABEL(ioport1)), DEVICE_DT_GET(DT_NODELABEL(ioport2)),
    DEVICE_DT_GET(DT_NODELABEL(ioport3)), DEVICE_DT_GET(DT_NODELABEL(ioport4)), DEVICE_DT_GET(DT_NODELABEL(ioport5)),
    DEVICE_DT_GET(DT_NODELABEL(ioport6)), DEVICE_DT_GET(DT_NODELABEL(ioport7)), DEVICE_DT_GET(DT_NODELABEL(ioport8)),
    DEVICE_DT_GET(DT_NODELABEL(ioport9)), DEVICE_DT_GET(DT_NODELABEL(ioporta)), DEVICE_DT_GET(DT_NODELABEL(ioportb)),
};

void set_external(const device *dev, unsigned pin, bool driven, int level) {
    sim_port *p = port_of(dev);
    if (pin >= PINS_PER_PORT) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(p->lock);
        uint32_t bit = 1u << pin;
        external_drive *e = p->external;
        e->driven = driven ? (e->driven | bit) : (e->driven & ~bit);
        // A release clears the level bit as well, so an undriven pin leaves no stale level behind.
        e->level = (driven && level) ? (e->level | bit) : (e->level & ~bit);
        trace(p, pin, !driven ? "released" : level ? "driven 1" : "driven 0");
    }
    sim_gpio_lines_changed(dev);
}

}  // namespace

void sim_gpio_trace_to(int fd) {
    std::lock_guard<std::mutex> guard(trace_lock);
    trace_fd = fd;
}

void sim_gpio_drive_input(const device *dev, unsigned pin, int level) { set_external(dev, pin, true, level != 0); }

void sim_gpio_release_input(const device *dev, unsigned pin) { set_external(dev, pin, false, 0); }

// The driver calls above return err exactly as given, and the API layer recognises only negative
// values as errors when reading a pin; 0 ends the fault.
void sim_gpio_fail(const device *dev, int err) { port_of(dev)->fault.store(err); }

// Stored inverted, so that a port is ready by default.
void sim_gpio_set_ready(const device *dev, bool ready) { port_of(dev)->not_ready.store(!ready); }

sim_pin_view sim_gpio_view(const device *dev, unsigned pin) {
    sim_port *p = port_of(dev);
    std::lock_guard<std::mutex> guard(p->lock);
    // Level and description are taken under one lock and so agree with each other. The pin number
    // wraps to stay inside the arrays: 17 shows pin 1.
    return {line_level(p, pin % PINS_PER_PORT), describe(p, pin % PINS_PER_PORT)};
}

// Accepts one or two pin digits and either letter case: "PA_07" and "pa_7" both give port index
// 10, pin 7, while "P1_16" is refused. The outputs are written only on success.
bool sim_gpio_pin_by_name(const std::string &name, const device **port, unsigned *pin) {
    if (name.size() < 4 || name.size() > 5 || (name[0] != 'P' && name[0] != 'p') || name[2] != '_') {
        return false;
    }
    char c = name[1];
    unsigned index;
    if (c >= '0' && c <= '9') {
        index = static_cast<unsigned>(c - '0');
    } else if ((c == 'A' || c == 'a' || c == 'B' || c == 'b')) {
        // Setting bit 0x20 turns an upper-case ASCII letter into lower case, so 'B' and 'b' both
        // give 11.
        index = 10u + static_cast<unsigned>((c | 0x20) - 'a');
    } else {
        return false;
    }
    unsigned number = 0;
    for (size_t i = 3; i < name.size(); i++) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
        number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    if (number >= PINS_PER_PORT) {
        return false;
    }
    *port = port_devices[index];
    *pin = number;
    return true;
}

// Call it before forking the firmware process, since an anonymous shared mapping reaches only
// children forked afterwards. A second call after success does nothing.
void sim_gpio_share_external() {
    if (external_drives != private_external) {
        return;
    }
    void *mem = mmap(nullptr, sizeof private_external, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        return;  // the drives then start afresh with each firmware process
    }
    auto *shared = static_cast<external_drive *>(mem);
    for (unsigned i = 0; i < PORT_COUNT; i++) {
        // Copying and switching the pointer under the port's lock keeps a drive made at the same
        // time from landing in the old array after it was copied.
        std::lock_guard<std::mutex> guard(ports[i].lock);
        shared[i] = private_external[i];
        ports[i].external = &shared[i];
    }
    external_drives = shared;
}
