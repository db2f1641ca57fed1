// shared-bindings/aesio/AES.cpp: the aesio.AES type: the constructor,
// encrypt_into, decrypt_into, rekey and the mode property, with every check
// of keys, IVs, modes and lengths.
#include <cstring>

#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/aesio/AES.h"

namespace {

// Lets Python scripts make an AES cipher object and run it over buffers, turning their arguments
// into the checked pointers, lengths and mode that the common_hal_aesio_aes functions take.
// Construction and rekeying share the key and IV checks. Encryption and decryption both go through
// prepare, which tests the buffer pair against the mode held in the object and copies source to
// destination, so the cipher can then work in place. Setting the mode attribute therefore changes
// which lengths later calls accept. Arguments are checked before the object is allocated or
// changed.
aesio_aes_obj_t *aes_of(om_obj_t self) { return om_obj_to_ptr<aesio_aes_obj_t>(self); }

// Compares while the value is still a plain integer, so the cast yields one of the three
// enumerators. The constructor and the mode setter share this test.
aesio_mode_t mode_arg(om_int_t mode) {
    if (mode != AESIO_MODE_ECB && mode != AESIO_MODE_CBC && mode != AESIO_MODE_CTR) {
        om_raise_NotImplementedError(OM_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    return static_cast<aesio_mode_t>(mode);
}

// The key's bytes; its length must be one AES takes.
const uint8_t *key_arg(om_obj_t key, size_t *len) {
    om_buffer_info_t bufinfo;
    om_get_buffer_raise(key, &bufinfo, OM_BUFFER_READ);
    if (bufinfo.len != 16 && bufinfo.len != 24 && bufinfo.len != 32) {
        om_raise_ValueError(OM_ERROR_TEXT("Key must be 16, 24, or 32 bytes long"));
    }
    *len = bufinfo.len;
    // Points into the caller's own buffer; no copy is made here.
    return static_cast<const uint8_t *>(bufinfo.buf);
}

// The IV's 16 bytes, or null for None.
const uint8_t *iv_arg(om_obj_t iv) {
    // An omitted IV and an explicit None take the same path, and the implementation reads null as
    // 16 zero bytes.
    if (iv == OM_NONE) {
        return nullptr;
    }
    om_buffer_info_t bufinfo;
    om_get_buffer_raise(iv, &bufinfo, OM_BUFFER_READ);
    om_arg_validate_length(static_cast<om_int_t>(bufinfo.len), AESIO_BLOCK_SIZE, OM_QSTR_IV);
    return static_cast<const uint8_t *>(bufinfo.buf);
}

om_obj_t aes_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    static const om_arg_t allowed[] = {
        {OM_QSTR_key, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_mode, OM_ARG_INT, {.u_int = AESIO_MODE_ECB}},
        {OM_QSTR_IV, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_counter, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_segment_size, OM_ARG_INT, {.u_int = 8}},
    };
    om_arg_val_t vals[5];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 5, allowed, vals);
    size_t key_len;
    const uint8_t *key = key_arg(vals[ARG_key].u_obj, &key_len);
    const uint8_t *iv = iv_arg(vals[ARG_IV].u_obj);
    aesio_mode_t mode = mode_arg(vals[ARG_mode].u_int);
    auto *self = om_obj_malloc<aesio_aes_obj_t>(type);
    common_hal_aesio_aes_construct(self, key, key_len, iv, mode);
    return om_obj_from_ptr(self);
}

om_obj_t aes_rekey(size_t n_args, const om_obj_t *args) {
    size_t key_len;
    const uint8_t *key = key_arg(args[1], &key_len);
    // The function object takes 2 to 3 arguments counting self, so args[2] exists only when n_args
    // is 3.
    const uint8_t *iv = iv_arg(n_args > 2 ? args[2] : OM_NONE);
    common_hal_aesio_aes_rekey(aes_of(args[0]), key, key_len, iv);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t aes_rekey_obj = om_fun_var(2, 3, aes_rekey);

// Checks the pair of buffers for the cipher's mode and copies src into dest.
void prepare(aesio_aes_obj_t *self, om_obj_t src, om_obj_t dest, om_buffer_info_t *out) {
    om_buffer_info_t in;
    om_get_buffer_raise(src, &in, OM_BUFFER_READ);
    om_get_buffer_raise(dest, out, OM_BUFFER_WRITE);
    if (in.len != out->len) {
        om_raise_ValueError(OM_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    // Exactly one block: 32 bytes are refused here although they would pass the CBC test.
    if (self->mode == AESIO_MODE_ECB && in.len != AESIO_BLOCK_SIZE) {
        om_raise_ValueError(OM_ERROR_TEXT("ECB only operates on 16 bytes at a time"));
    }
    // A length of 0 passes, since 0 % 16 is 0. CTR has no test of its own because it works as a
    // stream and needs no whole blocks.
    if (self->mode == AESIO_MODE_CBC && in.len % AESIO_BLOCK_SIZE != 0) {
        om_raise_ValueError(OM_ERROR_TEXT("CBC blocks must be multiples of 16 bytes"));
    }
    // memmove, not memcpy, because src and dest may be the same buffer or overlap. Copying after
    // the checks leaves dest untouched when a call is refused.
    memmove(out->buf, in.buf, in.len);
}

om_obj_t aes_encrypt_into(om_obj_t self_in, om_obj_t src, om_obj_t dest) {
    om_buffer_info_t out;
    prepare(aes_of(self_in), src, dest, &out);
    common_hal_aesio_aes_encrypt(aes_of(self_in), static_cast<uint8_t *>(out.buf), out.len);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t aes_encrypt_into_obj = om_fun_3(aes_encrypt_into);

om_obj_t aes_decrypt_into(om_obj_t self_in, om_obj_t src, om_obj_t dest) {
    om_buffer_info_t out;
    prepare(aes_of(self_in), src, dest, &out);
    common_hal_aesio_aes_decrypt(aes_of(self_in), static_cast<uint8_t *>(out.buf), out.len);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t aes_decrypt_into_obj = om_fun_3(aes_decrypt_into);

void aes_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    if (attr != OM_QSTR_mode) {
        if (dest[0] == OM_NO_OBJ) {
            dest[1] = OM_MARKER_OBJ;  // go on to the methods
        }
        return;
    }
    // An empty dest[0] is a read and gets the mode as its answer. A filled dest[1] carries a new
    // value, and clearing dest[0] marks it as stored. With neither, dest is left as it came.
    if (dest[0] == OM_NO_OBJ) {
        dest[0] = om_obj_new_small_int(aes_of(self_in)->mode);
    } else if (dest[1] != OM_NO_OBJ) {
        common_hal_aesio_aes_set_mode(aes_of(self_in), mode_arg(om_obj_get_int(dest[1])));
        dest[0] = OM_NO_OBJ;
    }
}

constinit const om_rom_map_elem_t aes_locals_table[] = {
    {om_rom_qstr(OM_QSTR_decrypt_into), om_rom_ptr(&aes_decrypt_into_obj)},
    {om_rom_qstr(OM_QSTR_encrypt_into), om_rom_ptr(&aes_encrypt_into_obj)},
    {om_rom_qstr(OM_QSTR_rekey), om_rom_ptr(&aes_rekey_obj)},
};
constinit const om_obj_dict_t aes_locals = om_rom_dict(aes_locals_table);

}  // namespace

OM_DEFINE_TYPE(aesio_aes_type, OM_QSTR_AES, 0, om_slot_make_new(aes_make_new), om_slot_attr(aes_attr),
               om_slot_locals_dict(&aes_locals));
