// shared-bindings/aesio/AES.h: aesio.AES and its implementation interface.
// The implementation trusts its inputs: the key is 16, 24 or 32 bytes, the
// IV 16 bytes or null (16 zero bytes), the mode one of aesio_mode_t, and the
// lengths fit the mode (ECB 16, CBC a multiple of 16).
#pragma once

#include "shared-module/aesio/AES.h"

extern const om_obj_type_t aesio_aes_type;

void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv,
                                    aesio_mode_t mode);
// Clears the cipher and sets up a new key and IV; the mode stays.
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv);
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, aesio_mode_t mode);
// In place. CBC and CTR carry the IV register on from call to call.
void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len);
void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len);
