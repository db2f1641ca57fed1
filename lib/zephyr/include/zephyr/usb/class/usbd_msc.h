// zephyr/usb/class/usbd_msc.h: the logical units of the mass-storage class
// instance "msc_0": each is a disk of the disk-access layer, by name, with
// the texts of its SCSI inquiry answer. A LUN is defined once, at file
// scope; the class finds every definition (they are gathered in one section,
// so defining one runs no code).
#pragma once

struct usbd_msc_lun {
    const char *disk;
    const char *vendor;    // at most 8 characters
    const char *product;   // at most 16
    const char *revision;  // at most 4
};

#define USBD_DEFINE_MSC_LUN(id, disk_name, t_vendor, t_product, t_revision)                             \
    __attribute__((section("usbd_msc_lun_area"), used)) constinit const usbd_msc_lun usbd_msc_lun_##id = { \
        disk_name, t_vendor, t_product, t_revision}
