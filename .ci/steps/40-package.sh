#!/usr/bin/env bash
# Installation as a sysop does it:
#   1. the manual pages render without a warning;
#   2. `cmake --install` into a prefix gives the self-contained layout, writes
#      nothing outside the prefix and leaves an existing quarvel.cfg alone;
#      `cpack` in that build refuses and says where the package is built;
#   3. `cpack -G DEB` in a build with -DQUARVEL_DEB_LAYOUT=ON builds a package
#      that lintian -I passes without a tag (each override with its reason),
#      whose Installed-Size is what its files take, with the programs
#      stripped of .comment, and with the expected files;
#   4. in a fresh Debian root (debootstrap --variant=minbase, the release of
#      this machine; cached in $QUARVEL_CHROOT_BASE), without binkd: `dpkg -i`
#      makes the user ftn and the directories with their owners and modes and
#      enables the units; binkd installed afterwards keeps them; every unit
#      passes `systemd-analyze verify`; `logrotate -d` takes the rotation;
#      the shipped configuration (root:ftn 0640, CheckCrc on, [LINKS]
#      empty) takes no TIC, and quarvel-check as ftn fails saying to list
#      the uplink; with the uplink added, TICs and their files put into
#      /var/spool/ftn/inb are delivered by the command line of the installed
#      quarvel.service, run as its user with its umask, and logged; through
#      Debian's binkd on loopback, a stranger's session (no password) gets
#      its TIC set aside and replaces nothing, while the uplink's TIC with
#      its Pw is delivered; a unit
#      disabled by the sysop stays disabled, and an edited conffile stays
#      edited, across an upgrade; `dpkg -S` knows the node's directories;
#      `dpkg -r` keeps the configuration and the user; `dpkg -P` removes the
#      configuration, the logs and the log directory, and keeps the user, the
#      inbound and the file areas with their files;
#   5. in a second fresh root, binkd first: quarvel takes binkd's user and
#      keeps the owner of binkd's inbound, and `dpkg -P` removes the log
#      directory and the empty file-area root.
# Each check of 4 and 5 is a line of its own, "ok:" or "FAILED:". Any
# mismatch fails the step. Nothing is installed on this machine itself but
# what the build needs; the step runs as root (debootstrap, chroot, mounts).
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "$(id -u)" -ne 0 ]; then
  echo "40-package: run as root: the step builds a Debian root with debootstrap and"
  echo "installs the package in it with chroot (sudo .ci/steps/40-package.sh)."
  exit 1
fi
scripts/deps.sh cmake g++ make zlib1g-dev dpkg-dev file lintian groff-base man-db gzip debootstrap binutils python3

build=build-pkg
build_deb=build-deb
work=$(mktemp -d)
roots=()
# Unmounts what a root has mounted; a root is deleted only once nothing
# below it is mounted any more.
release_root() {
  local r=$1 m
  # A binkd the step started in the root ends with it.
  if [ -s "$r/tmp/binkd-node.pid" ]; then kill "$(cat "$r/tmp/binkd-node.pid")" 2>/dev/null || true; fi
  for m in dev/shm dev/pts dev sys proc; do
    umount -l "$r/$m" 2>/dev/null || true
  done
  if findmnt -rn -o TARGET | grep -q "^$r/"; then
    echo "40-package: something is still mounted below $r; it is left there"
    return 1
  fi
  rm -rf "$r"
}
cleanup() {
  local r
  for r in "${roots[@]}"; do release_root "$r" || return 0; done
  rm -rf "$work"
}
trap cleanup EXIT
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
# an error, a warning or an information tag fails the step.
lintian -I --show-overrides --fail-on none "$deb" >"$work/lintian" 2>&1 || fail "lintian did not run"
grep -v '^running with root privileges' "$work/lintian" || true
! grep -qE "^[EWI]: " "$work/lintian" || fail "lintian -I tags the package (above)"
stop_if_failed "lintian"

root="$work/root"
dpkg -x "$deb" "$root"
units=(quarvel.service quarvel.path quarvel.timer)
if [ "${#programs[@]}" -gt 1 ]; then units+=(quarvel-check.service quarvel-check.timer); fi
expected=$( (printf 'etc/quarvel/quarvel.cfg\netc/logrotate.d/quarvel\n'
             printf 'lib/systemd/system/%s\n' "${units[@]}"
             printf 'usr/bin/%s\n' "${programs[@]}"
             printf 'usr/lib/quarvel/%s\n' "${programs[@]}" quarvel.cfg toss-while-arriving
             printf 'usr/share/doc/quarvel/%s\n' copyright changelog.Debian.gz NEWS.Debian.gz \
               README.Debian examples/quarvel.cfg.example
             # The sysop's docs; those over 4 KiB go in compressed, as dh_compress would.
             for doc in docs/configuration.md docs/running.md docs/sysop-view.md; do
               gz=; [ "$(stat -c %s "$doc")" -gt 4096 ] && gz=.gz
               printf 'usr/share/doc/quarvel/%s%s\n' "$(basename "$doc")" "$gz"
             done
             (cd examples && find inbound -type f) | sed 's|^|usr/share/doc/quarvel/examples/|'
             printf 'usr/share/man/man1/%s.gz\n' "${pages[@]}") | LC_ALL=C sort)
actual=$(file_list "$root")
[ "$actual" = "$expected" ] || fail "files in the package:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
for program in "${programs[@]}"; do
  [ -f "$root/usr/lib/quarvel/$program" ] && [ -x "$root/usr/lib/quarvel/$program" ] ||
    fail "usr/lib/quarvel/$program is not an executable file"
  [ "$(readlink "$root/usr/bin/$program")" = "../lib/quarvel/$program" ] ||
    fail "usr/bin/$program is not a link to ../lib/quarvel/$program"
  ! readelf -S "$root/usr/lib/quarvel/$program" | grep -qE ' \.comment( |$)' ||
    fail "usr/lib/quarvel/$program has a .comment section"
done
[ "$(readlink "$root/usr/lib/quarvel/quarvel.cfg")" = /etc/quarvel/quarvel.cfg ] ||
  fail "usr/lib/quarvel/quarvel.cfg is not a link to /etc/quarvel/quarvel.cfg"
# Installed-Size as dpkg-gencontrol counts: each file's and link's own size
# in KiB, rounded up, and 1 KiB for every directory.
size=$(find "$root" -printf '%y %s\n' | awk '$1 ~ /^[fl]$/ { n += int(($2 + 1023) / 1024); next } { n += 1 } END { print n }')
[ "$(dpkg-deb -f "$deb" Installed-Size)" = "$size" ] ||
  fail "Installed-Size is $(dpkg-deb -f "$deb" Installed-Size); the files take $size KiB"
echo "Installed-Size: $(dpkg-deb -f "$deb" Installed-Size) KiB, as counted from the files"
mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
[ "$(LC_ALL=C sort "$work/control/conffiles")" = $'/etc/logrotate.d/quarvel\n/etc/quarvel/quarvel.cfg' ] ||
  fail "the conffiles are not /etc/logrotate.d/quarvel and /etc/quarvel/quarvel.cfg: $(cat "$work/control/conffiles")"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "the package has no executable $script"
done
conffile="$root/etc/quarvel/quarvel.cfg"
grep -qx '\[QUARVEL\]' "$conffile" || fail "the conffile has no [QUARVEL] line"
[ "$(grep -E '^[A-Za-z]+=' "$conffile")" = $'Inbound=/var/spool/ftn/inb\nFileecho=/var/lib/quarvel/files\nLogfile=/var/log/quarvel/quarvel.log\nCheckCrc=Yes' ] ||
  fail "the conffile does not set exactly Inbound, Fileecho and Logfile to the package's directories and CheckCrc=Yes"
keys() { sed -n 's/^;\{0,1\}\([A-Za-z][A-Za-z]*\)=.*/\1/p' "$1"; }
[ "$(keys "$conffile")" = "$(keys examples/quarvel.cfg.example)" ] ||
  fail "the keys of the conffile, set or commented out, are not those of examples/quarvel.cfg.example"
# Closed out of the box: a [LINKS] section that lists no link, as its last section.
[ "$(sed -n '/^\[LINKS\]$/,$p' "$conffile" | grep -vE '^(;|$)')" = '[LINKS]' ] ||
  fail "the conffile does not end in a [LINKS] section that lists no link"
for page in "${pages[@]}"; do
  zcat "$root/usr/share/man/man1/$page.gz" | cmp -s "docs/$page" - || fail "the packaged $page.gz differs from docs/$page"
done
found=$(man -M "$root/usr/share/man" -w quarvel 2>&1 || true)
[ "$found" = "$root/usr/share/man/man1/quarvel.1.gz" ] || fail "man -w quarvel in the package's man tree gives: $found"
cmp -s packaging/deb/copyright "$root/usr/share/doc/quarvel/copyright" || fail "the packaged copyright differs from its source"
zcat "$root/usr/share/doc/quarvel/changelog.Debian.gz" | cmp -s packaging/deb/changelog - ||
  fail "the packaged changelog.Debian.gz differs from packaging/deb/changelog"
zcat "$root/usr/share/doc/quarvel/NEWS.Debian.gz" | cmp -s packaging/deb/NEWS - ||
  fail "the packaged NEWS.Debian.gz differs from packaging/deb/NEWS"
cmp -s packaging/deb/README.Debian "$root/usr/share/doc/quarvel/README.Debian" ||
  fail "the packaged README.Debian differs from its source"
# The node's directories are the package's, shipped empty.
for dir in var/spool/ftn/inb var/lib/quarvel/files var/log/quarvel; do
  [ -d "$root/$dir" ] && [ -z "$(ls -A "$root/$dir")" ] || fail "the package has no empty $dir"
done
stop_if_failed "the Debian package"

# --- Fresh Debian roots.

base=${QUARVEL_CHROOT_BASE:-/var/tmp/quarvel-chroot-base}
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
.ci/debian-base.sh "$base" "$work/debootstrap.log"

# Makes a fresh copy of the base root at $1 with /proc, /sys and /dev.
new_root() {
  local r=$1 m
  roots+=("$r")
  cp -a "$base" "$r"
  cp /etc/resolv.conf "$r/etc/resolv.conf" 2>/dev/null || true
  for m in proc sys dev dev/pts dev/shm; do mount --bind "/$m" "$r/$m"; done
  cp "$deb" "$r/tmp/quarvel.deb"
}
# Runs the shell command $1 as root inside the current root ($r), with a
# clean environment.
in_root() {
  chroot "$r" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive /bin/sh -c "$1"
}
# check WHAT COMMAND: runs COMMAND (a shell command line inside the root)
# and prints "ok: WHAT" or "FAILED: WHAT" with what it printed.
check() {
  local what=$1 out rc=0
  out=$(in_root "$2" 2>&1) || rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    [ -z "$out" ] || sed 's/^/    /' <<<"$out"
    failures=$((failures + 1))
  fi
}
# The owner, group and mode of path $1 must be $2 ("user:group mode").
owned() { echo "[ \"\$(stat -c '%U:%G %a' $1)\" = '$2' ] || { stat -c '%n is %U:%G %a' $1; exit 1; }"; }

echo "--- a fresh $suite root without binkd or systemd: $work/root-a"
r="$work/root-a"
new_root "$r"
check "dpkg -i on a minimal Debian without binkd and without systemd" 'dpkg -i /tmp/quarvel.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }'
check "the user ftn: a system user (uid 64000, as binkd's package makes it), group ftn, home /var/spool/ftn" \
  'getent passwd ftn | grep -qE "^ftn:x:64000:64000:[^:]*:/var/spool/ftn:" && [ "$(id -gn ftn)" = ftn ] || { getent passwd ftn; exit 1; }'
check "the inbound /var/spool/ftn/inb, owned by ftn:ftn, mode 755" "$(owned /var/spool/ftn/inb 'ftn:ftn 755')"
check "the file-area root /var/lib/quarvel/files, owned by ftn:ftn, mode 755" "$(owned /var/lib/quarvel/files 'ftn:ftn 755')"
check "the log directory /var/log/quarvel, owned by ftn:adm, mode 2750" "$(owned /var/log/quarvel 'ftn:adm 2750')"
check "dpkg -S names quarvel for the inbound, the file-area root and the log directory" \
  'for d in /var/spool/ftn/inb /var/lib/quarvel/files /var/log/quarvel; do
     dpkg -S "$d" | grep -q "^quarvel: $d\$" || { dpkg -S "$d"; exit 1; }; done'
check "quarvel.path, quarvel.timer and quarvel-check.timer enabled" \
  'for u in paths.target.wants/quarvel.path timers.target.wants/quarvel.timer timers.target.wants/quarvel-check.timer; do
     [ -L /etc/systemd/system/$u ] || { echo "no /etc/systemd/system/$u"; exit 1; }; done'
check "/etc/quarvel/quarvel.cfg, which holds the links' passwords, is root:ftn, mode 640" \
  "$(owned /etc/quarvel/quarvel.cfg 'root:ftn 640')"
check "/etc/quarvel/quarvel.cfg and /etc/logrotate.d/quarvel are conffiles" \
  'dpkg-query -W -f="\${Conffiles}\n" quarvel | grep -q "^ /etc/quarvel/quarvel.cfg " &&
   dpkg-query -W -f="\${Conffiles}\n" quarvel | grep -q "^ /etc/logrotate.d/quarvel "'
check "apt-get install binkd systemd logrotate man-db beside it" \
  'apt-get install -y -q binkd systemd logrotate man-db >/tmp/apt.log 2>&1 || { tail -n 20 /tmp/apt.log; exit 1; }'
check "binkd installed after quarvel keeps the user ftn and the inbound's owner" \
  "getent passwd ftn | grep -q '^ftn:x:64000:64000:' && $(owned /var/spool/ftn/inb 'ftn:ftn 755')"
for unit in "${units[@]}"; do
  check "systemd-analyze verify $unit" \
    "out=\$(systemd-analyze verify /lib/systemd/system/$unit 2>&1) && [ -z \"\$out\" ] || { echo \"\$out\"; exit 1; }"
done
# The command line, user and umask of the installed unit, run as systemd
# runs them (from /, with a clean environment).
service_command() {
  local unit=/lib/systemd/system/$1 exec user umask
  exec=$(sed -n 's/^ExecStart=//p' "$r$unit")
  user=$(sed -n 's/^User=//p' "$r$unit")
  umask=$(sed -n 's/^UMask=//p' "$r$unit")
  [ -n "$exec" ] && [ -n "$user" ] && [ -n "$umask" ] || { echo "false # $unit lacks ExecStart, User or UMask"; return; }
  echo "cd / && setpriv --reuid=$user --regid=$user --init-groups -- /bin/sh -c 'umask $umask && exec $exec'"
}
run_service=$(service_command quarvel.service)
echo "quarvel.service runs: $run_service"
if [ "${#programs[@]}" -gt 1 ]; then
  run_check=$(service_command quarvel-check.service)
  # Until the sysop lists the uplink the daily check fails, saying so; and
  # it sees binkd's shipped inbound-nonsecure, the Inbound.
  check "quarvel-check as ftn on the default configuration fails (2): list the uplink; binkd's inbound-nonsecure is the Inbound" \
    "rc=0; $run_check >/tmp/check.out 2>&1 || rc=\$?; echo \"exit status \$rc\"; [ \$rc -eq 2 ] &&
     grep -qxF 'error: [LINKS] lists no link: a run takes no TIC (each waits in the inbound); list your uplink under [LINKS] as its address and the TIC password it uses (2:5020/1=PASSWORD)' /tmp/check.out &&
     grep -qF 'warning: /etc/binkd/binkd.cfg has inbound-nonsecure /var/spool/ftn/inb, the Inbound' /tmp/check.out &&
     ! grep -q 'every user may read it' /tmp/check.out"
  in_root "cat /tmp/check.out" | sed 's/^/    /'
fi
# Two TICs in CR LF, as a mailer leaves them, written as ftn (the mailer's
# user); the second one's file has not arrived yet.
inb=/var/spool/ftn/inb
printf '%s\r\n' 'Area NODEDIFF' 'Origin 2:5020/1' 'From 2:5020/1' 'File NODEDIFF.A23' \
  'Desc Weekly nodelist diff' 'Path 2:5020/1 940021200' 'Seenby 2:5020/2' 'Pw secret' >"$work/ab000001.tic"
printf '%s\r\n' 'Area NODELIST' 'Origin 2:5020/1' 'From 2:5020/1' 'File NODELIST.Z23' \
  'Desc Nodelist of zone 2' 'Pw secret' >"$work/ab000002.tic"
head -c 20000 /dev/urandom >"$work/NODEDIFF.A23"
printf 'zone 2 nodelist\r\n' >"$work/NODELIST.Z23"
for f in ab000001.tic ab000002.tic NODEDIFF.A23 NODELIST.Z23; do cp "$work/$f" "$r/tmp/$f"; done
files=/var/lib/quarvel/files
log=/var/log/quarvel/quarvel.log
check "a TIC and its file put into $inb as ftn, another TIC without its file" \
  "for f in ab000001.tic ab000002.tic NODEDIFF.A23; do install -o ftn -g ftn -m 644 /tmp/\$f $inb/\$f; done"
check "with [LINKS] empty a run takes no TIC and sets none aside, and logs why" \
  "$run_service >/tmp/run.out 2>&1; cat /tmp/run.out
   [ -e $inb/ab000001.tic ] && [ -e $inb/ab000002.tic ] && [ -e $inb/NODEDIFF.A23 ] && [ ! -e $files/NODEDIFF ] &&
   [ -z \"\$(find $inb -name '*.bad*')\" ] &&
   grep -qxF \"\$(printf 'No link is listed in [LINKS]: no TIC is taken\r')\" $log || { cat -A $log; exit 1; }"
if [ "${#programs[@]}" -gt 1 ]; then
  check "quarvel-check says of the TIC that it waits for a link" \
    "$run_check >/tmp/check.out 2>&1; grep -qxF 'warning: ab000001.tic: waits: no link is listed in [LINKS], and a run takes no TIC until one is' /tmp/check.out || { cat /tmp/check.out; exit 1; }"
fi
check "the sysop lists the uplink under [LINKS] with the TIC password it uses" \
  "printf '2:5020/1=SECRET\\n' >>/etc/quarvel/quarvel.cfg && [ \"\$(tail -n 2 /etc/quarvel/quarvel.cfg)\" = \"\$(printf ';2:5020/1=PASSWORD\\n2:5020/1=SECRET')\" ]"
check "quarvel.service's command run as ftn delivers the file and keeps the TIC that waits" \
  "$run_service >/tmp/run.out 2>&1; cat /tmp/run.out
   grep -qxF 'NODEDIFF.A23 ---> NODEDIFF' /tmp/run.out && cmp /tmp/NODEDIFF.A23 $files/NODEDIFF/NODEDIFF.A23 &&
   [ ! -e $inb/ab000001.tic ] && [ ! -e $inb/NODEDIFF.A23 ] && [ -e $inb/ab000002.tic ] &&
   [ \"\$(cat $files/NODEDIFF/files.bbs)\" = \"\$(printf 'NODEDIFF.A23  Weekly nodelist diff\r')\" ]"
in_root "cat /tmp/run.out" | sed 's/^/    /'
check "the area, its file and its list belong to ftn and are readable by everyone (UMask)" \
  "$(owned $files/NODEDIFF 'ftn:ftn 755') && $(owned $files/NODEDIFF/files.bbs 'ftn:ftn 644') && $(owned $files/NODEDIFF/NODEDIFF.A23 'ftn:ftn 644')"
check "the log $log is written, ftn:adm, with the transfer and the file that waits" \
  "$(owned $log 'ftn:adm 644') && grep -qxF \"\$(printf 'NODEDIFF.A23 ---> NODEDIFF (Weekly nodelist diff)\r')\" $log &&
   grep -qxF \"\$(printf 'Can\\047t move file NODELIST.Z23\r')\" $log || { cat -A $log; exit 1; }"
check "once its file has arrived, the next run delivers the TIC that waited" \
  "install -o ftn -g ftn -m 644 /tmp/NODELIST.Z23 $inb/NODELIST.Z23 && $run_service >/tmp/run.out 2>&1 &&
   grep -qxF 'NODELIST.Z23 ---> NODELIST' /tmp/run.out && cmp /tmp/NODELIST.Z23 $files/NODELIST/NODELIST.Z23 &&
   [ ! -e $inb/ab000002.tic ] || { cat /tmp/run.out; exit 1; }"
# --- The real mailer: Debian's binkd as the node's, as shipped (its
# inbound-nonsecure is the inbound), listening on loopback only, and two
# callers: a stranger, who sends a TIC claiming the uplink's address but
# without its password, and the uplink itself with the TIC password.
port=$((20000 + RANDOM % 20000))
sed -e "s|^#iport .*|iport $port|" -e "s|^#bindaddr .*|bindaddr 127.0.0.1|" \
  -e "s|^pid-file .*|pid-file /tmp/binkd-node.pid|" "$r/etc/binkd/binkd.cfg" >"$r/tmp/node.cfg"
# The uplink is a link of binkd's too: its sessions carry a password.
echo "node 2:5020/1@fidonet - secret" >>"$r/tmp/node.cfg"
# Writes the configuration of a caller $1 with address $2 and session
# password $3 ("-" for none), whose outbound sends $4 and $5 to the node.
caller() {
  local d=/tmp/$1
  mkdir -p "$r$d/outb" "$r$d/inb"
  cat >"$r$d/binkd.cfg" <<EOC
domain fidonet $d/outb 2
address $2@fidonet
sysname "$1"
location "loopback"
sysop "$1"
nodeinfo 115200,TCP,BINKP
inbound $d/inb
inbound-nonsecure $d/inb
log $d/binkd.log
pid-file $d/binkd.pid
node 2:5047/999@fidonet 127.0.0.1:$port $3
EOC
  # The node's address 2:5047/999 in the outbound's hex: 13b7 03e7.
  printf '%s\n' "$d/$4" "$d/$5" >"$r$d/outb/13b703e7.flo"
}
# A TIC as a hatcher writes it, for file $1 (in $r$2) of area TESTAREA
# from 2:5020/1, with the Size and Crc of the file and the lines $3 after.
hatch() {
  local size crc
  size=$(stat -c %s "$r$2/$1")
  crc=$(python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$r$2/$1")
  printf '%s\r\n' 'Area TESTAREA' 'Origin 2:5020/1' 'From 2:5020/1' 'To Sysop, 2:5047/999' "File $1" \
    'Desc Hello from the uplink' "Size $size" "Crc $crc" 'Path 2:5020/1 1700000000' 'Seenby 2:5020/1' \
    'Seenby 2:5047/999' "$3"
}
caller uplink 2:5020/1 secret HELLO.ZIP up000001.tic
caller stranger 2:999/9 - HELLO.ZIP xx000001.tic
head -c 5000 /dev/urandom >"$r/tmp/uplink/HELLO.ZIP"
hatch HELLO.ZIP /tmp/uplink 'Pw SECRET' >"$r/tmp/uplink/up000001.tic"
printf 'a stranger replaces your file\r\n' >"$r/tmp/stranger/HELLO.ZIP"
hatch HELLO.ZIP /tmp/stranger 'Seenby 2:999/9' >"$r/tmp/stranger/xx000001.tic"
check "binkd as ftn listens on 127.0.0.1:$port with the shipped binkd.cfg" \
  "setpriv --reuid=ftn --regid=ftn --init-groups -- binkd -s /tmp/node.cfg >/tmp/node.out 2>&1 &
   for i in 1 2 3 4 5 6 7 8 9 10; do [ -s /tmp/binkd-node.pid ] && break; sleep 1; done; [ -s /tmp/binkd-node.pid ]"
check "the uplink's session (with its password) brings HELLO.ZIP and its TIC, and a run delivers it" \
  "binkd -p -P 2:5047/999 /tmp/uplink/binkd.cfg >/tmp/uplink.out 2>&1 || { cat /tmp/uplink.out; exit 1; }
   [ -e $inb/up000001.tic ] || { cat /tmp/uplink.out; exit 1; }
   $run_service >/tmp/run.out 2>&1; cat /tmp/run.out
   grep -qxF 'HELLO.ZIP ---> TESTAREA' /tmp/run.out && cmp /tmp/uplink/HELLO.ZIP $files/TESTAREA/HELLO.ZIP &&
   [ ! -e $inb/up000001.tic ] && [ ! -e $inb/HELLO.ZIP ]"
check "a stranger's session without a password delivers nothing and replaces nothing: its TIC is set aside" \
  "cp $files/TESTAREA/files.bbs /tmp/list.before
   binkd -p -P 2:5047/999 /tmp/stranger/binkd.cfg >/tmp/stranger.out 2>&1 || { cat /tmp/stranger.out; exit 1; }
   grep -q 'rcvd: xx000001.tic' /var/log/binkd/binkd || { cat /tmp/stranger.out; exit 1; }
   $run_service >/tmp/run.out 2>&1; cat /tmp/run.out
   ! grep -q -- '--->' /tmp/run.out && cmp /tmp/uplink/HELLO.ZIP $files/TESTAREA/HELLO.ZIP &&
   cmp /tmp/list.before $files/TESTAREA/files.bbs && [ -e $inb/xx000001.tic.bad ] && [ ! -e $inb/xx000001.tic ] &&
   cmp /tmp/stranger/HELLO.ZIP $inb/HELLO.ZIP &&
   grep -qxF \"\$(printf 'TIC xx000001.tic from 2:5020/1 refused: wrong password; renamed xx000001.tic.bad\r')\" $log || { cat -A $log; exit 1; }"
check "no password in the log, a run's output or the check's" \
  "$run_check >/tmp/check.out 2>&1; grep -qF 'xx000001.tic.bad: a TIC a run set aside; a run would refuse it now too: wrong password from 2:5020/1' /tmp/check.out &&
   ! grep -qi secret $log /tmp/run.out /tmp/check.out || { cat /tmp/check.out; exit 1; }"
in_root 'kill "$(cat /tmp/binkd-node.pid)"; rm -f /tmp/binkd-node.pid' || true
check "logrotate -d accepts /etc/logrotate.d/quarvel and would rotate the log" \
  "logrotate -d -f /etc/logrotate.d/quarvel >/tmp/logrotate.out 2>&1 && ! grep -qi error /tmp/logrotate.out &&
   grep -qF 'renaming $log to $log.1' /tmp/logrotate.out || { cat /tmp/logrotate.out; exit 1; }"
check "systemctl disable quarvel.path quarvel.timer (the sysop's choice) and an edited conffile" \
  "systemctl disable quarvel.path quarvel.timer >/dev/null 2>&1 && [ ! -e /etc/systemd/system/paths.target.wants/quarvel.path ] &&
   sed -i 's/^;CutSymbols=0/CutSymbols=60/' /etc/quarvel/quarvel.cfg && grep -qx CutSymbols=60 /etc/quarvel/quarvel.cfg"
check "an upgrade (dpkg -i again) keeps them disabled, quarvel-check.timer enabled, and the edit" \
  "dpkg -i /tmp/quarvel.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
   [ ! -e /etc/systemd/system/paths.target.wants/quarvel.path ] && [ ! -e /etc/systemd/system/timers.target.wants/quarvel.timer ] &&
   [ -L /etc/systemd/system/timers.target.wants/quarvel-check.timer ] && grep -qx CutSymbols=60 /etc/quarvel/quarvel.cfg"
check "dpkg -r removes the programs and the units, keeps the configuration and the user ftn" \
  "dpkg -r quarvel >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
   [ ! -e /usr/bin/quarvel ] && [ ! -e /usr/lib/quarvel ] && [ ! -e /lib/systemd/system/quarvel.service ] &&
   grep -qx CutSymbols=60 /etc/quarvel/quarvel.cfg && [ -e /etc/logrotate.d/quarvel ] && getent passwd ftn >/dev/null"
check "dpkg -P removes the configuration, the units' links, the logs and the log directory, keeps the user, the file areas and the inbound" \
  "dpkg -P quarvel >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
   [ ! -e /etc/quarvel ] && [ ! -e /etc/logrotate.d/quarvel ] &&
   [ -z \"\$(find /etc/systemd/system -name 'quarvel*')\" ] && getent passwd ftn >/dev/null &&
   cmp /tmp/NODEDIFF.A23 $files/NODEDIFF/NODEDIFF.A23 && [ -f $files/NODELIST/files.bbs ] && [ -d $inb ] &&
   [ ! -e /var/log/quarvel ] && [ -z \"\$(dpkg-statoverride --list | grep -E '/var/(spool/ftn|lib/quarvel|log/quarvel)')\" ]"
release_root "$r"

echo "--- a fresh $suite root with binkd first: $work/root-b"
r="$work/root-b"
new_root "$r"
check "apt-get install binkd, which makes the user ftn" \
  'apt-get install -y -q binkd >/tmp/apt.log 2>&1 || { tail -n 20 /tmp/apt.log; exit 1; }
   getent passwd ftn | cut -d: -f1,3,4,6 >/tmp/ftn.before'
check "dpkg -i after binkd takes binkd's user ftn as it is" \
  'dpkg -i /tmp/quarvel.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
   [ "$(getent passwd ftn | cut -d: -f1,3,4,6)" = "$(cat /tmp/ftn.before)" ]'
check "the file-area root and the log directory made for binkd's ftn" \
  "$(owned /var/lib/quarvel/files 'ftn:ftn 755') && $(owned /var/log/quarvel 'ftn:adm 2750') && $(owned /var/spool/ftn/inb 'ftn:ftn 755')"
check "dpkg -P removes the log directory and the empty file-area root, keeps binkd's inbound and the user" \
  "dpkg -P quarvel >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
   [ ! -e /var/log/quarvel ] && [ ! -e /var/lib/quarvel ] && getent passwd ftn >/dev/null &&
   $(owned /var/spool/ftn/inb 'ftn:ftn 755')"
release_root "$r"
stop_if_failed "the package in fresh Debian roots"

echo "40-package: package, installation, the installed units' command and removal all as expected"
