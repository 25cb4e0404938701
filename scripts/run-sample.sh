#!/usr/bin/env bash
# Installs what is missing, builds the program in build/ and runs it once on
# the sample data of examples/, in a fresh temporary directory: the
# executable and its quarvel.cfg side by side, started from that directory.
# Then shows what the run left there.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
scripts/deps.sh cmake g++ make libgtest-dev
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" --target quarvel -j "$(nproc)" >/dev/null

run_dir="$(mktemp -d "${TMPDIR:-/tmp}/quarvel-sample.XXXXXX")"
cp -R "$repo/examples/." "$run_dir/"
find "$run_dir" -name .keep -type f -delete
cp "$BUILD_DIR/quarvel" "$run_dir/quarvel"

echo "=== running $run_dir/quarvel"
(cd "$run_dir" && ./quarvel)

echo "=== files in $run_dir after the run"
(cd "$run_dir" && find . -mindepth 1 ! -path ./quarvel | LC_ALL=C sort)
for log in "$run_dir"/*.log; do
  [ -f "$log" ] || continue
  echo "=== $(basename "$log")"
  tr -d '\r' <"$log"
done
