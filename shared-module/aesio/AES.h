// shared-module/aesio/AES.h: the record of an aesio.AES cipher: the mbedTLS
// round keys for each direction, the 16-byte IV register and the mode.
// mbedTLS keeps a pointer from each context into its own round-key storage,
// so the record must never be copied or moved (collected objects are not).
#pragma once

#include <mbedtls/aes.h>

#include "py/obj.h"

constexpr size_t AESIO_BLOCK_SIZE = 16;

enum aesio_mode_t : uint8_t {
    AESIO_MODE_ECB = 1,
    AESIO_MODE_CBC = 2,
    AESIO_MODE_CTR = 6,
};

struct aesio_aes_obj_t {
    om_obj_base_t base;
    mbedtls_aes_context enc;
    mbedtls_aes_context dec;
    uint8_t iv[AESIO_BLOCK_SIZE];
    uint8_t mode;
};
