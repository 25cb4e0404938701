#!/usr/bin/env bash
# The Windows build: quarvel.exe and quarvel_tests.exe cross-compiled with
# MinGW-w64 in build-win/, with the download quarvel-VERSION-win64.zip.
# The zip is unpacked in a fresh Wine prefix as a sysop unpacks it, its
# example becomes quarvel.cfg, and quarvel-check.exe and quarvel.exe run on
# the sample inbound of examples/ with the expected result; its listing and
# the run's output are shown. Then every unit and end-to-end test runs under
# Wine in another fresh, throw-away Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$(date +%s)

scripts/deps.sh cmake make g++-mingw-w64-x86-64 libz-mingw-w64-dev googletest wine wine64 unzip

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
small="$wine_home/small"
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  umount "$small" 2>/dev/null || true
  rm -rf "$wine_home"
}
trap cleanup EXIT

# No .NET or HTML engine in a prefix: nothing here needs them.
new_prefix() {
  WINEDLLOVERRIDES="mscoree=;mshtml=" "$wine" wineboot --init >/dev/null 2>&1
}

version=$(sed -n 's/^project(quarvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=build-win/quarvel-$version-win64.zip
echo "=== $zip"
unzip -l "$zip"
zip_failures=0
zip_fail() {
  echo "windows: zip: MISMATCH: $*"
  zip_failures=$((zip_failures + 1))
}
[ "$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')" = "LICENSE README.txt doc/configuration.txt doc/running.txt doc/sysop-view.txt doc/windows.txt quarvel-check.exe quarvel.cfg.example quarvel.exe " ] ||
  zip_fail "the zip does not hold exactly quarvel.exe, quarvel-check.exe, quarvel.cfg.example, README.txt, LICENSE and doc/*.txt"
# The programs do without user32, slow to load (bench/README.md).
for exe in quarvel.exe quarvel-check.exe; do
  ! x86_64-w64-mingw32-objdump -p "build-win/$exe" | grep -qi 'DLL Name: user32' || zip_fail "$exe imports user32.dll"
done
export WINEPREFIX="$wine_home/zip-prefix"
new_prefix
drive_c="$WINEPREFIX/drive_c"
mkdir "$drive_c/QUARVEL"
unzip -q "$zip" -d "$drive_c/QUARVEL"
for text in README.txt quarvel.cfg.example LICENSE doc/configuration.txt doc/running.txt doc/sysop-view.txt doc/windows.txt; do
  ! grep -qv $'\r$' "$drive_c/QUARVEL/$text" || zip_fail "$text has a line that does not end in CR LF"
done
# As README.txt says: the example becomes quarvel.cfg beside the programs,
# with the directories it names; the sample inbound and file areas go there.
cp "$drive_c/QUARVEL/quarvel.cfg.example" "$drive_c/QUARVEL/quarvel.cfg"
grep -qxF $'Inbound=C:\\FIDO\\INBOUND\r' "$drive_c/QUARVEL/quarvel.cfg" || zip_fail "quarvel.cfg.example does not set Inbound=C:\\FIDO\\INBOUND"
# The example lists no link, so no TIC would be taken: the sample's uplink
# is listed under [LINKS], as README.txt says.
grep -qxF $'[LINKS]\r' "$drive_c/QUARVEL/quarvel.cfg" || zip_fail "quarvel.cfg.example has no [LINKS] section"
printf '2:5020/1=SECRET\r\n' >>"$drive_c/QUARVEL/quarvel.cfg"
mkdir -p "$drive_c/FIDO/INBOUND" "$drive_c/FIDO/FILES" "$drive_c/FIDO/LOG"
cp -R examples/inbound/. "$drive_c/FIDO/INBOUND/"
cp -R examples/files/. "$drive_c/FIDO/FILES/"
# Runs C:\QUARVEL\$1.exe from drive C:, its output in $wine_home/$2 and
# shown; its exit status in rc. Started from another directory: the
# configuration is the one beside the .exe.
run_unpacked() {
  echo "=== wine C:\\QUARVEL\\$1.exe"
  rc=0
  (cd "$drive_c" && "$wine" "C:\\QUARVEL\\$1.exe") >"$wine_home/$2" 2>&1 || rc=$?
  tr -d '\r' <"$wine_home/$2"
  echo "(exit status $rc)"
}
! grep -qi cron "$drive_c/QUARVEL/quarvel.cfg" || zip_fail "the Windows example configuration speaks of cron"
run_unpacked quarvel-check check.out
[ "$rc" -eq 0 ] || zip_fail "quarvel-check.exe exited with $rc, expected 0 (a TIC that waits less than a day needs nobody)"
grep -q 'ok: 5f3a0003.tic: waits for NODELIST.Z23' "$wine_home/check.out" || zip_fail "quarvel-check.exe does not say that 5f3a0003.tic waits"
run_unpacked quarvel run.out
[ "$rc" -eq 0 ] || zip_fail "quarvel.exe exited with $rc"
for line in 'NODEDIFF.A23 ---> ZONE2\NODEDIFF' 'QVTOOLS.ZIP ---> UTILS' 'Z2INFO.ZIP ---> Z2_INFO'; do
  tr -d '\r' <"$wine_home/run.out" | grep -qxF "$line" || zip_fail "quarvel.exe did not print '$line'"
done
for f in ZONE2/NODEDIFF/NODEDIFF.A23 UTILS/QVTOOLS.ZIP Z2_INFO/Z2INFO.ZIP; do
  cmp -s "examples/inbound/${f##*/}" "$drive_c/FIDO/FILES/$f" || zip_fail "C:\\FIDO\\FILES\\$f is missing or differs"
done
echo "=== C:\\FIDO after the run"
(cd "$drive_c/FIDO" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort)
[ "$(cd "$drive_c/FIDO/INBOUND" && ls)" = 5f3a0003.tic ] || zip_fail "the inbound does not hold only the TIC that waits"
tr -d '\r' <"$drive_c/FIDO/FILES/UTILS/files.bbs" | grep -qxF 'QVTOOLS.ZIP   Sysop tools for file echoes, v1.1' ||
  zip_fail "UTILS\\files.bbs lacks the new entry of QVTOOLS.ZIP"
echo "=== C:\\FIDO\\LOG\\QUARVEL.LOG"
tr -d '\r' <"$drive_c/FIDO/LOG/QUARVEL.LOG" || zip_fail "no log C:\\FIDO\\LOG\\QUARVEL.LOG"
grep -qxF $'Can\'t move file NODELIST.Z23\r' "$drive_c/FIDO/LOG/QUARVEL.LOG" || zip_fail "the log lacks \"Can't move file NODELIST.Z23\""
"$wineserver" -k >/dev/null 2>&1 || true
if [ "$zip_failures" -gt 0 ]; then
  echo "windows: $zip_failures mismatch(es) in the zip or its run"
  exit 1
fi
echo "windows: the zip unpacked, checked and run under Wine as expected"
zipped=$(date +%s)

export WINEPREFIX="$wine_home/prefix"
new_prefix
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

echo "windows: build $((built - started)) s, zip run $((zipped - built)) s, wine prefix $((prefixed - zipped)) s," \
  "tests $((finished - prefixed)) s, total $((finished - started)) s"
exit "$rc"
