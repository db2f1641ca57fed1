// supervisor/banner.h: the firmware's banner line, shown at boot (and in
// boot_out.txt) and when the friendly REPL starts.
#pragma once

#include "gen/version.h"

#define TAVELO_BANNER_LINE \
    "Lumarc Tavelo " TAVELO_VERSION " on " TAVELO_BUILD_DATE "; RA8D1 Evaluation Kit with r7fa8d1bhecbd"
