#!/usr/bin/env bash
# Installs what is missing, builds the program in build/ and runs it once on
# the sample data of examples/, in a fresh temporary directory: the
# executable and its quarvel.cfg side by side, started from that directory.
# quarvel-check runs first and says what the run will do. Then shows what
# the run left there: the tree, one description list and the log. examples/
# itself is never changed, so the script can be run again.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
scripts/deps.sh cmake g++ make libgtest-dev zlib1g-dev
BUILD_DIR="${BUILD_DIR:-build}"
# The build's output is kept aside and shown only when it fails.
echo "building quarvel and quarvel-check in $BUILD_DIR/ ..."
build_log="$(mktemp "${TMPDIR:-/tmp}/quarvel-build.XXXXXX")"
if ! { cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} &&
       cmake --build "$BUILD_DIR" --target quarvel quarvel-check -j "$(nproc)"; } >"$build_log" 2>&1; then
  cat "$build_log"
  rm -f "$build_log"
  echo "run-sample: the build in $BUILD_DIR/ failed (its output is above)" >&2
  exit 1
fi
rm -f "$build_log"

run_dir="$(mktemp -d "${TMPDIR:-/tmp}/quarvel-sample.XXXXXX")"
cp -R "$repo/examples/." "$run_dir/"
find "$run_dir" -name .keep -type f -delete
rm -f "$run_dir/quarvel.cfg.example"
cp "$BUILD_DIR/quarvel" "$BUILD_DIR/quarvel-check" "$run_dir/"

# Lists a directory's entries, directories ending in '/'.
list_tree() {
  (cd "$1" && find . -mindepth 1 ! -name quarvel ! -name quarvel-check \( -type d -printf '%P/\n' -o -printf '%P\n' \) |
    LC_ALL=C sort)
}

echo "=== before the run: $run_dir"
list_tree "$run_dir"
echo
echo "=== running ./quarvel-check in $run_dir: what the run will do"
status=0
(cd "$run_dir" && ./quarvel-check) || status=$?
echo "(quarvel-check exited with status $status: 0 nothing needs you, 1 something does, 2 no run can work)"
echo
echo "=== running ./quarvel in $run_dir"
(cd "$run_dir" && ./quarvel)

echo "=== after the run"
list_tree "$run_dir"
# The area whose list had an entry for the same file shows the replacement.
list="$run_dir/files/UTILS/files.bbs"
[ -f "$list" ] || list="$(find "$run_dir/files" -name files.bbs -type f | LC_ALL=C sort | head -n 1)"
if [ -n "$list" ] && [ -f "$list" ]; then
  echo
  echo "=== ${list#"$run_dir"/} (line ends CR LF)"
  tr -d '\r' <"$list"
fi
for log in "$run_dir"/*.log; do
  [ -f "$log" ] || continue
  echo
  echo "=== $(basename "$log") (line ends CR LF)"
  tr -d '\r' <"$log"
done
echo "=== the run's directory is kept: $run_dir"
