#!/bin/sh
# Installs what the build and the tests need on a Debian 12 machine, as root.
# Does nothing when everything is already present.
set -e

need=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

# 32-bit toolchain and sanitizer runtimes (every build is ILP32), the i386
# mbedTLS, the test peers, and the build tools.
for p in g++ g++-multilib libc6-dev-i386 lib32asan8 lib32ubsan1 cmake ninja-build ccache \
         googletest dosfstools mtools tmux python3; do
    have_pkg "$p" || need="$need $p"
done
i386_missing=0
have_pkg libmbedtls-dev:i386 || i386_missing=1

[ -z "$need" ] && [ "$i386_missing" = 0 ] && exit 0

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
