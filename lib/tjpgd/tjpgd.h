// lib/tjpgd/tjpgd.h: a baseline JPEG decoder that works in one caller-given
// work area and hands the picture out in blocks of RGB565 pixels.
//
// What it reads: sequential DCT frames with Huffman coding and 8-bit samples
// (SOF0 and SOF1), one grey component or three YCbCr components where the
// chroma is sampled once per MCU and luma 1x1, 2x1, 1x2 or 2x2 (4:4:4, 4:2:2,
// 4:4:0, 4:2:0), restart intervals, byte stuffing. Progressive frames give
// JPEG_PROGRESSIVE; every other coding, precision or sampling gives
// JPEG_UNSUPPORTED. Corrupt data never reads or writes outside the work area
// and the caller's buffers: it ends the decode with a result code.
//
// Invariants: every table lives in the work area; nothing is static; the
// decoder calls back only the caller's input and output functions.
#pragma once

#include <cstddef>
#include <cstdint>

// Results; their numbers are part of the interface (the Python layer maps
// each to a message).
enum jpeg_result_t : uint8_t {
    JPEG_OK = 0,
    JPEG_INTERRUPTED = 1,    // the output function asked to stop
    JPEG_INPUT_ERROR = 2,    // the input ended or failed
    JPEG_NO_MEMORY = 3,      // the work area is too small for this picture
    JPEG_INPUT_BUFFER = 4,   // the input buffer cannot hold a segment
    JPEG_PARAMETER = 5,      // a bad argument (scale above 3)
    JPEG_BAD_DATA = 6,       // the stream breaks the format
    JPEG_UNSUPPORTED = 7,    // valid, but not a kind this decoder reads
    JPEG_PROGRESSIVE = 8,    // a progressive picture
};

// The work area the Python layer gives the decoder: enough for the tables,
// one MCU of samples and pixels, and the input buffer.
constexpr size_t JPEG_WORK_AREA_SIZE = 3500;
// The largest scale: 1/8.
constexpr uint8_t JPEG_MAX_SCALE = 3;

struct jpeg_decoder_t;

// Reads up to n bytes into buf, or skips n bytes when buf is null; answers
// the number of bytes read or skipped (fewer only at the end or on an error).
typedef size_t (*jpeg_input_fn)(jpeg_decoder_t *decoder, uint8_t *buf, size_t n);

// A rectangle of output pixels, inclusive on every side, in the scaled picture.
struct jpeg_rect_t {
    uint16_t left;
    uint16_t right;
    uint16_t top;
    uint16_t bottom;
};

// Receives one block of pixels (row by row, (right - left + 1) per row,
// RGB565 in processor order); answers false to stop the decode.
typedef bool (*jpeg_output_fn)(jpeg_decoder_t *decoder, const uint16_t *pixels, const jpeg_rect_t *rect);

struct jpeg_huffman_t;

struct jpeg_decoder_t {
    void *device;           // the caller's own pointer, for the callbacks
    jpeg_input_fn input;
    uint16_t width;         // picture size at scale 0
    uint16_t height;
    uint8_t components;     // 1 or 3
    uint8_t h_samples;      // luma blocks per MCU across and down
    uint8_t v_samples;
    uint8_t quant_id[3];    // quantisation table of each component
    uint8_t dc_table[3];    // Huffman tables of each component in the scan
    uint8_t ac_table[3];
    uint16_t restart_interval;  // MCUs between restart markers, 0 for none
    // Work-area parts.
    uint8_t *pool;
    size_t pool_size;
    size_t pool_used;
    uint8_t *in_buf;        // input buffer
    size_t in_len;          // bytes in it
    size_t in_pos;          // next byte in it
    uint16_t *quant[4];     // dequantisation factors in zigzag order, null when absent
    jpeg_huffman_t *huffman[2][2];  // [class: 0 DC, 1 AC][table id], null when absent
    float *coefs;           // one block of coefficients, natural order
    uint8_t *samples;       // one MCU: luma planes, then Cb, then Cr
    uint16_t *pixels;       // one MCU of output pixels
    // Entropy-coded data reader.
    uint32_t bit_buf;
    uint8_t bit_count;
    uint8_t marker;         // a marker met inside the data (0: none)
    bool input_ended;
    int16_t dc_pred[3];
};

// Reads the headers up to the start of the picture data. On success width and
// height hold the picture size. `work` must stay valid until the decode ends.
jpeg_result_t jpeg_prepare(jpeg_decoder_t *decoder, jpeg_input_fn input, void *work, size_t work_size,
                           void *device);
// Decodes the picture at 1 / 2^scale of its size: scale s gives
// ceil(width / 2^s) by ceil(height / 2^s) pixels, each the mean of the pixels
// it stands for. Blocks come out in MCU order, left to right, top to bottom.
jpeg_result_t jpeg_decompress(jpeg_decoder_t *decoder, jpeg_output_fn output, uint8_t scale);
// The picture size at a scale.
inline uint16_t jpeg_scaled_size(uint16_t size, uint8_t scale) {
    return static_cast<uint16_t>((size + (1u << scale) - 1) >> scale);
}
