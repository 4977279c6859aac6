#!/usr/bin/env bash
# Installs every Debian package that building and testing Palindor needs.
# Idempotent and quiet: it only calls apt-get when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  liblldb-15-dev lldb-15 python3-lldb-15
  libprotobuf-dev protobuf-compiler
  libgoogle-glog-dev
  libgtest-dev libgmock-dev
  nlohmann-json3-dev
  clang-format
  clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_if_needed=()
[ "$(id -u)" -eq 0 ] || sudo_if_needed=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_if_needed[@]}" apt-get update -qq >/dev/null
"${sudo_if_needed[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
