#!/usr/bin/env bash
# Builds the program and opens the embedded map (or the file given as the first argument).
set -euo pipefail
# Files named relative to where the user stands.
args=()
for a in "$@"; do
  if [ -e "$a" ]; then args+=("$(realpath "$a")"); else args+=("$a"); fi
done
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build/release -j "$(nproc)" --target norvelmap
exec build/release/src/app/norvelmap "${args[@]}"
