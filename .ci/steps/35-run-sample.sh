#!/usr/bin/env bash
# The README's first command, as a newcomer runs it: scripts/run-sample.sh
# builds the program, runs it on a copy of examples/ and shows the result.
# The step checks that the run tossed the three files that are there, kept
# the TIC whose file is missing, replaced the listed entry, and left
# examples/ itself unchanged.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh git
before="$(git status --porcelain -- examples)"
out="$(BUILD_DIR=build-sample CMAKE_ARGS=-DQUARVEL_WERROR=ON scripts/run-sample.sh)"
echo "$out"
failures=0
expect() {
  if ! grep -qxF -- "$1" <<<"$out"; then
    echo "35-run-sample: MISSING LINE: $1"
    failures=$((failures + 1))
  fi
}
expect 'NODEDIFF.A23 ---> ZONE2\NODEDIFF'
expect 'QVTOOLS.ZIP ---> UTILS'
expect 'Z2INFO.ZIP ---> Z2_INFO'
expect 'inbound/5f3a0003.tic'
expect "Can't move file NODELIST.Z23"
expect 'QVTOOLS.ZIP   Sysop tools for file echoes, v1.1'
if grep -qxF 'QVTOOLS.ZIP   Sysop tools for file echoes, v1.0' <<<"$out"; then
  echo "35-run-sample: the old QVTOOLS.ZIP entry is still in the list"
  failures=$((failures + 1))
fi
if [ "$(git status --porcelain -- examples)" != "$before" ]; then
  echo "35-run-sample: examples/ was changed by the run"
  failures=$((failures + 1))
fi
run_dir="$(sed -n 's/^=== the run.s directory is kept: //p' <<<"$out")"
[ -n "$run_dir" ] && rm -rf "$run_dir"
[ "$failures" -eq 0 ] || exit 1
echo "35-run-sample: the sample run shows what it should"
