// tests/unit/fat/fat_name_test.cpp: names: the short name and case bits
// stored for a long name, numeric tails, long and non-ASCII names round
// trip, case-blind lookup by long or short name, forbidden names, and long
// names that a host left damaged.
#include "fat_helpers.h"

namespace {

struct Drive : Volume {
    Drive() : Volume(2000, FM_FAT | FM_SFD, 512) {}
};

// The short entry of `path` as stored: 11 name bytes, case bits, and whether
// long-name entries precede it.
struct Stored {
    std::string sfn;
    BYTE nt;
    bool lfn;
};

Stored stored(Drive &v, const std::string &path) {
    const uint64_t at = entry_byte(v.get(), path);
    Stored s;
    for (int i = 0; i < 11; i++) s.sfn += char(v.disk.peek(at + i));
    s.nt = v.disk.peek(at + 12);
    s.lfn = at % 512 >= 32 ? v.disk.peek(at - 32 + 11) == 0x0F : false;
    return s;
}

TEST(FatName, ShortNamesAndCaseBits) {
    struct Case {
        const char *name, *sfn;
        BYTE nt;
        bool lfn;
    } cases[] = {
        {"readme.txt", "README  TXT", 0x18, false},
        {"README.TXT", "README  TXT", 0x00, false},
        {"readme.TXT", "README  TXT", 0x08, false},
        {"README.txt", "README  TXT", 0x10, false},
        {"Readme.txt", "README  TXT", 0x00, true},   // mixed case needs the long name
        {"code.py", "CODE    PY ", 0x18, false},
        {"long file name.txt", "LONGFI~1TXT", 0x00, true},
        {"settings.toml", "SETTIN~1TOM", 0x00, true},
        {".fseventsd", "FSEVEN~1   ", 0x00, true},
        {"a+b;c.d", "A_B_C~1 D  ", 0x00, true},
        {"x.y.z", "XY~1    Z  ", 0x00, true},
        {"\xc3\xa9t\xc3\xa9.txt", "\x90T\x90     TXT", 0x00, true},  // "été": code page 437, and a long name
        {"\xe6\x97\xa5\xe6\x9c\xac.txt", "__~1    TXT", 0x00, true},  // not in the code page
        {"NOEXT", "NOEXT      ", 0x00, false},
    };
    for (const Case &c : cases) {
        Drive v;
        ASSERT_EQ(write_file(v.get(), std::string("/") + c.name, "x"), FR_OK) << c.name;
        const Stored s = stored(v, std::string("/") + c.name);
        EXPECT_EQ(s.sfn, c.sfn) << c.name;
        EXPECT_EQ(s.nt, c.nt) << c.name;
        EXPECT_EQ(s.lfn, c.lfn) << c.name;
        EXPECT_EQ(list_dir(v.get(), "/"), (std::map<std::string, long>{{c.name, 1}})) << c.name;
    }
}

TEST(FatName, NumericTailsStayUnique) {
    Drive v;
    std::set<std::string> sfns;
    for (int i = 1; i <= 12; i++) {
        const std::string name = "/Long File Name " + std::to_string(i) + ".txt";
        ASSERT_EQ(write_file(v.get(), name, std::to_string(i)), FR_OK);
        const Stored s = stored(v, name);
        if (i <= 4) EXPECT_EQ(s.sfn, "LONGFI~" + std::to_string(i) + "TXT");
        else EXPECT_EQ(s.sfn.substr(0, 2) + s.sfn.substr(6), "LO~1TXT") << s.sfn; // two letters and a hash
        sfns.insert(s.sfn);
    }
    EXPECT_EQ(sfns.size(), 12u);
    // Each file opens by its long name and by its short name.
    for (int i = 1; i <= 12; i++) {
        const std::string name = "/Long File Name " + std::to_string(i) + ".txt";
        std::string sfn = stored(v, name).sfn;
        const std::string base = sfn.substr(0, sfn.find(' ') < 8 ? sfn.find(' ') : 8);
        EXPECT_EQ(read_all(v.get(), "/" + base + ".txt"), std::to_string(i)) << sfn;
        EXPECT_EQ(read_all(v.get(), name), std::to_string(i));
    }
}

TEST(FatName, LongAndNonAsciiNamesRoundTrip) {
    const std::string names[] = {
        "exactly13char",                    // one full long-name entry, no terminator
        "exactly 26 characters long",       // two
        std::string(255, 'n'),              // the longest
        std::string(250, 'w') + ".text",
        "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln.txt",
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.py",
        "snake \xf0\x9f\x90\x8d emoji",     // a surrogate pair
        "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1",
        "spaces  inside  name",
        "UPPER AND lower.Mixed",
    };
    Drive v;
    std::map<std::string, long> want;
    for (const std::string &n : names) {
        ASSERT_EQ(write_file(v.get(), "/" + n, n), FR_OK) << n;
        want[n] = long(n.size());
    }
    ASSERT_EQ(remount(v), FR_OK);
    EXPECT_EQ(list_dir(v.get(), "/"), want);
    for (const std::string &n : names) EXPECT_EQ(read_all(v.get(), "/" + n), n);
    // Case does not matter, for accented and Greek letters too.
    EXPECT_EQ(read_all(v.get(), "/GR\xc3\x9c\xc3\x9f" "E AUS K\xc3\x96LN.TXT"), names[4]);
    EXPECT_EQ(read_all(v.get(), "/\xce\xa9\xce\x9c\xce\x88\xce\x93\xce\x91"), names[7]);
    // Trailing dots and spaces are not part of a name.
    EXPECT_EQ(read_all(v.get(), "/exactly13char. ."), "exactly13char");
    EXPECT_EQ(write_file(v.get(), "/" + std::string(256, 'n'), ""), FR_INVALID_NAME);
}

TEST(FatName, ForbiddenNames) {
    const char *names[] = {"", "a*b", "a?b", "a:b", "a<b", "a>b", "a|b", "a\"b", "tab\there", " ", "...",
                           "bad\xff" "utf8", "\xc0\xaf", "\xed\xa0\x80", "trunc\xe6\x97"};
    Drive v;
    for (const char *n : names) {
        FIL f;
        EXPECT_EQ(f_open(v.get(), &f, (std::string("/") + n).c_str(), FA_WRITE | FA_CREATE_NEW), FR_INVALID_NAME)
            << n;
        if (*n) {
            EXPECT_EQ(f_mkdir(v.get(), n), FR_INVALID_NAME) << n;
        }
    }
    EXPECT_EQ(list_dir(v.get(), "/"), (std::map<std::string, long>{}));
}

TEST(FatName, DamagedLongNamesFallBackToTheShortName) {
    // Each damage leaves the file listed (and openable) by its short name.
    struct Case {
        const char *what;
        int entry; // long-name entry counted back from the short entry (1 = just before)
        int offset;
        BYTE value;
    } cases[] = {
        {"wrong checksum", 1, 13, 0x00},
        {"ordinal gap", 1, 0, 0x05},
        {"no last flag", 3, 0, 0x03},
        {"lone surrogate", 1, 1, 0xD8},
        {"slash in name", 2, 1, '/'},
    };
    for (const Case &c : cases) {
        Drive v;
        const std::string name = "/A Long Name Of Three Parts.txt"; // 30 units: 3 long-name entries
        ASSERT_EQ(write_file(v.get(), name, "payload"), FR_OK);
        const uint64_t at = entry_byte(v.get(), name);
        uint64_t hit = at - 32 * uint64_t(c.entry) + uint64_t(c.offset);
        if (std::string(c.what) == "lone surrogate") {
            v.disk.poke(hit, 0x00);
            v.disk.poke(hit + 1, 0xD8); // unit 0 of the first part: a high surrogate alone
        } else {
            v.disk.poke(hit, c.value);
        }
        ASSERT_EQ(remount(v), FR_OK);
        EXPECT_EQ(list_dir(v.get(), "/"), (std::map<std::string, long>{{"ALONGN~1.TXT", 7}})) << c.what;
        EXPECT_EQ(read_all(v.get(), "/alongn~1.txt"), "payload") << c.what;
    }
}

} // namespace
