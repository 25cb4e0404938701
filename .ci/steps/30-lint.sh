#!/usr/bin/env bash
# Static checks over the program's sources (app/ config/ tic/ desclist/ log/
# and platform/ without tests and without the Windows host) and the fuzz
# targets: clang-tidy with the checks of .clang-tidy, on the
# compile_commands.json of a configured build, and cppcheck. Any finding
# fails the step. A false positive is suppressed at its line with a
# NOLINT(check) or cppcheck-suppress comment that says why.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh clang-tidy-14 cppcheck cmake g++ make

rm -rf build-lint
# Configured only, for its compile_commands.json; nothing is built.
cmake -S . -B build-lint -DQUARVEL_TESTS=OFF >/dev/null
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

echo "cppcheck: program sources and fuzz targets"
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
  --project=build-lint/compile_commands.json
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
  --std=c++17 --language=c++ -I . fuzz
echo "lint: no findings"
