// lib/zephyr/boot/sim_options.cpp: the simulator's command line. Every option
// takes its value as the next argument or after "="; anything unknown,
// missing or malformed is an error with a one-line reason.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "lib/zephyr/boot/sim_boot.h"

namespace {

// Counted in bytes; parse_uid compares it with the number of hex digits, so the limit there is 64
// digits. The usage text and the --uid error message both spell out 32 and have to change with it.
constexpr size_t MAX_UID_BYTES = 32;

// Several facts here are repeated by hand from the parser: the default flash file name, the 1 to
// 32 byte device id and the 1 to 255 safe-mode range. A change to one of those in the code needs
// the same change here.
const char USAGE[] =
    "usage: tavelo-sim [options]\n"
    "Runs the Tavelo firmware on the simulated EK-RA8D1 board.\n"
    "\n"
    "  --flash PATH          OSPI flash image (created erased when missing;\n"
    "                        default tavelo-flash.img, or in memory with --exec/-c)\n"
    "  --exec FILE           run the program in FILE once and exit with its result\n"
    "                        (FILE.omb: a compiled module made by omb-cross)\n"
    "  -c CODE               run CODE once and exit with its result\n"
    "  --console stdio|pty   USB console on this terminal (raw mode) or on a new pty\n"
    "  --display none|FILE.png|window\n"
    "                        where the LCD goes\n"
    "  --set KEY=VALUE       as if KEY = VALUE were in settings.toml (repeatable)\n"
    "  --log FILE            RTOS console (diagnostics) to FILE instead of stderr\n"
    "  --gpio-trace FILE     write every pin change (time since boot, pin, what it\n"
    "                        now does) to FILE\n"
    "  --gpio-control PATH   listen on the Unix socket PATH for commands that drive\n"
    "                        input pins and read pins (drive, release, read)\n"
    "  --uart3 none|loop|pty|unix:PATH\n"
    "                        the far end of board.UART3: nothing, its own\n"
    "                        receiver, a new pty, or a Unix socket at PATH\n"
    "  --uart9 none|loop|pty|unix:PATH\n"
    "                        the same for board.UART9\n"
    "  --uid HEX             the chip's device id, 1 to 32 bytes in hex\n"
    "  --usb-socket PATH     a USB host on the Unix socket PATH: it reaches the\n"
    "                        board's drive as a computer would (tools/quello_usb.py)\n"
    "  --safe-mode REASON    the port reports safe-mode reason REASON (1 to 255) at\n"
    "                        power-on, as after a brownout or a watchdog reset\n"
    "  --gc-stress           collect the heap before every allocation (slow; shows\n"
    "                        objects that the collector cannot see)\n"
    "  --report-memory       after --exec/-c, print the peak heap use to stderr\n"
    "  --help                this text\n"
    "\n"
    "Signals: SIGUSR1 presses the reset button (warm reset).\n";

// Loads the whole file in binary, so a compiled module arrives byte for byte. `out` is assigned
// only on success. An empty file succeeds with an empty string: inserting nothing sets the fail
// state of `text`, not of `in`.
bool read_file(const std::string &path, std::string *out, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    *out = text.str();
    return true;
}

// Ignores case, so "lcd.PNG" passes. The length test refuses a bare ".png", which has no file name
// in front, and keeps the substr offset from wrapping below zero.
bool ends_with_png(std::string_view s) {
    if (s.size() <= 4) {
        return false;
    }
    std::string tail(s.substr(s.size() - 4));
    for (char &c : tail) {
        // tolower is defined only for unsigned char values and EOF, so a negative char from a
        // non-ASCII path has to be cast first.
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return tail == ".png";
}

// Accepts the characters TOML allows in a bare key, so no quotes, spaces or dots. An empty key is
// refused, which is how "--set =5" fails.
bool valid_key(std::string_view key) {
    if (key.empty()) {
        return false;
    }
    for (char c : key) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

// Turns hex digits into bytes, first pair first, after dropping an optional 0x: "0x0aFF" becomes
// 0x0a, 0xff. A lone "0x" is too short to be stripped and then fails the digit test on 'x'. On a
// bad digit `uid` may already hold the earlier bytes, so callers must not use it after false.
bool parse_uid(std::string_view hex, std::vector<uint8_t> *uid) {
    if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) {
        hex.remove_prefix(2);
    }
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 2 * MAX_UID_BYTES) {
        return false;
    }
    // A repeated --uid replaces the earlier id instead of adding to it.
    uid->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Both digits are tested before stoul, which would throw on "zz" and would accept a sign
        // or leading space, reading "+1" as 1.
        if (!isxdigit(static_cast<unsigned char>(hex[i])) || !isxdigit(static_cast<unsigned char>(hex[i + 1]))) {
            return false;
        }
        uid->push_back(static_cast<uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return true;
}

// Sets kind and path together: "unix:/tmp/u" gives unix_socket and "/tmp/u". A bare "unix:" is
// refused because the path would be empty. When the result is false, neither output has been
// touched.
bool parse_serial_host(const std::string &v, sim_serial_host *kind, std::string *path) {
    const std::string unix_prefix = "unix:";
    if (v == "none") {
        *kind = sim_serial_host::none;
    } else if (v == "loop") {
        *kind = sim_serial_host::loop;
    } else if (v == "pty") {
        *kind = sim_serial_host::pty;
    } else if (v.size() > unix_prefix.size() && v.compare(0, unix_prefix.size(), unix_prefix) == 0) {
        *kind = sim_serial_host::unix_socket;
        *path = v.substr(unix_prefix.size());
        return true;
    } else {
        return false;
    }
    // Drops the path of an earlier unix: choice for the same port, so "--uart3 unix:/tmp/u --uart3
    // loop" leaves none behind.
    path->clear();
    return true;
}

// Cursor over argv plus the place where results and the error go. `i` is the argument being
// handled; value() moves it on when it takes the next one. sim_parse_options fills the leading
// members by position, so their order matters.
struct option_parser {
    int argc;
    char **argv;
    int i = 1;
    sim_config *config;
    std::string *error;
    bool flash_given = false;
    bool console_given = false;

    // Returns false so that a caller can record the reason and leave in one expression, as
    // non_empty does after ||.
    bool fail(const std::string &why) {
        *error = why;
        return false;
    }

    // The option's value: after "=" in the same argument, or the next one.
    bool value(std::string_view name, std::string_view arg, std::string *out) {
        // The first '=' splits the argument, so "--log=a=b" gives "a=b", and "--log=" gives an
        // empty value that still counts as found. The name length test keeps this form to long
        // options.
        size_t eq = arg.find('=');
        if (eq != std::string_view::npos && arg.substr(0, eq) == name && name.size() > 2) {
            *out = std::string(arg.substr(eq + 1));
            return true;
        }
        // The next argument is taken whatever it looks like: in "--log --help" the log path is
        // "--help".
        if (i + 1 >= argc) {
            return fail("option " + std::string(name) + " needs a value");
        }
        *out = argv[++i];
        return true;
    }

    // Kept apart from value() because an empty value is legal for some options, such as -c with
    // empty code.
    bool non_empty(std::string_view name, const std::string &v) {
        return !v.empty() || fail("option " + std::string(name) + " needs a value");
    }

    bool run_once(const std::string &name, const std::string &code) {
        if (config->run_once) {
            return fail("only one of --exec and -c may be given, once");
        }
        // This flag, not the code text, marks a one-shot run, since the code may be empty. It also
        // turns off the default flash file.
        config->run_once = true;
        config->run_once_name = name;
        config->run_once_code = code;
        return true;
    }

    // Handles one option and its value. Options with a value are matched on `name`, the part
    // before '='; plain switches and -c are matched on the whole `arg`, so "--gc-stress=1" is an
    // unknown option. Repeating a value option generally overrides the earlier one, but --set
    // accumulates and a second program is an error.
    bool one(std::string_view arg) {
        std::string_view name = arg.substr(0, arg.find('='));
        std::string v;
        if (name == "--flash") {
            if (!value(name, arg, &v) || !non_empty(name, v)) return false;
            config->flash_path = v;
            flash_given = true;
        } else if (name == "--exec") {
            std::string code;
            // The file is read during parsing, so one that cannot be opened is reported as a
            // command-line error. The order of the tests matters: value() must fill `v` before the
            // others look at it.
            if (!value(name, arg, &v) || !non_empty(name, v) || !read_file(v, &code, error)) return false;
            return run_once(v, code);
        } else if (arg == "-c") {
            if (!value("-c", arg, &v)) return false;
            return run_once("<string>", v);
        } else if (name == "--console") {
            if (!value(name, arg, &v)) return false;
            if (v == "stdio") {
                config->console = sim_uart_host::stdio;
            } else if (v == "pty") {
                config->console = sim_uart_host::pty;
            } else {
                return fail("--console takes stdio or pty, not '" + v + "'");
            }
            console_given = true;
        } else if (name == "--display") {
            if (!value(name, arg, &v)) return false;
            if (v == "none") {
                config->display = sim_display_kind::none;
            } else if (v == "window") {
                config->display = sim_display_kind::window;
            } else if (ends_with_png(v)) {
                config->display = sim_display_kind::png;
                config->display_png = v;
            } else {
                return fail("--display takes none, window or a FILE.png, not '" + v + "'");
            }
        } else if (name == "--set") {
            if (!value(name, arg, &v)) return false;
            // This is the '=' inside the value: "--set=A=b=c" reaches here as "A=b=c" and gives
            // key A with value "b=c". "A=" is accepted with an empty value.
            size_t eq = v.find('=');
            if (eq == std::string::npos || !valid_key(std::string_view(v).substr(0, eq))) {
                return fail("--set takes KEY=VALUE with a key of letters, digits, '_' or '-', not '" + v + "'");
            }
            // Each setting stands for one line of settings.toml, and a line break would let it
            // carry a second.
            if (v.find_first_of("\r\n") != std::string::npos) {
                return fail("--set value must be a single line");
            }
            config->settings.push_back({v.substr(0, eq), v.substr(eq + 1)});
        } else if (name == "--log") {
            if (!value(name, arg, &v) || !non_empty(name, v)) return false;
            config->log_path = v;
        } else if (name == "--gpio-trace") {
            if (!value(name, arg, &v) || !non_empty(name, v)) return false;
            config->gpio_trace_path = v;
        } else if (name == "--gpio-control") {
            if (!value(name, arg, &v) || !non_empty(name, v)) return false;
            config->gpio_control_path = v;
        } else if (name == "--uart3" || name == "--uart9") {
            if (!value(name, arg, &v)) return false;
            // One flag picks both the kind and the path, so the two always belong to the same
            // port.
            bool three = name == "--uart3";
            if (!parse_serial_host(v, three ? &config->uart3 : &config->uart9,
                                   three ? &config->uart3_path : &config->uart9_path)) {
                return fail(std::string(name) + " takes none, loop, pty or unix:PATH, not '" + v + "'");
            }
        } else if (name == "--uid") {
            if (!value(name, arg, &v)) return false;
            if (!parse_uid(v, &config->uid)) {
                return fail("--uid takes 1 to 32 bytes as an even number of hex digits, not '" + v + "'");
            }
        } else if (name == "--usb-socket") {
            if (!value(name, arg, &v) || !non_empty(name, v)) return false;
            config->usb_socket_path = v;
        } else if (name == "--safe-mode") {
            if (!value(name, arg, &v)) return false;
            char *end = nullptr;
            long reason = strtol(v.c_str(), &end, 10);
            // `end` must reach the terminator, which refuses "12x". An out-of-range number is
            // clamped by strtol to a limit of long and so fails the range test, which also makes
            // the cast to uint8_t lossless.
            if (v.empty() || *end != '\0' || reason < 1 || reason > 255) {
                return fail("--safe-mode takes a reason from 1 to 255, not '" + v + "'");
            }
            config->power_on_safe_mode = static_cast<uint8_t>(reason);
        } else if (arg == "--gc-stress") {
            config->gc_stress = true;
        } else if (arg == "--report-memory") {
            config->report_memory = true;
        } else if (arg.size() > 0 && arg[0] == '-') {
            return fail("unknown option '" + std::string(arg) + "' (see --help)");
        } else {
            return fail("unexpected argument '" + std::string(arg) + "' (see --help)");
        }
        return true;
    }
};

}  // namespace

void sim_print_usage() { fputs(USAGE, stdout); }

// Help returns as soon as it is reached, though a bad option before it is reported first. On help
// or error, `config` may be partly filled.
parse_result sim_parse_options(int argc, char **argv, sim_config *config, std::string *error) {
    option_parser p{argc, argv, 1, config, error};
    // Starts after the program name. The step here adds to the one in value(): for "--log f
    // --help", `i` goes from 1 to 2 inside value() and then to 3.
    for (; p.i < argc; p.i++) {
        std::string_view arg = argv[p.i];
        if (arg == "--help" || arg == "-h") {
            return parse_result::help;
        }
        if (!p.one(arg)) {
            return parse_result::error;
        }
    }
    // Decided after the loop so that --flash, --exec and -c may come in any order. A one-shot run
    // without --flash leaves flash_path as the caller set it.
    if (!p.flash_given && !config->run_once) {
        config->flash_path = "tavelo-flash.img";
    }
    return parse_result::run;
}
