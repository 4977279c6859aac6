#!/usr/bin/env bash
# Sets up a bare machine, builds Palindor and runs every test: the whole suite once, then the
# unit tests under AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build
ctest --no-tests=error --test-dir build --output-on-failure -j "$jobs"

build build-asan -DPALINDOR_SANITIZE=address,undefined -DPALINDOR_BUILD_E2E=OFF
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp ctest --no-tests=error --test-dir build-asan --output-on-failure -j "$jobs" -L unit

# LLDB itself is not instrumented, so ThreadSanitizer covers the front end's threads only.
build build-tsan -DPALINDOR_SANITIZE=thread -DPALINDOR_BUILD_E2E=OFF
ctest --no-tests=error --test-dir build-tsan --output-on-failure -j "$jobs" -L unit-frontend
