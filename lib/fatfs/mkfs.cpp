// lib/fatfs/mkfs.cpp: formatting: choosing the FAT type and cluster size for
// the volume's size, laying out reserved sectors, FATs, root directory and
// data area, and writing the boot sector, FSInfo, the empty FATs and root,
// and (when asked) a partition table.
// Invariants: the type follows from the cluster count the layout gives (FAT12
// up to 4,084 clusters, FAT16 up to 65,524, FAT32 from 65,525), so any FAT
// driver reads the volume as the type it was made; each FAT holds an entry
// for every cluster; nothing is written outside the target area (and sector
// 0 for a new partition table); the boot sector is written last.
#include "lib/fatfs/fat_internal.h"

namespace {

struct Plan {
    BYTE type;
    UINT csize, rsvd, nfats, nroot;
    DWORD fsize, nclst;
};

// Default cluster sizes by volume size in 512-byte units (the usual FAT
// formatting tables): a volume up to `max` gets clusters of `bytes`.
struct ClusterRow {
    uint64_t max;
    DWORD bytes;
};
constexpr ClusterRow FAT16_CLUSTERS[] = {
    {32680, 1024}, {262144, 2048}, {524288, 4096}, {1048576, 8192}, {2097152, 16384}, {4194304, 32768},
};
constexpr ClusterRow FAT32_CLUSTERS[] = {
    {532480, 512}, {16777216, 4096}, {33554432, 8192}, {67108864, 16384}, {0xFFFFFFFFFFull, 32768},
};
constexpr uint64_t SMALL_VOLUME = 8400; // below this (4.1 MiB) a volume is FAT12
constexpr uint64_t FAT32_MIN_VOLUME = 66600;
constexpr uint64_t FAT16_MAX_PREFERRED = 1048576; // past 512 MiB FAT32 is preferred when allowed

template <size_t N> DWORD table_cluster_bytes(const ClusterRow (&rows)[N], uint64_t vol512) {
    for (const ClusterRow &r : rows)
        if (vol512 <= r.max) return r.bytes;
    return 0;
}

// Sizes the FAT for `bits`-bit entries and the rest of the plan; false when
// the data area would be empty. Starts small and grows the FAT until it holds
// an entry for every cluster left beside it.
bool size_fat(Plan *p, UINT ss, LBA_t sz_vol, UINT bits) {
    const UINT rootsecs = p->nroot * DIR_ENTRY / ss;
    DWORD fsize = 1;
    for (UINT round = 0; round < 16; round++) {
        const uint64_t meta = p->rsvd + uint64_t(p->nfats) * fsize + rootsecs;
        if (meta >= sz_vol) return false;
        const uint64_t n = (sz_vol - meta) / p->csize;
        if (n == 0) return false;
        const uint64_t bytes = bits == 12 ? ((n + 2) * 3 + 1) / 2 : (n + 2) * (bits / 8);
        const DWORD need = DWORD((bytes + ss - 1) / ss);
        if (need <= fsize) {
            p->fsize = fsize;
            p->nclst = DWORD(n);
            return true;
        }
        fsize = need;
    }
    return false;
}

// Moves the data area to a multiple of the cluster size on the device by
// adding reserved sectors.
void align_data(Plan *p, UINT ss, LBA_t b_vol, LBA_t sz_vol) {
    const uint64_t meta = p->rsvd + uint64_t(p->nfats) * p->fsize + p->nroot * DIR_ENTRY / ss;
    const UINT pad = UINT((p->csize - (b_vol + meta) % p->csize) % p->csize);
    if (meta + pad >= sz_vol) return;
    p->rsvd += pad;
    p->nclst = DWORD((sz_vol - meta - pad) / p->csize);
}

bool plan_fat1x(Plan *p, UINT ss, LBA_t b_vol, LBA_t sz_vol, UINT au_secs) {
    const uint64_t vol512 = uint64_t(sz_vol) * (ss / 512);
    const bool small = vol512 < SMALL_VOLUME;
    p->rsvd = 1;
    p->nfats = 2;
    p->nroot = small ? 128 : 512;
    UINT first = au_secs, last = au_secs;
    if (!au_secs && small) { // the smallest cluster that FAT12 can count
        first = 1, last = 32768 / ss;
    } else if (!au_secs) {
        const DWORD bytes = table_cluster_bytes(FAT16_CLUSTERS, vol512);
        if (bytes == 0) return false;
        first = last = bytes / ss ? bytes / ss : 1;
    }
    for (UINT c = first; c && c <= last; c *= 2) {
        p->csize = c;
        if (!size_fat(p, ss, sz_vol, 12)) return false;
        if (p->nclst > MAX_FAT12 && !size_fat(p, ss, sz_vol, 16)) return false;
        if (!small && p->nclst > MAX_FAT12) align_data(p, ss, b_vol, sz_vol);
        if (p->nclst <= (small && !au_secs ? MAX_FAT12 : MAX_FAT16)) {
            p->type = p->nclst <= MAX_FAT12 ? FS_FAT12 : FS_FAT16;
            return true;
        }
    }
    return false;
}

bool plan_fat32(Plan *p, UINT ss, LBA_t b_vol, LBA_t sz_vol, UINT au_secs) {
    const uint64_t vol512 = uint64_t(sz_vol) * (ss / 512);
    if (!au_secs && vol512 <= FAT32_MIN_VOLUME) return false;
    const DWORD bytes = au_secs ? au_secs * ss : table_cluster_bytes(FAT32_CLUSTERS, vol512);
    p->csize = bytes / ss ? bytes / ss : 1;
    p->rsvd = 32;
    p->nfats = 2;
    p->nroot = 0;
    if (!size_fat(p, ss, sz_vol, 32)) return false;
    align_data(p, ss, b_vol, sz_vol);
    p->type = FS_FAT32;
    return p->nclst > MAX_FAT16 && p->nclst <= MAX_FAT32;
}

FRESULT choose_plan(Plan *p, BYTE opt, UINT ss, LBA_t b_vol, LBA_t sz_vol, UINT au_secs) {
    const bool fat = opt & FM_FAT, fat32 = opt & FM_FAT32;
    const bool prefer32 = fat32 && (!fat || uint64_t(sz_vol) * (ss / 512) > FAT16_MAX_PREFERRED);
    if (fat && !prefer32 && plan_fat1x(p, ss, b_vol, sz_vol, au_secs)) return FR_OK;
    if (fat32 && plan_fat32(p, ss, b_vol, sz_vol, au_secs)) return FR_OK;
    if (fat && prefer32 && plan_fat1x(p, ss, b_vol, sz_vol, au_secs)) return FR_OK;
    return FR_MKFS_ABORTED;
}

// Writes `n` zero sectors from `sect`, as many per call as the buffer holds.
FRESULT zero_sectors(FATFS *fs, BYTE *buf, UINT bufsecs, LBA_t sect, DWORD n) {
    memset(buf, 0, size_t(bufsecs) * fs->ssize);
    while (n) {
        const UINT k = n < bufsecs ? n : bufsecs;
        const FRESULT res = fat_disk_write(fs, buf, sect, k);
        if (res != FR_OK) return res;
        sect += k, n -= k;
    }
    return FR_OK;
}

void build_boot_sector(BYTE *b, UINT ss, const Plan &p, LBA_t b_vol, LBA_t sz_vol) {
    const bool fat32 = p.type == FS_FAT32;
    memset(b, 0, ss);
    b[0] = 0xEB, b[1] = fat32 ? 0x58 : 0x3C, b[2] = 0x90; // jump over the parameters
    memcpy(b + 3, "TAVELO  ", 8);
    st16(b + BPB_BYTS_PER_SEC, WORD(ss));
    b[BPB_SEC_PER_CLUS] = BYTE(p.csize);
    st16(b + BPB_RSVD_SEC_CNT, WORD(p.rsvd));
    b[BPB_NUM_FATS] = BYTE(p.nfats);
    st16(b + BPB_ROOT_ENT_CNT, WORD(p.nroot));
    if (sz_vol < 0x10000 && !fat32) st16(b + BPB_TOT_SEC16, WORD(sz_vol));
    else st32(b + BPB_TOT_SEC32, sz_vol);
    b[BPB_MEDIA] = 0xF8;
    st16(b + BPB_SEC_PER_TRK, 63);
    st16(b + BPB_NUM_HEADS, 255);
    st32(b + BPB_HIDD_SEC, b_vol);
    const DWORD volid = make_volid();
    if (fat32) {
        st32(b + BPB_FAT_SZ32, p.fsize);
        st32(b + BPB_ROOT_CLUS, 2);
        st16(b + BPB_FS_INFO, 1);
        st16(b + BPB_BK_BOOT_SEC, 6);
        b[BS_DRV_NUM32] = 0x80;
        b[BS_BOOT_SIG32] = BS_EXT_BOOT_SIG;
        st32(b + BS_VOL_ID32, volid);
        memcpy(b + BS_VOL_LAB32, "NO NAME    ", 11);
        memcpy(b + BS_FIL_SYS_TYPE32, "FAT32   ", 8);
    } else {
        st16(b + BPB_FAT_SZ16, WORD(p.fsize));
        b[BS_DRV_NUM16] = 0x80;
        b[BS_BOOT_SIG16] = BS_EXT_BOOT_SIG;
        st32(b + BS_VOL_ID16, volid);
        memcpy(b + BS_VOL_LAB16, "NO NAME    ", 11);
        memcpy(b + BS_FIL_SYS_TYPE16, p.type == FS_FAT12 ? "FAT12   " : "FAT16   ", 8);
    }
    BYTE *code = b + (fat32 ? BS_CODE32 : BS_CODE16);
    code[0] = 0xF4, code[1] = 0xEB, code[2] = 0xFD; // not bootable: halt
    st16(b + BS_SIGNATURE, 0xAA55);
}

void put_chs(BYTE *out, LBA_t lba) {
    const DWORD spc = 255 * 63;
    if (lba >= 1024 * spc) {
        out[0] = 0xFE, out[1] = 0xFF, out[2] = 0xFF;
        return;
    }
    const DWORD c = lba / spc, h = lba % spc / 63, s = lba % 63 + 1;
    out[0] = BYTE(h), out[1] = BYTE(s | ((c >> 2) & 0xC0)), out[2] = BYTE(c);
}

void build_mbr(BYTE *b, UINT ss, const Plan &p, LBA_t b_vol, LBA_t sz_vol) {
    memset(b, 0, ss);
    BYTE *e = b + MBR_TABLE;
    e[PTE_STATUS] = 0x00;
    put_chs(e + PTE_CHS_START, b_vol);
    e[PTE_TYPE] = p.type == FS_FAT12 ? 0x01 : p.type == FS_FAT16 ? (sz_vol < 0x10000 ? 0x04 : 0x06) : 0x0C;
    put_chs(e + PTE_CHS_END, b_vol + sz_vol - 1);
    st32(e + PTE_LBA, b_vol);
    st32(e + PTE_SECTORS, sz_vol);
    st16(b + BS_SIGNATURE, 0xAA55);
}

FRESULT write_volume(FATFS *fs, const Plan &p, LBA_t b_vol, LBA_t sz_vol, BYTE *buf, UINT bufsecs) {
    const UINT ss = fs->ssize;
    const bool fat32 = p.type == FS_FAT32;
    const LBA_t fatbase = b_vol + p.rsvd;
    const LBA_t database = fatbase + p.nfats * p.fsize + p.nroot * DIR_ENTRY / ss;
    FRESULT res = zero_sectors(fs, buf, bufsecs, b_vol, database - b_vol);
    if (res == FR_OK && fat32) res = zero_sectors(fs, buf, bufsecs, database, p.csize); // the root cluster
    for (UINT i = 0; i < p.nfats && res == FR_OK; i++) { // entries 0 and 1 (and the FAT32 root's end mark)
        memset(buf, 0, ss);
        if (p.type == FS_FAT12) st32(buf, 0x00FFFFF8);
        else if (p.type == FS_FAT16) st32(buf, 0xFFFFFFF8);
        else st32(buf, 0x0FFFFFF8), st32(buf + 4, 0x0FFFFFFF), st32(buf + 8, 0x0FFFFFFF);
        res = fat_disk_write(fs, buf, fatbase + i * p.fsize, 1);
    }
    if (res == FR_OK && fat32) {
        memset(buf, 0, ss);
        st32(buf + FSI_LEAD_SIG, FSI_LEAD);
        st32(buf + FSI_STRUC_SIG, FSI_STRUC);
        st32(buf + FSI_FREE_COUNT, p.nclst - 1);
        st32(buf + FSI_NXT_FREE, 2);
        st32(buf + FSI_TRAIL_SIG, FSI_TRAIL);
        res = fat_disk_write(fs, buf, b_vol + 1, 1);
        if (res == FR_OK) res = fat_disk_write(fs, buf, b_vol + 7, 1);
    }
    if (res != FR_OK) return res;
    build_boot_sector(buf, ss, p, b_vol, sz_vol);
    if (fat32 && (res = fat_disk_write(fs, buf, b_vol + 6, 1)) != FR_OK) return res;
    return fat_disk_write(fs, buf, b_vol, 1);
}

} // namespace

FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len) {
    if (!fs) return FR_INVALID_DRIVE;
    if (fs->part > 4) return FR_INVALID_DRIVE;
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    const DSTATUS st = disk_initialize(fs->drv);
    if (st & STA_NOINIT) return FR_NOT_READY;
    if (st & STA_PROTECT) return FR_WRITE_PROTECTED;
    WORD ss = 0;
    LBA_t disk = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_SIZE, &ss) != RES_OK || ss < FF_MIN_SS || ss > FF_MAX_SS || (ss & (ss - 1)))
        return FR_DISK_ERR;
    if (disk_ioctl(fs->drv, GET_SECTOR_COUNT, &disk) != RES_OK) return FR_DISK_ERR;
    if (!(opt & (FM_FAT | FM_FAT32))) return FR_INVALID_PARAMETER;
    if (au && (au % ss || (au & (au - 1)) || au / ss > 128)) return FR_INVALID_PARAMETER;
    fs->ssize = ss;
    fs->volbase = 0; // transfers may reach the whole device while it is being formatted
    fs->volsize = disk;
    BYTE *buf = static_cast<BYTE *>(work);
    UINT bufsecs = len / ss;
    if (!buf || bufsecs == 0) buf = fs->win, bufsecs = 1;

    LBA_t b_vol, sz_vol;
    bool new_table = false;
    if (fs->part) { // inside an existing partition; its table stays as it is
        FRESULT res = fat_disk_read(fs, buf, 0, 1);
        if (res != FR_OK) return res;
        const BYTE *e = buf + MBR_TABLE + (fs->part - 1) * PTE_SIZE;
        b_vol = ld32(e + PTE_LBA);
        sz_vol = ld32(e + PTE_SECTORS);
        if (ld16(buf + BS_SIGNATURE) != 0xAA55 || e[PTE_TYPE] == 0 || b_vol == 0 || b_vol >= disk ||
            sz_vol > disk - b_vol)
            return FR_MKFS_ABORTED;
    } else if (opt & FM_SFD) {
        b_vol = 0, sz_vol = disk;
    } else { // one partition over the device, aligned on 1 MiB when that costs little
        b_vol = disk >= 131072 ? 2048 : 63;
        if (disk <= b_vol) return FR_MKFS_ABORTED;
        sz_vol = disk - b_vol;
        new_table = true;
    }
    Plan p;
    FRESULT res = choose_plan(&p, opt, ss, b_vol, sz_vol, au / ss);
    if (res == FR_OK) res = write_volume(fs, p, b_vol, sz_vol, buf, bufsecs);
    if (res == FR_OK && new_table) {
        build_mbr(buf, ss, p, b_vol, sz_vol);
        res = fat_disk_write(fs, buf, 0, 1);
    }
    if (res == FR_OK && disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) res = FR_DISK_ERR;
    fs->winsect = NO_SECTOR;
    return res;
}
