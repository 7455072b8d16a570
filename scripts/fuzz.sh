#!/usr/bin/env bash
# Runs every fuzz target of a build for a fixed time, seeded from the corpus and our fixtures.
set -euo pipefail
build=${1:-build/asan}
seconds=${2:-30}
cd "$(dirname "$0")/.."
corpus=${NORVEL_CORPUS:-$(cd .. && pwd)/shared/corpus}
shopt -s nullglob
for fuzzer in "$build"/fuzz/fuzz_*; do
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue  # not the *_autogen folders
  name=$(basename "$fuzzer")
  seeds=()
  while read -r dir; do
    [ -d "$dir" ] && seeds+=("$dir")
  done < <(sed -n 's/^seeds: *//p' "fuzz/$name.seeds" 2>/dev/null | tr ' ' '\n' |
           sed "s|^corpus/|$corpus/|; s|^fixtures/|tests/fixtures/|")
  work=$(mktemp -d)
  echo "-- $name for ${seconds}s (${seeds[*]:-no seeds})"
  "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=60 -max_len=1048576 \
    -print_final_stats=1 "$work" "${seeds[@]}" 2>&1 | tail -n 12
  rm -rf "$work"
done
echo "fuzzing done"
