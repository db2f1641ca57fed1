// shared-module/hashlib/Hash.cpp: SHA-1 and SHA-256 over mbedTLS. A digest
// finishes a copy of the running context, so the hash can be fed further.
// mbedTLS 2.x names its result-returning calls *_ret; 3.x gave the plain
// names those signatures. In software these calls cannot fail.
#include <mbedtls/version.h>

#include "shared-bindings/hashlib/Hash.h"

namespace {

#if MBEDTLS_VERSION_MAJOR >= 3
// Computes SHA-1 or SHA-256 step by step with mbedTLS. The kind is chosen once at init and stored
// in the record, and the later calls branch on it to pick the union member that is live. The
// wrappers give both library generations one set of names, which keeps version checks out of the
// functions that use them. Init must come before the other calls; updates and digests may then
// alternate.
inline void sha1_starts(mbedtls_sha1_context *c) { mbedtls_sha1_starts(c); }
inline void sha1_update(mbedtls_sha1_context *c, const uint8_t *p, size_t n) { mbedtls_sha1_update(c, p, n); }
inline void sha1_finish(mbedtls_sha1_context *c, uint8_t *out) { mbedtls_sha1_finish(c, out); }
inline void sha256_starts(mbedtls_sha256_context *c) { mbedtls_sha256_starts(c, 0); }
inline void sha256_update(mbedtls_sha256_context *c, const uint8_t *p, size_t n) { mbedtls_sha256_update(c, p, n); }
inline void sha256_finish(mbedtls_sha256_context *c, uint8_t *out) { mbedtls_sha256_finish(c, out); }
#else
inline void sha1_starts(mbedtls_sha1_context *c) { mbedtls_sha1_starts_ret(c); }
inline void sha1_update(mbedtls_sha1_context *c, const uint8_t *p, size_t n) { mbedtls_sha1_update_ret(c, p, n); }
inline void sha1_finish(mbedtls_sha1_context *c, uint8_t *out) { mbedtls_sha1_finish_ret(c, out); }
inline void sha256_starts(mbedtls_sha256_context *c) { mbedtls_sha256_starts_ret(c, 0); }  // 0: SHA-256, not SHA-224
inline void sha256_update(mbedtls_sha256_context *c, const uint8_t *p, size_t n) {
    mbedtls_sha256_update_ret(c, p, n);
}
inline void sha256_finish(mbedtls_sha256_context *c, uint8_t *out) { mbedtls_sha256_finish_ret(c, out); }
#endif

}  // namespace

// A kind other than HASHLIB_SHA1 is handled as SHA-256, here and in the functions below.
void common_hal_hashlib_hash_init(hashlib_hash_obj_t *self, uint8_t hash_type) {
    self->hash_type = hash_type;
    if (hash_type == HASHLIB_SHA1) {
        mbedtls_sha1_init(&self->sha1);
        sha1_starts(&self->sha1);
    } else {
        mbedtls_sha256_init(&self->sha256);
        sha256_starts(&self->sha256);
    }
}

// Only the order of the bytes counts, not how they are split: "ab" then "c" hashes like "abc".
void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len) {
    if (self->hash_type == HASHLIB_SHA1) {
        sha1_update(&self->sha1, data, len);
    } else {
        sha256_update(&self->sha256, data, len);
    }
}

// `out` needs room for 20 or 32 bytes, as get_digest_size answers.
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out) {
    if (self->hash_type == HASHLIB_SHA1) {
        mbedtls_sha1_context copy;
        mbedtls_sha1_init(&copy);
        mbedtls_sha1_clone(&copy, &self->sha1);
        // Finishing pads the message inside the context, so doing this to the running one would
        // spoil later updates.
        sha1_finish(&copy, out);
        mbedtls_sha1_free(&copy);
    } else {
        mbedtls_sha256_context copy;
        mbedtls_sha256_init(&copy);
        mbedtls_sha256_clone(&copy, &self->sha256);
        sha256_finish(&copy, out);
        mbedtls_sha256_free(&copy);
    }
}

size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self) {
    return self->hash_type == HASHLIB_SHA1 ? 20 : 32;
}
