#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets of fuzz/ with clang into build-fuzz/,
# replays every seed once, then runs all targets side by side for
# FUZZ_SECONDS (60) each from their seeds, with a fixed seed for the
# mutations. Any finding (a crash, a sanitizer report, a failed property, a
# leak, an input that takes over 10 s) fails the step; the input that found
# it is left in build-fuzz/findings/. docs/fuzzing.md tells how to run longer.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh clang-14 libclang-rt-14-dev cmake make zlib1g-dev
seconds="${FUZZ_SECONDS:-60}"

rm -rf build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARVEL_FUZZ=ON -DQUARVEL_TESTS=OFF -DQUARVEL_WERROR=ON >/dev/null
cmake --build build-fuzz --target fuzzers -j "$(nproc)"
ctest --test-dir build-fuzz --output-on-failure

mkdir -p build-fuzz/findings
names=()
pids=()
for source in fuzz/*_fuzzer.cc; do
  name="$(basename "$source" _fuzzer.cc)"
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=("-dict=fuzz/$name.dict")
  # New inputs go to build-fuzz/corpus/; the seeds in fuzz/corpus/ stay as they are.
  mkdir -p "build-fuzz/corpus/$name"
  "build-fuzz/${name}_fuzzer" -max_total_time="$seconds" -seed=1 -timeout=10 -max_len=16384 \
    "${dict[@]}" -artifact_prefix="build-fuzz/findings/$name-" -print_final_stats=1 \
    "build-fuzz/corpus/$name" "fuzz/corpus/$name" >"build-fuzz/$name.log" 2>&1 &
  names+=("$name")
  pids+=("$!")
done

failed=0
for i in "${!names[@]}"; do
  name="${names[$i]}"
  if wait "${pids[$i]}"; then
    echo "$name: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "build-fuzz/$name.log")s, no finding"
  else
    echo "$name: FINDING (build-fuzz/$name.log, build-fuzz/findings/)"
    tail -n 80 "build-fuzz/$name.log"
    failed=1
  fi
done
exit "$failed"
