// shared-module/hashlib/Hash.h: the record of a hashlib hash: its kind and
// the mbedTLS digest context of that kind. The context holds no pointers, so
// the record may be copied and lives on the collected heap like any object.
#pragma once

#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

#include "py/obj.h"

// Kinds, numbered as mbedTLS numbers its message digests.
constexpr uint8_t HASHLIB_SHA1 = 2;
constexpr uint8_t HASHLIB_SHA256 = 4;

struct hashlib_hash_obj_t {
    om_obj_base_t base;
    uint8_t hash_type;
    union {
        mbedtls_sha1_context sha1;
        mbedtls_sha256_context sha256;
    };
};
