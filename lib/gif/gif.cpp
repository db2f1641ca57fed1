// lib/gif/gif.cpp: the GIF decoder: buffered input, block walking,
// colour tables, the LZW decoder and interlaced row order.
#include "lib/gif/gif.h"

#include <cstring>

namespace {

// Any other byte where a block should start stops the walk, because a block of unknown kind has no
// length to skip it by.
constexpr uint8_t BLOCK_EXTENSION = 0x21, BLOCK_IMAGE = 0x2C, BLOCK_TRAILER = 0x3B;
constexpr uint8_t EXT_GRAPHIC_CONTROL = 0xF9;

// Emptying the buffer is what makes the next next_byte call read at the new place. `position` is
// the offset just past the buffered bytes, so with no bytes buffered it equals the target. The
// buffer is dropped even when the target lies inside it.
bool seek_to(gif_decoder_t *g, uint32_t position) {
    g->in_len = 0;
    g->in_pos = 0;
    g->position = position;
    return g->seek(g->user, position);
}

// The next byte of the file, or -1 at its end or on an error.
int next_byte(gif_decoder_t *g) {
    if (g->in_pos == g->in_len) {
        int32_t want = static_cast<int32_t>(sizeof(g->in_buf));
        // The request never goes past file_size: a file of 300 bytes is asked for 256 bytes and
        // then 44. A callback may answer fewer bytes than asked, but zero, a negative count or
        // more than asked ends the input.
        if (g->position >= g->file_size) {
            return -1;
        }
        if (g->file_size - g->position < static_cast<uint32_t>(want)) {
            want = static_cast<int32_t>(g->file_size - g->position);
        }
        int32_t got = g->read(g->user, g->in_buf, want);
        if (got <= 0 || got > want) {
            return -1;
        }
        g->in_len = static_cast<uint16_t>(got);
        g->in_pos = 0;
        g->position += static_cast<uint32_t>(got);
    }
    return g->in_buf[g->in_pos++];
}

// Subtracts the bytes read ahead but not yet taken. With 256 bytes buffered from the file's start
// and 13 taken, this is 256 - (256 - 13) = 13.
uint32_t tell(const gif_decoder_t *g) { return g->position - (g->in_len - g->in_pos); }

bool read_bytes(gif_decoder_t *g, uint8_t *out, size_t n) {
    for (size_t i = 0; i < n; i++) {
        int c = next_byte(g);
        if (c < 0) {
            return false;
        }
        out[i] = static_cast<uint8_t>(c);
    }
    return true;
}

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Skips data sub-blocks up to and including the terminator.
bool skip_sub_blocks(gif_decoder_t *g) {
    for (;;) {
        int n = next_byte(g);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        for (int i = 0; i < n; i++) {
            if (next_byte(g) < 0) {
                return false;
            }
        }
    }
}

// A colour table of 2^(bits + 1) entries into `table`; entries beyond it are black.
bool read_palette(gif_decoder_t *g, uint8_t *table, uint8_t size_bits) {
    // Callers mask size_bits with 7, so there are 2 to 256 entries and at most 768 bytes, the size
    // of `table`. Clearing all of it first gives every 8-bit pixel index a defined colour even
    // when the stored table is short.
    size_t entries = size_t{2} << size_bits;
    memset(table, 0, 256 * 3);
    return read_bytes(g, table, entries * 3);
}

// An extension block; a graphic control extension sets the next frame's delay
// and transparency.
bool read_extension(gif_decoder_t *g) {
    int label = next_byte(g);
    if (label < 0) {
        return false;
    }
    if (label == EXT_GRAPHIC_CONTROL) {
        int size = next_byte(g);
        if (size < 0) {
            return false;
        }
        // The four bytes are flags, a little-endian delay in hundredths of a second and the
        // transparent index. Bytes beyond them in the same sub-block are read off below, so that
        // skip_sub_blocks starts at a length byte.
        if (size >= 4) {
            uint8_t gce[4];
            if (!read_bytes(g, gce, 4)) {
                return false;
            }
            g->has_transparent = (gce[0] & 1) != 0;
            g->delay_cs = le16(gce + 1);
            g->transparent = gce[3];
            size -= 4;
        }
        for (int i = 0; i < size; i++) {
            if (next_byte(g) < 0) {
                return false;
            }
        }
    }
    return skip_sub_blocks(g);
}

// ---- LZW data ---------------------------------------------------------------------

// The next code of `size` bits, or -1 when the data sub-blocks end.
int32_t next_code(gif_decoder_t *g, uint8_t size) {
    // Bits arrive lowest first, and new bytes go above those still held. A code is at most 12
    // bits, so the accumulator never holds more than 11 + 8 = 19. Leftover bits stay in `bits`
    // between calls, which lets a code straddle two sub-blocks.
    while (g->bit_count < size) {
        if (g->block_left == 0) {
            int n = g->data_ended ? 0 : next_byte(g);
            // A length of zero is the terminator. data_ended records that it has been consumed, so
            // that decode_lzw does not go on to skip sub-blocks that belong to whatever follows
            // the image.
            if (n <= 0) {
                g->data_ended = true;
                return -1;
            }
            g->block_left = static_cast<uint8_t>(n);
        }
        int c = next_byte(g);
        if (c < 0) {
            g->data_ended = true;
            return -1;
        }
        g->block_left--;
        g->bits |= static_cast<uint32_t>(c) << g->bit_count;
        g->bit_count = static_cast<uint8_t>(g->bit_count + 8);
    }
    int32_t code = static_cast<int32_t>(g->bits & ((1u << size) - 1));
    g->bits >>= size;
    g->bit_count = static_cast<uint8_t>(g->bit_count - size);
    return code;
}

// Where the rows of a frame go: interlaced frames come in four passes.
struct row_order_t {
    uint16_t height;
    bool interlaced;
    uint8_t pass;
    uint16_t row;  // frame row being filled
};

// The passes fill rows 0, 8, 16..., then 4, 12..., then 2, 6, 10..., then 1, 3, 5... Together they
// reach each row once.
constexpr uint8_t PASS_START[4] = {0, 4, 2, 1};
constexpr uint8_t PASS_STEP[4] = {8, 8, 4, 2};

// Moves to the next row; false when the frame is complete.
bool advance_row(row_order_t *o) {
    if (!o->interlaced) {
        return ++o->row < o->height;
    }
    o->row = static_cast<uint16_t>(o->row + PASS_STEP[o->pass]);
    // This is a loop because a low frame can have passes with no rows at all. With height 2, row 0
    // is followed by 8, then the starts 4 and 2, which are all too large, and then row 1 of the
    // last pass.
    while (o->row >= o->height) {
        if (++o->pass == 4) {
            return false;
        }
        o->row = PASS_START[o->pass];
    }
    return true;
}

// The state of one frame while its pixels arrive. `width` counts the columns in the data and
// visible_width those that are stored, so clipped columns are still consumed and rows stay
// aligned.
struct frame_t {
    uint16_t left, top, width, height;
    uint16_t visible_width;  // columns inside the canvas
    const uint8_t *palette;
    gif_draw_fn draw;
    row_order_t order;
    uint16_t column;
    bool done;
    bool first_line;
};

void put_pixel(gif_decoder_t *g, frame_t *f, uint8_t index) {
    // A string can run past the last row; its surplus pixels are dropped here, since decode_lzw
    // tests `done` only between codes.
    if (f->done) {
        return;
    }
    // visible_width is at most canvas_width, which gif_open limits to GIF_MAX_WIDTH, so this index
    // stays inside `line`.
    if (f->column < f->visible_width) {
        g->line[f->column] = index;
    }
    if (++f->column < f->width) {
        return;
    }
    f->column = 0;
    // The sum is 32 bits wide so that a large `top` plus a row cannot wrap round to a row at the
    // head of the canvas.
    uint32_t y = uint32_t{f->top} + f->order.row;
    if (f->visible_width > 0 && y < g->canvas_height) {
        // `pixels` points at the decoder's one line buffer, which the next row overwrites, so the
        // callback has to use or copy the pixels before it returns. A row is handed out only once
        // it is full, so one cut short by the end of the data is not drawn.
        gif_line_t line = {f->left, static_cast<uint16_t>(y), f->visible_width, g->line, f->palette,
                           g->has_transparent, g->transparent, f->first_line};
        f->first_line = false;
        f->draw(g->user, &line);
    }
    f->done = !advance_row(&f->order);
}

// Expands `code` onto the stack (last pixel first); answers its length, 0 for a broken chain.
uint32_t expand(gif_decoder_t *g, uint32_t code, uint32_t clear) {
    uint32_t n = 0;
    while (code >= clear) {
        if (n == GIF_MAX_CODES - 1) {
            return 0;
        }
        g->stack[n++] = g->suffix[code];
        code = g->prefix[code];
    }
    g->stack[n++] = static_cast<uint8_t>(code);
    return n;
}

gif_result_t decode_lzw(gif_decoder_t *g, frame_t *f) {
    int min_size = next_byte(g);
    if (min_size < 0) {
        return GIF_READ_ERROR;
    }
    if (min_size < 2 || min_size > 8) {
        return GIF_DECODE_ERROR;
    }
    // Bits or a sub-block count left from the previous frame would shift every code of this one.
    g->block_left = 0;
    g->data_ended = false;
    g->bits = 0;
    g->bit_count = 0;
    // With a minimum size of 2, codes 0 to 3 are literals, 4 is clear, 5 is end and 6 is the first
    // string; codes start 3 bits wide.
    const uint32_t clear = 1u << min_size, end = clear + 1;
    uint8_t size = static_cast<uint8_t>(min_size + 1);
    uint32_t next = clear + 2;
    int32_t prev = -1;
    uint8_t prev_first = 0;
    while (!f->done) {
        int32_t code = next_code(g, size);
        if (code < 0 || static_cast<uint32_t>(code) == end) {
            break;  // the data ended early: the rest of the frame is left as it was
        }
        uint32_t c = static_cast<uint32_t>(code);
        if (c == clear) {
            size = static_cast<uint8_t>(min_size + 1);
            next = clear + 2;
            prev = -1;
            continue;
        }
        uint32_t n;
        if (prev < 0) {
            if (c > clear) {
                return GIF_DECODE_ERROR;  // only a literal can start a string
            }
            n = expand(g, c, clear);
        } else if (c < next) {
            n = expand(g, c, clear);
        } else if (c == next) {
            // The string being defined: the previous string and its own first pixel.
            n = expand(g, static_cast<uint32_t>(prev), clear);
            if (n == 0 || n == GIF_MAX_CODES) {
                return GIF_DECODE_ERROR;
            }
            // The stack holds the last pixel first, so appending a pixel to the string means
            // inserting it at index 0. Example with minimum size 2: after clear, code 1 gives
            // pixel 1; code 6 equals `next`, so the stack becomes {1, 1}, two pixels are drawn and
            // entry 6 is stored as prefix 1, suffix 1.
            memmove(g->stack + 1, g->stack, n);
            g->stack[0] = prev_first;
            n++;
        } else {
            return GIF_DECODE_ERROR;
        }
        if (n == 0) {
            return GIF_DECODE_ERROR;
        }
        uint8_t first = g->stack[n - 1];
        // The code right after a clear defines no entry, since there is no previous string to
        // extend. Once 4096 entries exist the table stays as it is until the stream sends a clear.
        if (prev >= 0 && next < GIF_MAX_CODES) {
            g->prefix[next] = static_cast<uint16_t>(prev);
            g->suffix[next] = first;
            next++;
            // The width grows as soon as the next free code needs another bit: with 3-bit codes,
            // storing entry 7 makes `next` 8, and the following code is read with 4 bits. It stays
            // at 12 when the table is full.
            if (next == (1u << size) && size < 12) {
                size++;
            }
        }
        prev = static_cast<int32_t>(c);
        prev_first = first;
        while (n > 0) {
            put_pixel(g, f, g->stack[--n]);
        }
    }
    // Whatever data is left of the frame is skipped.
    while (g->block_left > 0) {
        if (next_byte(g) < 0) {
            return GIF_OK;
        }
        g->block_left--;
    }
    if (!g->data_ended && !skip_sub_blocks(g)) {
        return GIF_OK;  // the file ends inside the frame: what was decoded stands
    }
    return GIF_OK;
}

gif_result_t read_image(gif_decoder_t *g, gif_draw_fn draw) {
    uint8_t d[9];
    if (!read_bytes(g, d, sizeof(d))) {
        return GIF_READ_ERROR;
    }
    frame_t f = {};
    f.left = le16(d);
    f.top = le16(d + 2);
    f.width = le16(d + 4);
    f.height = le16(d + 6);
    f.palette = g->global_palette;
    if ((d[8] & 0x80) != 0) {
        if (!read_palette(g, g->local_palette, d[8] & 7)) {
            return GIF_READ_ERROR;
        }
        f.palette = g->local_palette;
    }
    // A frame starting right of the canvas gets width 0, which also avoids a negative difference;
    // put_pixel then consumes its rows without drawing.
    f.visible_width = f.left >= g->canvas_width ? 0 : static_cast<uint16_t>(g->canvas_width - f.left);
    if (f.visible_width > f.width) {
        f.visible_width = f.width;
    }
    f.order = {f.height, (d[8] & 0x40) != 0, 0, 0};
    f.draw = draw;
    // An empty frame starts out done, yet decode_lzw still runs, because its data has to be
    // skipped.
    f.done = f.width == 0 || f.height == 0;
    f.first_line = true;
    for (uint32_t i = 0; i < 256; i++) {
        g->prefix[i] = 0;
        g->suffix[i] = static_cast<uint8_t>(i);
    }
    return decode_lzw(g, &f);
}

}  // namespace

// The decoder keeps both callbacks and `user`, so they must stay usable for as long as frames are
// played.
gif_result_t gif_open(gif_decoder_t *g, gif_read_fn read, gif_seek_fn seek, uint32_t file_size, void *user) {
    g->read = read;
    g->seek = seek;
    g->user = user;
    g->file_size = file_size;
    if (!seek_to(g, 0)) {
        return GIF_READ_ERROR;
    }
    uint8_t h[13];
    if (!read_bytes(g, h, sizeof(h))) {
        return GIF_BAD_FILE;
    }
    if (memcmp(h, "GIF87a", 6) != 0 && memcmp(h, "GIF89a", 6) != 0) {
        return GIF_BAD_FILE;
    }
    g->canvas_width = le16(h + 6);
    g->canvas_height = le16(h + 8);
    // A canvas is a bitmap, whose sides have 16-bit signed coordinates.
    if (g->canvas_width == 0 || g->canvas_height == 0 || g->canvas_height > 32767) {
        return GIF_BAD_FILE;
    }
    if (g->canvas_width > GIF_MAX_WIDTH) {
        return GIF_TOO_WIDE;
    }
    memset(g->global_palette, 0, sizeof(g->global_palette));
    if ((h[10] & 0x80) != 0 && !read_palette(g, g->global_palette, h[10] & 7)) {
        return GIF_BAD_FILE;
    }
    // With a 256-colour table this is 13 + 768 = 781. Playback returns here each time the
    // animation starts over.
    g->first_block = tell(g);
    g->next_block = g->first_block;
    g->has_transparent = false;
    g->delay_cs = 0;
    return GIF_OK;
}

gif_result_t gif_play_frame(gif_decoder_t *g, gif_draw_fn draw, uint32_t *delay_ms) {
    *delay_ms = 0;
    // Seeking on each call makes playback independent of where gif_get_info left the input.
    if (!seek_to(g, g->next_block)) {
        return GIF_READ_ERROR;
    }
    bool wrapped = false;
    for (;;) {
        int block = next_byte(g);
        if (block < 0 || block == BLOCK_TRAILER) {
            // The end of the animation (a missing trailer counts as one): start over.
            if (wrapped || !seek_to(g, g->first_block)) {
                return GIF_BAD_FILE;
            }
            // A second end without an image in between means the file holds no frame, and the flag
            // keeps the loop from going round for ever.
            wrapped = true;
            g->has_transparent = false;
            g->delay_cs = 0;
            continue;
        }
        if (block == BLOCK_EXTENSION) {
            if (!read_extension(g)) {
                return GIF_DECODE_ERROR;
            }
        } else if (block == BLOCK_IMAGE) {
            gif_result_t res = read_image(g, draw);
            *delay_ms = uint32_t{g->delay_cs} * 10;
            g->next_block = tell(g);
            // A graphic control extension applies to one frame only, so its values must not leak
            // into the next.
            g->has_transparent = false;
            g->delay_cs = 0;
            return res;
        } else {
            return GIF_DECODE_ERROR;
        }
    }
}

gif_result_t gif_get_info(gif_decoder_t *g, gif_info_t *info) {
    *info = {};
    if (!seek_to(g, g->first_block)) {
        return GIF_READ_ERROR;
    }
    // read_extension overwrites these fields while the frames are walked, so they are put back at
    // the end. local_palette serves as scratch space, which is harmless between frames because an
    // image that uses it loads it again.
    bool saved_transparent = g->has_transparent;
    uint8_t saved_index = g->transparent;
    gif_result_t res = GIF_OK;
    g->delay_cs = 0;
    for (;;) {
        int block = next_byte(g);
        if (block < 0 || block == BLOCK_TRAILER) {
            break;
        }
        if (block == BLOCK_EXTENSION) {
            if (!read_extension(g)) {
                break;
            }
            continue;
        }
        if (block != BLOCK_IMAGE) {
            res = info->frame_count == 0 ? GIF_BAD_FILE : GIF_OK;
            break;
        }
        uint8_t d[9];
        // The single next_byte takes the LZW minimum code size that stands before the sub-blocks.
        // A frame cut off by the end of the file leaves the loop before it is counted, and the
        // totals so far stand.
        if (!read_bytes(g, d, sizeof(d)) || ((d[8] & 0x80) != 0 && !read_palette(g, g->local_palette, d[8] & 7)) ||
            next_byte(g) < 0 || !skip_sub_blocks(g)) {
            break;
        }
        uint32_t delay = uint32_t{g->delay_cs} * 10;
        info->min_delay_ms = info->frame_count == 0 || delay < info->min_delay_ms ? delay : info->min_delay_ms;
        info->max_delay_ms = delay > info->max_delay_ms ? delay : info->max_delay_ms;
        info->duration_ms += delay;
        info->frame_count++;
        g->delay_cs = 0;
    }
    g->has_transparent = saved_transparent;
    g->transparent = saved_index;
    g->delay_cs = 0;
    if (info->frame_count == 0) {
        res = GIF_BAD_FILE;
    }
    return res;
}
