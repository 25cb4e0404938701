#!/usr/bin/env bash
# The Debian package's units as systemd runs them. A Debian root (the one
# 40-package caches in $QUARVEL_CHROOT_BASE) with systemd, dbus and binkd is
# booted with systemd as its PID 1, in namespaces of its own with only a
# loopback network. The package of the previous version (3.5-1, built from
# commit eb1dfc6) is installed first and its configuration edited; this
# package is then installed over it while systemd runs. Each scenario is a
# line of its own, "ok:" or "FAILED:":
#   - the upgrade keeps the edit and leaves the units enabled and running;
#   - a file and its TIC that arrive while a run is held up by a list
#     another program holds are delivered right after that run;
#   - a burst of 50 files and their TICs written 0.1 s apart, and a real
#     binkd session sending 12 files and 12 TICs at 16 KB/s, end with every
#     file delivered within seconds, with the timer stopped, and no unit
#     failed;
#   - with Fileecho below /srv, /var/lib, /opt and /home, quarvel-check run
#     by hand as ftn, the daily check's unit and the unit's runs agree, and
#     the file is delivered;
#   - with no TIC in the inbound, a file's arrival and the timer's start of
#     quarvel.service run nothing and write no line in the log or the journal;
#   - the daily check succeeds with a TIC a few minutes old that waits for
#     its file, and fails with one two days old.
# Needs root, unshare, nsenter and a cgroup2 mount; without them it says
# which is missing and skips. Takes about two minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."
skip() {
  echo "45-units: skipped: $*"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, chroot, namespaces)"
command -v unshare >/dev/null && command -v nsenter >/dev/null || skip "needs unshare and nsenter (util-linux)"
cg2=$(awk '$3 == "cgroup2" {print $2; exit}' /proc/mounts)
[ -n "$cg2" ] || skip "needs a cgroup2 mount for systemd"
scripts/deps.sh cmake g++ make zlib1g-dev dpkg-dev file gzip debootstrap binutils

work=$(mktemp -d /var/tmp/quarvel-units.XXXXXX)
root=$work/root
cg=$cg2/quarvel-units-$(basename "$work")
failures=0

# --- The container: boot, run inside, stop.

inside_pid() { awk '{print $1}' "/proc/$(cat "$work/pid")/task/$(cat "$work/pid")/children" 2>/dev/null; }
# Runs the shell command $1 as root inside the booted root.
inside() {
  nsenter -t "$(inside_pid)" -m -u -i -n -p -C -r -w env -i container=other LANG=C.UTF-8 \
    HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$1"
}
boot() {
  mkdir -p "$cg"
  (
    echo $BASHPID >"$cg/cgroup.procs"
    exec unshare --pid --fork --mount --uts --ipc --net --cgroup --propagation private \
      /bin/bash -c '
        set -e; R=$1
        mount --bind "$R" "$R"
        mount -t proc proc "$R/proc"
        mount -t sysfs -o ro sysfs "$R/sys"
        mount -t cgroup2 cgroup2 "$R/sys/fs/cgroup"
        mount -t tmpfs -o mode=755,nosuid dev "$R/dev"
        for n in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
          IFS=: read -r name ma mi <<<"$n"; mknod -m 666 "$R/dev/$name" c "$ma" "$mi"
        done
        mkdir -p "$R/dev/pts" "$R/dev/shm"
        mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$R/dev/pts"
        ln -s pts/ptmx "$R/dev/ptmx"; ln -s /proc/self/fd "$R/dev/fd"
        ip link set lo up 2>/dev/null || true
        hostname node; cd "$R"
        exec env -i container=other TERM=dumb PATH=/usr/sbin:/usr/bin:/sbin:/bin \
          chroot . /lib/systemd/systemd --system --log-target=console --log-level=info
      ' boot "$root"
  ) >"$work/console.log" 2>&1 </dev/null &
  echo $! >"$work/pid"
  local state
  for _ in $(seq 60); do
    sleep 1
    kill -0 "$(cat "$work/pid")" 2>/dev/null || break
    state=$(inside 'systemctl is-system-running' 2>/dev/null || true)
    case "$state" in running | degraded)
      inside 'systemd-analyze set-log-target journal' >/dev/null 2>&1 || true
      return 0
      ;;
    esac
  done
  echo "45-units: systemd did not come up in $root:"
  tail -n 30 "$work/console.log"
  return 1
}
cleanup() {
  local pid
  if [ -f "$work/pid" ]; then
    pid=$(inside_pid || true)
    [ -z "$pid" ] || kill -s SIGRTMIN+3 "$pid" 2>/dev/null || true
    for _ in $(seq 30); do kill -0 "$(cat "$work/pid")" 2>/dev/null || break; sleep 1; done
    kill -9 "$(cat "$work/pid")" 2>/dev/null || true
  fi
  [ -d "$cg" ] && find "$cg" -depth -type d -exec rmdir {} + 2>/dev/null || true
  umount -l "$root/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# check WHAT COMMAND: runs the shell command COMMAND inside and prints
# "ok: WHAT", or "FAILED: WHAT" and what it printed.
check() {
  local what=$1 out rc=0
  out=$(inside "$2" 2>&1) || rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "ok: $what"
    grep '^measured: ' <<<"$out" | sed 's/^/    /' || true
  else
    echo "FAILED: $what"
    [ -z "$out" ] || sed 's/^/    /' <<<"$out" | tail -n 25
    failures=$((failures + 1))
  fi
}

# --- The two packages.

echo "--- the package of this tree and of the previous version (eb1dfc6)"
build_package() { # SOURCE BUILD
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DQUARVEL_TESTS=OFF -DQUARVEL_DEB_LAYOUT=ON >/dev/null
  cmake --build "$2" -j "$(nproc)" >/dev/null
  (cd "$2" && cpack -G DEB >/dev/null)
  ls "$2"/quarvel_*.deb
}
new_deb=$(build_package . "$work/build-new")
old_deb=
if git rev-parse -q --verify eb1dfc6^{commit} >/dev/null; then
  mkdir "$work/old"
  git archive eb1dfc6 | tar -x -C "$work/old"
  old_deb=$(build_package "$work/old" "$work/build-old")
else
  echo "45-units: commit eb1dfc6 is not in this clone: no upgrade, this package is installed first"
fi
echo "new: $(basename "$new_deb"); previous: $(basename "${old_deb:-none}")"

# --- The root, made once per run from the cached Debian base.

base=${QUARVEL_CHROOT_BASE:-/var/tmp/quarvel-chroot-base}
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
.ci/debian-base.sh "$base" "$work/debootstrap.log"
echo "--- a $suite root with systemd, dbus and binkd: $root"
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$new_deb" "$root/root/quarvel-new.deb"
[ -z "$old_deb" ] || cp "$old_deb" "$root/root/quarvel-old.deb"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
mount --bind /proc "$root/proc"
first=/root/quarvel-new.deb
[ -z "$old_deb" ] || first=/root/quarvel-old.deb
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive /bin/sh -c "
  apt-get update -qq && apt-get install -y -q --no-install-recommends systemd systemd-sysv dbus binkd iproute2 &&
  dpkg -i $first && sed -i 's/^;CutSymbols=0/CutSymbols=60/' /etc/quarvel/quarvel.cfg" >"$work/install.log" 2>&1 ||
  { tail -n 30 "$work/install.log"; exit 1; }
umount -l "$root/proc"
rm "$root/usr/sbin/policy-rc.d"

# binkd on loopback: this node 2:5020/1042 receives into the inbound; a hub
# 2:5020/1, started later, sends to it.
cat >"$root/etc/binkd/binkd.cfg" <<'EOF'
log /var/log/binkd/binkd
loglevel 4
domain fidonet /var/spool/ftn/outb 2
address 2:5020/1042@fidonet
sysname "node"
location "loopback"
sysop "sysop"
nodeinfo 115200,TCP,BINKP
inbound /var/spool/ftn/inb
inbound-nonsecure /var/spool/ftn/insecure
iport 24554
node 2:5020/1@fidonet 127.0.0.1:24555 secret
EOF
mkdir -p "$root/var/spool/ftn/insecure" "$root/root/hub/outb" "$root/root/hub/inb" "$root/root/hub/files"
cat >"$root/root/hub/binkd.cfg" <<'EOF'
log /root/hub/binkd.log
loglevel 4
domain fidonet /root/hub/outb 2
address 2:5020/1@fidonet
sysname "hub"
location "loopback"
sysop "hub"
nodeinfo 115200,TCP,BINKP
inbound /root/hub/inb
iport 24555
limit-rate all 16k *
node 2:5020/1042@fidonet 127.0.0.1:24554 secret
EOF

boot || exit 1
echo "--- systemd runs in $root"

inb=/var/spool/ftn/inb
files=/var/lib/quarvel/files
log=/var/log/quarvel/quarvel.log
# Waits until quarvel.service is idle (no job, not running) twice in a row.
settle='for i in $(seq 300); do
  if [ -z "$(systemctl list-jobs --no-legend | grep quarvel)" ] && ! systemctl -q is-active quarvel.service; then
    sleep 0.5
    [ -z "$(systemctl list-jobs --no-legend | grep quarvel)" ] && ! systemctl -q is-active quarvel.service && break
  fi
  sleep 0.2
done'
# A TIC for FILE in AREA, as a hub writes it: tic AREA FILE
tic='tic() { printf "Area %s\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nFile %s\r\nDesc %s\r\nPw secret\r\n" "$1" "$2" "File $2"; }'
# Waits up to $2 seconds until the shell condition $1 holds.
until_='until_() { for i in $(seq $(($2 * 5))); do eval "$1" && return 0; sleep 0.2; done; eval "$1"; }'
# No unit failed, and quarvel.path is still watching.
healthy='[ -z "$(systemctl --failed --no-legend)" ] || { systemctl --failed; exit 1; }
  [ "$(systemctl is-active quarvel.path)" = active ] || { systemctl status quarvel.path; exit 1; }'

if [ -n "$old_deb" ]; then
  check "3.5-1 runs under systemd: quarvel.path and the timers are active" \
    'for u in quarvel.path quarvel.timer quarvel-check.timer; do systemctl -q is-active $u || { systemctl status $u; exit 1; }; done'
  check "an upgrade to $(dpkg-deb -f "$new_deb" Version) while systemd runs keeps the edited configuration and the units enabled and active" \
    "dpkg --force-confold -i /root/quarvel-new.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
     [ \"\$(dpkg-query -W -f='\${Version}' quarvel)\" = '$(dpkg-deb -f "$new_deb" Version)' ] &&
     grep -qx CutSymbols=60 /etc/quarvel/quarvel.cfg &&
     for u in quarvel.path quarvel.timer quarvel-check.timer; do
       systemctl -q is-enabled \$u && systemctl -q is-active \$u || { systemctl status \$u; exit 1; }; done
     [ \"\$(systemctl show -p StartLimitIntervalUSec --value quarvel.service)\" = 0 ] || { systemctl cat quarvel.service; exit 1; }
     grep -qx CutSymbols=60 /etc/quarvel/quarvel.cfg"
fi
check "binkd runs and listens on 127.0.0.1:24554" \
  "$until_; until_ 'systemctl -q is-active binkd && (exec 3<>/dev/tcp/127.0.0.1/24554) 2>/dev/null' 10 || { systemctl status binkd; exit 1; }"

# --- Busy sessions. The timer is stopped meanwhile, so only the path unit
# and the runs it starts can deliver: what arrives during a run must be
# taken by the run after it, not ten minutes later.

inside 'systemctl stop quarvel.timer'

check "a burst of 50 files and their TICs, written 0.1 s apart, is delivered whole; no unit failed" \
  "$tic; $until_
   mkdir -p /tmp/burst && cd /tmp/burst
   for i in \$(seq -w 1 50); do
     head -c 3000 /dev/urandom >B\$i.ZIP; tic BURST B\$i.ZIP >b\$i.tic
     install -o ftn -g ftn -m 644 B\$i.ZIP $inb/; sleep 0.1
     install -o ftn -g ftn -m 644 b\$i.tic $inb/; sleep 0.1
   done
   until_ '[ -z \"\$(ls -A $inb)\" ]' 15 || { ls -la $inb; systemctl status quarvel.path quarvel.service; exit 1; }
   $settle
   for i in \$(seq -w 1 50); do cmp B\$i.ZIP $files/BURST/B\$i.ZIP || exit 1; done
   [ \$(grep -c ' ---> BURST' $log) -eq 50 ] || { tail -n 30 $log; exit 1; }
   journalctl -u quarvel.service --no-pager | grep -q 'B01.ZIP ---> BURST' || { journalctl -u quarvel.service -n 20 --no-pager; exit 1; }
   echo \"measured: \$(grep -c '^=== Start' $log) runs in the log so far\"
   $healthy"

# A run held up by a list another program holds (a run waits for a list's
# lock up to 10 s) is going while the next file and its TIC arrive.
check "a file and its TIC that arrive while a run is going are delivered right after that run" \
  "$tic; $until_
   install -d -o ftn -g ftn $files/SLOW && install -o ftn -g ftn -m 644 /dev/null $files/SLOW/files.bbs
   flock -x $files/SLOW/files.bbs -c 'sleep 4' & holder=\$!
   sleep 0.5
   echo slow >/tmp/SLOW.ZIP; tic SLOW SLOW.ZIP >/tmp/slow.tic; echo fast >/tmp/FAST.ZIP; tic FAST FAST.ZIP >/tmp/fast.tic
   install -o ftn -g ftn -m 644 /tmp/SLOW.ZIP /tmp/slow.tic $inb/
   until_ '[ \"\$(systemctl show -p ActiveState --value quarvel.service)\" = activating ]' 5 || { echo 'no run started'; exit 1; }
   sleep 0.5
   install -o ftn -g ftn -m 644 /tmp/FAST.ZIP /tmp/fast.tic $inb/
   wait \$holder
   until_ '[ -f $files/FAST/FAST.ZIP ] && [ -z \"\$(ls -A $inb)\" ]' 5 || { ls -la $inb; tail -n 12 $log; exit 1; }
   cmp /tmp/SLOW.ZIP $files/SLOW/SLOW.ZIP
   $healthy"

check "a binkd session at 16 KB/s with 12 files and 12 TICs is delivered whole; no unit failed" \
  "$tic; $until_
   cd /root/hub/files && : >/root/hub/outb/139c0412.flo
   for i in \$(seq -w 1 12); do
     head -c 20000 /dev/urandom >S\$i.ZIP; tic SESSION S\$i.ZIP >s\$i.tic
     echo ^/root/hub/files/S\$i.ZIP >>/root/hub/outb/139c0412.flo; echo ^/root/hub/files/s\$i.tic >>/root/hub/outb/139c0412.flo
     cp S\$i.ZIP /tmp/S\$i.ZIP
   done
   start=\$(date +%s)
   binkd -p -P 2:5020/1042 /root/hub/binkd.cfg >/root/hub/out 2>&1 || { cat /root/hub/out; tail -n 20 /root/hub/binkd.log; exit 1; }
   echo \"measured: the session took \$((\$(date +%s) - start)) s\"
   until_ '[ -z \"\$(ls -A $inb)\" ]' 15 || { ls -la $inb; tail -n 20 /root/hub/binkd.log; exit 1; }
   $settle
   for i in \$(seq -w 1 12); do cmp /tmp/S\$i.ZIP $files/SESSION/S\$i.ZIP || exit 1; done
   $healthy"

inside 'systemctl start quarvel.timer'

# --- What the sysop runs by hand is what the units do. The configuration
# kept from 3.5-1 has no [LINKS]: the sysop lists the uplink, as the check
# asks, and a run then takes only its TICs (which carry its password).

check "the sysop lists the uplink under [LINKS]; quarvel-check as ftn then says nothing needs the sysop" \
  "printf '\\r\\n[LINKS]\\r\\n2:5020/1=secret\\r\\n' >>/etc/quarvel/quarvel.cfg
   out=\$(runuser -u ftn -- quarvel-check) || { echo \"\$out\"; exit 1; }
   echo \"\$out\" | grep -qF 'ok: [LINKS]: a run takes TICs only from these links, each with its own password: 2:5020/1' ||
     { echo \"\$out\"; exit 1; }"

for dir in /srv/files /var/lib/node-files /opt/files /home/files; do
  check "Fileecho=$dir: quarvel-check as ftn, the daily check's unit and the unit's run agree, and the file is delivered" \
    "$tic; $until_
     install -d -o ftn -g ftn -m 755 $dir
     sed -i 's|^Fileecho=.*|Fileecho=$dir|' /etc/quarvel/quarvel.cfg
     out=\$(runuser -u ftn -- quarvel-check) || { echo \"\$out\"; exit 1; }
     echo \"\$out\" | grep -qxF 'ok: Fileecho directory $dir: readable and writable' || { echo \"\$out\"; exit 1; }
     systemctl start quarvel-check.service || { journalctl -u quarvel-check -n 30 --no-pager; exit 1; }
     head -c 1000 /dev/urandom >/tmp/A.ZIP; tic AGREE A.ZIP >/tmp/a.tic
     install -o ftn -g ftn -m 644 /tmp/A.ZIP $inb/ && install -o ftn -g ftn -m 644 /tmp/a.tic $inb/
     until_ '[ -f $dir/AGREE/A.ZIP ] && [ ! -e $inb/a.tic ]' 20 || { ls -la $inb; tail -n 5 $log; exit 1; }
     cmp /tmp/A.ZIP $dir/AGREE/A.ZIP && [ \"\$(stat -c %U $dir/AGREE/files.bbs)\" = ftn ]
     $healthy"
done
inside "sed -i 's|^Fileecho=.*|Fileecho=$files|' /etc/quarvel/quarvel.cfg"

# --- Quiet when there is nothing to do.

check "no TIC in the inbound: a file's arrival and the timer's start of quarvel.service run nothing and write no line in the log or the journal" \
  "$settle; before=\$(wc -c <$log); cursor=\$(journalctl -n 0 --show-cursor --no-pager | sed -n 's/^-- cursor: //p')
   echo stray >/tmp/x && install -o ftn -g ftn /tmp/x $inb/NOTIC.TXT && $settle
   systemctl start quarvel.service; $settle
   [ \"\$(wc -c <$log)\" = \"\$before\" ] || { tail -n 5 $log; exit 1; }
   lines=\$(journalctl --after-cursor=\"\$cursor\" -u quarvel.service --no-pager -q)
   [ -z \"\$lines\" ] || { echo \"\$lines\"; exit 1; }
   rm $inb/NOTIC.TXT"

# --- The daily check calls the sysop only when it must.

check "the daily check succeeds with a TIC a few minutes old that waits for its file" \
  "$tic; $until_
   tic WAIT LATER.ZIP >/tmp/w.tic && install -o ftn -g ftn -m 644 /tmp/w.tic $inb/w.tic && touch -d '5 minutes ago' $inb/w.tic
   $settle
   systemctl start quarvel-check.service || { journalctl -u quarvel-check -n 30 --no-pager; exit 1; }
   [ \"\$(systemctl show -p Result --value quarvel-check.service)\" = success ]
   journalctl -u quarvel-check -n 40 --no-pager | grep -q 'ok: w.tic: waits for LATER.ZIP, which is not in the inbound (the TIC is 5 minutes old)' ||
     { journalctl -u quarvel-check -n 40 --no-pager; exit 1; }"
check "the daily check fails with a TIC two days old, and says why" \
  "touch -d '2 days ago' $inb/w.tic; $settle
   ! systemctl start quarvel-check.service 2>/dev/null &&
   [ \"\$(systemctl show -p Result --value quarvel-check.service)\" = exit-code ] &&
   journalctl -u quarvel-check -n 40 --no-pager | grep -q 'warning: w.tic: waits for LATER.ZIP, which is not in the inbound (the TIC is 2 days old): it has waited more than a day' ||
     { journalctl -u quarvel-check -n 40 --no-pager; exit 1; }
   rm $inb/w.tic; systemctl reset-failed quarvel-check.service"
check "at the end no unit has failed and the system is running" \
  "$settle; $healthy; [ \"\$(systemctl is-system-running)\" = running ] || { systemctl --failed; exit 1; }"

if [ "$failures" -gt 0 ]; then
  echo "45-units: $failures scenario(s) failed"
  exit 1
fi
echo "45-units: the units upgrade, survive busy sessions, agree with the check by hand and stay quiet"
