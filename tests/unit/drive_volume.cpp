// tests/unit/drive_volume.cpp: the internal drive and other FAT volumes with
// an interpreter running: the starter files of a new drive, when a drive is
// made or kept, that an unchanged boot writes nothing, failures that Python
// must see (a write-back failing under close(), a directory read error), files
// closed by the collector, paths that must reach a mounted card however they
// are spelled, and block devices written in Python (the readblocks result
// rules, the ioctl and the older count/sync protocol, a device without
// writeblocks). A card is a RAM disk behind the native block-device protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zephyr/sim/flash_sim.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "interp_fixture.h"
#include "py/errno.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "supervisor/filesystem.h"

// A stand-in for the array types' view constructor while they are not in
// the build (a weak definition: the real one replaces it).
namespace {
// A bytes-like view that borrows its storage: it holds a pointer and a length and copies nothing,
// so the array behind it must stay alive for as long as Python code can use the object.
struct test_view_t {
    om_obj_base_t base;
    size_t len;
    void *items;
};
// Hands out the borrowed pointer itself, so whatever readinto stores lands straight in the C++
// array the test looks at. The requested access is ignored, and 0 reports success.
int test_view_buffer(om_obj_t o, om_buffer_info_t *info, unsigned) {
    auto *v = om_obj_to_ptr<test_view_t>(o);
    info->buf = v->items;
    info->len = v->len;
    info->typecode = 'B';
    return 0;
}
}  // namespace
// The declaration comes first to give the type external linkage, which a const object at namespace
// scope does not have by default in C++.
extern const om_obj_type_t drive_test_view_type;
OM_DEFINE_TYPE(drive_test_view_type, OM_QSTRnull, 0, om_slot_buffer(test_view_buffer));
__attribute__((weak)) om_obj_t om_obj_new_bytearray_by_ref(size_t n, void *items) {
    auto *v = om_obj_malloc<test_view_t>(&drive_test_view_type);
    v->len = n;
    v->items = items;
    return v;
}

namespace {

const device *ospi() { return DEVICE_DT_GET(DT_NODELABEL(s28hl512t)); }

// ---- A RAM disk behind the native protocol ----------------------------------------

constexpr uint32_t CARD_BLOCKS = 512;
// 512 blocks of 512 bytes, 256 KiB in all. The vector outlives a single test, so
// MountedCard::SetUp clears it before formatting.
std::vector<uint8_t> card(CARD_BLOCKS * 512);

int card_read(om_obj_t, uint8_t *dest, uint32_t block, uint32_t n) {
    // A range may end exactly at the last block: block 511 with n = 1 gives 512 and passes, block
    // 511 with n = 2 gives 513 and is refused with a negative errno before any byte is copied.
    if (block + n > CARD_BLOCKS) {
        return -OM_EIO;
    }
    memcpy(dest, card.data() + block * 512, n * 512);
    return 0;
}
int card_write(om_obj_t, const uint8_t *src, uint32_t block, uint32_t n) {
    if (block + n > CARD_BLOCKS) {
        return -OM_EIO;
    }
    memcpy(card.data() + block * 512, src, n * 512);
    return 0;
}
// The return value says whether the operation is known, the answer itself goes to `*out`. An
// unknown operation leaves `*out` untouched. Init and sync have nothing to do, since card_write
// has already changed the memory when it returns.
bool card_ioctl(om_obj_t, uint32_t op, uint32_t, int32_t *out) {
    switch (op) {
        case OM_BLOCKDEV_IOCTL_BLOCK_COUNT: *out = CARD_BLOCKS; return true;
        case OM_BLOCKDEV_IOCTL_BLOCK_SIZE: *out = 512; return true;
        case OM_BLOCKDEV_IOCTL_INIT:
        case OM_BLOCKDEV_IOCTL_SYNC: *out = 0; return true;
        default: return false;
    }
}
constinit const om_vfs_blockdev_native_t card_protocol = {OM_QSTR_blockdev, card_read, card_write, card_ioctl};

}  // namespace
extern const om_obj_type_t drive_test_card_type;
// Instances carry no state of their own: every object of this type reads and writes the same
// `card` vector, so two VfsFat objects over one device see the same bytes.
OM_DEFINE_TYPE(drive_test_card_type, OM_QSTRnull, 0, om_slot_protocol(&card_protocol));

namespace {

// ---- A RAM disk written in Python terms: a module with the methods ----------------

std::vector<uint8_t> py_disk(CARD_BLOCKS * 512);
// Shared by all devices built on py_readblocks. A test that changes it has to put None back,
// because a volume can be read only while the answer counts as success.
om_obj_t read_result = OM_NONE;  // what readblocks answers

void buffer_of(om_obj_t buf, om_buffer_info_t *info) { om_get_buffer_raise(buf, info, OM_BUFFER_RW); }

// There is no block count argument: the buffer's length decides, so 1024 bytes at block 3 copy
// blocks 3 and 4. The data is copied before the answer is given, even when that answer stands for
// an error.
om_obj_t py_readblocks(om_obj_t block, om_obj_t buf) {
    om_buffer_info_t info;
    buffer_of(buf, &info);
    memcpy(info.buf, py_disk.data() + om_obj_get_int(block) * 512, info.len);
    return read_result;
}
om_obj_t py_writeblocks(om_obj_t block, om_obj_t buf) {
    om_buffer_info_t info;
    buffer_of(buf, &info);
    memcpy(py_disk.data() + om_obj_get_int(block) * 512, info.buf, info.len);
    return OM_NONE;
}
// Only the two geometry questions get a number. Anything else, init and sync included, is answered
// with None, and the second argument is ignored.
om_obj_t py_ioctl(om_obj_t op, om_obj_t) {
    switch (om_obj_get_int(op)) {
        case OM_BLOCKDEV_IOCTL_BLOCK_COUNT: return om_obj_new_small_int(CARD_BLOCKS);
        case OM_BLOCKDEV_IOCTL_BLOCK_SIZE: return om_obj_new_small_int(512);
        default: return OM_NONE;
    }
}
// Tells which protocol the volume code used: it stays 0 as long as a device is asked through
// ioctl.
int count_calls = 0;
om_obj_t py_count() {
    count_calls++;
    return om_obj_new_small_int(CARD_BLOCKS);
}
constinit const om_obj_fun_builtin_fixed_t py_readblocks_obj = om_fun_2(py_readblocks);
constinit const om_obj_fun_builtin_fixed_t py_writeblocks_obj = om_fun_2(py_writeblocks);
constinit const om_obj_fun_builtin_fixed_t py_ioctl_obj = om_fun_2(py_ioctl);
constinit const om_obj_fun_builtin_fixed_t py_count_obj = om_fun_0(py_count);

struct method_t {
    const char *name;
    const void *fun;
};

// A module object holding the given functions: as a device it has exactly these methods.
om_obj_t python_device(const char *name, const std::vector<method_t> &methods) {
    // Functions kept in a module's globals are called without a self argument, which is why
    // py_readblocks and its companions take just the protocol's own arguments. A name left out of
    // `methods` is simply absent from the device.
    om_obj_t module = om_obj_new_module(qstr_from_str(name));
    for (const method_t &m : methods) {
        om_obj_dict_store(om_obj_to_ptr<om_obj_module_t>(module)->globals, om_obj_new_qstr(qstr_from_str(m.name)),
                          om_obj_from_ptr(m.fun));
    }
    return module;
}

// Every test starts on blank simulated flash with a freshly made drive and an interpreter. Scripts
// go in through run(), values travel through the main module's globals, and the C++ side checks
// either those or the flash below.
class DriveVolume : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        std::string error;
        // Must come before filesystem_init: the attached memory is blank, so with creation allowed
        // a new drive with its starter files is made.
        ASSERT_TRUE(sim_flash_attach_memory(ospi(), &error)) << error;
        ASSERT_TRUE(filesystem_init(true, false));
        // These two settings leave the drive writable for Python; the scripts below open files on
        // it with 'w'.
        filesystem_set_internal_concurrent_write_protection(true);
        filesystem_set_internal_writable_by_usb(false);
        // Last, so that the programs and erases of making the drive do not show up in a test's
        // counts.
        sim_flash_reset_counters(ospi());
    }
    void TearDown() override {
        // First, because a fault still armed by the test would otherwise hit the closing and
        // flushing below.
        sim_flash_clear_faults(ospi());
        // Goes through raised_by so that a Python exception ends here and the remaining steps
        // still run.
        raised_by([] { om_vfs_unmount_heap_mounts(); });
        gc_sweep_all();  // closes what the test left open while the drive is still there
        // After the sweep, since closing a forgotten file can itself write data that has to reach
        // flash.
        filesystem_flush();
        InterpTest::TearDown();
    }

    // Runs `src` as the main module; "" or the text of what it raised.
    std::string run(const std::string &src) {
        const std::string *text = &src;
        om_obj_t exc = raised_by([text] {
            om_lexer_t *lex = om_lexer_new_from_str_len(qstr_from_str("test.py"), text->data(), text->size(), 0);
            // The same dictionary serves as globals and locals, so names assigned in one run are
            // still there in the next, and global() can pick them up.
            om_parse_compile_execute(lex, OM_PARSE_FILE_INPUT, &OM_STATE_VM(dict_main), &OM_STATE_VM(dict_main));
        });
        return exc == OM_NO_OBJ ? "" : exception_text(exc);
    }
    static om_obj_t global(const char *name) {
        // A plain lookup does not add the name; a variable the script never assigned comes back as
        // OM_NO_OBJ, which text() prints as "<unset>".
        om_map_elem_t *e = om_map_lookup(&OM_STATE_VM(dict_main).map, om_obj_new_qstr(qstr_from_str(name)),
                                         OM_MAP_LOOKUP);
        return e != nullptr ? e->value : OM_NO_OBJ;
    }
    static void set_global(const char *name, om_obj_t value) {
        om_obj_dict_store(&OM_STATE_VM(dict_main), om_obj_new_qstr(qstr_from_str(name)), value);
    }
    // Uses the repr form, so expected strings carry Python's quotes and escapes: the text hello
    // compares as "'hello'".
    static std::string text(om_obj_t o) { return o == OM_NO_OBJ ? "<unset>" : printed(o, PRINT_REPR); }
    // Gives FatFs calls the drive's own volume, past the mount table and the Python layer.
    static FATFS *drive() { return &filesystem_quello()->fatfs; }
};

// ---- The drive ---------------------------------------------------------------------------

TEST_F(DriveVolume, NewDriveHasTheStarterFilesWithTheirBytesAndDates) {
    // A null `contents` marks a directory and skips the read; an empty string is a file that must
    // exist and hold no bytes.
    struct entry_t {
        const char *path;
        bool is_dir;
        const char *contents;
    };
    const entry_t entries[] = {
        {"/.fseventsd", true, nullptr},
        {"/.fseventsd/no_log", false, ""},
        {"/.metadata_never_index", false, ""},
        {"/.Trashes", false, ""},
        {"/.Trash-1000", false, ""},
        {"/sd", true, nullptr},
        {"/sd/placeholder.txt", false, "SD cards mounted at /sd will hide this file from Python.\n"},
        {"/settings.toml", false, ""},
        {"/code.py", false, "print(\"Hello World!\")\n"},
        {"/lib", true, nullptr},
    };
    for (const entry_t &e : entries) {
        FILINFO fno;
        ASSERT_EQ(f_stat(drive(), e.path, &fno), FR_OK) << e.path;
        EXPECT_EQ((fno.fattrib & AM_DIR) != 0, e.is_dir) << e.path;
        // FAT packs a date as year since 1980, month and day in 7, 4 and 5 bits: 0x4921 gives 36,
        // 9 and 1.
        EXPECT_EQ(fno.fdate, 0x4921) << e.path;  // 2016-09-01
        // Hours, minutes and two-second units in 5, 6 and 5 bits: 0x8571 gives 16, 43 and 17, and
        // 17 units are 34 seconds.
        EXPECT_EQ(fno.ftime, 0x8571) << e.path;  // 16:43:34
        if (e.contents != nullptr) {
            char buf[128];
            size_t n = 0;
            ASSERT_TRUE(filesystem_read_internal_file(e.path, buf, sizeof(buf), &n));
            EXPECT_EQ(std::string(buf, n), e.contents) << e.path;
        }
    }
    char label[34];
    ASSERT_EQ(f_getlabel(drive(), label, nullptr), FR_OK);
    EXPECT_STREQ(label, "QUELLO");
    // The root lists them in the order they were made, and nothing else.
    FF_DIR dir;
    FILINFO fno;
    std::string names;
    ASSERT_EQ(f_opendir(drive(), &dir, "/"), FR_OK);
    // f_readdir reports the end of the directory as FR_OK with an empty name, so the result code
    // alone would not stop the loop.
    while (f_readdir(&dir, &fno) == FR_OK && fno.fname[0] != '\0') {
        names += std::string(fno.fname) + " ";
    }
    f_closedir(&dir);
    EXPECT_EQ(names, ".fseventsd .metadata_never_index .Trashes .Trash-1000 sd settings.toml code.py lib ");
}

TEST_F(DriveVolume, DriveIsMadeOnlyWhenMissingOrForced) {
    // The first three cases differ only in the flags passed to filesystem_init. Forcing is enough
    // by itself: the third case forbids creation, yet a new drive appears and /mine.txt is gone.
    struct case_t {
        const char *what;
        bool existing;  // a drive holding /mine.txt, else blank flash
        bool create_allowed, force_create;
        bool present, mine_kept;
    };
    const case_t cases[] = {
        {"existing drive, creation allowed", true, true, false, true, true},
        {"existing drive, creation not allowed", true, false, false, true, true},
        {"existing drive, forced", true, false, true, true, false},
        {"blank flash, creation not allowed", false, false, false, false, false},
        {"blank flash, creation allowed", false, true, false, true, false},
    };
    for (const case_t &c : cases) {
        std::string error;
        // Blank flash again for each case, so that no drive from the case before is found.
        ASSERT_TRUE(sim_flash_attach_memory(ospi(), &error));
        if (c.existing) {
            ASSERT_TRUE(filesystem_init(true, false));
            ASSERT_TRUE(filesystem_write_internal_file("/mine.txt", "kept", 4));
            // Brings /mine.txt to flash before the drive is initialized a second time, as a
            // restart would find it.
            filesystem_flush();
        }
        EXPECT_EQ(filesystem_init(c.create_allowed, c.force_create), c.present) << c.what;
        EXPECT_EQ(filesystem_present(), c.present) << c.what;
        char buf[32];
        size_t n = 0;
        // /mine.txt tells a kept drive from a remade one. /code.py is on both, so it tells whether
        // there is a drive at all; without one, both reads must report failure.
        EXPECT_EQ(filesystem_read_internal_file("/mine.txt", buf, sizeof(buf), &n), c.mine_kept) << c.what;
        EXPECT_EQ(filesystem_read_internal_file("/code.py", buf, sizeof(buf), &n), c.present) << c.what;
        filesystem_flush();
    }
}

// The storage calls of a boot whose boot.py printed what boot_out.txt holds:
// mount, the settings lookups of each interpreter start, the comparison with
// boot_out.txt and the flushes around each run.
TEST_F(DriveVolume, UnchangedBootWritesNothing) {
    const char boot_out[] = "Lumarc Tavelo test\nBoard ID:test\n";
    ASSERT_TRUE(filesystem_write_internal_file("/boot_out.txt", boot_out, strlen(boot_out)));
    filesystem_flush();
    // The file written above is part of the setup; counting starts after it has been flushed.
    sim_flash_reset_counters(ospi());

    ASSERT_TRUE(filesystem_init(true, false));
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    filesystem_flush();
    char settings[64];
    size_t n = 0;
    filesystem_read_internal_file("/settings.toml", settings, sizeof(settings), &n);
    filesystem_set_ignore_write_protection_internal(true);
    // One byte more than the literal with its terminator: the file has 33 bytes and the buffer 35,
    // so a longer file would read back longer and fail the comparison instead of being cut to fit.
    char old[sizeof(boot_out) + 1];
    ASSERT_TRUE(filesystem_read_internal_file("/boot_out.txt", old, sizeof(old), &n));
    EXPECT_EQ(std::string(old, n), boot_out);
    // The exemption spans just the comparison with boot_out.txt; the script below runs with write
    // protection in force again.
    filesystem_set_ignore_write_protection_internal(false);
    filesystem_flush();
    EXPECT_EQ(run("import os\nnames = os.listdir('/')\ndata = open('/code.py').read()"), "");
    filesystem_flush();

    // Runs well past the drive's own pages, so a write to the scratch page would be noticed too.
    for (uint32_t p = 0; p < 64; p++) {
        sim_flash_counters c = sim_flash_page_counters(ospi(), p);
        EXPECT_EQ(c.programs, 0u) << "page " << p;
        EXPECT_EQ(c.erases, 0u) << "page " << p;
    }
}

TEST_F(DriveVolume, CloseReportsAFailedWriteBack) {
    ASSERT_EQ(run("f = open('/a.txt', 'w')\nf.write('hello')"), "");
    // Armed after f.write and before close, so the erase that fails belongs to the write-back
    // close() sets off. Without a write-back inside close(), err would stay 0.
    sim_flash_fail_nth(ospi(), sim_flash_op::erase, 1, -5);
    ASSERT_EQ(run("try:\n    f.close()\n    err = 0\nexcept OSError as e:\n    err = e.errno"), "");
    EXPECT_EQ(global("err"), om_obj_new_small_int(OM_EIO));
    // Nothing was lost: the next flush writes it.
    filesystem_flush();
    ASSERT_EQ(run("data = open('/a.txt').read()"), "");
    EXPECT_EQ(text(global("data")), "'hello'");
}

TEST_F(DriveVolume, ReadErrorInAListingIsRaised) {
    // Names of 29 or 30 characters need three long-name entries plus the short one. Thirty files
    // and the two dot entries make 122 entries of 32 bytes, 3904 bytes, so the directory spans
    // eight sectors and a listing needs several reads.
    ASSERT_EQ(run("import os\n"
                  "os.mkdir('/many')\n"
                  "i = 0\n"
                  "while i < 30:\n"
                  "    open('/many/a_rather_long_file_name_' + str(i) + '.txt', 'w').close()\n"
                  "    i += 1\n"),
              "");
    // Pending writes go out first, so that the reads counted below are those of the listing.
    filesystem_flush();
    ASSERT_EQ(run("d = os.listdir('/')"), "");  // the window now holds the root's sector
    // The third read falls in the middle of the listing, after some names have been returned. A
    // listing that merely stopped there would look like a shorter directory, with err left at 0.
    sim_flash_fail_nth(ospi(), sim_flash_op::read, 3, -5);
    ASSERT_EQ(run("try:\n    names = os.listdir('/many')\n    err = 0\nexcept OSError as e:\n    err = e.errno"),
              "");
    EXPECT_EQ(global("err"), om_obj_new_small_int(OM_EIO));
}

TEST_F(DriveVolume, FilesLeftOpenAreClosedWhenCollected) {
    // Dropping the last reference without close() leaves the file to the collector.
    ASSERT_EQ(run("f = open('/left.txt', 'w')\nf.write('abc')\nf = None"), "");
    // Leftover copies of the file's pointer in old stack frames could make the collector take the
    // object for live, and the file would stay open.
    clear_stack_below();
    gc_collect();
    // Closed: its data is there and it may be opened for writing again.
    ASSERT_EQ(run("first = open('/left.txt').read()\n"
                  "g = open('/left.txt', 'w')\ng.write('x')\ng.close()\n"
                  "second = open('/left.txt').read()"),
              "");
    EXPECT_EQ(text(global("first")), "'abc'");
    EXPECT_EQ(text(global("second")), "'x'");
}

// readinto fills a writable buffer: whole, at most n bytes, or from an
// offset; offset and count are unsigned, so a negative offset moves nothing
// and a negative count means the rest of the buffer.
TEST_F(DriveVolume, ReadintoFillsTheBufferWindowItIsGiven) {
    // `args` is pasted in right after `buf`, hence the leading commas. `count` is what readinto
    // returns, and the dots in `buffer` are bytes it must not touch.
    struct case_t {
        const char *args;
        long count;
        const char *buffer;
    };
    const case_t cases[] = {
        {"", 8, "abcdefgh"},        {", 3", 3, "abc....."},  {", 2, 3", 3, "..abc..."},
        {", -1, 3", 0, "........"}, {", 5, -1", 3, ".....abc"}, {", 6, 100", 2, "......ab"},
    };
    // Ten bytes, more than the buffer's eight, so the buffer and the arguments set the limit, not
    // the file. With offset 6 and count 100 there are 8 - 6 = 2 places left, giving "......ab".
    ASSERT_EQ(run("with open('/r.bin', 'wb') as f:\n    f.write(b'abcdefghij')\n"), "");
    for (const case_t &c : cases) {
        char storage[8];
        memset(storage, '.', sizeof(storage));
        // The view points into this iteration's array; the global is replaced in each round before
        // a script uses it again.
        set_global("buf", om_obj_new_bytearray_by_ref(sizeof(storage), storage));
        ASSERT_EQ(run(std::string("with open('/r.bin', 'rb') as f:\n    n = f.readinto(buf") + c.args + ")\n"), "")
            << c.args;
        EXPECT_EQ(global("n"), om_obj_new_small_int(c.count)) << c.args;
        // The length is given because the array has no terminating zero.
        EXPECT_EQ(std::string(storage, sizeof(storage)), c.buffer) << c.args;
    }
}

TEST_F(DriveVolume, VolumeForAPathIsTheDriveAtTheRoot) {
    const char *root_rest = nullptr;
    const char *lib_rest = nullptr;
    fs_user_mount_t *root = nullptr;
    fs_user_mount_t *lib = nullptr;
    ASSERT_EQ(raised_by([&] {
                  root = filesystem_for_path("/", &root_rest);
                  // A relative path is resolved against the current directory, the root here, so
                  // the rest comes back absolute. The file need not exist: /lib/x.py is not among
                  // the starter files.
                  lib = filesystem_for_path("lib/x.py", &lib_rest);
              }),
              OM_NO_OBJ);
    EXPECT_EQ(root, filesystem_quello());
    EXPECT_STREQ(root_rest, "/");
    EXPECT_EQ(lib, filesystem_quello());
    EXPECT_STREQ(lib_rest, "/lib/x.py");
}

// ---- A mounted card ----------------------------------------------------------------------

class MountedCard : public DriveVolume {
protected:
    // Puts a formatted card at /sd, a directory the new drive already has. `os`, `storage`, `card`
    // and `dev` remain in the main module, so the tests' scripts use them without importing
    // anything.
    void SetUp() override {
        DriveVolume::SetUp();
        // The vector still holds the previous test's volume; zeros make mkfs start from an empty
        // disk.
        std::fill(card.begin(), card.end(), 0);
        set_global("dev", om_obj_malloc<om_obj_base_t>(&drive_test_card_type));
        ASSERT_EQ(run("import os, storage\n"
                      "storage.VfsFat.mkfs(dev)\n"
                      "card = storage.VfsFat(dev)\n"
                      "storage.mount(card, '/sd')\n"),
                  "");
    }
};

TEST_F(MountedCard, EverySpellingOfAPathOnTheCardReachesTheCard) {
    // Three views are compared: the card's own listing, the drive's own /sd seen past the mount,
    // and os.listdir through the mount. A spelling that slipped by the mount would leave its file
    // next to placeholder.txt on the drive.
    ASSERT_EQ(run("for p in ('//sd/a.txt', '/./sd/b.txt', '/sd/../sd/c.txt', '/sd//d.txt', '/lib/../sd/e.txt'):\n"
                  "    with open(p, 'w') as f:\n"
                  "        f.write(p)\n"
                  "on_card = [e[0] for e in card.ilistdir('/')]\n"
                  "on_drive = [e[0] for e in storage.getmount('/').ilistdir('/sd')]\n"
                  "through_os = os.listdir('//sd')\n"
                  "st = os.stat('/./sd/a.txt')[6]\n"),
              "");
    EXPECT_EQ(text(global("on_card")), "['a.txt', 'b.txt', 'c.txt', 'd.txt', 'e.txt']");
    EXPECT_EQ(text(global("on_drive")), "['placeholder.txt']");
    EXPECT_EQ(text(global("through_os")), text(global("on_card")));
    // Each file holds the path it was opened with, and '//sd/a.txt' has 10 characters.
    EXPECT_EQ(global("st"), om_obj_new_small_int(10));
    EXPECT_EQ(om_vfs_import_stat("//sd/a.txt"), OM_IMPORT_STAT_FILE);
    // The file exists on the drive, but the card mounted over /sd hides it.
    EXPECT_EQ(om_vfs_import_stat("/sd/placeholder.txt"), OM_IMPORT_STAT_NO_EXIST);
}

TEST_F(MountedCard, RelativePathsResolveAlikeInOpenAndStat) {
    // '../code.py' leaves the card and must find the drive's file in both open and stat, while
    // 'here.txt' must land on the card; it is read back by its absolute path after leaving /sd.
    ASSERT_EQ(run("os.chdir('/sd')\n"
                  "cwd = os.getcwd()\n"
                  "code = open('../code.py').read()\n"
                  "size = os.stat('../code.py')[6]\n"
                  "with open('here.txt', 'w') as f:\n"
                  "    f.write('on the card')\n"
                  "os.chdir('/')\n"
                  "back = open('/sd/here.txt').read()\n"),
              "");
    EXPECT_EQ(text(global("cwd")), "'/sd'");
    EXPECT_EQ(text(global("code")), "'print(\"Hello World!\")\\n'");
    // The length of the starter code.py, its newline included.
    EXPECT_EQ(global("size"), om_obj_new_small_int(22));
    EXPECT_EQ(text(global("back")), "'on the card'");
}

// Each line of `code` indented one level.
std::string indented(const std::string &code) {
    // Every line comes out ending in a newline, also when the last one had none: "a\nb" becomes "
    // a\n    b\n". That lets the caller append further lines of the try block directly.
    std::string out;
    size_t start = 0;
    while (start < code.size()) {
        size_t end = code.find('\n', start);
        end = end == std::string::npos ? code.size() : end;
        out += "    " + code.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

TEST_F(MountedCard, MountRulesAndRenamesStayInsideAMount) {
    struct case_t {
        const char *code;
        const char *expect;  // the errno, or the type of another exception
    };
    // The cases run in order on the same volumes: /sd/sub in the remount case is the directory an
    // earlier case made, and it is refused because nothing is mounted there. 1, 17 and 22 are
    // EPERM, EEXIST and EINVAL.
    const case_t cases[] = {
        {"open('/sd/x', 'w').close()\nos.rename('/sd/x', '/x')", "1"},  // across mounts
        {"storage.mount(card, '/lib')", "1"},                          // mounted already
        {"storage.mount(storage.VfsFat(dev), '/')", "1"},              // a second root
        {"os.mkdir('/sd/sub')\nstorage.mount(storage.VfsFat(dev), '/sd/sub')", "1"},  // inside a mount
        {"storage.mount(storage.VfsFat(dev), '/nowhere')", "RuntimeError"},
        {"storage.mount(os, '/lib')", "TypeError"},
        {"os.mkdir('/sd')", "17"},
        {"storage.getmount('/lib')", "22"},
        {"storage.remount('/sd/sub')", "22"},
        {"storage.umount('/lib')", "22"},
    };
    for (const case_t &c : cases) {
        // OSError has to be caught before Exception, its base class, or the errno would never be
        // taken. `kind` is set only together with 'other', and 'none' matches no expectation, so a
        // case that raises nothing fails.
        std::string src = "try:\n" + indented(c.code) + "    result = 'none'\n" +
                          "except OSError as e:\n    result = str(e.errno)\n" +
                          "except Exception as e:\n    result = 'other'\n    kind = e\n";
        ASSERT_EQ(run(src), "") << c.code;
        std::string got = om_obj_str_get_str(global("result"));
        if (got == "other") {
            got = om_obj_get_type_str(global("kind"));
        }
        EXPECT_EQ(got, c.expect) << c.code;
    }
}

// Also when the run unmounted the drive itself.
TEST_F(MountedCard, UnmountedAfterTheRunAndTheDriveIsCurrentAgain) {
    // The hardest state to recover from: the current directory is on the card and the drive is no
    // longer mounted, so the root lists nothing but the mount point sd.
    ASSERT_EQ(run("os.chdir('/sd')\nstorage.umount('/')\nroot_gone = os.listdir('/')"), "");
    EXPECT_EQ(text(global("root_gone")), "['sd']");
    om_vfs_unmount_heap_mounts();
    // A length of 1 is that of the path "/", and the null `next` below shows it is the sole mount
    // left.
    EXPECT_EQ(OM_STATE_VM(vfs_mount_table)->len, 1u);
    EXPECT_EQ(OM_STATE_VM(vfs_mount_table)->next, nullptr);
    EXPECT_EQ(OM_STATE_VM(vfs_cur), OM_STATE_VM(vfs_mount_table));
    EXPECT_EQ(om_vfs_import_stat("/sd/placeholder.txt"), OM_IMPORT_STAT_FILE);
}

// ---- Block devices written in Python --------------------------------------------------

TEST_F(DriveVolume, ReadblocksResultsMapToErrors) {
    struct case_t {
        om_obj_t result;
        int err;
    };
    // None and True mean success, False becomes EIO, a negative number is passed on as the error,
    // and a positive one such as 7 is no valid answer and becomes EINVAL.
    const case_t cases[] = {
        {OM_NONE, 0}, {OM_TRUE, 0}, {OM_FALSE, -OM_EIO},
        {om_obj_new_small_int(-OM_ENODEV), -OM_ENODEV}, {om_obj_new_small_int(7), -OM_EINVAL},
    };
    // Has no writeblocks on purpose: the last check needs a device that cannot be written.
    om_obj_t device = python_device("plain", {{"readblocks", &py_readblocks_obj}, {"ioctl", &py_ioctl_obj}});
    om_vfs_blockdev_t bdev = {};
    bdev.block_size = 512;
    ASSERT_EQ(raised_by([&] { om_vfs_blockdev_init(&bdev, device); }), OM_NO_OBJ);
    for (const case_t &c : cases) {
        read_result = c.result;
        uint8_t buf[512];
        // Starts at a value no case expects, so a read that never set it would fail the
        // comparison.
        int err = 1;
        // Errors must come back as the return value; raising an exception here would fail the
        // test.
        ASSERT_EQ(raised_by([&] { err = om_vfs_blockdev_read(&bdev, 0, 1, buf); }), OM_NO_OBJ);
        EXPECT_EQ(err, c.err) << printed(c.result, PRINT_REPR);
    }
    // The variable outlives this test, and later volumes read through the same py_readblocks.
    read_result = OM_NONE;
    int err = 0;
    uint8_t buf[512] = {};
    ASSERT_EQ(raised_by([&] { err = om_vfs_blockdev_write(&bdev, 0, 1, buf); }), OM_NO_OBJ);
    EXPECT_EQ(err, -OM_EROFS);  // no writeblocks
}

TEST_F(DriveVolume, PythonBlockDevicesCarryAVolume) {
    struct case_t {
        const char *what;
        std::vector<method_t> methods;
    };
    const case_t cases[] = {
        {"ioctl", {{"readblocks", &py_readblocks_obj}, {"writeblocks", &py_writeblocks_obj}, {"ioctl", &py_ioctl_obj}}},
        {"count", {{"readblocks", &py_readblocks_obj}, {"writeblocks", &py_writeblocks_obj}, {"count", &py_count_obj}}},
    };
    for (const case_t &c : cases) {
        // Wipes the first round's volume, so the second cannot pass by finding the file already
        // there.
        std::fill(py_disk.begin(), py_disk.end(), 0);
        count_calls = 0;
        set_global("pydev", python_device(c.what, c.methods));
        // Formats, mounts, writes and reads back entirely through the device's Python methods. The
        // closing umount frees /sd for the next round.
        ASSERT_EQ(run("import os, storage\n"
                      "storage.VfsFat.mkfs(pydev)\n"
                      "vol = storage.VfsFat(pydev)\n"
                      "storage.mount(vol, '/sd')\n"
                      "with open('/sd/f.txt', 'w') as f:\n"
                      "    f.write('through Python')\n"
                      "data = open('/sd/f.txt').read()\n"
                      "storage.umount('/sd')\n"),
                  "")
            << c.what;
        EXPECT_EQ(text(global("data")), "'through Python'") << c.what;
        // count() must be called for the device without ioctl and must not be called for the one
        // that has it.
        EXPECT_EQ(count_calls > 0, std::string(c.what) == "count") << c.what;
    }
}

TEST_F(DriveVolume, DeviceWithoutWriteblocksIsReadOnly) {
    set_global("rodev", python_device("ro", {{"readblocks", &py_readblocks_obj}, {"ioctl", &py_ioctl_obj}}));
    ASSERT_EQ(run("import storage\n"
                  "try:\n"
                  "    storage.VfsFat.mkfs(rodev)\n"
                  "    err = 0\n"
                  "except OSError as e:\n"
                  "    err = e.errno\n"),
              "");
    // Python sees the positive errno, where the C++ block-device functions return it negated. mkfs
    // has to fail at its writes, since reading from this device works.
    EXPECT_EQ(global("err"), om_obj_new_small_int(OM_EROFS));
}

}  // namespace
