// lib/zephyr/lcd_glcdc.cpp: the simulated graphics LCD controller and panel
// (zephyr/sim/lcd_sim.h). The frame buffer is the static block at the start
// of the SDRAM window, as on the board; the panel state (format, size,
// blanking) sits beside it in its own record, which the power supply shares
// so that it can write the image out. `seq` counts write starts and ends:
// odd while a write is copying pixels, so a reader that sees the same even
// value before and after its copy has a whole image.
#include <zephyr/sim/lcd_sim.h>

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>

#include <zephyr/sim/board_memory.h>
#include <zephyr/sim/png.h>

#include "lib/zephyr/sim_config.h"
#include "py/errno.h"

namespace {

// Reached through `state`, which points either at local_state or at a copy in shared memory, so
// code goes through panel() rather than naming one of them.
struct panel_state {
    std::atomic<uint32_t> seq;
    sim_lcd_config config;
    // The format in force; config.current_format only supplies its starting value.
    display_pixel_format format;
    // Hides the picture without touching the frame buffer: writes still land while it is set, and
    // they show once it is cleared.
    bool blanked;
};

panel_state local_state;
// Null until panel() or sim_lcd_share_with_children first sets it; the supply functions take null
// to mean there is nothing to write out.
panel_state *state = nullptr;

struct fault_t {
    // Each write lowers this by one and the write that reaches 0 fails, so 3 lets two writes past
    // the fault and fails the third.
    uint32_t countdown;  // 0: none pending
    int error;
};
fault_t fault;
std::vector<sim_lcd_write_record> write_log;

// The supply's bookkeeping of what it last wrote.
struct supply_t {
    uint32_t written_seq = 0;
    // The value at the previous poll; finding it again means the panel has been quiet for one poll
    // interval.
    uint32_t last_seen_seq = 0;
    int64_t written_at_ms = 0;
    bool any_written = false;
};
supply_t supply;

// Counts back from the end of the static block. The address stays the same after the memory is
// shared, because the new mapping is placed over the old one.
uint8_t *frame_buffer() {
    const sim_board_ram &ram = sim_board_ram_get();
    return ram.sdram_static_end - SIM_SDRAM_STATIC_SIZE;
}

bool is_mono(display_pixel_format f) { return f == PIXEL_FORMAT_MONO01 || f == PIXEL_FORMAT_MONO10; }

// Bytes one pixel takes in the frame buffer.
size_t frame_bytes_per_pixel(display_pixel_format f) {
    switch (f) {
    case PIXEL_FORMAT_RGB_888: return 3;
    case PIXEL_FORMAT_ARGB_8888: return 4;
    case PIXEL_FORMAT_RGB_565:
    case PIXEL_FORMAT_RGB_565X:
    case PIXEL_FORMAT_AL_88: return 2;
    // Mono pixels are unpacked to a whole byte each, so they take the same space as 8-bit grey.
    default: return 1;
    }
}

panel_state &panel() {
    if (state == nullptr) {
        state = &local_state;
        state->config = sim_lcd_board_config();
        state->format = state->config.current_format;
        state->blanked = true;
    }
    return *state;
}

// Rows follow each other without padding, so the pitch changes with the format: 480 pixels take
// 960 bytes in RGB 565 and 1,440 in RGB 888.
size_t pitch_of(const panel_state &p) { return p.config.width * frame_bytes_per_pixel(p.format); }

// Every change to what the panel shows moves `seq` on by a whole step.
void mark_changed(panel_state &p) { p.seq.fetch_add(2, std::memory_order_acq_rel); }

int api_blanking_on(const device *) {
    panel().blanked = true;
    mark_changed(panel());
    return 0;
}

int api_blanking_off(const device *) {
    panel().blanked = false;
    mark_changed(panel());
    return 0;
}

// Bytes a write of this shape needs in the current format.
size_t bytes_needed(const panel_state &p, const display_buffer_descriptor *d) {
    if (is_mono(p.format)) {
        if (p.config.screen_info & SCREEN_INFO_MONO_VTILED) {
            // Eight rows share one band of `pitch` bytes, and a partial band counts whole: height
            // 20 and pitch 128 need 3 * 128 = 384 bytes.
            return static_cast<size_t>((d->height + 7) / 8) * d->pitch;
        }
        // Pixels are one continuous run of bits, with no byte alignment at row ends: two rows of
        // 10 at pitch 10 need (10 + 10 + 7) / 8 = 3 bytes.
        return ((static_cast<size_t>(d->height - 1) * d->pitch + d->width) + 7) / 8;
    }
    // The last row needs only its width, not the full pitch: height 3, pitch 10 and width 4 in RGB
    // 565 need (20 + 4) * 2 = 48 bytes. Height must not be 0 here, as height - 1 would wrap;
    // api_write checks that first.
    return (static_cast<size_t>(d->height - 1) * d->pitch + d->width) * frame_bytes_per_pixel(p.format);
}

void copy_mono(panel_state &p, uint16_t x, uint16_t y, const display_buffer_descriptor *d, const uint8_t *src) {
    bool vtiled = (p.config.screen_info & SCREEN_INFO_MONO_VTILED) != 0;
    bool msb_first = (p.config.screen_info & SCREEN_INFO_MONO_MSB_FIRST) != 0;
    uint8_t *frame = frame_buffer();
    for (uint16_t r = 0; r < d->height; r++) {
        for (uint16_t c = 0; c < d->width; c++) {
            size_t byte, bit;
            if (vtiled) {
                // Row 10, column 5 at pitch 128 is byte 1 * 128 + 5 = 133, bit 2, or bit 5 when
                // the most significant bit comes first.
                byte = static_cast<size_t>(r / 8) * d->pitch + c;
                bit = r % 8;
            } else {
                size_t index = static_cast<size_t>(r) * d->pitch + c;
                byte = index / 8;
                bit = index % 8;
            }
            if (msb_first) {
                bit = 7 - bit;
            }
            // Stores the raw bit as 0 or 1; pixel_rgb decides which of the two is white.
            frame[static_cast<size_t>(y + r) * pitch_of(p) + x + c] = (src[byte] >> bit) & 1;
        }
    }
}

int api_write(const device *, uint16_t x, uint16_t y, const display_buffer_descriptor *d, const void *buf) {
    panel_state &p = panel();
    sim_lcd_write_record rec = {x, y, d->width, d->height, d->buf_size, 0};
    // The countdown runs before the arguments are checked, so a write with a bad shape uses up a
    // step too.
    if (fault.countdown != 0 && --fault.countdown == 0) {
        rec.result = fault.error;
    } else if (d->width == 0 || d->height == 0 || d->pitch < d->width || x + d->width > p.config.width ||
               y + d->height > p.config.height || d->buf_size < bytes_needed(p, d)) {
        rec.result = -OM_EINVAL;
    }
    // Logged before the result is acted on, so refused writes appear with their error code.
    write_log.push_back(rec);
    if (rec.result != 0) {
        return rec.result;
    }
    // Makes `seq` odd for the length of the copy, and the matching add below makes it even again:
    // 4, then 5, then 6. Refused writes have returned already and leave it alone.
    p.seq.fetch_add(1, std::memory_order_acq_rel);
    const uint8_t *src = static_cast<const uint8_t *>(buf);
    if (is_mono(p.format)) {
        copy_mono(p, x, y, d, src);
    } else {
        size_t bpp = frame_bytes_per_pixel(p.format);
        for (uint16_t r = 0; r < d->height; r++) {
            // Copied row by row because the source pitch, counted in pixels, may differ from the
            // panel's.
            memcpy(frame_buffer() + (y + r) * pitch_of(p) + x * bpp, src + static_cast<size_t>(r) * d->pitch * bpp,
                   d->width * bpp);
        }
    }
    p.seq.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

void api_get_capabilities(const device *, display_capabilities *caps) {
    const panel_state &p = panel();
    caps->x_resolution = p.config.width;
    caps->y_resolution = p.config.height;
    caps->supported_pixel_formats = p.config.supported_formats;
    caps->screen_info = p.config.screen_info;
    caps->current_pixel_format = p.format;
    caps->current_orientation = DISPLAY_ORIENTATION_NORMAL;
}

int api_set_pixel_format(const device *, display_pixel_format format) {
    panel_state &p = panel();
    if (!p.config.set_format_supported) {
        return -OM_ENOSYS;
    }
    // The formats are bit flags; the bit count refuses a mask naming several formats even if each
    // one is supported.
    if ((p.config.supported_formats & format) == 0 || __builtin_popcount(format) != 1) {
        return -OM_ENOTSUP;
    }
    // Setting the current format again keeps the picture. A real change clears the frame, since
    // the old bytes would be read with another pixel size and pitch.
    if (format != p.format) {
        p.format = format;
        memset(frame_buffer(), 0, SIM_SDRAM_STATIC_SIZE);
        mark_changed(p);
    }
    return 0;
}

constexpr display_driver_api glcdc_api = {api_blanking_on, api_blanking_off, api_write, api_get_capabilities,
                                          api_set_pixel_format};

bool glcdc_is_ready(const device *) { return panel().config.ready; }

// The colour of the pixel at `px` in the frame buffer.
uint32_t pixel_rgb(const panel_state &p, const uint8_t *px) {
    // Repeats the top bits in the low ones so that full scale stays full scale: 31 gives 248 | 7 =
    // 255, and 16 gives 128 | 4 = 132.
    auto widen5 = [](uint32_t v) { return (v << 3) | (v >> 2); };
    auto widen6 = [](uint32_t v) { return (v << 2) | (v >> 4); };
    auto rgb565 = [&](uint32_t v) {
        return widen5(v >> 11) << 16 | widen6((v >> 5) & 0x3F) << 8 | widen5(v & 0x1F);
    };
    auto grey = [](uint32_t l) { return l << 16 | l << 8 | l; };
    switch (p.format) {
    // Blue comes first in memory; the result is 0xRRGGBB. The 32-bit format below has the same
    // order, and its alpha byte is ignored.
    case PIXEL_FORMAT_RGB_888: return px[2] << 16 | px[1] << 8 | px[0];
    case PIXEL_FORMAT_ARGB_8888: return (px[2] << 16 | px[1] << 8 | px[0]);
    // Low byte first, so the bytes 00 F8 make 0xF800, pure red; the RGB_565X case takes the high
    // byte first.
    case PIXEL_FORMAT_RGB_565: return rgb565(px[0] | px[1] << 8);
    case PIXEL_FORMAT_RGB_565X: return rgb565(px[0] << 8 | px[1]);
    case PIXEL_FORMAT_L_8:
    case PIXEL_FORMAT_AL_88: return grey(px[0]);
    case PIXEL_FORMAT_MONO01: return px[0] ? 0xFFFFFF : 0;
    case PIXEL_FORMAT_MONO10: return px[0] ? 0 : 0xFFFFFF;
    }
    return 0;
}

void image_into(const panel_state &p, std::vector<uint8_t> *rgb) {
    // Filled with zeros up front, so a blanked panel still gives a full-size image, all black.
    rgb->assign(static_cast<size_t>(p.config.width) * p.config.height * 3, 0);
    if (p.blanked) {
        return;
    }
    size_t bpp = frame_bytes_per_pixel(p.format);
    const uint8_t *frame = frame_buffer();
    for (size_t y = 0; y < p.config.height; y++) {
        for (size_t x = 0; x < p.config.width; x++) {
            uint32_t c = pixel_rgb(p, frame + y * pitch_of(p) + x * bpp);
            uint8_t *out = rgb->data() + (y * p.config.width + x) * 3;
            out[0] = static_cast<uint8_t>(c >> 16);
            out[1] = static_cast<uint8_t>(c >> 8);
            out[2] = static_cast<uint8_t>(c);
        }
    }
}

// A whole image copied while no write ran; false when one did meanwhile.
bool stable_image(const panel_state &p, uint32_t *seq, std::vector<uint8_t> *rgb) {
    uint32_t before = p.seq.load(std::memory_order_acquire);
    if (before & 1) {
        return false;
    }
    // A write may start during this copy and leave it mixed; the second load of `seq` finds that
    // out, and the caller must then drop the image.
    image_into(p, rgb);
    *seq = before;
    return p.seq.load(std::memory_order_acquire) == before;
}

// The path must not be null, which both callers check beforehand. A failure is reported on stderr
// and not passed back.
void write_png(const std::vector<uint8_t> &rgb, const panel_state &p) {
    const char *path = sim_display_png_path();
    std::string error;
    if (!sim_write_file_atomic(path, sim_png_encode_rgb(rgb.data(), p.config.width, p.config.height), &error)) {
        fprintf(stderr, "tavelo-sim: %s\n", error.c_str());
    }
}

}  // namespace

// `extern` is needed because a const object at namespace scope otherwise has internal linkage in
// C++, and other files could not link to it.
extern const device DEVICE_DT_NAME_GET(DT_CHOSEN(zephyr_display)) = {
    DT_NODE_FULL_NAME(DT_CHOSEN(zephyr_display)), &glcdc_api, nullptr, glcdc_is_ready};

sim_lcd_config sim_lcd_board_config() {
    return {SIM_LCD_WIDTH, SIM_LCD_HEIGHT, PIXEL_FORMAT_RGB_565 | PIXEL_FORMAT_RGB_888 | PIXEL_FORMAT_ARGB_8888,
            PIXEL_FORMAT_RGB_565, 0, true, true};
}

void sim_lcd_configure(const sim_lcd_config &config) {
    // Sized for 4 bytes per pixel, the widest format, so a later format change cannot outgrow the
    // frame buffer.
    assert(static_cast<size_t>(config.width) * config.height * 4 <= SIM_SDRAM_STATIC_SIZE);
    panel_state &p = panel();
    p.config = config;
    p.format = config.current_format;
    p.blanked = true;
    memset(frame_buffer(), 0, SIM_SDRAM_STATIC_SIZE);
    write_log.clear();
    fault = {};
}

const device *sim_lcd_device() { return DEVICE_DT_GET(DT_CHOSEN(zephyr_display)); }

bool sim_lcd_blanked() { return panel().blanked; }

display_pixel_format sim_lcd_current_format() { return panel().format; }

uint32_t sim_lcd_rgb888(uint16_t x, uint16_t y) {
    const panel_state &p = panel();
    assert(x < p.config.width && y < p.config.height);
    if (p.blanked) {
        return 0;
    }
    return pixel_rgb(p, frame_buffer() + y * pitch_of(p) + x * frame_bytes_per_pixel(p.format));
}

std::vector<uint8_t> sim_lcd_image_rgb() {
    std::vector<uint8_t> rgb;
    image_into(panel(), &rgb);
    return rgb;
}

const uint8_t *sim_lcd_frame() { return frame_buffer(); }

size_t sim_lcd_pitch() { return pitch_of(panel()); }

// Refers to the live log: later writes add to it and may move its records, so copy what must
// outlast them.
const std::vector<sim_lcd_write_record> &sim_lcd_writes() { return write_log; }

void sim_lcd_clear_writes() { write_log.clear(); }

// Counts from the next write: 1 fails that one, and 0 cancels a pending fault.
void sim_lcd_fail_nth_write(uint32_t n, int error) { fault = {n, error}; }

// Must run before the firmware process is forked, since anonymous shared mappings reach a child
// only by inheritance. The panel starts afresh with the board's configuration; earlier state is
// not carried over.
void sim_lcd_share_with_children() {
    void *page = mmap(nullptr, sizeof(panel_state), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // MAP_FIXED replaces the pages in place, so the frame buffer's address holds while its
    // contents become zero.
    void *frame = mmap(frame_buffer(), SIM_SDRAM_STATIC_SIZE, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (page == MAP_FAILED || frame == MAP_FAILED) {
        perror("tavelo-sim: display memory");
        return;
    }
    panel_state *shared = new (page) panel_state{};
    shared->config = sim_lcd_board_config();
    shared->format = shared->config.current_format;
    shared->blanked = true;
    state = shared;
}

void sim_lcd_supply_poll(int64_t now_ms) {
    if (sim_display_png_path() == nullptr || state == nullptr) {
        return;
    }
    const panel_state &p = *state;
    uint32_t seq = p.seq.load(std::memory_order_acquire);
    bool settled = seq == supply.last_seen_seq;
    supply.last_seen_seq = seq;
    bool changed = !supply.any_written || seq != supply.written_seq;
    // Lets a panel that changes at every poll, and so never settles, still be written once per
    // interval.
    bool overdue = now_ms - supply.written_at_ms >= SIM_LCD_PNG_INTERVAL_MS;
    if (!changed || !(settled || overdue)) {
        return;
    }
    std::vector<uint8_t> rgb;
    // If a write is running, the bookkeeping of the last image stays as it was and a later poll
    // tries again. On success `seq` holds the value the image belongs to, which may be newer than
    // the one loaded above.
    if (stable_image(p, &seq, &rgb)) {
        write_png(rgb, p);
        supply = {seq, seq, now_ms, true};
    }
}

void sim_lcd_supply_final() {
    if (sim_display_png_path() == nullptr || state == nullptr) {
        return;
    }
    // The firmware has stopped: nothing writes any more.
    std::vector<uint8_t> rgb;
    // Does not go through stable_image, because firmware that ended in the middle of a write
    // leaves `seq` odd for good and no image would ever pass.
    image_into(*state, &rgb);
    write_png(rgb, *state);
}
