#!/usr/bin/env bash
# The main job: sets up the machine, builds Palindor and plays a short scripted debugging session,
# printing each request and what came back.
#   bash scripts/demo.sh                              the bundled example (demo/example.c)
#   bash scripts/demo.sh PROGRAM FILE:LINE [ARG...]    your own program (built with -g), stopped
#                                                      at FILE:LINE; it runs in this directory
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target palindor_demo
exec "$root/build/demo/palindor_demo" "$@"
