#!/usr/bin/env bash
# The Google Benchmark target (bench/tic_bench.cc, bench/desclist_bench.cc)
# builds against the program's sources as they are, warnings fatal, in
# build-bench/, and every benchmark runs for a moment: an update that fails
# there fails the step. Nothing is timed here; bench/README.md tells how to
# measure.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh cmake g++ make zlib1g-dev libbenchmark-dev

rm -rf build-bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUARVEL_TESTS=OFF -DQUARVEL_BENCH=ON \
  -DQUARVEL_WERROR=ON >/dev/null
cmake --build build-bench --target quarvel_bench -j "$(nproc)"

mkdir -p build-bench/run
out="$(cd build-bench/run && ../quarvel_bench --benchmark_min_time=0.001 2>&1)"
echo "$out"
if grep -q "ERROR OCCURRED" <<<"$out"; then
  echo "22-bench: a benchmark failed"
  exit 1
fi
echo "bench: quarvel_bench builds and every benchmark runs"
