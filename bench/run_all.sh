#!/usr/bin/env bash
# The figures of bench/README.md: a Release build in build-release/, then
# every workload against the floor, with system call counts, and the small
# runs. Runs pinned to one CPU (CPU=n, default 2) so that other load on the
# machine moves the figures less; CPU= (empty) runs unpinned. The tree is laid below $TMPDIR
# (or /tmp); the cross-file-system case puts the inbound on /dev/shm.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cmake g++ make strace python3
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUARVEL_TESTS=OFF >/dev/null
cmake --build build-release --target quarvel -j "$(nproc)" >/dev/null
pin=()
cpu="${CPU-2}"
[ -n "$cpu" ] && pin=(taskset -c "$cpu")
bench=("${pin[@]}" python3 bench/run_bench.py --binary build-release/quarvel --floor --strace)

echo "machine: $(nproc) CPUs, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1)," \
  "kernel $(uname -r)${cpu:+, pinned to CPU $cpu}"
df -T "${TMPDIR:-/tmp}" /dev/shm | sed 's/^/  /'
"${bench[@]}" -n 1000 -k 10 -l 100 --runs 11
"${bench[@]}" -n 10000 -k 10 -l 100 --runs 5
"${bench[@]}" -n 1000 -k 1 -l 10000 --runs 11
"${bench[@]}" -n 4 -k 1 -l 0 -s 268435456 --runs 5
"${bench[@]}" -n 4 -k 1 -l 0 -s 268435456 --runs 5 --files-dir /dev/shm/qv-bench
# Small runs, start-up included, on ext4 and on tmpfs.
"${pin[@]}" python3 bench/small_run.py --binary build-release/quarvel --runs 201 --strace
"${pin[@]}" python3 bench/small_run.py --binary build-release/quarvel --runs 201 \
  --work /dev/shm/qv-small
