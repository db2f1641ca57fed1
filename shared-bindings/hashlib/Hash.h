// shared-bindings/hashlib/Hash.h: hashlib.Hash and its implementation
// interface. A hash is made by hashlib.new, never by calling the type.
#pragma once

#include "shared-module/hashlib/Hash.h"

extern const om_obj_type_t hashlib_hash_type;

// Starts a fresh digest of `hash_type` (HASHLIB_SHA1 or HASHLIB_SHA256).
void common_hal_hashlib_hash_init(hashlib_hash_obj_t *self, uint8_t hash_type);
void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len);
// Writes the digest of everything fed so far to `out` (digest_size bytes);
// the hash goes on as if the call had not been made.
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out);
size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self);
