// lib/zephyr/usbd_device.cpp: the USB device stack on the simulated board's
// high-speed controller: registration of descriptors, configurations and
// class instances, enabling the device on the bus, and the stack's messages
// to the application, delivered on the stack's own thread ("usbd") in the
// order they arose. The controller detects bus power: plugging and
// unplugging the cable (from the host link) becomes USBD_MSG_VBUS_READY and
// USBD_MSG_VBUS_REMOVED. The cable is plugged in at power-on.
// Invariant: every field of a usbd_context is changed under `lock`, and the
// message callback is called without it (it may enable or disable the device).
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "kernel_thread.h"
#include "py/errno.h"
#include "usbd_internal.h"
#include <zephyr/usb/usbd.h>

namespace {

// Shared by the registration calls, the host side and the delivery thread. `lock` guards this
// state and the fields of the contexts too; `wake` tells deliver_messages that `pending` has
// grown.
struct stack_state {
    std::mutex lock;
    std::condition_variable wake;
    usbd_context *ctx = nullptr;  // the initialised device
    bool cable = true;
    // Goes up by one on each enable, disable and real cable change. The mass-storage class only
    // tests it for inequality with the value it last saw, so wrapping round is harmless.
    uint32_t session = 0;
    std::deque<usbd_msg> pending;
    bool thread_started = false;
};

// Allocated once and never freed, so the detached delivery thread never meets a destroyed mutex
// while the process exits.
stack_state &stack() {
    static stack_state *s = new stack_state;
    return *s;
}

// The board's class instances.
constexpr const char *BOARD_CLASSES[] = {"cdc_acm_0", "cdc_acm_1", "msc_0"};

// A null name matches nothing; the test comes before strcmp, which must not be given null.
bool board_has_class(const char *name) {
    for (const char *c : BOARD_CLASSES) {
        if (name != nullptr && strcmp(c, name) == 0) {
            return true;
        }
    }
    return false;
}

// Body of the delivery thread, which never returns. It holds the lock except while waiting and
// while the callback runs, so messages are handed over one at a time, oldest first.
void deliver_messages() {
    z_thread_register("usbd", -2);
    stack_state &s = stack();
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        // The predicate makes a message posted before the thread first got here count as well: the
        // wait then returns at once. It also absorbs spurious wake-ups.
        s.wake.wait(hold, [&] { return !s.pending.empty(); });
        usbd_msg msg = s.pending.front();
        s.pending.pop_front();
        // Context and callback are copied while the lock is held and read at delivery, not at
        // posting. A callback registered after usbd_init can thus still get the first message;
        // with none registered, the message is dropped.
        usbd_context *ctx = s.ctx;
        usbd_msg_cb_t cb = ctx != nullptr ? ctx->msg_cb : nullptr;
        // The mutex is not recursive: a callback that calls usbd_enable with it still held would
        // deadlock.
        hold.unlock();
        if (cb != nullptr) {
            cb(ctx, &msg);
        }
        hold.lock();
    }
}

// With the lock held.
void post(stack_state &s, usbd_msg_type type) {
    s.pending.push_back(usbd_msg{type, 0});
    // The first message starts the thread. The flag changes under the lock, so there is only one,
    // and the new thread blocks on the lock until the poster releases it.
    if (!s.thread_started) {
        s.thread_started = true;
        std::thread(deliver_messages).detach();
    }
    s.wake.notify_one();
}

// Null for anything but full and high speed, which keeps the index inside `speeds`; callers turn
// null into an error code.
usbd_speed_setup *setup_of(usbd_context *ctx, usbd_speed speed) {
    return speed == USBD_SPEED_HS || speed == USBD_SPEED_FS ? &ctx->speeds[speed] : nullptr;
}

const char *utype_name(usbd_str_desc_utype t) {
    switch (t) {
    case USBD_DUT_STRING_LANG: return "lang";
    case USBD_DUT_STRING_MANUFACTURER: return "manufacturer";
    case USBD_DUT_STRING_PRODUCT: return "product";
    case USBD_DUT_STRING_SERIAL_NUMBER: return "serial-number";
    case USBD_DUT_STRING_CONFIG: return "config";
    case USBD_DUT_STRING_INTERFACE: return "interface";
    }
    return "?";
}

}  // namespace

// The controller: no driver interface of its own; the stack drives it.
extern const device DEVICE_DT_NAME_GET(DT_N_S_usbhs) = {"usbhs", nullptr, nullptr, nullptr};

// Keeps the pointer, not a copy, so the node must outlive the context's use of it. Refused once
// the device is initialised.
int usbd_add_descriptor(usbd_context *ctx, usbd_desc_node *desc) {
    if (ctx == nullptr || desc == nullptr) {
        return -OM_EINVAL;
    }
    std::lock_guard<std::mutex> hold(stack().lock);
    if (ctx->initialized) {
        return -OM_EBUSY;
    }
    for (size_t i = 0; i < ctx->n_descriptors; i++) {
        // Interface strings may occur several times; every other kind is accepted once.
        if (ctx->descriptors[i]->utype == desc->utype && desc->utype != USBD_DUT_STRING_INTERFACE) {
            return -OM_EALREADY;
        }
    }
    if (ctx->n_descriptors == USBD_MAX_DESCRIPTORS) {
        return -OM_ENOMEM;
    }
    ctx->descriptors[ctx->n_descriptors++] = desc;
    return 0;
}

// Each speed holds one configuration, and it has to be added before classes are registered at that
// speed.
int usbd_add_configuration(usbd_context *ctx, usbd_speed speed, usbd_config_node *cfg) {
    if (ctx == nullptr || cfg == nullptr) {
        return -OM_EINVAL;
    }
    std::lock_guard<std::mutex> hold(stack().lock);
    usbd_speed_setup *setup = setup_of(ctx, speed);
    if (setup == nullptr || speed > usbd_caps_speed(ctx)) {
        return -OM_ENOTSUP;
    }
    if (ctx->initialized) {
        return -OM_EBUSY;
    }
    if (setup->config != nullptr) {
        return -OM_EALREADY;
    }
    setup->config = cfg;
    return 0;
}

int usbd_register_class(usbd_context *ctx, const char *name, usbd_speed speed, uint8_t cfg) {
    if (ctx == nullptr) {
        return -OM_EINVAL;
    }
    std::lock_guard<std::mutex> hold(stack().lock);
    usbd_speed_setup *setup = setup_of(ctx, speed);
    // With a single configuration per speed, 1 is the only valid number. A null or unknown name
    // also stops here, so the strcmp below gets a real string.
    if (setup == nullptr || setup->config == nullptr || cfg != 1 || !board_has_class(name)) {
        return -OM_ENODEV;
    }
    if (ctx->initialized) {
        return -OM_EBUSY;
    }
    for (size_t i = 0; i < setup->n_classes; i++) {
        if (strcmp(setup->classes[i], name) == 0) {
            return -OM_EALREADY;
        }
    }
    if (setup->n_classes == USBD_MAX_CLASSES) {
        return -OM_ENOMEM;
    }
    // The name is kept by pointer and must stay valid as long as the context is in use.
    setup->classes[setup->n_classes++] = name;
    return 0;
}

int usbd_device_set_code_triple(usbd_context *ctx, usbd_speed speed, uint8_t base_class, uint8_t subclass,
                                uint8_t protocol) {
    if (ctx == nullptr) {
        return -OM_EINVAL;
    }
    std::lock_guard<std::mutex> hold(stack().lock);
    usbd_speed_setup *setup = setup_of(ctx, speed);
    if (setup == nullptr) {
        return -OM_ENOTSUP;
    }
    setup->code_triple[0] = base_class;
    setup->code_triple[1] = subclass;
    setup->code_triple[2] = protocol;
    return 0;
}

int usbd_self_powered(usbd_context *ctx, bool status) {
    if (ctx == nullptr) {
        return -OM_EINVAL;
    }
    std::lock_guard<std::mutex> hold(stack().lock);
    ctx->self_powered = status;
    return 0;
}

int usbd_msg_register_cb(usbd_context *ctx, usbd_msg_cb_t cb) {
    if (ctx == nullptr) {
        return -OM_EINVAL;
    }
    std::lock_guard<std::mutex> hold(stack().lock);
    ctx->msg_cb = cb;
    return 0;
}

int usbd_init(usbd_context *ctx) {
    if (ctx == nullptr) {
        return -OM_EINVAL;
    }
    stack_state &s = stack();
    std::lock_guard<std::mutex> hold(s.lock);
    if (ctx->initialized) {
        return -OM_EALREADY;
    }
    // The full-speed configuration is mandatory even on this high-speed controller. The second
    // test lets one context own the stack: `s.ctx` is never set back to null, so a different
    // context is refused from then on.
    if (ctx->speeds[USBD_SPEED_FS].config == nullptr || (s.ctx != nullptr && s.ctx != ctx)) {
        return -OM_EINVAL;
    }
    ctx->initialized = true;
    s.ctx = ctx;
    // A cable that is already in produces no change for sim_usbd_set_cable to report, so the
    // message is posted here instead.
    if (s.cable) {
        post(s, USBD_MSG_VBUS_READY);
    }
    return 0;
}

int usbd_enable(usbd_context *ctx) {
    if (ctx == nullptr) {
        return -OM_EINVAL;
    }
    stack_state &s = stack();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!ctx->initialized) {
        return -OM_EPERM;
    }
    if (ctx->enabled) {
        return -OM_EALREADY;
    }
    // Does not depend on the cable: enabling while unplugged succeeds, and the host sees the
    // device once both conditions hold. The new session makes the mass-storage class initialise
    // its disk again.
    ctx->enabled = true;
    s.session++;
    return 0;
}

int usbd_disable(usbd_context *ctx) {
    if (ctx == nullptr) {
        return -OM_EINVAL;
    }
    stack_state &s = stack();
    std::lock_guard<std::mutex> hold(s.lock);
    // Also the answer for a context that was never enabled.
    if (!ctx->enabled) {
        return -OM_EALREADY;
    }
    ctx->enabled = false;
    s.session++;
    return 0;
}

bool usbd_can_detect_vbus(usbd_context *) { return true; }

usbd_speed usbd_caps_speed(usbd_context *) { return USBD_SPEED_HS; }

// ---- The host's side -----------------------------------------------------------

bool sim_usbd_connected() {
    stack_state &s = stack();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.ctx != nullptr && s.ctx->enabled && s.cable;
}

void sim_usbd_set_cable(bool attached) {
    stack_state &s = stack();
    std::lock_guard<std::mutex> hold(s.lock);
    // Repeating the present state neither starts a session nor posts a message, so the application
    // sees strictly alternating changes.
    if (s.cable == attached) {
        return;
    }
    s.cable = attached;
    s.session++;
    // With no device initialised there is nobody to tell; usbd_init later looks at `cable` itself.
    if (s.ctx != nullptr) {
        post(s, attached ? USBD_MSG_VBUS_READY : USBD_MSG_VBUS_REMOVED);
    }
}

uint32_t sim_usbd_session() {
    stack_state &s = stack();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.session;
}

// True if either speed lists the class, whichever speed is in use. `name` must not be null.
bool sim_usbd_class_registered(const char *name) {
    stack_state &s = stack();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.ctx == nullptr) {
        return false;
    }
    for (const usbd_speed_setup &setup : s.ctx->speeds) {
        for (size_t i = 0; i < setup.n_classes; i++) {
            if (strcmp(setup.classes[i], name) == 0) {
                return true;
            }
        }
    }
    return false;
}

void sim_usbd_describe(std::string *out) {
    stack_state &s = stack();
    std::unique_lock<std::mutex> hold(s.lock);
    char line[160];
    usbd_context *ctx = s.ctx;
    if (ctx == nullptr) {
        snprintf(line, sizeof line, "device none cable %s\n", s.cable ? "attached" : "detached");
        *out += line;
        return;
    }
    snprintf(line, sizeof line, "device %s vid %04x pid %04x state %s cable %s self-powered %s\n", ctx->name,
             ctx->vid, ctx->pid, ctx->enabled ? "enabled" : "disabled", s.cable ? "attached" : "detached",
             ctx->self_powered ? "yes" : "no");
    *out += line;
    for (size_t i = 0; i < ctx->n_descriptors; i++) {
        const usbd_desc_node *d = ctx->descriptors[i];
        if (d->utype == USBD_DUT_STRING_LANG) {
            snprintf(line, sizeof line, "string lang %04x\n", d->langid);
        } else {
            snprintf(line, sizeof line, "string %s %s\n", utype_name(d->utype), d->text != nullptr ? d->text : "");
        }
        *out += line;
    }
    // Indexed by usbd_speed, so full speed must be 0 and high speed 1.
    const char *speed_names[] = {"fs", "hs"};
    for (int speed : {USBD_SPEED_HS, USBD_SPEED_FS}) {
        const usbd_speed_setup &setup = ctx->speeds[speed];
        if (setup.config == nullptr) {
            continue;
        }
        snprintf(line, sizeof line, "config %s attributes %02x power %u code %02x %02x %02x classes",
                 speed_names[speed], setup.config->attrib, setup.config->max_power, setup.code_triple[0],
                 setup.code_triple[1], setup.code_triple[2]);
        *out += line;
        // Class names are appended straight to the output, so a long list is not bounded by the
        // size of `line`.
        for (size_t i = 0; i < setup.n_classes; i++) {
            *out += " ";
            *out += setup.classes[i];
        }
        *out += "\n";
    }
    // The mass-storage functions take their own lock first and this one second. Calling into that
    // class with this lock held would risk the opposite order and a deadlock.
    hold.unlock();
    sim_msc_describe(out);
}
