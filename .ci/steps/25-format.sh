#!/usr/bin/env bash
# Every C and C++ file of the repository is as .clang-format lays it out.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh clang-format-14 git
mapfile -t files < <(git ls-files '*.cc' '*.h' '*.c')
echo "clang-format: ${#files[@]} files"
clang-format-14 --dry-run -Werror "${files[@]}"
echo "format: every file as .clang-format lays it out"
