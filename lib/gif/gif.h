// lib/gif/gif.h: a GIF87a/GIF89a decoder that reads its file through
// caller callbacks and hands each decoded frame out line by line.
//
// What it reads: the global and local colour tables, graphic control
// extensions (delay, transparent index), interlaced and progressive frames,
// LZW codes of up to 12 bits with deferred clears; other extensions are
// skipped. Frames are clipped to the canvas, so a line handed out never
// reaches past the canvas. Malformed data ends the frame with an error and
// never reads or writes outside the decoder's own arrays.
//
// Invariants: the decoder holds no pointer into caller memory except the
// callbacks' user pointer; codes entered in the string table always point at
// a smaller code, so every expansion ends within GIF_MAX_CODES steps.
#pragma once

#include <cstddef>
#include <cstdint>

// The widest canvas: the line buffer is sized for it.
constexpr uint16_t GIF_MAX_WIDTH = 320;
constexpr uint16_t GIF_MAX_CODES = 4096;

enum gif_result_t : uint8_t {
    GIF_OK = 0,
    GIF_READ_ERROR,    // the file could not be read
    GIF_BAD_FILE,      // not a GIF, or no frame in it
    GIF_TOO_WIDE,      // the canvas is wider than GIF_MAX_WIDTH
    GIF_DECODE_ERROR,  // a frame's data breaks the format
};

// Reads up to n bytes at the current position; answers the count (0 at the
// end) or a negative number on an error.
typedef int32_t (*gif_read_fn)(void *user, uint8_t *buf, int32_t n);
// Moves to an absolute position; false on an error.
typedef bool (*gif_seek_fn)(void *user, uint32_t position);

// One decoded line of a frame, already clipped to the canvas.
struct gif_line_t {
    uint16_t x;                // canvas position of pixels[0]
    uint16_t y;
    uint16_t width;
    const uint8_t *pixels;     // colour indices
    const uint8_t *palette;    // the frame's colour table: 256 entries of R, G, B
    bool has_transparent;
    uint8_t transparent;
    bool first_line;           // the first line handed out of this frame
};
typedef void (*gif_draw_fn)(void *user, const gif_line_t *line);

struct gif_info_t {
    uint32_t frame_count;
    uint32_t duration_ms;  // the sum of the frames' delays
    uint32_t min_delay_ms;
    uint32_t max_delay_ms;
};

struct gif_decoder_t {
    gif_read_fn read;
    gif_seek_fn seek;
    void *user;
    uint32_t file_size;
    uint32_t position;        // file position of in_buf[in_len]
    uint16_t canvas_width;
    uint16_t canvas_height;
    uint32_t first_block;     // file position of the first block after the header
    uint32_t next_block;      // where the next frame's blocks start
    // From the last graphic control extension, for the next frame.
    uint16_t delay_cs;
    bool has_transparent;
    uint8_t transparent;
    // Buffered input.
    uint8_t in_buf[256];
    uint16_t in_len;
    uint16_t in_pos;
    // LZW data reader: the current sub-block and the bit accumulator.
    uint8_t block_left;
    bool data_ended;
    uint32_t bits;
    uint8_t bit_count;
    // Tables.
    uint8_t global_palette[256 * 3];
    uint8_t local_palette[256 * 3];
    uint16_t prefix[GIF_MAX_CODES];
    uint8_t suffix[GIF_MAX_CODES];
    uint8_t stack[GIF_MAX_CODES];
    uint8_t line[GIF_MAX_WIDTH];
};

// Reads the header and the global colour table.
gif_result_t gif_open(gif_decoder_t *gif, gif_read_fn read, gif_seek_fn seek, uint32_t file_size, void *user);
// Decodes the next frame, handing its lines to `draw`, and answers its delay.
// After the last frame the first follows again.
gif_result_t gif_play_frame(gif_decoder_t *gif, gif_draw_fn draw, uint32_t *delay_ms);
// Walks every frame (without decoding) for their number and delays; the next
// frame to play is unchanged.
gif_result_t gif_get_info(gif_decoder_t *gif, gif_info_t *info);
