#!/usr/bin/env bash
# Sets up a bare machine, checks the house style, builds Palindor and runs every test: the whole
# suite once, then the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer, then the front end's fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The house style first: it fails in seconds, before any build.
bash scripts/format.sh --check

jobs=$(nproc)
build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build
ctest --no-tests=error --test-dir build --output-on-failure -j "$jobs"

build build-asan -DPALINDOR_SANITIZE=address,undefined -DPALINDOR_BUILD_E2E=OFF -DPALINDOR_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp ctest --no-tests=error --test-dir build-asan --output-on-failure -j "$jobs" -L unit

# LLDB itself is not instrumented, so ThreadSanitizer covers the front end's threads only.
build build-tsan -DPALINDOR_SANITIZE=thread -DPALINDOR_BUILD_E2E=OFF -DPALINDOR_BUILD_BENCH=OFF
ctest --no-tests=error --test-dir build-tsan --output-on-failure -j "$jobs" -L unit-frontend

# libFuzzer over the front end (clang only), from the generated seeds, for at most a minute; a
# crash, leak or hang fails the run.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPALINDOR_BUILD_FUZZ=ON -DPALINDOR_BUILD_E2E=OFF -DPALINDOR_BUILD_BENCH=OFF -DPALINDOR_SANITIZE=address,undefined >/dev/null
cmake --build build-fuzz -j "$jobs" --target palindor_frames_fuzzer
rm -rf build-fuzz/corpus && mkdir build-fuzz/corpus
build-fuzz/tests/fuzz/palindor_frames_fuzzer -max_total_time=60 -runs=500000 -max_len=65536 \
  -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
  build-fuzz/corpus build-fuzz/tests/fuzz/seeds
