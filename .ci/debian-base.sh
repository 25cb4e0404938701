#!/usr/bin/env bash
# Usage: .ci/debian-base.sh BASE LOG
# Makes BASE a minimal Debian root of this machine's release (debootstrap
# --variant=minbase from the first non-security Debian URI of its apt
# sources, then apt-get update inside), unless BASE/.ready says it is one
# already; debootstrap's output goes to LOG. The CI steps that install the
# package in fresh roots copy it. Needs root.
set -euo pipefail
base=$1
log=$2
[ ! -f "$base/.ready" ] || exit 0
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  awk '/^deb /{for(i=2;i<=NF;i++) if($i ~ /:\/\//){print $i; exit}} /^URIs:/{print $2; exit}' |
  grep -v -- '-security' | head -n 1 || true)
echo "--- debootstrap --variant=minbase $suite from ${mirror:=http://deb.debian.org/debian} (once; cached in $base)"
rm -rf "$base"
debootstrap --variant=minbase "$suite" "$base" "$mirror" >"$log" 2>&1 ||
  { tail -n 20 "$log"; exit 1; }
cp /etc/resolv.conf "$base/etc/resolv.conf" 2>/dev/null || true
mount --bind /proc "$base/proc"
rc=0
chroot "$base" apt-get update -qq || rc=$?
umount -l "$base/proc"
[ "$rc" -eq 0 ] || exit 1
touch "$base/.ready"
