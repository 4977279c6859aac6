#!/usr/bin/env bash
# Builds and runs the benchmark: Palindor over its wire against LLDB's SB API in-process and LLDB's
# own debug adapter (lldb-vscode), each over its own copy of the same debuggee, one markdown table
# of medians and ratios. Arguments go to palindor_bench (--samples N, --only TEXT,
# --wrap "COMMAND", or --memory, --calls, --pivot instead of the table).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALINDOR_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)" --target palindor_bench
exec build/bench/palindor_bench "$@"
