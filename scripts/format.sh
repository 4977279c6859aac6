#!/usr/bin/env bash
# Applies the house style (.clang-format) to the hand-written C and C++ sources, or with --check
# only reports the files that differ from it and fails. The debuggee programs are left as they
# are: tests find their lines by marker, and their layout is part of what they exercise.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' | grep -vE '^(tests/fixtures|demo/example\.c|bench/debuggee\.cpp)')
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
