#!/usr/bin/env bash
# The cost of CheckCrc on a large file: one TIC announcing a file of SIZE
# bytes (256 MiB unless given), tossed with CheckCrc off and on, its inbound
# on the same file system as the area (a rename) and on another (a copy),
# against reading the file once (cat >/dev/null) and copying it (cp). The
# file is in the page cache each time. Medians of RUNS runs, in seconds.
# Usage: bench/crc_bench.sh QUARVEL [SIZE] [RUNS]   (inbound elsewhere: /dev/shm)
set -euo pipefail
quarvel=$(realpath "$1") size=${2:-268435456} runs=${3:-5}
here=$(mktemp -d -p "${TMPDIR:-/tmp}") shm=$(mktemp -d -p /dev/shm)
trap 'rm -rf "$here" "$shm"' EXIT
head -c "$size" /dev/urandom >"$here/payload"
crc=$(python3 -c "import sys,zlib;print('%08X'%zlib.crc32(open(sys.argv[1],'rb').read()))" "$here/payload")

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Wall time of a command, in seconds.
seconds() {
  local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N)
  printf '%d.%03d\n' $(((e - s) / 1000000000)) $(((e - s) / 1000000 % 1000))
}

# One run: lay the tree (inbound in $1), toss with CheckCrc $2.
toss() {
  local inbound=$1 check=$2 root="$here/run"
  rm -rf "$root" "$inbound/in"; mkdir -p "$root/bin" "$root/files" "$inbound/in"
  cp "$quarvel" "$root/bin/quarvel"
  printf '[QUARVEL]\nInbound=%s/in\nFileecho=%s/files\nOnScreen=no\nCheckCrc=%s\n' \
    "$inbound" "$root" "$check" >"$root/bin/quarvel.cfg"
  printf 'Area BIG\r\nFile BIG.BIN\r\nSize %s\r\nCrc %s\r\n' "$size" "$crc" >"$inbound/in/a.tic"
  cp "$here/payload" "$inbound/in/BIG.BIN"
  cat "$inbound/in/BIG.BIN" >/dev/null
  seconds "$root/bin/quarvel"
  [ -f "$root/files/BIG/BIG.BIN" ] || { echo "not delivered" >&2; exit 1; }
}

echo "file of $size bytes, $runs runs, medians in seconds"
for where in same other; do
  inbound=$here; [ "$where" = other ] && inbound=$shm
  for check in no yes; do
    printf '%-26s %s\n' "inbound $where FS, CheckCrc=$check" \
      "$(for _ in $(seq "$runs"); do toss "$inbound" "$check"; done | median)"
  done
done
printf '%-26s %s\n' "cat >/dev/null" "$(for _ in $(seq "$runs"); do seconds cat "$here/payload"; done | median)"
printf '%-26s %s\n' "cp, /dev/shm to here" \
  "$(for _ in $(seq "$runs"); do cp "$here/payload" "$shm/p"; rm -f "$here/copy"; seconds cp "$shm/p" "$here/copy"; done | median)"
