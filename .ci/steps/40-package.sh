#!/usr/bin/env bash
# Installation as a sysop does it:
#   1. the manual page renders without a warning;
#   2. `cmake --install` into a prefix gives the self-contained layout, writes
#      nothing outside the prefix and leaves an existing quarvel.cfg alone;
#   3. `cpack -G DEB` builds a package with the same layout under
#      /opt/quarvel plus /usr/share/man/man1/quarvel.1.gz;
#   4. the program unpacked from that package into a scratch root, with a
#      quarvel.cfg made from the installed example, tosses generated TICs:
#      the file moved, the description list entry, the log's lines, a TIC
#      whose file is missing kept for a later run.
# Any mismatch fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh cmake g++ make dpkg-dev groff-base man-db gzip

build=build-pkg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DESTDIR MANPATH
export LC_ALL=C.UTF-8 MANWIDTH=80 MAN_DISABLE_SECCOMP=1

failures=0
fail() {
  echo "40-package: MISMATCH: $*"
  failures=$((failures + 1))
}
stop_if_failed() {
  if [ "$failures" -gt 0 ]; then
    echo "40-package: $failures mismatch(es) in: $1"
    exit 1
  fi
}
# Lists the regular files and links below $1, one relative path a line.
file_list() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}

echo "--- manual page"
warnings=$(groff -man -Tutf8 -ww -z docs/quarvel.1 2>&1) || fail "groff failed on docs/quarvel.1"
[ -z "$warnings" ] || fail "groff warns about docs/quarvel.1:"$'\n'"$warnings"
warnings=$(man --warnings=w -l docs/quarvel.1 2>&1 >/dev/null) || fail "man -l failed on docs/quarvel.1"
[ -z "$warnings" ] || fail "man warns about docs/quarvel.1:"$'\n'"$warnings"
stop_if_failed "the manual page"

echo "--- build ($build, Release)"
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUARVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/opt/quarvel' "$build/CMakeCache.txt" ||
  fail "the default prefix is not /opt/quarvel: $(grep '^CMAKE_INSTALL_PREFIX:' "$build/CMakeCache.txt")"

echo "--- cmake --install into a prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
expected=$'quarvel\nquarvel.cfg.example\nshare/man/man1/quarvel.1'
actual=$(file_list "$prefix")
[ "$actual" = "$expected" ] || fail "installed files:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
[ -x "$prefix/quarvel" ] || fail "$prefix/quarvel is not executable"
cmp -s examples/quarvel.cfg.example "$prefix/quarvel.cfg.example" || fail "quarvel.cfg.example differs from its source"
cmp -s docs/quarvel.1 "$prefix/share/man/man1/quarvel.1" || fail "the installed manual page differs from its source"
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt" || true)
[ -z "$outside" ] || fail "cmake --install wrote outside its prefix:"$'\n'"$outside"
found=$(PATH="$prefix:$PATH" man -w quarvel 2>&1 || true)
[ "$found" = "$prefix/share/man/man1/quarvel.1" ] || fail "man -w quarvel with the prefix in PATH gives: $found"
printf '[QUARVEL]\r\nInbound=/nowhere\r\n' >"$prefix/quarvel.cfg"
cp "$prefix/quarvel.cfg" "$work/cfg.before"
cmake --install "$build" --prefix "$prefix" >/dev/null
cmp -s "$work/cfg.before" "$prefix/quarvel.cfg" || fail "a second cmake --install changed the existing quarvel.cfg"
stop_if_failed "cmake --install"

echo "--- cpack -G DEB"
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/quarvel_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "40-package: no single package in $build: ${debs[*]}"; exit 1; }
deb="${debs[0]}"
echo "package: $deb"
[ "$(dpkg-deb -f "$deb" Package)" = quarvel ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ -n "$(dpkg-deb -f "$deb" Version)" ] || fail "the package has no version"
root="$work/root"
dpkg -x "$deb" "$root"
expected=$'opt/quarvel/quarvel\nopt/quarvel/quarvel.cfg.example\nopt/quarvel/share/man/man1/quarvel.1\nusr/share/man/man1/quarvel.1.gz'
actual=$(file_list "$root")
[ "$actual" = "$expected" ] || fail "files in the package:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
inst="$root/opt/quarvel"
[ -x "$inst/quarvel" ] || fail "the packaged program is not executable"
cmp -s examples/quarvel.cfg.example "$inst/quarvel.cfg.example" || fail "the packaged quarvel.cfg.example differs from its source"
zcat "$root/usr/share/man/man1/quarvel.1.gz" | cmp -s docs/quarvel.1 - || fail "the packaged quarvel.1.gz differs from docs/quarvel.1"
found=$(man -M "$root/usr/share/man" -w quarvel 2>&1 || true)
[ "$found" = "$root/usr/share/man/man1/quarvel.1.gz" ] || fail "man -w quarvel in the package's man tree gives: $found"
stop_if_failed "the Debian package"

echo "--- the packaged program on sample data"
data="$work/data"
mkdir -p "$data/inbound" "$data/files" "$data/log"
log="$data/log/quarvel.log"
# The configuration is the installed example with the three paths set.
sed -e "s|^Inbound=.*|Inbound=$data/inbound|" \
    -e "s|^Fileecho=.*|Fileecho=$data/files|" \
    -e "s|^Logfile=.*|Logfile=$log|" "$inst/quarvel.cfg.example" >"$inst/quarvel.cfg"
[ "$(grep -c "^[A-Za-z]*=$data/" "$inst/quarvel.cfg")" -eq 3 ] ||
  fail "quarvel.cfg.example lacks one of the lines Inbound=, Fileecho=, Logfile="
# Two TICs in CR LF, as a mailer leaves them; the second one's file has not
# arrived yet.
printf '%s\r\n' 'Area NODEDIFF' 'Origin 2:5020/1' 'From 2:5020/1' 'File NODEDIFF.A23' \
  'Desc Weekly nodelist diff' 'Crc 5C2B1A07' 'Path 2:5020/1 940021200' 'Seenby 2:5020/2' \
  'Pw secret' >"$data/inbound/ab000001.tic"
printf '%s\r\n' 'Area NODELIST' 'Origin 2:5020/1' 'From 2:5020/1' 'File NODELIST.Z23' \
  'Desc Nodelist of zone 2' 'Pw secret' >"$data/inbound/ab000002.tic"
head -c 20000 /dev/urandom >"$work/nodediff.bytes"
cp "$work/nodediff.bytes" "$data/inbound/NODEDIFF.A23"

# Runs the installed program from another directory; its configuration is
# found beside it. Fills $out with its standard output.
run_installed() {
  local rc=0
  (cd "$work" && "$inst/quarvel" >"$work/stdout" 2>"$work/stderr") || rc=$?
  [ "$rc" -eq 0 ] || fail "exit status $rc, expected 0"
  [ ! -s "$work/stderr" ] || fail "standard error is not empty: $(cat "$work/stderr")"
  out=$(cat "$work/stdout")
}
# Checks that the log holds the line $1 (CR LF ended) exactly $2 times.
log_has() {
  local n
  n=$(grep -cxF -- "$1"$'\r' "$log" || true)
  [ "$n" -eq "$2" ] || fail "log holds the line '$1' $n times, expected $2"
}
stamp='[0-9]{2}:[0-9]{2}:[0-9]{2}  [A-Z][a-z]+day, [0-9]{2} [A-Z][a-z]+ [0-9]{4}'
report() {
  echo "40-package: the packaged program did not do what is expected ($1)."
  echo "If the program is not complete yet on this branch, this is what is missing."
  echo "--- standard output:"; cat "$work/stdout" || true
  echo "--- files:"; (cd "$data" && find . | LC_ALL=C sort)
  echo "--- log (cat -A):"; cat -A "$log" 2>/dev/null || echo "(no log)"
  exit 1
}

run_installed
[ "$(head -n 1 <<<"$out")" = "Quarvel ver 3.5" ] || fail "first line of standard output: $(head -n 1 <<<"$out")"
grep -qxF 'NODEDIFF.A23 ---> NODEDIFF' <<<"$out" || fail "standard output lacks 'NODEDIFF.A23 ---> NODEDIFF'"
! grep -qF 'NODELIST' <<<"$out" || fail "standard output mentions the file that is missing"
[ ! -e "$data/inbound/NODEDIFF.A23" ] || fail "NODEDIFF.A23 is still in the inbound directory"
[ ! -e "$data/inbound/ab000001.tic" ] || fail "the TIC of NODEDIFF.A23 was not deleted"
cmp -s "$work/nodediff.bytes" "$data/files/NODEDIFF/NODEDIFF.A23" || fail "files/NODEDIFF/NODEDIFF.A23 is missing or differs"
printf 'NODEDIFF.A23  Weekly nodelist diff\r\n' >"$work/bbs.expected"
cmp -s "$work/bbs.expected" "$data/files/NODEDIFF/files.bbs" || fail "files/NODEDIFF/files.bbs is not the one entry expected"
[ -e "$data/inbound/ab000002.tic" ] || fail "the TIC whose file is missing was deleted"
[ -d "$data/files/NODELIST" ] || fail "the area directory of the missing file was not created"
[ ! -e "$data/files/NODELIST/files.bbs" ] || fail "a description list was written for the missing file"
if [ -f "$log" ]; then
  mapfile -t lines <"$log"
  [ "${#lines[@]}" -eq 9 ] || fail "the new log has ${#lines[@]} lines, expected 9"
  [ "${lines[0]:-}" = $'Quarvel log file\r' ] || fail "log line 1: ${lines[0]:-}"
  [[ "${lines[1]:-}" =~ ^Running\ under\ .+$'\r'$ ]] || fail "log line 2: ${lines[1]:-}"
  [ "${lines[2]:-}" = $'\r' ] || fail "log line 3 is not empty"
  [[ "${lines[3]:-}" =~ ^===\ Start\ \ $stamp$'\r'$ ]] || fail "log line 4: ${lines[3]:-}"
  [ "${lines[4]:-}" = $'NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)\r' ] || fail "log line 5: ${lines[4]:-}"
  [ "${lines[5]:-}" = $'Can\'t move file NODELIST.Z23\r' ] || fail "log line 6: ${lines[5]:-}"
  [[ "${lines[6]:-}" =~ ^===\ End\ \ \ \ $stamp$'\r'$ ]] || fail "log line 7: ${lines[6]:-}"
  [ "${lines[7]:-}${lines[8]:-}" = $'\r\r' ] || fail "the log does not end in two empty lines"
else
  fail "no log file $log"
fi
[ "$failures" -eq 0 ] || report "first run: one TIC with its file, one without"

# The missing file arrives; the next run takes the TIC that stayed.
printf 'zone 2 nodelist\r\n' >"$data/inbound/NODELIST.Z23"
run_installed
grep -qxF 'NODELIST.Z23 ---> NODELIST' <<<"$out" || fail "standard output lacks 'NODELIST.Z23 ---> NODELIST'"
[ ! -e "$data/inbound/ab000002.tic" ] || fail "the TIC that stayed was not deleted once its file had arrived"
[ -f "$data/files/NODELIST/NODELIST.Z23" ] || fail "NODELIST.Z23 was not moved once it had arrived"
printf 'NODELIST.Z23  Nodelist of zone 2\r\n' >"$work/bbs.expected"
cmp -s "$work/bbs.expected" "$data/files/NODELIST/files.bbs" || fail "files/NODELIST/files.bbs is not the one entry expected"
log_has 'NODELIST.Z23 ---> NODELIST (Nodelist of zone 2)' 1
log_has "Can't move file NODELIST.Z23" 1
log_has 'Quarvel log file' 1
[ "$failures" -eq 0 ] || report "second run: the missing file has arrived"

# Nothing left to do.
run_installed
grep -qxF 'Nothing to toss' <<<"$out" || fail "standard output lacks 'Nothing to toss'"
log_has 'Nothing to toss' 1
[ "$(grep -cE "^=== Start  $stamp"$'\r'"\$" "$log")" -eq 3 ] || fail "the log does not hold three start stamps"
[ "$failures" -eq 0 ] || report "third run: an empty inbound directory"

echo "40-package: package, installation and the installed program all as expected"
