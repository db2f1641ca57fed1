// zephyr/sim/png.h: a small PNG writer for the simulated panel's image.
// Simulator only. The image is 8-bit RGB (colour type 2), one IDAT chunk
// whose zlib stream holds stored (uncompressed) deflate blocks, filter 0 on
// every row; checksums are CRC-32 (chunks) and Adler-32 (the zlib stream).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// CRC-32 of ISO 3309 / ITU-T V.42 (reflected polynomial 0xEDB88320), continuing
// from `crc` (0 to start).
uint32_t sim_crc32(const uint8_t *data, size_t len, uint32_t crc = 0);
// Adler-32 of RFC 1950, continuing from `adler` (1 to start).
uint32_t sim_adler32(const uint8_t *data, size_t len, uint32_t adler = 1);

// The PNG file of a width x height image given as rows of R, G, B bytes.
std::vector<uint8_t> sim_png_encode_rgb(const uint8_t *rgb, uint32_t width, uint32_t height);

// Writes `bytes` to `path` through a temporary file renamed over it, so that
// a reader never sees a half-written image. False with a reason on failure.
bool sim_write_file_atomic(const char *path, const std::vector<uint8_t> &bytes, std::string *error);
