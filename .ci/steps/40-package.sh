#!/usr/bin/env bash
# Installation as a sysop does it:
#   1. the manual pages render without a warning;
#   2. `cmake --install` into a prefix gives the self-contained layout, writes
#      nothing outside the prefix and leaves an existing quarvel.cfg alone;
#      `cpack` in that build refuses and says where the package is built;
#   3. `cpack -G DEB` in a build with -DQUARVEL_DEB_LAYOUT=ON builds a package
#      that lintian passes without an error or a warning: the programs in
#      /usr/lib/quarvel with links in /usr/bin, the conffile
#      /etc/quarvel/quarvel.cfg (every key commented out) and the link to it
#      beside the programs, the compressed manual pages, copyright and
#      changelog;
#   4. `dpkg -i` installs it on this machine; /usr/bin/quarvel stops at
#      "Inbound dir not defined" with the conffile as shipped, and, with the
#      conffile set to scratch directories, tosses generated TICs: the file
#      moved, the description list entry, the log's lines, a TIC whose file
#      is missing kept for a later run;
#   5. `dpkg -r` removes the programs and keeps the edited conffile, and
#      `dpkg -P` removes the conffile too.
# quarvel-check, when the build makes it, is checked beside quarvel.
# Any mismatch fails the step. The step installs and purges the package
# itself, so it refuses to start where quarvel is installed already.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh cmake g++ make dpkg-dev file lintian groff-base man-db gzip

build=build-pkg
build_deb=build-deb
work=$(mktemp -d)
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then "${as_root[@]}" dpkg -P quarvel >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
unset DESTDIR MANPATH
export LC_ALL=C.UTF-8 MANWIDTH=80 MAN_DISABLE_SECCOMP=1

if dpkg-query -W -f='${Status}' quarvel 2>/dev/null | grep -q ' installed$'; then
  echo "40-package: the package quarvel is installed on this machine; the step installs and"
  echo "purges its own build of it, so remove it first (dpkg -P quarvel, after saving"
  echo "/etc/quarvel/quarvel.cfg)."
  exit 1
fi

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

echo "--- manual pages"
for page in docs/*.1; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed on $page"
  [ -z "$warnings" ] || fail "groff warns about $page:"$'\n'"$warnings"
  warnings=$(man --warnings=w -l "$page" 2>&1 >/dev/null) || fail "man -l failed on $page"
  [ -z "$warnings" ] || fail "man warns about $page:"$'\n'"$warnings"
done
stop_if_failed "the manual pages"

echo "--- build ($build, Release)"
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUARVEL_TESTS=OFF -DQUARVEL_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/opt/quarvel' "$build/CMakeCache.txt" ||
  fail "the default prefix is not /opt/quarvel: $(grep '^CMAKE_INSTALL_PREFIX:' "$build/CMakeCache.txt")"
# quarvel-check is installed and packaged when the build makes it; each
# program's manual page goes with it.
programs=(quarvel)
if [ -x "$build/quarvel-check" ]; then programs+=(quarvel-check); fi
pages=()
for program in "${programs[@]}"; do
  if [ -f "docs/$program.1" ]; then pages+=("$program.1"); fi
done
echo "programs: ${programs[*]}; manual pages: ${pages[*]}"

echo "--- cmake --install into a prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
expected=$( (printf '%s\n' "${programs[@]}" quarvel.cfg.example
             printf 'share/man/man1/%s\n' "${pages[@]}") | LC_ALL=C sort)
actual=$(file_list "$prefix")
[ "$actual" = "$expected" ] || fail "installed files:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
for program in "${programs[@]}"; do
  [ -x "$prefix/$program" ] || fail "$prefix/$program is not executable"
done
cmp -s examples/quarvel.cfg.example "$prefix/quarvel.cfg.example" || fail "quarvel.cfg.example differs from its source"
for page in "${pages[@]}"; do
  cmp -s "docs/$page" "$prefix/share/man/man1/$page" || fail "the installed $page differs from its source"
done
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt" || true)
[ -z "$outside" ] || fail "cmake --install wrote outside its prefix:"$'\n'"$outside"
found=$(PATH="$prefix:$PATH" man -w quarvel 2>&1 || true)
[ "$found" = "$prefix/share/man/man1/quarvel.1" ] || fail "man -w quarvel with the prefix in PATH gives: $found"
printf '[QUARVEL]\r\nInbound=/nowhere\r\n' >"$prefix/quarvel.cfg"
cp "$prefix/quarvel.cfg" "$work/cfg.before"
cmake --install "$build" --prefix "$prefix" >/dev/null
cmp -s "$work/cfg.before" "$prefix/quarvel.cfg" || fail "a second cmake --install changed the existing quarvel.cfg"
if refusal=$(cd "$build" && cpack -G DEB 2>&1); then
  fail "cpack in the self-contained build made a package"
elif ! grep -q 'QUARVEL_DEB_LAYOUT=ON' <<<"$refusal"; then
  fail "cpack in the self-contained build does not say where the package is built:"$'\n'"$refusal"
fi
stop_if_failed "cmake --install"

echo "--- cpack -G DEB ($build_deb, Release, -DQUARVEL_DEB_LAYOUT=ON)"
rm -rf "$build_deb"
cmake -S . -B "$build_deb" -DCMAKE_BUILD_TYPE=Release -DQUARVEL_TESTS=OFF -DQUARVEL_DEB_LAYOUT=ON -DQUARVEL_WERROR=ON >/dev/null
cmake --build "$build_deb" -j "$(nproc)" >/dev/null
cmake --install "$build_deb" --prefix "$work/deb-prefix" >/dev/null
outside=$(grep -v "^$work/deb-prefix/" "$build_deb/install_manifest.txt" || true)
[ -z "$outside" ] || fail "cmake --install of the Debian layout wrote outside its prefix:"$'\n'"$outside"
(cd "$build_deb" && cpack -G DEB >/dev/null)
debs=("$build_deb"/quarvel_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "40-package: no single package in $build_deb: ${debs[*]}"; exit 1; }
deb="${debs[0]}"
echo "package: $deb"
[ "$(dpkg-deb -f "$deb" Package)" = quarvel ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$(sed -n '1s/^quarvel (\([^)]*\)).*/\1/p' packaging/deb/changelog)" ] ||
  fail "the package's version $(dpkg-deb -f "$deb" Version) is not the changelog's"
grep -q 'libc6' <<<"$(dpkg-deb -f "$deb" Depends)" || fail "the package does not depend on libc6: $(dpkg-deb -f "$deb" Depends)"
echo "--- lintian"
# Every tag lintian gives is shown, overridden ones (O:) with their reason;
# an error or a warning fails the step.
lintian --show-overrides --fail-on none "$deb" >"$work/lintian" 2>&1 || fail "lintian did not run"
grep -v '^running with root privileges' "$work/lintian" || true
! grep -qE '^[EW]: ' "$work/lintian" || fail "lintian finds errors or warnings in the package (above)"
stop_if_failed "lintian"

root="$work/root"
dpkg -x "$deb" "$root"
expected=$( (printf 'etc/quarvel/quarvel.cfg\n'
             printf 'usr/bin/%s\n' "${programs[@]}"
             printf 'usr/lib/quarvel/%s\n' "${programs[@]}" quarvel.cfg
             printf 'usr/share/doc/quarvel/%s\n' copyright changelog.Debian.gz
             printf 'usr/share/lintian/overrides/quarvel\n'
             printf 'usr/share/man/man1/%s.gz\n' "${pages[@]}") | LC_ALL=C sort)
actual=$(file_list "$root")
[ "$actual" = "$expected" ] || fail "files in the package:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
for program in "${programs[@]}"; do
  [ -f "$root/usr/lib/quarvel/$program" ] && [ -x "$root/usr/lib/quarvel/$program" ] ||
    fail "usr/lib/quarvel/$program is not an executable file"
  [ "$(readlink "$root/usr/bin/$program")" = "../lib/quarvel/$program" ] ||
    fail "usr/bin/$program is not a link to ../lib/quarvel/$program"
done
[ "$(readlink "$root/usr/lib/quarvel/quarvel.cfg")" = /etc/quarvel/quarvel.cfg ] ||
  fail "usr/lib/quarvel/quarvel.cfg is not a link to /etc/quarvel/quarvel.cfg"
mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/quarvel/quarvel.cfg ] ||
  fail "the conffiles are not /etc/quarvel/quarvel.cfg alone: $(cat "$work/control/conffiles")"
conffile="$root/etc/quarvel/quarvel.cfg"
grep -qx '\[QUARVEL\]' "$conffile" || fail "the conffile has no [QUARVEL] line"
! grep -E '^[A-Za-z]+=' "$conffile" || fail "the conffile sets the keys above; it should set none"
[ "$(sed -n 's/^;\([A-Za-z]*=\)/\1/p' "$conffile")" = "$(grep -E '^[A-Za-z]+=' examples/quarvel.cfg.example)" ] ||
  fail "the keys commented out in the conffile are not those of examples/quarvel.cfg.example"
for page in "${pages[@]}"; do
  zcat "$root/usr/share/man/man1/$page.gz" | cmp -s "docs/$page" - || fail "the packaged $page.gz differs from docs/$page"
done
found=$(man -M "$root/usr/share/man" -w quarvel 2>&1 || true)
[ "$found" = "$root/usr/share/man/man1/quarvel.1.gz" ] || fail "man -w quarvel in the package's man tree gives: $found"
cmp -s packaging/deb/copyright "$root/usr/share/doc/quarvel/copyright" || fail "the packaged copyright differs from its source"
zcat "$root/usr/share/doc/quarvel/changelog.Debian.gz" | cmp -s packaging/deb/changelog - ||
  fail "the packaged changelog.Debian.gz differs from packaging/deb/changelog"
stop_if_failed "the Debian package"

echo "--- dpkg -i"
installed=1
"${as_root[@]}" dpkg -i "$deb" >/dev/null
for program in "${programs[@]}"; do
  [ -x "/usr/bin/$program" ] || fail "/usr/bin/$program is not there after dpkg -i"
done
cmp -s "$conffile" /etc/quarvel/quarvel.cfg || fail "/etc/quarvel/quarvel.cfg is not the packaged conffile"
# Run from another directory; the configuration is found beside the program
# the link leads to. Fills $out with its standard output.
run_installed() {
  local rc=0
  (cd "$work" && "/usr/bin/$1" >"$work/stdout" 2>"$work/stderr") || rc=$?
  [ "$rc" -eq 0 ] || fail "$1: exit status $rc, expected 0"
  [ ! -s "$work/stderr" ] || fail "$1: standard error is not empty: $(cat "$work/stderr")"
  out=$(cat "$work/stdout")
}
run_installed quarvel
[ "$(tail -n 1 <<<"$out")" = "Inbound dir not defined" ] ||
  fail "with the conffile as shipped, /usr/bin/quarvel does not end with 'Inbound dir not defined':"$'\n'"$out"
stop_if_failed "the installed package"

echo "--- the packaged program on sample data"
data="$work/data"
mkdir -p "$data/inbound" "$data/files" "$data/log"
log="$data/log/quarvel.log"
# The configuration is the installed conffile with the three paths set, as
# a sysop edits it.
sed -e "s|^;Inbound=.*|Inbound=$data/inbound|" \
    -e "s|^;Fileecho=.*|Fileecho=$data/files|" \
    -e "s|^;Logfile=.*|Logfile=$log|" "$conffile" | "${as_root[@]}" tee /etc/quarvel/quarvel.cfg >/dev/null
[ "$(grep -c "^[A-Za-z]*=$data/" /etc/quarvel/quarvel.cfg)" -eq 3 ] ||
  fail "the conffile lacks one of the lines ;Inbound=, ;Fileecho=, ;Logfile="
cp /etc/quarvel/quarvel.cfg "$work/cfg.edited"
# Two TICs in CR LF, as a mailer leaves them; the second one's file has not
# arrived yet.
printf '%s\r\n' 'Area NODEDIFF' 'Origin 2:5020/1' 'From 2:5020/1' 'File NODEDIFF.A23' \
  'Desc Weekly nodelist diff' 'Crc 5C2B1A07' 'Path 2:5020/1 940021200' 'Seenby 2:5020/2' \
  'Pw secret' >"$data/inbound/ab000001.tic"
printf '%s\r\n' 'Area NODELIST' 'Origin 2:5020/1' 'From 2:5020/1' 'File NODELIST.Z23' \
  'Desc Nodelist of zone 2' 'Pw secret' >"$data/inbound/ab000002.tic"
head -c 20000 /dev/urandom >"$work/nodediff.bytes"
cp "$work/nodediff.bytes" "$data/inbound/NODEDIFF.A23"

if [ -x /usr/bin/quarvel-check ]; then
  # Its own behaviour is its tests' business; here it must start through the
  # link and find its configuration.
  rc=0
  (cd "$work" && /usr/bin/quarvel-check >"$work/stdout" 2>"$work/stderr") || rc=$?
  [ "$rc" -lt 126 ] || fail "/usr/bin/quarvel-check did not run (status $rc): $(cat "$work/stderr")"
  echo "quarvel-check: exit status $rc"
fi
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

run_installed quarvel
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
run_installed quarvel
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
run_installed quarvel
grep -qxF 'Nothing to toss' <<<"$out" || fail "standard output lacks 'Nothing to toss'"
log_has 'Nothing to toss' 1
[ "$(grep -cE "^=== Start  $stamp"$'\r'"\$" "$log")" -eq 3 ] || fail "the log does not hold three start stamps"
[ "$failures" -eq 0 ] || report "third run: an empty inbound directory"

echo "--- dpkg -r, dpkg -P"
"${as_root[@]}" dpkg -r quarvel >/dev/null
for program in "${programs[@]}"; do
  [ ! -e "/usr/bin/$program" ] && [ ! -L "/usr/bin/$program" ] || fail "/usr/bin/$program is still there after dpkg -r"
done
[ ! -e /usr/lib/quarvel ] || fail "/usr/lib/quarvel is still there after dpkg -r"
cmp -s "$work/cfg.edited" /etc/quarvel/quarvel.cfg || fail "dpkg -r did not keep the edited /etc/quarvel/quarvel.cfg"
"${as_root[@]}" dpkg -P quarvel >/dev/null
installed=0
[ ! -e /etc/quarvel/quarvel.cfg ] || fail "/etc/quarvel/quarvel.cfg is still there after dpkg -P"
! dpkg-query -W -f='${Status}' quarvel 2>/dev/null | grep -q ' installed$' || fail "dpkg still lists quarvel after dpkg -P"
stop_if_failed "removing the package"

echo "40-package: package, installation, the installed program and its removal all as expected"
