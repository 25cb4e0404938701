#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ (a warning fails the
# build) and runs every test.
# python3 runs the crash-safety, concurrency, exFAT and power-cut tests,
# strace times their kills and records a run's calls, exfatprogs and
# exfat-fuse make and mount the exFAT file system of the test of a file system
# that ignores letter case, e2fsprogs makes the ext4 images the power goes off
# on, and locales has the sources of the German locale that the test of
# English time names builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cmake g++ make libgtest-dev zlib1g-dev python3 strace locales exfatprogs exfat-fuse e2fsprogs
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVEL_WERROR=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 300
