#!/usr/bin/env bash
# The main job: sets up the machine, builds Palindor and plays a short scripted debugging session
# against the bundled example program (demo/example.c), printing each request and what came back.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target palindor_demo
exec build/demo/palindor_demo
