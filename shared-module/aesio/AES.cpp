// shared-module/aesio/AES.cpp: the ECB, CBC and CTR modes of aesio over the
// mbedTLS block cipher (each 16-byte block through mbedtls_aes_crypt_ecb).
// The modes are done here, not by mbedTLS's own mode functions, because CTR
// must start every call with a fresh key-stream block: the unused key
// stream of a partial final block is dropped, and the next call begins at
// the next counter value.
#include <cstring>

#include "shared-bindings/aesio/AES.h"

namespace {

void crypt_block(mbedtls_aes_context *ctx, int op, uint8_t *block) {
    uint8_t out[AESIO_BLOCK_SIZE];
    mbedtls_aes_crypt_ecb(ctx, op, block, out);  // cannot fail with a key set
    memcpy(block, out, AESIO_BLOCK_SIZE);
}

void xor_block(uint8_t *dst, const uint8_t *src, size_t n) {
    for (size_t i = 0; i < n; i++) {
        dst[i] ^= src[i];
    }
}

// The IV register as a 128-bit big-endian counter.
void increment_counter(uint8_t *counter) {
    for (size_t i = AESIO_BLOCK_SIZE; i-- > 0;) {
        if (++counter[i] != 0) {
            break;
        }
    }
}

void cbc_encrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    for (size_t off = 0; off < len; off += AESIO_BLOCK_SIZE) {
        xor_block(buf + off, self->iv, AESIO_BLOCK_SIZE);
        crypt_block(&self->enc, MBEDTLS_AES_ENCRYPT, buf + off);
        memcpy(self->iv, buf + off, AESIO_BLOCK_SIZE);
    }
}

void cbc_decrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    for (size_t off = 0; off < len; off += AESIO_BLOCK_SIZE) {
        uint8_t cipher[AESIO_BLOCK_SIZE];
        memcpy(cipher, buf + off, AESIO_BLOCK_SIZE);
        crypt_block(&self->dec, MBEDTLS_AES_DECRYPT, buf + off);
        xor_block(buf + off, self->iv, AESIO_BLOCK_SIZE);
        memcpy(self->iv, cipher, AESIO_BLOCK_SIZE);
    }
}

void ctr_crypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    for (size_t off = 0; off < len; off += AESIO_BLOCK_SIZE) {
        uint8_t stream[AESIO_BLOCK_SIZE];
        memcpy(stream, self->iv, AESIO_BLOCK_SIZE);
        crypt_block(&self->enc, MBEDTLS_AES_ENCRYPT, stream);
        increment_counter(self->iv);
        size_t n = len - off < AESIO_BLOCK_SIZE ? len - off : AESIO_BLOCK_SIZE;
        xor_block(buf + off, stream, n);
    }
}

}  // namespace

void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv,
                                    aesio_mode_t mode) {
    self->mode = mode;
    common_hal_aesio_aes_rekey(self, key, key_len, iv);
}

void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    mbedtls_aes_free(&self->enc);
    mbedtls_aes_free(&self->dec);
    mbedtls_aes_init(&self->enc);
    mbedtls_aes_init(&self->dec);
    unsigned bits = static_cast<unsigned>(key_len * 8);
    mbedtls_aes_setkey_enc(&self->enc, key, bits);
    mbedtls_aes_setkey_dec(&self->dec, key, bits);
    if (iv != nullptr) {
        memcpy(self->iv, iv, AESIO_BLOCK_SIZE);
    } else {
        memset(self->iv, 0, AESIO_BLOCK_SIZE);
    }
}

void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, aesio_mode_t mode) { self->mode = mode; }

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    switch (self->mode) {
        case AESIO_MODE_ECB:
            crypt_block(&self->enc, MBEDTLS_AES_ENCRYPT, buf);
            break;
        case AESIO_MODE_CBC:
            cbc_encrypt(self, buf, len);
            break;
        case AESIO_MODE_CTR:
            ctr_crypt(self, buf, len);
            break;
    }
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    switch (self->mode) {
        case AESIO_MODE_ECB:
            crypt_block(&self->dec, MBEDTLS_AES_DECRYPT, buf);
            break;
        case AESIO_MODE_CBC:
            cbc_decrypt(self, buf, len);
            break;
        case AESIO_MODE_CTR:
            ctr_crypt(self, buf, len);
            break;
    }
}
