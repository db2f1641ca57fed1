// shared-module/gifio/GifWriter.cpp: the GIF stream: header, colour tables
// by colour space, frames as runs of literal codes, ordered dithering.
#include "shared-module/gifio/GifWriter.h"

#include <cstring>

#include "ports/zephyr/port.h"
#include "py/stream.h"

namespace {

// Literal codes between clear codes: with a 128-entry table the codes of 7-bit
// literals, clear (0x80) and end (0x81) all fit 8 bits only while the decoder
// adds no more than 126 table entries.
constexpr uint32_t RUN = 126;

// Dither thresholds. Red and blue keep 2 of 8 bits, a step of 64, so theirs run from 0 to 63;
// green keeps 3 bits, a step of 32, so its run from 0 to 31.
constexpr uint8_t RB_BAYER[4][4] = {{0, 33, 8, 42}, {50, 16, 58, 25}, {12, 46, 4, 37}, {63, 29, 54, 21}};
constexpr uint8_t G_BAYER[4][4] = {{0, 16, 4, 20}, {24, 8, 28, 12}, {6, 22, 2, 18}, {31, 14, 26, 10}};

bool is_565(displayio_colorspace_t cs) {
    return cs == DISPLAYIO_COLORSPACE_RGB565 || cs == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
           cs == DISPLAYIO_COLORSPACE_BGR565 || cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
}

void put(gifio_gifwriter_t *self, const void *bytes, size_t n) {
    // Nothing is flushed from here, so the buffer must hold a whole header or frame; construct
    // sizes it for that.
    om_assert(self->cur + n <= self->size);
    memcpy(self->data + self->cur, bytes, n);
    self->cur += n;
}

void put_byte(gifio_gifwriter_t *self, uint8_t b) { put(self, &b, 1); }

void put_u16(gifio_gifwriter_t *self, uint16_t v) {
    // Low byte first, as GIF requires: 320 goes out as 0x40 0x01.
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    put(self, b, 2);
}

// Writes out the buffer; a failure is kept in `error`.
void flush(gifio_gifwriter_t *self) {
    // After the first error nothing more is written, and later frames are dropped.
    if (self->cur > 0 && self->error == 0) {
        int err = 0;
        om_uint_t done = om_stream_rw(self->file, self->data, self->cur, &err, OM_STREAM_RW_WRITE);
        // A short write is a failure too; if the stream gave no code, 5 keeps `error` nonzero.
        if (done == OM_STREAM_ERROR || done != self->cur) {
            self->error = err != 0 ? err : 5;
        }
    }
    // Reset even after a failure, so the next frame again has the whole buffer.
    self->cur = 0;
}

void put_colour_table(gifio_gifwriter_t *self) {
    for (uint32_t i = 0; i < 128; i++) {
        uint8_t rgb[3];
        if (self->colorspace == DISPLAYIO_COLORSPACE_L8) {
            // Spreads 0 to 127 over 0 to 255 with rounding: entry 64 becomes 32767 / 254 = 129,
            // and entry 127 becomes 255.
            uint8_t grey = static_cast<uint8_t>((2 * 255 * i + 127) / 254);
            rgb[0] = rgb[1] = rgb[2] = grey;
        } else {
            // Three levels of the top field and the bottom field, seven of the middle.
            uint8_t top = static_cast<uint8_t>((2 * 255 * (i >> 5) + 3) / 6);
            // The index holds 2 top, 3 middle and 2 low bits, matching pixel_index. Entry 93
            // (binary 10 111 01) gives 170, 255 and 85.
            uint8_t mid = static_cast<uint8_t>((2 * 255 * ((i >> 2) & 7) + 7) / 14);
            uint8_t low = static_cast<uint8_t>((2 * 255 * (i & 3) + 3) / 6);
            // The red and blue order is settled here in the table, so pixel_index can treat RGB
            // and BGR pixels alike.
            bool bgr = self->colorspace == DISPLAYIO_COLORSPACE_BGR565 ||
                       self->colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
            rgb[0] = bgr ? low : top;
            rgb[1] = mid;
            rgb[2] = bgr ? top : low;
        }
        put(self, rgb, 3);
    }
}

// Stops at 0 because an unsigned difference would wrap round to a bright value.
uint8_t sub_clamped(uint32_t v, uint32_t t) { return static_cast<uint8_t>(v > t ? v - t : 0); }

// The 7-bit colour index of pixel value p at (x, y).
uint8_t pixel_index(const gifio_gifwriter_t *self, uint32_t p, uint32_t x, uint32_t y) {
    if (self->colorspace == DISPLAYIO_COLORSPACE_L8) {
        // Grey 200 becomes index 100, which the table shows as 201.
        return static_cast<uint8_t>((p & 0xFF) >> 1);
    }
    if (self->byteswap) {
        p = ((p & 0xFF) << 8) | ((p >> 8) & 0xFF);
    }
    if (!self->dither) {
        // Takes the top bits of each 5-6-5 field: 0xF800 gives 3 << 5 = 96, the table's full top
        // colour.
        return static_cast<uint8_t>(((p >> 14) & 3) << 5 | ((p >> 8) & 7) << 2 | ((p >> 3) & 3));
    }
    // Each field is widened to 8 bits, lowered by a threshold that depends on position, then cut.
    // A red of 160 becomes level 2 at half of the 16 cells and level 1 at the others. Green and
    // blue read their tables shifted by two, so the channels do not all step at the same pixels.
    uint32_t r = sub_clamped((p >> 8) & 0xF8, RB_BAYER[x % 4][y % 4]);
    uint32_t g = sub_clamped((p >> 3) & 0xFC, G_BAYER[x % 4][(y + 2) % 4]);
    uint32_t b = sub_clamped((p << 3) & 0xF8, RB_BAYER[(x + 2) % 4][y % 4]);
    return static_cast<uint8_t>((r >> 6) << 5 | (g >> 5) << 2 | (b >> 6));
}

uint32_t pixel_at(const gifio_gifwriter_t *self, const uint8_t *pixels, displayio_bitmap_t *bitmap, uint32_t x,
                  uint32_t y) {
    // A bitmap takes precedence, and `pixels` is then not read.
    if (bitmap != nullptr) {
        return common_hal_displayio_bitmap_get_pixel(bitmap, static_cast<int16_t>(x), static_cast<int16_t>(y));
    }
    uint32_t i = y * self->width + x;
    if (self->colorspace == DISPLAYIO_COLORSPACE_L8) {
        return pixels[i];
    }
    // Reads the low byte first; for the swapped colour spaces pixel_index exchanges the bytes
    // afterwards.
    return static_cast<uint32_t>(pixels[2 * i] | pixels[2 * i + 1] << 8);
}

}  // namespace

bool common_hal_gifio_gifwriter_colorspace_supported(displayio_colorspace_t colorspace) {
    return is_565(colorspace) || colorspace == DISPLAYIO_COLORSPACE_L8;
}

int common_hal_gifio_gifwriter_construct(gifio_gifwriter_t *self, om_obj_t file, uint16_t width, uint16_t height,
                                         displayio_colorspace_t colorspace, bool loop, bool dither, bool own_file) {
    self->file = file;
    self->width = width;
    self->height = height;
    self->colorspace = colorspace;
    self->dither = dither;
    self->byteswap = colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
                     colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    self->own_file = own_file;
    self->error = 0;
    // One frame: extension, descriptor and code size (19 bytes), 128 bytes per
    // run of pixels, the end code and terminator (3). The header with its
    // colour table and loop extension (416 bytes) must fit as well.
    uint32_t runs = (uint32_t{width} * height + RUN - 1) / RUN;
    // 320x240 has 76800 pixels, so 610 runs and 78112 bytes. A full run is a length byte, a clear
    // code and 126 literals.
    self->size = runs * 128 + 32;
    if (self->size < 512) {
        self->size = 512;
    }
    self->data = static_cast<uint8_t *>(port_malloc(self->size, false));
    self->cur = 0;
    if (self->data == nullptr) {
        // Nothing has been written to the file at this point.
        return -1;
    }
    put(self, "GIF89a", 6);
    put_u16(self, width);
    put_u16(self, height);
    const uint8_t screen[3] = {0xF6, 0x00, 0x00};  // a global table of 128 entries
    put(self, screen, 3);
    put_colour_table(self);
    // The loop count at the end of this extension is 0, which means endless repetition.
    if (loop) {
        const uint8_t netscape[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                      0x03, 0x01, 0x00, 0x00, 0x00};
        put(self, netscape, sizeof(netscape));
    }
    // Empties the buffer so that the first frame can use its full size.
    flush(self);
    return self->error;
}

bool common_hal_gifio_gifwriter_deinited(gifio_gifwriter_t *self) { return self->file == OM_NONE; }

// The number of bytes add_frame reads from `pixels` when no bitmap is given: 153600 for 320x240 at
// 16 bits.
size_t common_hal_gifio_gifwriter_frame_bytes(gifio_gifwriter_t *self) {
    size_t pixels = size_t{self->width} * self->height;
    return self->colorspace == DISPLAYIO_COLORSPACE_L8 ? pixels : 2 * pixels;
}

int common_hal_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const uint8_t *pixels, displayio_bitmap_t *bitmap,
                                         uint16_t delay_cs) {
    // With a delay of 0 the extension is left out, and the frame carries no timing.
    if (delay_cs != 0) {
        const uint8_t gce[4] = {0x21, 0xF9, 0x04, 0x04};
        put(self, gce, 4);
        put_u16(self, delay_cs);
        put_byte(self, 0);
        put_byte(self, 0);
    }
    put_byte(self, 0x2C);
    // Position 0, 0 and the full size: each frame covers the whole picture.
    put_u16(self, 0);
    put_u16(self, 0);
    put_u16(self, self->width);
    put_u16(self, self->height);
    put_byte(self, 0x00);
    put_byte(self, 7);  // LZW minimum code size
    uint32_t total = uint32_t{self->width} * self->height;
    uint32_t x = 0, y = 0;
    // 300 pixels make runs of 126, 126 and 48. The clear code at the start of each resets the
    // decoder's table, so codes stay 8 bits wide and each can be written as one byte.
    for (uint32_t start = 0; start < total; start += RUN) {
        uint32_t run = total - start < RUN ? total - start : RUN;
        // The block length counts the clear code as well as the pixels.
        put_byte(self, static_cast<uint8_t>(run + 1));
        put_byte(self, 0x80);
        for (uint32_t i = 0; i < run; i++) {
            put_byte(self, pixel_index(self, pixel_at(self, pixels, bitmap, x, y), x, y));
            // x and y carry on from run to run, because runs end without regard to rows.
            if (++x == self->width) {
                x = 0;
                y++;
            }
        }
    }
    // A last block of one byte holds the end code, and the zero length closes the image data.
    const uint8_t end[3] = {0x01, 0x81, 0x00};
    put(self, end, 3);
    flush(self);
    return self->error;
}

int common_hal_gifio_gifwriter_deinit(gifio_gifwriter_t *self) {
    // Makes a second call harmless; `file` being None is also what deinited tests.
    if (self->file == OM_NONE) {
        return 0;
    }
    // The GIF trailer; there is room because every frame ends by emptying the buffer.
    put_byte(self, 0x3B);
    flush(self);
    const om_stream_p_t *proto = om_get_stream(self->file);
    if (proto != nullptr && proto->ioctl != nullptr) {
        int err = 0;
        // Only a file the writer owns is closed; a caller's file is flushed and stays open.
        om_uint_t request = self->own_file ? OM_STREAM_CLOSE : OM_STREAM_FLUSH;
        // An earlier write error is kept in preference to one from closing.
        if (proto->ioctl(self->file, request, 0, &err) == OM_STREAM_ERROR && self->error == 0) {
            self->error = err;
        }
    }
    self->file = OM_NONE;
    common_hal_gifio_gifwriter_release(self);
    return self->error;
}

void common_hal_gifio_gifwriter_release(gifio_gifwriter_t *self) {
    // Clearing the pointer after the free allows repeated calls. No pending bytes are written
    // here; that is left to deinit.
    if (self->data != nullptr) {
        port_free(self->data);
        self->data = nullptr;
    }
}
