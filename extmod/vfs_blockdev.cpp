// extmod/vfs_blockdev.cpp: calls into a block device, native or Python. A
// Python device reads into and writes from a bytearray view over the
// caller's memory (no copy); its result maps to an errno: None or True is
// success, False is EIO, an integer <= 0 is itself the negative errno, a
// positive integer is EINVAL.
#include "extmod/vfs_blockdev.h"

#include "py/errno.h"
#include "py/objint.h"
#include "py/runtime.h"

// The array type's view constructor. Declared weak so that the storage layer
// builds before the array types do; without them a Python block device
// cannot be served and its transfers raise.
om_obj_t om_obj_new_bytearray_by_ref(size_t n, void *items) __attribute__((weak));

namespace {

bool has_method(const om_obj_t *method) { return method[0] != OM_NO_OBJ; }

int result_to_errno(om_obj_t result) {
    if (result == OM_NONE || result == OM_TRUE) {
        return 0;
    }
    if (result == OM_FALSE) {
        return -OM_EIO;
    }
    om_int_t v;
    if (om_obj_get_int_maybe(result, &v)) {
        return v <= 0 ? static_cast<int>(v) : -OM_EINVAL;
    }
    return -OM_EINVAL;
}

om_obj_t buffer_view(size_t len, uint8_t *buf) {
    if (om_obj_new_bytearray_by_ref == nullptr) {
        om_raise_NotImplementedError(OM_ERROR_TEXT("Python block devices need bytearray"));
    }
    return om_obj_new_bytearray_by_ref(len, buf);
}

om_obj_t call_transfer(const om_obj_t *method, uint32_t block, om_obj_t view) {
    om_obj_t args[4] = {method[0], method[1], om_obj_new_int_from_uint(block), view};
    return om_call_method_n_kw(2, 0, args);
}

om_obj_t call_method(const om_obj_t *method, size_t n_args, const om_obj_t *extra) {
    om_obj_t args[4] = {method[0], method[1], OM_NO_OBJ, OM_NO_OBJ};
    for (size_t i = 0; i < n_args; i++) {
        args[2 + i] = extra[i];
    }
    return om_call_method_n_kw(n_args, 0, args);
}

}  // namespace

void om_vfs_blockdev_init(om_vfs_blockdev_t *self, om_obj_t device) {
    self->flags &= static_cast<uint16_t>(~(OM_BLOCKDEV_FLAG_NATIVE | OM_BLOCKDEV_FLAG_HAVE_IOCTL));
    self->device = device;
    self->native = nullptr;
    const void *proto = om_proto_get(OM_QSTR_blockdev, device);
    if (proto != nullptr) {
        self->native = static_cast<const om_vfs_blockdev_native_t *>(proto);
        self->flags |= OM_BLOCKDEV_FLAG_NATIVE | OM_BLOCKDEV_FLAG_HAVE_IOCTL;
        return;
    }
    om_load_method(device, OM_QSTR_readblocks, self->readblocks);
    om_load_method_maybe(device, OM_QSTR_writeblocks, self->writeblocks);
    om_load_method_maybe(device, OM_QSTR_ioctl, self->ioctl);
    if (has_method(self->ioctl)) {
        self->flags |= OM_BLOCKDEV_FLAG_HAVE_IOCTL;
        return;
    }
    om_load_method_maybe(device, OM_QSTR_sync, self->sync);
    om_load_method(device, OM_QSTR_count, self->count);
}

int om_vfs_blockdev_read(om_vfs_blockdev_t *self, uint32_t block, uint32_t num_blocks, uint8_t *buf) {
    if (self->flags & OM_BLOCKDEV_FLAG_NATIVE) {
        return self->native->readblocks(self->device, buf, block, num_blocks);
    }
    om_obj_t view = buffer_view(num_blocks * self->block_size, buf);
    return result_to_errno(call_transfer(self->readblocks, block, view));
}

int om_vfs_blockdev_write(om_vfs_blockdev_t *self, uint32_t block, uint32_t num_blocks, const uint8_t *buf) {
    if (self->flags & OM_BLOCKDEV_FLAG_NATIVE) {
        if (self->native->writeblocks == nullptr) {
            return -OM_EROFS;
        }
        return self->native->writeblocks(self->device, buf, block, num_blocks);
    }
    if (!has_method(self->writeblocks)) {
        return -OM_EROFS;
    }
    // The device only reads the view; the engine's buffer is not changed.
    om_obj_t view = buffer_view(num_blocks * self->block_size, const_cast<uint8_t *>(buf));
    return result_to_errno(call_transfer(self->writeblocks, block, view));
}

om_obj_t om_vfs_blockdev_ioctl(om_vfs_blockdev_t *self, uint32_t op, uint32_t arg) {
    if (self->flags & OM_BLOCKDEV_FLAG_NATIVE) {
        int32_t out = 0;
        if (!self->native->ioctl(self->device, op, arg, &out)) {
            return OM_NONE;
        }
        return om_obj_new_int(out);
    }
    if (self->flags & OM_BLOCKDEV_FLAG_HAVE_IOCTL) {
        om_obj_t extra[2] = {om_obj_new_int_from_uint(op), om_obj_new_int_from_uint(arg)};
        return call_method(self->ioctl, 2, extra);
    }
    // The old protocol knows only sync and count.
    if (op == OM_BLOCKDEV_IOCTL_SYNC) {
        if (has_method(self->sync)) {
            call_method(self->sync, 0, nullptr);
        }
        return OM_NONE;
    }
    if (op == OM_BLOCKDEV_IOCTL_BLOCK_COUNT) {
        return call_method(self->count, 0, nullptr);
    }
    return OM_NONE;
}

bool om_vfs_blockdev_ioctl_int(om_vfs_blockdev_t *self, uint32_t op, uint32_t arg, om_int_t missing, om_int_t *out) {
    if (self->flags & OM_BLOCKDEV_FLAG_NATIVE) {
        int32_t value = 0;
        *out = self->native->ioctl(self->device, op, arg, &value) ? value : missing;
        return true;
    }
    om_obj_t result = om_vfs_blockdev_ioctl(self, op, arg);
    if (result == OM_NONE) {
        *out = missing;
        return true;
    }
    return om_obj_get_int_maybe(result, out);
}
