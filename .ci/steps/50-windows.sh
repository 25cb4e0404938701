#!/usr/bin/env bash
# The Windows build: quarvel.exe and quarvel_tests.exe cross-compiled with
# MinGW-w64 in build-win/, then every unit and end-to-end test run under Wine
# in a fresh, throw-away Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$(date +%s)

scripts/deps.sh cmake make g++-mingw-w64-x86-64 googletest wine wine64

rm -rf build-win
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVEL_WERROR=ON >/dev/null
cmake --build build-win -j "$(nproc)"
built=$(date +%s)

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
export WINEDEBUG=-all
# Wine stores a name that is not ASCII only through a UTF-8 Unix locale; under
# LANG=C or no LANG at all such names get lost, and the tests of code-page
# names fail. Every Debian system has C.UTF-8.
export LC_ALL=C.UTF-8
# msvcrt misreads Olson TZ names (Europe/Berlin gives UTC); unset, it follows
# the Windows time zone Wine takes from /etc/localtime.
unset TZ
# The tests' temporary trees go to the Windows temporary directory of the prefix.
unset TMPDIR
wine_home=$(mktemp -d)
export WINEPREFIX="$wine_home/prefix"
small="$wine_home/small"
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  umount "$small" 2>/dev/null || true
  rm -rf "$wine_home"
}
trap cleanup EXIT

# No .NET or HTML engine in the prefix: nothing here needs them.
WINEDLLOVERRIDES="mscoree=;mshtml=" "$wine" wineboot --init >/dev/null 2>&1
# A full volume for the moves that must not cut the file they replace: a
# 64 KiB tmpfs as drive D: (root only; elsewhere those tests skip, saying so).
mkdir -p "$small"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=64k tmpfs "$small" 2>/dev/null; then
  ln -sfn "$small" "$WINEPREFIX/dosdevices/d:"
  export QUARVEL_SMALL_VOLUME='D:\'
  echo "windows: a 64 KiB volume as D: for the full-volume tests"
fi
prefixed=$(date +%s)

rc=0
"$wine" build-win/quarvel_tests.exe || rc=$?
finished=$(date +%s)

echo "windows: build $((built - started)) s, wine prefix $((prefixed - built)) s," \
  "tests $((finished - prefixed)) s, total $((finished - started)) s"
exit "$rc"
