// lib/zephyr/usbd_msc.cpp: the mass-storage class instance "msc_0" with one
// logical unit (the first USBD_DEFINE_MSC_LUN), as the host's SCSI commands
// reach it: status (TEST UNIT READY / MODE SENSE), capacity, reads, writes
// and cache syncs, each passed to the disk-access layer on the calling
// thread, the board's mass-storage thread.
// Like a host that mounted the disk, the class learns the disk's status at
// the first command of a session (a session ends whenever the device leaves
// the bus) and then only when asked: a write is refused as write-protected
// when the last status said so, and otherwise reaches the disk's write
// callback, which has the last word. Ranges are not checked here: the disk
// answers for its own end.
#include <cstring>
#include <mutex>
#include <vector>

#include "py/errno.h"
#include "usbd_internal.h"
#include <zephyr/storage/disk_access.h>
#include <zephyr/usb/class/usbd_msc.h>

extern "C" {
extern const usbd_msc_lun __start_usbd_msc_lun_area[] __attribute__((weak));
extern const usbd_msc_lun __stop_usbd_msc_lun_area[] __attribute__((weak));
}

namespace {

constexpr uint32_t MAX_SECTOR_SIZE = 4096;

struct msc_state {
    std::mutex lock;
    uint32_t session = UINT32_MAX;
    bool status_known = false;
    int status = DISK_STATUS_NOMEDIA;
};

msc_state &msc() {
    static msc_state *s = new msc_state;
    return *s;
}

const usbd_msc_lun *lun0() {
    const usbd_msc_lun *first = __start_usbd_msc_lun_area;
    const usbd_msc_lun *end = __stop_usbd_msc_lun_area;
    return first != nullptr && first != end ? first : nullptr;
}

// The unit of a connected device, or null; starts a new session (the disk
// is initialised again and its status forgotten) when the device re-entered
// the bus. With the lock held.
const usbd_msc_lun *attached_unit(msc_state &s) {
    const usbd_msc_lun *lun = lun0();
    if (lun == nullptr || !sim_usbd_connected() || !sim_usbd_class_registered("msc_0")) {
        return nullptr;
    }
    uint32_t session = sim_usbd_session();
    if (session != s.session) {
        s.session = session;
        s.status_known = false;
        disk_access_init(lun->disk);
    }
    return lun;
}

void learn_status(msc_state &s, const usbd_msc_lun *lun) {
    s.status = disk_access_status(lun->disk);
    s.status_known = true;
}

// The status for a media access: learnt now unless known.
int media_status(msc_state &s, const usbd_msc_lun *lun) {
    if (!s.status_known) {
        learn_status(s, lun);
    }
    return s.status;
}

// The unit for a media access, with its status: not connected without an
// attached unit, no media when the disk has none or is not initialised.
msc_sense media_unit(msc_state &s, const usbd_msc_lun **lun, int *status) {
    *lun = attached_unit(s);
    if (*lun == nullptr) {
        return msc_sense::not_connected;
    }
    *status = media_status(s, *lun);
    if (*status & (DISK_STATUS_NOMEDIA | DISK_STATUS_UNINIT)) {
        return msc_sense::no_media;
    }
    return msc_sense::ok;
}

msc_sense sector_size(const usbd_msc_lun *lun, uint32_t *size) {
    if (disk_access_ioctl(lun->disk, DISK_IOCTL_GET_SECTOR_SIZE, size) != 0 || *size == 0 ||
        *size > MAX_SECTOR_SIZE) {
        return msc_sense::medium_error;
    }
    return msc_sense::ok;
}

}  // namespace

const char *msc_sense_name(msc_sense s) {
    switch (s) {
    case msc_sense::ok: return "OK";
    case msc_sense::not_connected: return "NOT-CONNECTED";
    case msc_sense::no_media: return "NO-MEDIA";
    case msc_sense::write_protected: return "WRITE-PROTECTED";
    case msc_sense::medium_error: return "MEDIUM-ERROR";
    case msc_sense::write_error: return "WRITE-ERROR";
    case msc_sense::bad_request: return "BAD-REQUEST";
    }
    return "?";
}

msc_sense sim_msc_status(const char **state) {
    msc_state &s = msc();
    std::lock_guard<std::mutex> hold(s.lock);
    const usbd_msc_lun *lun = attached_unit(s);
    if (lun == nullptr) {
        return msc_sense::not_connected;
    }
    learn_status(s, lun);
    if (s.status & (DISK_STATUS_NOMEDIA | DISK_STATUS_UNINIT)) {
        *state = "NO-MEDIA";
    } else if (s.status & DISK_STATUS_WR_PROTECT) {
        *state = "WRITE-PROTECTED";
    } else {
        *state = "READY";
    }
    return msc_sense::ok;
}

msc_sense sim_msc_capacity(uint32_t *sectors, uint32_t *size) {
    msc_state &s = msc();
    std::lock_guard<std::mutex> hold(s.lock);
    const usbd_msc_lun *lun;
    int status;
    if (msc_sense sense = media_unit(s, &lun, &status); sense != msc_sense::ok) {
        return sense;
    }
    if (disk_access_ioctl(lun->disk, DISK_IOCTL_GET_SECTOR_COUNT, sectors) != 0) {
        return msc_sense::medium_error;
    }
    return sector_size(lun, size);
}

msc_sense sim_msc_read(uint32_t lba, uint32_t count, std::string *data) {
    msc_state &s = msc();
    std::lock_guard<std::mutex> hold(s.lock);
    const usbd_msc_lun *lun;
    int status;
    if (msc_sense sense = media_unit(s, &lun, &status); sense != msc_sense::ok) {
        return sense;
    }
    if (count > MSC_MAX_TRANSFER_SECTORS) {
        return msc_sense::bad_request;
    }
    uint32_t size;
    msc_sense sense = sector_size(lun, &size);
    if (sense != msc_sense::ok) {
        return sense;
    }
    std::vector<uint8_t> buf(static_cast<size_t>(count) * size);
    if (count > 0 && disk_access_read(lun->disk, buf.data(), lba, count) != 0) {
        return msc_sense::medium_error;
    }
    data->assign(reinterpret_cast<const char *>(buf.data()), buf.size());
    return msc_sense::ok;
}

msc_sense sim_msc_write(uint32_t lba, const std::string &data) {
    msc_state &s = msc();
    std::lock_guard<std::mutex> hold(s.lock);
    const usbd_msc_lun *lun;
    int status;
    if (msc_sense sense = media_unit(s, &lun, &status); sense != msc_sense::ok) {
        return sense;
    }
    if (status & DISK_STATUS_WR_PROTECT) {
        return msc_sense::write_protected;
    }
    uint32_t size;
    msc_sense sense = sector_size(lun, &size);
    if (sense != msc_sense::ok) {
        return sense;
    }
    if (data.size() % size != 0 || data.size() / size > MSC_MAX_TRANSFER_SECTORS) {
        return msc_sense::bad_request;
    }
    uint32_t count = static_cast<uint32_t>(data.size() / size);
    if (count == 0) {
        return msc_sense::ok;
    }
    int err = disk_access_write(lun->disk, reinterpret_cast<const uint8_t *>(data.data()), lba, count);
    if (err == -OM_EROFS) {
        return msc_sense::write_protected;
    }
    return err == 0 ? msc_sense::ok : msc_sense::write_error;
}

msc_sense sim_msc_sync() {
    msc_state &s = msc();
    std::lock_guard<std::mutex> hold(s.lock);
    const usbd_msc_lun *lun = attached_unit(s);
    if (lun == nullptr) {
        return msc_sense::not_connected;
    }
    return disk_access_ioctl(lun->disk, DISK_IOCTL_CTRL_SYNC, nullptr) == 0 ? msc_sense::ok : msc_sense::write_error;
}

void sim_msc_describe(std::string *out) {
    const usbd_msc_lun *lun = lun0();
    if (lun == nullptr) {
        return;
    }
    *out += std::string("lun 0 disk ") + lun->disk + " vendor " + lun->vendor + " product " + lun->product +
            " revision " + lun->revision + "\n";
}
