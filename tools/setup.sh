#!/bin/sh
# Installs what the build and the tests need on a Debian 12 machine, as root.
# Does nothing when everything is already present.
set -e

need=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

# 32-bit toolchain and sanitizer runtimes (every build is ILP32), the i386
# mbedTLS, the test peers (Pillow and libjpeg's tools for the image files,
# Node for the LVGL font converter, DejaVu fonts to convert), and the build tools.
for p in g++ g++-multilib libc6-dev-i386 lib32asan8 lib32ubsan1 cmake ninja-build ccache \
         googletest dosfstools mtools tmux python3 python3-pil libjpeg-turbo-progs nodejs \
         fonts-dejavu-core; do
    have_pkg "$p" || need="$need $p"
done
# Some Node builds bring their own npm, which Debian's package would conflict with.
command -v npm >/dev/null 2>&1 || need="$need npm"
i386_missing=0
have_pkg libmbedtls-dev:i386 || i386_missing=1

# The LVGL font converter, from npm (after the packages that bring npm).
install_font_converter() {
    command -v lv_font_conv >/dev/null 2>&1 && return 0
    if [ "$(id -u)" != 0 ]; then
        echo "setup: missing lv_font_conv; run as root to install it" >&2
        return 1
    fi
    npm install -g --no-audit --no-fund lv_font_conv@1.5.3 >/dev/null
}

if [ -z "$need" ] && [ "$i386_missing" = 0 ]; then
    install_font_converter
    exit $?
fi

if [ "$(id -u)" != 0 ]; then
    echo "setup: missing packages:$need$( [ $i386_missing = 1 ] && echo ' libmbedtls-dev:i386'); run as root to install them" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if [ "$i386_missing" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
apt-get update -qq
[ "$i386_missing" = 1 ] && need="$need libmbedtls-dev:i386"
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $need
install_font_converter
