#!/usr/bin/env bash
# Static checks: clang-tidy with the checks of .clang-tidy over the program's
# POSIX sources (on the compile_commands.json of a configured build) and the
# fuzz targets; cppcheck over the same, over the Windows host files (with
# _WIN32 defined) and over every test. Any finding fails the step. A false positive is suppressed at its line with a
# NOLINT(check) or cppcheck-suppress comment that says why.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh clang-tidy-14 cppcheck cmake g++ make zlib1g-dev

rm -rf build-lint
# Configured only, for its compile_commands.json; nothing is built.
cmake -S . -B build-lint -DQUARVEL_TESTS=OFF -DQUARVEL_WERROR=ON >/dev/null
mapfile -t sources < <(find app config tic desclist log platform -name '*.cc' \
  ! -name '*_test.cc' ! -name '*_win32.cc' | LC_ALL=C sort)

echo "clang-tidy: ${#sources[@]} program sources"
run-clang-tidy-14 -p build-lint -quiet "${sources[@]}" >build-lint/clang-tidy.log 2>&1 || {
  grep -E 'warning:|error:' -A 3 build-lint/clang-tidy.log || cat build-lint/clang-tidy.log
  exit 1
}
echo "clang-tidy: fuzz targets"
clang-tidy-14 -quiet fuzz/*.cc -- -std=c++17 -I. >build-lint/clang-tidy-fuzz.log 2>&1 || {
  cat build-lint/clang-tidy-fuzz.log
  exit 1
}

echo "cppcheck: program sources, the Windows host, fuzz targets and tests"
checks=(--enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet)
cppcheck "${checks[@]}" --project=build-lint/compile_commands.json
mapfile -t windows < <(find platform -name '*_win32.cc' ! -name '*_test.cc' | LC_ALL=C sort)
cppcheck "${checks[@]}" --std=c++17 --language=c++ -I . -D_WIN32 "${windows[@]}"
cppcheck "${checks[@]}" --std=c++17 --language=c++ -I . fuzz
mapfile -t tests < <(find app config tic desclist log platform tests -name '*.cc' \
  \( -name '*_test.cc' -o -path 'tests/*' \) | LC_ALL=C sort)
cppcheck "${checks[@]}" --std=c++17 --language=c++ -I . --library=googletest \
  -DQUARVEL_BINARY='"quarvel"' -DQUARVEL_SOURCE_DIR='"."' -DQUARVEL_SAMPLES_DIR='"."' "${tests[@]}"
echo "lint: no findings"
